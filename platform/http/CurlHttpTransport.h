// The HTTP transport over libcurl: one easy handle per transport, reused by
// every open. Each open starts from a reset handle with the fixed options of
// the system (no cookie engine, no automatic redirects, the path as given,
// HTTP/1.1, the proxy of HttpSettings only, explicit time-outs); the
// response state always belongs to the latest open. A response body is held
// in memory up to the transport's body limit (HttpTransport::setBodyLimit);
// a larger one stops the transfer. Owned by
// std::shared_ptr (createTransport), because a queued completion refers to
// it weakly and its delivery holds it strongly while the receivers run.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <curl/curl.h>
#include <memory>
#include <optional>
#include <vector>

#include "platform/http/HttpSettings.h"
#include "platform/http/HttpTransport.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/Failure.h"

namespace http {

// The text of one response header line. The address headers (Location,
// Refresh, Content-Location) are read as UTF-8 where their bytes are valid
// UTF-8, as browsers read them; every other line, and an address header
// that is not UTF-8, one byte per character in the code page.
QString headerLineText(const QByteArray& line);
// The text of a status line's reason phrase: UTF-8 where its bytes are
// valid UTF-8 (servers write their own language's words so), else one byte
// per character in the code page.
QString reasonPhraseText(const QByteArray& bytes);

class CurlHttpTransport final : public HttpTransport,
                                public std::enable_shared_from_this<CurlHttpTransport> {
    Q_OBJECT
public:
    CurlHttpTransport();
    ~CurlHttpTransport() override;

    void setOption(Option option, const Variant& value) override;
    void open(const QString& method, const QString& url, bool async) override;
    void setCredentials(const QString& user, const QString& password, CredentialsFor target) override;
    void setRequestHeader(const QString& name, const QString& value) override;
    void send() override;
    void send(const QString& body) override;
    bool waitForResponse(int timeoutSeconds) override;

    qint32 status() const override;
    QString statusText() const override;
    QString allResponseHeaders() const override;
    QByteArray responseBody() const override;
    QString responseText() const override;
    bool serverRefusedCredentials() const override;
    bool presentedCredentials() const override;

    // For CurlMulti.
    CURL* easy() const { return easy_; }
    void transferDone(CURLcode result);
    void deliverCompletion(quint64 generation);

private:
    enum class State {
        Idle,      // never opened, or opened and not sent
        InFlight,  // in the multi handle
        Done,      // the response can be read
        Failed     // failure_ holds why; every read raises it
    };

    void startTransfer(const QByteArray* body);
    void applyOptions(const QByteArray* body);
    void throwIfNotReadable() const;
    // Raises the failure of an address the transport cannot send to; gives
    // the address without its user information ("user:pw@"), which goes to
    // *userInfo (null when it has none). curl never sees an address's user
    // information: it would send it before any server asked.
    QString checkUrl(const QString& url, QString* userInfo) const;

    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static curl_socket_t onOpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address);

    CURL* easy_ = nullptr;
    // The request's header lines and the list curl reads them through,
    // handed to curl for the transfer in flight: the nodes point into the
    // lines, so no line is copied again for curl.
    std::vector<QByteArray> headerLines_;
    std::vector<curl_slist> headerNodes_;

    // Kept across opens.
    QString userAgent_;                       // option 0; "" = none
    bool tracing_ = false;                    // option 10
    std::optional<QPair<QString, QString>> serverCredentials_;
    std::optional<QPair<QString, QString>> proxyCredentials_;

    // The current request (reset by open).
    QString method_;  // upper case
    QString url_;
    bool async_ = false;
    bool opened_ = false;
    QList<QPair<QString, QString>> requestHeaders_;  // in call order, CR and LF removed from the names
    std::function<bool(const QString&, quint16)> connectGuard_;  // from HttpSettings at send
    bool urlHasUserInfo_ = false;  // the address carried "user:pw@"
    // Those, percent escapes undone: this send's credentials, in place of
    // serverCredentials_, presented only in answer to a challenge.
    std::optional<QPair<QString, QString>> urlCredentials_;
    bool guardsSecret_ = false;    // the transfer carries a secret: the certificate is checked
    char errorText_[CURL_ERROR_SIZE] = {};

    // The current response. Capture restarts at every status line, so only
    // the final answer's head and body remain.
    State state_ = State::Idle;
    std::optional<Failure> failure_;
    qint32 status_ = 0;
    QString statusText_;
    QString headers_;  // header lines, each ending CR LF
    QString contentType_;
    QByteArray body_;
    bool bodyTooLarge_ = false;  // the body passed bodyLimit_
    int serverChallenges_ = 0;   // 401 answers of this transfer
    quint64 generation_ = 0;  // goes up at every open; older queued completions are dropped
};

}  // namespace http
