// A form's password is a secret like a task's: it goes only over a
// connection that proves its site, only to the form's site, once where it is
// refused, and what a server sets in answer to it is that site's secret.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>

#include "platform/http/HttpSettings.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/MaskPasswords.h"
#include "platform/runtime/PasswordNames.h"
#include "shared/http/CookieContainer.h"
#include "shared/http/HttpClient.h"
#include "shared/http/HttpWebResponse.h"
#include "shared/http/WebForm.h"
#include "tests/support/FailureOf.h"
#include "tests/support/net/NetworkTest.h"
#include "tests/support/net/TlsProxy.h"

namespace {

class FormSecretsTest : public NetworkTest {
protected:
    void TearDown() override
    {
        qunsetenv("SSL_CERT_FILE");
        NetworkTest::TearDown();
    }

    // A login form posting bob and a password to action.
    static WebForm login(const QString& action, const QString& passwordName = QStringLiteral("password"),
                         const QString& password = QStringLiteral("FormEcho55x"))
    {
        WebForm form;
        form.setAction(action);
        form.setMethod(QStringLiteral("POST"));
        form.AddFormVariable(QStringLiteral("user"), QStringLiteral("bob"));
        form.AddFormVariable(passwordName, password);
        return form;
    }

    static std::shared_ptr<HttpClient> clientOf(const QString& site)
    {
        auto client = std::make_shared<HttpClient>();
        client->setOwnSites({site});
        return client;
    }
};

}  // namespace

// The names of the fields of real login forms, and of ordinary fields that
// merely end in "pass".
const char* const kPasswordNames[] = {
    "password", "Passwd", "pwd", "pass", "txtPassword", "user[password]", "login_pwd", "password1", "new_password2",
    "password_confirmation", "user[password_confirmation]", "pass_word", "userPassword2", "pw", "pin", "secret",
    "passphrase", "passcode", "passwort", "kennwort", "senha", "contrasena", "contrase\u00f1a", "mot_de_passe",
    "MotDePasse", "wachtwoord"};
const char* const kOrdinaryNames[] = {"user", "passage", "compass", "cache_bypass", "password_hint", "passport",
                                      "secretary", "de_passe", "q"};

// Where the page kept no field types, one name rule, the masker's own,
// decides; where it kept them, the type alone does.
TEST(WebForm, AVariableHoldsAPasswordWhenThePageMadeItOneElseWhenItsNameSaysSo)
{
    for (const char* name : kPasswordNames) {
        const QString n = QString::fromUtf8(name);
        EXPECT_TRUE(isPasswordName(n)) << name;
        // The masker reads a statement's control of that name the same way.
        EXPECT_EQ(maskPasswords(QStringLiteral("<ctrl id='%1' value='Zq81mm' />").arg(n)),
                  QStringLiteral("<ctrl id='%1' value=**** />").arg(n))
            << name;
    }
    for (const char* name : kOrdinaryNames) {
        const QString n = QString::fromUtf8(name);
        EXPECT_FALSE(isPasswordName(n)) << name;
        const QString control = QStringLiteral("<ctrl id='%1' value='north' />").arg(n);
        EXPECT_EQ(maskPasswords(control), control) << name;
    }
    WebForm form;
    form.AddFormVariable(QStringLiteral("user"), QStringLiteral("bob"));
    form.AddFormVariable(QStringLiteral("txtPassword"), QStringLiteral("Pw-one-1"));
    form.AddFormVariable(QStringLiteral("secretword"), QStringLiteral("Pw-two-2"));
    form.AddFormVariable(QStringLiteral("pwd"), QString());
    EXPECT_EQ(form.PasswordValues(), QStringList{QStringLiteral("Pw-one-1")});
    form.markPassword(QStringLiteral("SecretWord"));
    EXPECT_EQ(form.PasswordValues(), (QStringList{QStringLiteral("Pw-one-1"), QStringLiteral("Pw-two-2")}));
    // A type kept for a field overrules its name.
    form.setFieldType(QStringLiteral("txtPassword"), QStringLiteral("text"));
    EXPECT_EQ(form.PasswordValues(), QStringList{QStringLiteral("Pw-two-2")});

    // A statement keeps the type the page gave its fields.
    WebForm stored;
    stored.LoadFormVariablesFromXML(QStringLiteral(
        "https://site.test/in<formvariables><ctrl id='login' value='bob' /><ctrl id='code' value='Zq81mm' "
        "type='password' /><ctrl id='password' value='shown' type='text' /><ctrl id='pin' value='4711' "
        "/></formvariables>"));
    EXPECT_EQ(stored.PasswordValues(), (QStringList{QStringLiteral("Zq81mm"), QStringLiteral("4711")}));
    EXPECT_TRUE(stored.holdsPassword(QStringLiteral("CODE")));
    EXPECT_FALSE(stored.holdsPassword(QStringLiteral("password")));
}

