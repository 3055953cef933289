// A download manager for run tests: each download or crawl raises one
// status and one progress event (with a chosen maximum), records the flag
// its listener left on the status, and returns a clone of the template
// client whose current address names the call. Installed for the life of
// an Install object.
#pragma once

#include <memory>
#include <vector>

#include "shared/download/IDownloadManager.h"
#include "shared/http/HttpClient.h"
#include "shared/uri/Uri.h"

class ScriptedDownloadManager : public IDownloadManager {
public:
    struct Log {
        qint32 progressMax = 7;
        std::vector<bool> flagsAfterStatus;
        std::vector<std::shared_ptr<HttpClient>> templates;  // the template client of each call
        int calls = 0;
    };

    explicit ScriptedDownloadManager(std::shared_ptr<Log> log) : log_(std::move(log)) {}

    std::shared_ptr<HttpClient> DownloadDocs(const QString&, const QString&, const Date&,
                                             const std::shared_ptr<FileSaver>&,
                                             std::shared_ptr<HttpClient>& TemplateHttpClient, QString,
                                             bool) override
    {
        return work(TemplateHttpClient);
    }
    std::shared_ptr<HttpClient> CrawlDocs(const std::shared_ptr<IDownloadTask>&,
                                          std::shared_ptr<HttpClient>& TemplateHttpClient,
                                          const std::shared_ptr<FileSaver>&) override
    {
        return work(TemplateHttpClient);
    }
    void DontDownloadDocs(const QString&, const QString&, const Date&) override {}

    struct Install {
        std::shared_ptr<Log> log = std::make_shared<Log>();
        Install()
        {
            IDownloadManager::setFactory([l = log] { return std::make_shared<ScriptedDownloadManager>(l); });
        }
        ~Install() { IDownloadManager::setFactory({}); }
    };

private:
    std::shared_ptr<HttpClient> work(const std::shared_ptr<HttpClient>& templateClient)
    {
        ++log_->calls;
        log_->templates.push_back(templateClient);
        bool cancel = false;
        emit OnStatusChange(QStringLiteral("Scripted download"), cancel);
        log_->flagsAfterStatus.push_back(cancel);
        emit OnProgressChange(1, log_->progressMax);
        auto result = templateClient->cloneClient();
        auto address = std::make_shared<Uri>();
        address->Parse(QStringLiteral("http://scripted.test/call") + QString::number(log_->calls));
        result->setCurrentUrl(address);
        return result;
    }

    std::shared_ptr<Log> log_;
};
