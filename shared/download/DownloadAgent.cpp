/*
 * Keeps one direct signal connection in step with the client currently held: setting a client or
 * releasing the slot cuts the old connection, and a completion stores the failure before passing
 * the event on.
 */
#include "shared/download/DownloadAgent.h"

#include "errors/ExceptionHandler.h"
#include "shared/http/HttpClient.h"

DownloadAgent::DownloadAgent()
{
    GM_TRY { client_ = std::make_shared<HttpClient>(); }
    GM_CATCH("DownloadAgent.Class_Initialize")
}

DownloadAgent::~DownloadAgent()
{
    QObject::disconnect(connection_);
}

void DownloadAgent::setClient(std::shared_ptr<HttpClient> client)
{
    // The old connection goes before the new client arrives, so a late completion of the replaced
    // client cannot be taken for the new one's.
    GM_TRY {
        QObject::disconnect(connection_);
        client_ = std::move(client);
        if (client_)
            connection_ = QObject::connect(client_.get(), &HttpClient::AsynchRequestComplete, this,
                                           &DownloadAgent::m_Client_AsynchRequestComplete, Qt::DirectConnection);
    }
    GM_CATCH("DownloadAgent.Client(vData)")
}

void DownloadAgent::release()
{
    QObject::disconnect(connection_);
    client_.reset();
    recordPosition_ = 0;
    fileId_.clear();
}

void DownloadAgent::m_Client_AsynchRequestComplete(const QString& ErrorMsg)
{
    GM_TRY {
        const auto keepAlive = shared_from_this();
        if (!ErrorMsg.isEmpty()) {
            // Both error fields are set before the event is raised, because its listeners read
            // them.
            errorMessage_ = ErrorMsg;
            errorKind_ = client_ ? client_->LastFailureKind() : Failure::Kind::Ordinary;
        }
        emit RequestComplete();
    }
    GM_CATCH("DownloadAgent.m_Client_AsynchRequestComplete(ErrorMsg)", ErrorMsg)
}