// Every login form of the list, over a certificate that proves nothing, is
// refused before anything is sent, its password known to the masker; the
// search forms whose fields merely end in "pass" go through, and their
// ordinary values are never taken for secrets.
TEST_F(FormSecretsTest, NoLoginFormPostsOverAnUnverifiedCertificateAndASearchFormDoes)
{
    TlsProxy proxy(TlsProxy::Certificate::SelfSigned, {QStringLiteral("login.test")});
    ASSERT_TRUE(proxy.started());
    http::httpSettings().proxy = proxy.address();
    int refused = 0;
    for (const char* name : kPasswordNames) {
        const QString password = QStringLiteral("Lg-%1-pw9").arg(++refused);
        auto client = clientOf(QStringLiteral("https://login.test/"));
        const Failure f =
            failureOf([&] { client->SubmitForm(login("https://login.test/in", QString::fromUtf8(name), password)); });
        EXPECT_EQ(f.kind(), Failure::Kind::CertificateUntrusted) << name;
        EXPECT_EQ(maskPasswords(QStringLiteral("rejected: ") + password), QStringLiteral("rejected: ****")) << name;
    }
    EXPECT_EQ(refused, 26);
    EXPECT_TRUE(proxy.requests().isEmpty());

    const struct {
        const char* name;
        const char* value;
    } searches[] = {{"compass", "north"}, {"cache_bypass", "true"}};
    for (const auto& c : searches) {
        auto client = clientOf(QStringLiteral("https://login.test/"));
        WebForm search;
        search.setAction(QStringLiteral("https://login.test/search"));
        search.AddFormVariable(QStringLiteral("q"), QStringLiteral("boots"));
        search.AddFormVariable(QString::fromLatin1(c.name), QString::fromLatin1(c.value));
        EXPECT_EQ(failureOf([&] { client->SubmitForm(search); }).number(), 0) << c.name;
    }
    ASSERT_EQ(proxy.requests().size(), 2);
    const auto bodyOf = [&](int i) { return QUrl::fromPercentEncoding(proxy.requests()[i].body.toLatin1()); };
    EXPECT_EQ(bodyOf(0), QStringLiteral("q=boots&compass=north"));
    EXPECT_EQ(bodyOf(1), QStringLiteral("q=boots&cache_bypass=true"));
    EXPECT_EQ(maskPasswords(QStringLiteral("Flag true not allowed facing north")),
              QStringLiteral("Flag true not allowed facing north"));
}

