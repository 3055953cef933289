/*
 * Gathers the system's authorities and those of the HTTP settings into one list, installs it in
 * Qt's process-wide default TLS configuration, and has Qt check the chain and host against it.
 */
#include "editor/browser/RunTrust.h"

#include <QSslConfiguration>
#include <QSslError>

#include "platform/http/HttpSettings.h"

namespace runtrust {

namespace {

QList<QSslCertificate> runAuthorities()
{
    QList<QSslCertificate> authorities = QSslConfiguration::systemCaCertificates();
    const http::TrustedAuthorities trusted = http::trustedAuthorities(http::httpSettings());
    if (!trusted.bundle.isEmpty())
        authorities += QSslCertificate::fromPath(QString::fromLocal8Bit(trusted.bundle), QSsl::Pem);
    for (const QByteArray& folder : trusted.folders.split(':')) {
        if (!folder.isEmpty())
            authorities += QSslCertificate::fromPath(QString::fromLocal8Bit(folder) + QStringLiteral("/*"), QSsl::Pem,
                                                     QSslCertificate::PatternSyntax::Wildcard);
    }
    return authorities;
}

}  // namespace

bool verifies(const QList<QSslCertificate>& chain, const QString& host)
{
    // Qt checks the certificate's name only when given a host, so an empty one is refused here.
    if (chain.isEmpty() || host.isEmpty())
        return false;
    // QSslCertificate::verify reads the default configuration's authorities.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // The list starts from the system store, not from the current default, so repeated calls do
    // not pile up authorities.
    configuration.setCaCertificates(runAuthorities());
    QSslConfiguration::setDefaultConfiguration(configuration);
    return QSslCertificate::verify(chain, host).isEmpty();
}

}  // namespace runtrust
