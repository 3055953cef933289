// The editor's browser trusts what a run trusts: a certificate its own store
// refuses opens where it verifies against the system's authorities and the
// user's SSL_CERT_FILE or SSL_CERT_DIR, for its own host alone.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "editor/browser/RunTrust.h"
#include "platform/http/HttpSettings.h"
#include "tests/support/net/TlsProxy.h"

TEST(RunTrust, ACertificateOfTheUsersAuthorityIsTrustedAsARunTrustsIt)
{
    TlsProxy signer(TlsProxy::Certificate::FromTestAuthority, {QStringLiteral("intranet.test")});
    ASSERT_TRUE(signer.started());
    // The certificate the test authority signed for the site, beside it.
    const QString leaf = QFileInfo(signer.caBundle()).dir().filePath(QStringLiteral("leaf.pem"));
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(leaf, QSsl::Pem);
    ASSERT_EQ(chain.size(), 1);
    const http::HttpSettings saved = http::httpSettings();
    http::httpSettings().caBundle.clear();
    http::httpSettings().caFolder.clear();
    qunsetenv("SSL_CERT_FILE");
    qunsetenv("SSL_CERT_DIR");
    EXPECT_FALSE(runtrust::verifies(chain, QStringLiteral("intranet.test")));
    qputenv("SSL_CERT_FILE", signer.caBundle().toLocal8Bit());
    EXPECT_TRUE(runtrust::verifies(chain, QStringLiteral("intranet.test")));
    EXPECT_FALSE(runtrust::verifies(chain, QStringLiteral("other.test")));
    EXPECT_FALSE(runtrust::verifies({}, QStringLiteral("intranet.test")));
    qunsetenv("SSL_CERT_FILE");
    http::httpSettings() = saved;
}
