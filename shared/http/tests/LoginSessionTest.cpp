// A login works as the site set it up, seen through a proxy that names
// every request and serves certificates of a test authority (and one port
// under a certificate signed by itself): a session cookie won on any hop
// of a login goes where its Domain and Path say, over verified https alone;
// a password written into an address answers a challenge and nothing else;
// a login moved from http to https is the same login.
#include <gtest/gtest.h>

#include <QUrl>

#include "platform/http/HttpSettings.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/MaskPasswords.h"
#include "shared/http/CookieContainer.h"
#include "shared/http/HttpClient.h"
#include "shared/http/HttpWebResponse.h"
#include "shared/http/WebForm.h"
#include "tests/support/FailureOf.h"
#include "tests/support/net/NetworkTest.h"
#include "tests/support/net/TlsProxy.h"

namespace {

const QStringList kHosts = {QStringLiteral("valid.test"), QStringLiteral("login.wild.test"),
                            QStringLiteral("www.wild.test"), QStringLiteral("site.test")};

class LoginSessionTest : public NetworkTest {
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        proxy_ = std::make_unique<TlsProxy>(TlsProxy::Certificate::FromTestAuthority, kHosts);
        ASSERT_TRUE(proxy_->started());
        http::httpSettings().proxy = proxy_->address();
        http::httpSettings().caBundle = proxy_->caBundle();
    }
    void TearDown() override
    {
        proxy_.reset();
        NetworkTest::TearDown();
    }

    static WebForm login(const QString& action)
    {
        WebForm form;
        form.setAction(action);
        form.AddFormVariable(QStringLiteral("user"), QStringLiteral("bob"));
        form.AddFormVariable(QStringLiteral("password"), QStringLiteral("SessPw-41x"));
        return form;
    }

    static std::shared_ptr<HttpClient> clientOf(const QString& site)
    {
        auto client = std::make_shared<HttpClient>();
        client->setOwnSites({site});
        return client;
    }

    // The requests the proxy saw that carried a cookie holding `value`, as
    // "scheme://host:port/target".
    QStringList carrying(const QString& value) const
    {
        QStringList out;
        for (const ProxiedRequest& r : proxy_->requests()) {
            if (r.cookie.contains(value))
                out << QStringLiteral("%1://%2:%3%4").arg(r.scheme, r.host).arg(r.port).arg(r.target);
        }
        return out;
    }

    std::unique_ptr<TlsProxy> proxy_;
};

}  // namespace

// POST /login2 answered 302 to /cb, which sets sidB and sends on to /home:
// the session was set on a hop that carried no password (the POST became
// a GET), yet it is the login's. It goes on to the site over verified https,
// never in clear, and not to a port whose certificate proves nothing.
TEST_F(LoginSessionTest, ASessionSetOnALaterHopOfALoginStaysOnVerifiedHttps)
{
    proxy_->answer(QStringLiteral("https://valid.test/login2"), 302, "Location: /cb\r\n", "", "Found");
    proxy_->answer(QStringLiteral("https://valid.test/cb"), 302,
                   "Set-Cookie: sidB=SESSION-B-77; Path=/\r\nLocation: /home\r\n", "", "Found");
    proxy_->answer(QStringLiteral("https://valid.test/home"), 200, "", "welcome");
    proxy_->selfSignedOn(QStringLiteral("valid.test"), 8443);
    auto client = clientOf(QStringLiteral("https://valid.test/"));
    client->SubmitForm(login(QStringLiteral("https://valid.test/login2")));
    ASSERT_EQ(client->HttpResponse()->StatusCode(), 200);

    client->GetPage(QStringLiteral("http://valid.test/plain"));
    const Failure unverified = failureOf([&] { client->GetPage(QStringLiteral("https://valid.test:8443/x")); });
    EXPECT_EQ(unverified.kind(), Failure::Kind::CertificateUntrusted) << unverified.description().toStdString();
    client->GetPage(QStringLiteral("https://valid.test/account"));
    EXPECT_EQ(carrying(QStringLiteral("SESSION-B-77")),
              (QStringList{QStringLiteral("https://valid.test:443/home"), QStringLiteral("https://valid.test:443/account")}));
    // A session is a secret: known to the masker, as a typed cookie is.
    EXPECT_EQ(maskPasswords(QStringLiteral("sidB=SESSION-B-77")), QStringLiteral("sidB=****"));
}

// A login on one host of a site and the data on another: the session the
// login host set for its whole domain reaches the other host over verified
// https, and no host outside the domain, nor plain http.
TEST_F(LoginSessionTest, ASessionForTheWholeDomainReachesTheSitesOtherHosts)
{
    proxy_->answer(QStringLiteral("https://login.wild.test/login"), 200,
                   "Set-Cookie: sidP=SESSION-P-55; Domain=wild.test; Path=/; Secure\r\n"
                   "Set-Cookie: only=HOST-ONLY-9; Path=/\r\n",
                   "in");
    proxy_->answer(QStringLiteral("https://www.wild.test/account"), 200, "", "your account");
    auto client = clientOf(QStringLiteral("https://login.wild.test/"));
    client->SubmitForm(login(QStringLiteral("https://login.wild.test/login")));
    client->GetPage(QStringLiteral("https://www.wild.test/account"));
    client->GetPage(QStringLiteral("http://www.wild.test/open"));
    client->GetPage(QStringLiteral("https://valid.test/other"));
    client->GetPage(QStringLiteral("https://login.wild.test/next"));
    EXPECT_EQ(carrying(QStringLiteral("SESSION-P-55")),
              (QStringList{QStringLiteral("https://www.wild.test:443/account"),
                           QStringLiteral("https://login.wild.test:443/next")}));
    // A session without Domain stays on the host that set it.
    EXPECT_EQ(carrying(QStringLiteral("HOST-ONLY-9")), QStringList{QStringLiteral("https://login.wild.test:443/next")});

    // Written down and read back, a won session keeps its reach.
    auto copy = std::make_shared<CookieContainer>();
    copy->Deserialize(client->Cookies()->Serialize());
    auto later = clientOf(QStringLiteral("https://login.wild.test/"));
    later->Cookies()->MergeFrom(*copy);
    later->GetPage(QStringLiteral("https://www.wild.test/account"));
    later->GetPage(QStringLiteral("http://www.wild.test/open"));
    EXPECT_EQ(carrying(QStringLiteral("SESSION-P-55")).size(), 3);
    EXPECT_EQ(carrying(QStringLiteral("SESSION-P-55")).last(), QStringLiteral("https://www.wild.test:443/account"));
}

