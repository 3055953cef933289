#include "platform/http/TransportError.h"

#include <QStringList>

namespace http {

using namespace transport_error;

Failure transportFailure(qint32 number)
{
    QString text;
    switch (number) {
    case kUnrecognizedScheme: text = QStringLiteral("The URL does not use a recognized protocol"); break;
    case kInvalidUrl: text = QStringLiteral("The URL is invalid"); break;
    case kNameNotResolved: text = QStringLiteral("The server name or address could not be resolved"); break;
    case kCannotConnect: text = QStringLiteral("A connection with the server could not be established"); break;
    case kTimeout: text = QStringLiteral("The operation timed out"); break;
    case kSecureFailure: text = QStringLiteral("A security error occurred"); break;
    case kNotYetAvailable:
        text = QStringLiteral("The data necessary to complete this operation is not yet available.");
        break;
    default:
        number = kConnectionAborted;
        text = QStringLiteral("The connection with the server was terminated abnormally");
        break;
    }
    return Failure(number, QStringLiteral("WinHttp.WinHttpRequest"), text);
}

Failure bodyLimitFailure(qint64 limit)
{
    return Failure(7, QStringLiteral("WinHttp.WinHttpRequest"),
                   QStringLiteral("The page is larger than its size limit of %1 bytes").arg(limit))
        .withKind(Failure::Kind::BodyTooLarge);
}

bool isBodyLimitDescription(const QString& description)
{
    static const QString prefix = QStringLiteral("The page is larger than its size limit of ");
    return description.startsWith(prefix);
}

Failure transportFailureFor(CURLcode code)
{
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL: return transportFailure(kUnrecognizedScheme);
    case CURLE_URL_MALFORMAT: return transportFailure(kInvalidUrl);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return transportFailure(kNameNotResolved);
    case CURLE_COULDNT_CONNECT: return transportFailure(kCannotConnect);
    case CURLE_OPERATION_TIMEDOUT: return transportFailure(kTimeout);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT: return transportFailure(kSecureFailure);
    default: return transportFailure(kConnectionAborted);
    }
}

bool isCertificateFailure(CURLcode code)
{
    return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE
           || code == CURLE_SSL_ISSUER_ERROR || code == CURLE_SSL_INVALIDCERTSTATUS;
}

namespace {
const QString kUntrustedOpening = QStringLiteral("A security error occurred: the server's certificate is not trusted (");
const QString kUntrustedReason = QStringLiteral(
    "). The request carries a password or a cookie, which go only over a connection whose certificate proves it is "
    "their site, so nothing was sent.");
const QString kUntrustedAdvice = QStringLiteral(
    " Where the site's certificate comes from your own certificate authority, add that authority to the system's "
    "trust store, or, without administrator rights, name a file holding its certificate (PEM) in the environment "
    "variable SSL_CERT_FILE, or a folder of such files prepared with \"openssl rehash\" in SSL_CERT_DIR, before "
    "starting the program; the system's own authorities stay trusted.");
}  // namespace

QStringList ownSentences()
{
    return {kUntrustedOpening, kUntrustedReason, kUntrustedAdvice,
            QStringLiteral("The page is larger than its size limit of ")};
}

Failure unverifiedCertificateFailure(const QString& problem)
{
    QString why = problem.trimmed();
    if (why.isEmpty())
        why = QStringLiteral("the certificate could not be verified");
    return Failure(kSecureFailure, QStringLiteral("WinHttp.WinHttpRequest"),
                   kUntrustedOpening + why
                       + kUntrustedReason + kUntrustedAdvice)
        .withKind(Failure::Kind::CertificateUntrusted);
}

bool isUnverifiedCertificateDescription(const QString& description)
{
    return description.startsWith(kUntrustedOpening);
}

}  // namespace http