// Over a certificate the client cannot verify, a form holding a password is
// not posted (a form without one is); the password is known to the masker
// before anything is sent. An authority named in SSL_CERT_FILE is trusted
// without any setting of the program, the system's authorities beside it.
TEST_F(FormSecretsTest, AFormsPasswordGoesOnlyOverAConnectionThatProvesItsSite)
{
    {
        TlsProxy proxy(TlsProxy::Certificate::SelfSigned, {QStringLiteral("login.test")});
        ASSERT_TRUE(proxy.started());
        http::httpSettings().proxy = proxy.address();
        for (const char* name : {"password", "txtPassword"}) {
            auto client = clientOf(QStringLiteral("https://login.test/"));
            const Failure f = failureOf([&] { client->SubmitForm(login("https://login.test/in", name)); });
            EXPECT_EQ(f.kind(), Failure::Kind::CertificateUntrusted) << name;
            EXPECT_TRUE(f.description().contains(QStringLiteral("SSL_CERT_FILE"))) << f.description().toStdString();
        }
        EXPECT_TRUE(proxy.requests().isEmpty());
        EXPECT_EQ(maskPasswords(QStringLiteral("Login failed for bob with FormEcho55x")),
                  QStringLiteral("Login failed for bob with ****"));
        auto client = clientOf(QStringLiteral("https://login.test/"));
        WebForm search;
        search.setAction(QStringLiteral("https://login.test/search"));
        search.AddFormVariable(QStringLiteral("q"), QStringLiteral("boots"));
        client->SubmitForm(search);
        EXPECT_EQ(proxy.requests().size(), 1);
    }
    TlsProxy proxy(TlsProxy::Certificate::FromTestAuthority, {QStringLiteral("login.test")});
    ASSERT_TRUE(proxy.started());
    http::httpSettings().proxy = proxy.address();
    http::httpSettings().caBundle.clear();
    auto refused = clientOf(QStringLiteral("https://login.test/"));
    EXPECT_EQ(failureOf([&] { refused->SubmitForm(login("https://login.test/in")); }).kind(),
              Failure::Kind::CertificateUntrusted);
    EXPECT_TRUE(proxy.requests().isEmpty());
    qputenv("SSL_CERT_FILE", proxy.caBundle().toLocal8Bit());
    auto trusted = clientOf(QStringLiteral("https://login.test/"));
    trusted->SubmitForm(login("https://login.test/in"));
    EXPECT_EQ(trusted->HttpResponse()->StatusCode(), 200);
    ASSERT_EQ(proxy.requests().size(), 1);
    EXPECT_EQ(proxy.requests()[0].target, QStringLiteral("/in"));
}

// 301, 302 and 303 send a POST on as a GET without its body, as browsers
// do; 307 and 308 keep it, within the form's site, and a body holding a
// password never goes on to another site. A login redirecting to its own
// site still works.
TEST_F(FormSecretsTest, ARedirectedFormGoesOnAsABrowserSendsItAndItsPasswordStaysOnItsSite)
{
    server();  // the fixture's own, made first
    ScriptedHttpServer& other = newServer();
    other.script("/landing", {ScriptedAnswer::ok("elsewhere")});
    const QByteArray here = server().url("/home").toLatin1();
    const QByteArray there = other.url("/landing").toLatin1();
    const struct {
        int status;
        bool toOtherSite;
        bool password;
        const char* methodAtTarget;  // "" when nothing reaches the target
        bool bodyAtTarget;
    } cases[] = {
        {301, false, true, "GET", false},  {302, false, true, "GET", false},  {303, false, true, "GET", false},
        {307, false, true, "POST", true},  {308, false, true, "POST", true},  {302, true, true, "GET", false},
        {303, true, true, "GET", false},   {307, true, true, "", false},      {308, true, true, "", false},
        {307, true, false, "POST", true},
    };
    server().script("/home", {ScriptedAnswer::ok("welcome")});
    int n = 0;
    for (const auto& c : cases) {
        const QByteArray from = "/login" + QByteArray::number(++n);
        server().script(from, {ScriptedAnswer::ok("", "Location: " + (c.toOtherSite ? there : here) + "\r\n", c.status,
                                                  "Moved")});
        const qsizetype hereBefore = server().requests().size();
        const qsizetype thereBefore = other.requests().size();
        auto client = clientOf(server().url("/"));
        WebForm form = login(server().url(from), c.password ? QStringLiteral("password") : QStringLiteral("note"));
        const Failure f = failureOf([&] { client->SubmitForm(form); });
        const QString what = QString::number(c.status) + (c.toOtherSite ? " to another site" : " to its site")
                             + (c.password ? " with a password" : "");
        ScriptedHttpServer& target = c.toOtherSite ? other : server();
        const QList<RecordedRequest> seen = target.requests().mid(c.toOtherSite ? thereBefore : hereBefore + 1);
        if (QByteArray(c.methodAtTarget).isEmpty()) {
            EXPECT_EQ(f.kind(), Failure::Kind::CredentialsWithheld) << what.toStdString();
            EXPECT_TRUE(seen.isEmpty()) << what.toStdString();
            continue;
        }
        EXPECT_EQ(f.number(), 0) << what.toStdString() << f.description().toStdString();
        ASSERT_EQ(seen.size(), 1) << what.toStdString();
        EXPECT_EQ(seen[0].method, QByteArray(c.methodAtTarget)) << what.toStdString();
        EXPECT_EQ(!seen[0].body.isEmpty(), c.bodyAtTarget) << what.toStdString();
        EXPECT_EQ(seen[0].hasHeader("Content-Type"), c.bodyAtTarget) << what.toStdString();
    }
}