// User information written into an address, and a task's credentials, are
// presented only when the server asks (401), over https only where the
// certificate verifies, over plain http as written; a server that never
// asks never sees them.
TEST_F(LoginSessionTest, APasswordAnswersAChallengeAndNothingElse)
{
    proxy_->selfSignedOn(QStringLiteral("valid.test"), 8443);
    const QString basic = QStringLiteral("Basic ") + QString::fromLatin1(QByteArray("alice:s3cretPw").toBase64());
    const struct {
        const char* address;
        bool viaTask;        // the credentials are the task's, not the address's
        const char* target;  // what the proxy sees, "" when nothing goes
        bool challenged;
    } cases[] = {
        {"http://alice:s3cretPw@site.test/private.html", false, "/private.html", false},
        {"https://alice:s3cretPw@site.test/private.html", false, "/private.html", false},
        {"http://site.test/page.html", true, "/page.html", false},
        {"https://site.test/page.html", true, "/page.html", false},
        {"http://alice:s3cretPw@site.test/in/auth", false, "/in/auth", true},
        {"https://alice:s3cretPw@site.test/in/auth", false, "/in/auth", true},
        {"https://site.test/task/auth", true, "/task/auth", true},
        {"https://alice:s3cretPw@valid.test:8443/auth", false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const qsizetype before = proxy_->requests().size();
        auto client = std::make_shared<HttpClient>();
        if (c.viaTask) {
            client->setUserName(QStringLiteral("alice"));
            client->setPassword(QStringLiteral("s3cretPw"));
        }
        client->setOwnSites({QString::fromLatin1(c.address)});
        const Failure f = failureOf([&] { client->GetPage(QString::fromLatin1(c.address)); });
        const QList<ProxiedRequest> seen = proxy_->requests().mid(before);
        if (QByteArray(c.target).isEmpty()) {
            EXPECT_EQ(f.kind(), Failure::Kind::CertificateUntrusted);
            EXPECT_TRUE(seen.isEmpty());
            continue;
        }
        EXPECT_EQ(f.number(), 0) << f.description().toStdString();
        ASSERT_EQ(seen.size(), c.challenged ? 2 : 1);
        EXPECT_EQ(seen.first().target, QString::fromLatin1(c.target));
        EXPECT_EQ(seen.first().authorization, QString());
        EXPECT_EQ(seen.last().authorization, c.challenged ? basic : QString());
    }
}

// A login form on http whose action moves to https on the same host (307,
// 308 keep the POST) is the same login: the password goes on, over the
// verified connection, and the session comes back.
TEST_F(LoginSessionTest, ALoginMovedFromHttpToHttpsIsTheSameLogin)
{
    for (const int status : {307, 308}) {
        SCOPED_TRACE(status);
        const QString path = QStringLiteral("/login%1").arg(status);
        proxy_->answer(QStringLiteral("http://site.test") + path, status,
                       "Location: https://site.test" + path.toLatin1() + "\r\n", "", "Moved");
        proxy_->answer(QStringLiteral("https://site.test") + path, 200,
                       "Set-Cookie: sidU=UPGRADED-" + QByteArray::number(status) + "; Path=/\r\n", "in");
        const qsizetype before = proxy_->requests().size();
        auto client = clientOf(QStringLiteral("http://site.test/"));
        const Failure f = failureOf([&] { client->SubmitForm(login(QStringLiteral("http://site.test") + path)); });
        EXPECT_EQ(f.number(), 0) << f.description().toStdString();
        const QList<ProxiedRequest> seen = proxy_->requests().mid(before);
        ASSERT_EQ(seen.size(), 2);
        EXPECT_EQ(seen[1].scheme, QStringLiteral("https"));
        EXPECT_EQ(seen[1].method, QStringLiteral("POST"));
        EXPECT_TRUE(QUrl::fromPercentEncoding(seen[1].body.toLatin1()).contains(QStringLiteral("password=SessPw-41x")))
            << seen[1].body.toStdString();
        client->GetPage(QStringLiteral("https://site.test/account"));
        EXPECT_TRUE(proxy_->requests().last().cookie.contains(QStringLiteral("UPGRADED-%1").arg(status)));
    }
    // The reverse, https to http, is another site: the password stays.
    proxy_->answer(QStringLiteral("https://site.test/down"), 307, "Location: http://site.test/down\r\n", "", "Moved");
    const qsizetype before = proxy_->requests().size();
    auto client = clientOf(QStringLiteral("https://site.test/"));
    EXPECT_EQ(failureOf([&] { client->SubmitForm(login(QStringLiteral("https://site.test/down"))); }).kind(),
              Failure::Kind::CredentialsWithheld);
    EXPECT_EQ(proxy_->requests().size() - before, 1);
}
