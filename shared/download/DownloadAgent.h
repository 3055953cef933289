// One download slot of the engine: an asynchronous HttpClient and the batch
// row it serves. The agent is free while its client is ready; it raises
// RequestComplete when its client's request ends, after keeping the error
// text (if any). Held by std::shared_ptr; it keeps itself alive while it
// raises its event. One thread.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <memory>

#include "platform/runtime/Export.h"
#include "platform/runtime/Failure.h"

class HttpClient;

class GM_EXPORT DownloadAgent : public QObject, public std::enable_shared_from_this<DownloadAgent> {
    Q_OBJECT
public:
    DownloadAgent();
    ~DownloadAgent() override;

    // Position of the batch row served (as Recordset::absolutePosition counts); 0 when none.
    qint32 RecordPosition() const { return recordPosition_; }
    void setRecordPosition(qint32 vData) { recordPosition_ = vData; }
    const QString& FileId() const { return fileId_; }
    void setFileId(const QString& vData) { fileId_ = vData; }
    const QString& ErrorMessage() const { return errorMessage_; }
    void setErrorMessage(const QString& vData)
    {
        errorMessage_ = vData;
        errorKind_ = Failure::Kind::Ordinary;
    }
    // What the failure kept as ErrorMessage means (its client's
    // LastFailureKind when it ended).
    Failure::Kind ErrorKind() const { return errorKind_; }
    // Replaces the client; the agent listens to the new one from then on.
    std::shared_ptr<HttpClient> Client() const { return client_; }
    void setClient(std::shared_ptr<HttpClient> client);
    // Stops listening and lets the client go (its transfer ends with it),
    // so a late completion reaches nobody.
    void release();

signals:
    void RequestComplete();

private:
    void m_Client_AsynchRequestComplete(const QString& ErrorMsg);

    qint32 recordPosition_ = 0;
    QString fileId_;
    QString errorMessage_;
    Failure::Kind errorKind_ = Failure::Kind::Ordinary;
    std::shared_ptr<HttpClient> client_;
    QMetaObject::Connection connection_;  // to client_'s AsynchRequestComplete
};
