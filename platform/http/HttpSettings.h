// Per-thread settings of the HTTP transport: proxy, certificate checks,
// time-outs, tracing and the connect guard. Set in code (start-up, tests);
// the environment is read only for the authorities a user trusts
// (SSL_CERT_FILE, SSL_CERT_DIR), never for a proxy (http_proxy and its kin). Every open of a
// transport reads the values in force at that moment.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

#include "platform/runtime/Export.h"

namespace http {

struct GM_EXPORT HttpSettings {
    QString proxy;           // "host:port" or a URL; "" = no proxy
    // false: certificate errors are ignored, save for a request that
    // carries a secret (HttpTransport::setCarriesSecret), whose server's
    // certificate is always checked.
    bool verifyTls = false;
    // The authorities a checked certificate is verified against, besides
    // the system's trust store: a bundle file and a folder of certificates
    // named by their hashes ("" = the environment's SSL_CERT_FILE and
    // SSL_CERT_DIR, where set: the one road into the environment, so a user
    // without administrator rights can trust an authority of their own).
    // Tests name a private one.
    QString caBundle;
    QString caFolder;
    int totalTimeoutMs = 600000;
    int connectTimeoutMs = 60000;
    int lowSpeedSeconds = 30;  // a transfer below 1 byte/s for this long fails as timed out
    bool trace = false;        // the tracing option traces only when this is set
    // Asked before every connection (numeric address, port); false refuses it.
    std::function<bool(const QString& address, quint16 port)> connectGuard;
};

GM_EXPORT HttpSettings& httpSettings();

// The authorities a checked certificate is verified against, as curl's
// CURLOPT_CAINFO and CURLOPT_CAPATH take them (empty: curl's default): the
// user's bundle and folder (the settings' caBundle and caFolder, else
// SSL_CERT_FILE and SSL_CERT_DIR) added to the system's, never in their
// place. The editor's browser trusts the same.
struct TrustedAuthorities {
    QByteArray bundle;
    QByteArray folders;  // parted by ':', the system's folder last
};
GM_EXPORT TrustedAuthorities trustedAuthorities(const HttpSettings& settings);

}  // namespace http
