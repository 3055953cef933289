// The HTTP request object of the system: one request at a time over one
// connection handle, opened, given options, credentials and headers, then
// sent synchronously or asynchronously. The real transport is
// CurlHttpTransport; tests install fakes through setTransportFactory().
// Asynchronous sends report their end only through the two signals, and
// only from EventPump::deliverPending() on the transport's thread.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "platform/runtime/Export.h"
#include "platform/runtime/Variant.h"

namespace http {

// The body limit every transport, request and client starts with (64 MiB, the
// largest page the system reads): a body is never unbounded because a
// caller forgot to bound it. A maker that needs more states it.
inline constexpr qint64 kDefaultBodyLimit = qint64(64) << 20;

class GM_EXPORT HttpTransport : public QObject {
    Q_OBJECT
public:
    enum class Option {
        UserAgentString = 0,
        EscapePercentInURL = 3,
        SslErrorIgnoreFlags = 4,
        EnableRedirects = 6,
        EnableTracing = 10,
        EnableHttpsToHttpRedirects = 12,
        EnablePassportAuthentication = 13
    };
    enum class CredentialsFor { Server = 0, Proxy = 1 };

    ~HttpTransport() override;

    virtual void setOption(Option option, const Variant& value) = 0;
    // Starts a new request; drops the previous response and any completion
    // not yet delivered.
    virtual void open(const QString& method, const QString& url, bool async) = 0;
    // Stays in force for later opens of this transport; an empty user and
    // password withdraw the target's credentials.
    virtual void setCredentials(const QString& user, const QString& password, CredentialsFor target) = 0;
    virtual void setRequestHeader(const QString& name, const QString& value) = 0;
    virtual void send() = 0;
    virtual void send(const QString& body) = 0;
    virtual bool waitForResponse(int timeoutSeconds) = 0;

    // Reads of the completed transfer. Before completion they raise
    // 0x8000000A; after a failed transfer they raise its failure.
    virtual qint32 status() const = 0;
    virtual QString statusText() const = 0;
    virtual QString allResponseHeaders() const = 0;
    virtual QByteArray responseBody() const = 0;
    virtual QString responseText() const = 0;
    // Whether the completed transfer's server asked for authentication,
    // was given the credentials, and asked again or forbade the request:
    // they were refused.
    virtual bool serverRefusedCredentials() const { return false; }
    // Whether the completed transfer presented credentials to the server
    // (those written in its address, or its own after a challenge).
    virtual bool presentedCredentials() const { return false; }

    // The most body bytes a response may bring (0: no limit; a transport
    // starts with kDefaultBodyLimit). A body that grows past it stops the
    // transfer, which fails with bodyLimitFailure. Kept for later opens of
    // this transport.
    void setBodyLimit(qint64 bytes) { bodyLimit_ = bytes > 0 ? bytes : 0; }
    qint64 bodyLimit() const { return bodyLimit_; }
    // The most milliseconds a send may take when that is less than the
    // settings' total time-out (0: the settings alone); a send past it fails
    // as timed out. Kept for later opens of this transport.
    void setTimeLimitMs(qint64 ms) { timeLimitMs_ = ms > 0 ? ms : 0; }
    qint64 timeLimitMs() const { return timeLimitMs_; }
    // Whether the next send carries a secret besides its credentials and
    // its address's user information (a typed cookie): such a send, like
    // one with either of those, goes only over a connection whose
    // certificate the trust store vouches for, and otherwise fails before
    // anything of the request is sent. Reset by every open.
    void setCarriesSecret(bool value) { carriesSecret_ = value; }
    bool carriesSecret() const { return carriesSecret_; }

signals:
    void OnResponseFinished();
    void OnError(qint32 ErrorNumber, const QString& ErrorDescription);

protected:
    qint64 bodyLimit_ = kDefaultBodyLimit;
    qint64 timeLimitMs_ = 0;
    bool carriesSecret_ = false;
};

// A new transport on this thread's connection pool (or the test factory's).
GM_EXPORT std::shared_ptr<HttpTransport> createTransport();
// Tests: an empty function restores the real transport.
GM_EXPORT void setTransportFactory(std::function<std::shared_ptr<HttpTransport>()> factory);

}  // namespace http
