// What a task run needs of its download manager: download the run's queued
// rows, point them back at their sources, or crawl from them, with progress
// and status events whose cancel flag is the listener's. DownloadMgr is the
// implementation; create() makes one through a replaceable factory so that
// run tests can put a scripted manager in its place. One thread.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "platform/runtime/Date.h"
#include "platform/runtime/Export.h"

class FileSaver;
class HttpClient;
class IDownloadTask;

class GM_EXPORT IDownloadManager : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<std::shared_ptr<IDownloadManager>()>;

    ~IDownloadManager() override;

    // Returns the client the downloads ended with.
    virtual std::shared_ptr<HttpClient> DownloadDocs(const QString& JobId, const QString& TaskId,
                                                     const Date& JobStartTime,
                                                     const std::shared_ptr<FileSaver>& SaveAsTemplate,
                                                     std::shared_ptr<HttpClient>& TemplateHttpClient, QString Method,
                                                     bool SaveErrorPages) = 0;
    // Returns the client the crawl ended with.
    virtual std::shared_ptr<HttpClient> CrawlDocs(const std::shared_ptr<IDownloadTask>& tsk,
                                                  std::shared_ptr<HttpClient>& TemplateHttpClient,
                                                  const std::shared_ptr<FileSaver>& SaveAsTemplate) = 0;
    virtual void DontDownloadDocs(const QString& JobId, const QString& TaskId, const Date& JobStartTime) = 0;

    // A new manager from the installed factory; a DownloadMgr when none is.
    static std::shared_ptr<IDownloadManager> create();
    // An empty factory restores the default.
    static void setFactory(Factory factory);

signals:
    void OnProgressChange(qint32 ChangeAmount, qint32 ProgressMax);
    void OnStatusChange(const QString& Status, bool& flgCancel);

protected:
    IDownloadManager() = default;
};
