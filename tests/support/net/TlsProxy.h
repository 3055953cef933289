// A loopback proxy that names each request it is sent: its scheme, host,
// port, target and the credentials and cookies it carries. A CONNECT tunnel
// is answered with TLS under a certificate made for the test with the
// openssl command line: one signed by itself, or one a test authority
// signed (caBundle() names that authority, for a private trust store). A
// request whose client refused the certificate never reaches the log: only
// its failed handshake does. Plain requests (absolute-form targets) are
// logged as http. A request whose address was given an answer (answer())
// gets it; otherwise targets ending in "/401" are answered 401 with a Basic
// challenge, those ending in "/auth" so while they carry no Authorization,
// any other 200 "ok". A host and port named by selfSignedOn() are served
// under a certificate signed by itself, whatever the proxy's kind. Run by
// python3's ssl module; stops with the object.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

struct ProxiedRequest {
    QString scheme, host, target, authorization, cookie, method, body;
    int port = 0;
};

class TlsProxy {
public:
    enum class Certificate { SelfSigned, FromTestAuthority };
    // The certificate names the hosts given (DNS names).
    TlsProxy(Certificate certificate, const QStringList& hosts);
    ~TlsProxy();
    TlsProxy(const TlsProxy&) = delete;
    TlsProxy& operator=(const TlsProxy&) = delete;

    bool started() const { return port_ != 0; }
    quint16 port() const { return port_; }
    // "127.0.0.1:<port>", for HttpSettings::proxy.
    QString address() const;
    // The test authority's certificate (FromTestAuthority), else "".
    QString caBundle() const;
    // Every request that reached the proxy's HTTP layer, in order.
    QList<ProxiedRequest> requests() const;
    // How many TLS handshakes the client broke off.
    int refusedHandshakes() const;
    // The same, once it reaches least or waitMs passed: the proxy logs a
    // refusal after the client has already given up on it.
    int refusedHandshakes(int least, int waitMs = 5000) const;
    // The answer to requests for an address ("https://site.test/login",
    // "http://site.test:8080/x"; the port of the scheme where none is
    // given): its status, header lines (each ending CR LF) and body.
    void answer(const QString& address, int status, const QByteArray& headerLines = {},
                const QByteArray& body = "ok", const QByteArray& reason = "OK");
    // Serves host:port under a self-signed certificate.
    void selfSignedOn(const QString& host, int port);

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
    bool authority_ = false;
    QJsonObject routes_;
    QStringList selfSigned_;
};