// A login answered 401 or 403 is the password's refusal: said once, of a
// kind that stops the row, never posted again.
TEST_F(FormSecretsTest, ARefusedLoginIsPostedOnceAndSaidAsRefused)
{
    for (const int status : {401, 403}) {
        const QByteArray target = "/refuse" + QByteArray::number(status);
        server().script(target, {ScriptedAnswer::ok("no", "WWW-Authenticate: Basic realm=\"x\"\r\n", status,
                                                    "Login failed for bob with FormEcho55x")});
        const qsizetype before = server().requests().size();
        auto client = clientOf(server().url("/"));
        const Failure f = failureOf([&] { client->SubmitForm(login(server().url(target))); });
        EXPECT_EQ(f.kind(), Failure::Kind::CredentialsRefused) << status;
        EXPECT_TRUE(f.description().contains(QStringLiteral("refused the password the form sent")))
            << f.description().toStdString();
        EXPECT_EQ(server().requests().size() - before, 1) << status;
    }
}

// What a server sets in answer to a form's password is that site's secret:
// it goes to that scheme, host and port alone (not to another port of the
// host), while a cookie set in answer to a request without a secret goes
// where its domain says. A typed cookie the server sets again with its own
// value (here in answer to a request that did not carry it) keeps its
// standing; set with another value, it is the server's.
TEST_F(FormSecretsTest, ACookieWonByAPasswordIsItsSitesSecretAndATypedOneSetAgainStaysOne)
{
    server();  // the fixture's own, made first
    ScriptedHttpServer& otherPort = newServer();
    server().script("/login", {ScriptedAnswer::ok("in", "Set-Cookie: sid=WON-SESSION-1; Path=/\r\n")});
    server().script("/plain", {ScriptedAnswer::ok("x", "Set-Cookie: pref=PLAIN-PREF-1; Path=/\r\n")});
    server().script("/again", {ScriptedAnswer::ok("x", "Set-Cookie: cs=TYPED-COOKIE-7; Path=/\r\n")});
    server().script("/anew", {ScriptedAnswer::ok("x", "Set-Cookie: cn=SERVER-VALUE-8; Path=/\r\n")});
    server().script("/next", {ScriptedAnswer::ok("x")});
    otherPort.script("/other", {ScriptedAnswer::ok("x")});

    auto client = clientOf(server().url("/"));
    client->GetPage(server().url("/plain"));
    client->SubmitForm(login(server().url("/login")));
    client->GetPage(server().url("/next"));
    client->GetPage(otherPort.url("/other"));
    const QByteArray own = server().requests().last().header("Cookie");
    EXPECT_TRUE(own.contains("sid=WON-SESSION-1")) << own.constData();
    QByteArray elsewhere = otherPort.requests().last().header("Cookie");
    EXPECT_TRUE(elsewhere.contains("pref=PLAIN-PREF-1")) << elsewhere.constData();
    EXPECT_FALSE(elsewhere.contains("WON-SESSION-1")) << elsewhere.constData();

    auto typed = clientOf(server().url("/"));
    typed->Cookies()->LoadFromRequestHeader(QStringLiteral("cs=TYPED-COOKIE-7; cn=TYPED-COOKIE-8; "));
    typed->setAreCookiesDisabled(true);
    typed->GetPage(server().url("/again"));
    typed->GetPage(server().url("/anew"));
    EXPECT_FALSE(server().requests().last().hasHeader("Cookie"));
    typed->setAreCookiesDisabled(false);
    typed->GetPage(server().url("/next"));
    typed->GetPage(otherPort.url("/other"));
    EXPECT_TRUE(server().requests().last().header("Cookie").contains("cs=TYPED-COOKIE-7"));
    elsewhere = otherPort.requests().last().header("Cookie");
    EXPECT_FALSE(elsewhere.contains("TYPED-COOKIE-7")) << elsewhere.constData();
    EXPECT_TRUE(elsewhere.contains("cn=SERVER-VALUE-8")) << elsewhere.constData();
}
