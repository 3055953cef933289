// Per-thread settings of the HTTP transport: proxy, certificate checks,
// time-outs, tracing and the connect guard. Set in code (start-up, tests);
// the environment (http_proxy and its kin) is never read. Every open of a
// transport reads the values in force at that moment.
#pragma once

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
    // The authorities a checked certificate is verified against: a bundle
    // file ("" = the system's trust store). Tests name a private one.
    QString caBundle;
    int totalTimeoutMs = 600000;
    int connectTimeoutMs = 60000;
    int lowSpeedSeconds = 30;  // a transfer below 1 byte/s for this long fails as timed out
    bool trace = false;        // the tracing option traces only when this is set
    // Asked before every connection (numeric address, port); false refuses it.
    std::function<bool(const QString& address, quint16 port)> connectGuard;
};

GM_EXPORT HttpSettings& httpSettings();

}  // namespace http
