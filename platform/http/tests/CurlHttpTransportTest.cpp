#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "platform/http/BodyText.h"
#include "platform/http/CurlHttpTransport.h"
#include "platform/http/HttpSettings.h"
#include "platform/http/HttpTransport.h"
#include "platform/pump/EventPump.h"
#include "platform/runtime/Failure.h"
#include "tests/support/net/NetworkTest.h"
#include "tests/support/net/ScriptedHttpServer.h"
#include "tests/support/net/TlsProxy.h"

namespace {

using http::HttpTransport;

constexpr qint32 kCannotConnect = qint32(0x80072EFDu);
constexpr qint32 kTimeout = qint32(0x80072EE2u);
constexpr qint32 kAborted = qint32(0x80072EFEu);
constexpr qint32 kBadScheme = qint32(0x80072EE6u);
constexpr qint32 kBadUrl = qint32(0x80072EE5u);
constexpr qint32 kNotYet = qint32(0x8000000Au);
constexpr qint32 kSecure = qint32(0x80072F8Fu);

qint32 failureNumberOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Failure& f) {
        EXPECT_EQ(f.source(), QStringLiteral("WinHttp.WinHttpRequest"));
        return f.number();
    }
    return 0;
}

class CurlHttpTransportTest : public NetworkTest {
protected:
    std::shared_ptr<HttpTransport> get(const QString& url)
    {
        auto t = http::createTransport();
        t->open(QStringLiteral("GET"), url, false);
        t->send();
        return t;
    }
};

TEST_F(CurlHttpTransportTest, OnlyTheFinalAnswerAfterAnInterimOneIsRead)
{
    server().script("/c", {ScriptedAnswer{"HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n"
                                           "HTTP/1.1 299 Found It\r\nX-Final: 1\r\nContent-Length: 2\r\n\r\nok"}});
    auto t = get(server().url("/c"));
    EXPECT_EQ(t->status(), 299);
    EXPECT_EQ(t->statusText(), QStringLiteral("Found It"));
    EXPECT_EQ(t->allResponseHeaders(), QStringLiteral("X-Final: 1\r\nContent-Length: 2\r\n"));
    EXPECT_EQ(t->responseBody(), QByteArray("ok"));
}

TEST_F(CurlHttpTransportTest, AnAuthenticationLegLeavesOnlyTheFinalHeaders)
{
    server().script("/s", {ScriptedAnswer::ok("no", "WWW-Authenticate: Basic realm=\"r\"\r\nX-Leg: 1\r\n", 401,
                                              "Unauthorized"),
                           ScriptedAnswer::ok("yes", "X-Final: 1\r\n")});
    auto t = http::createTransport();
    t->setCredentials("u", "p", HttpTransport::CredentialsFor::Server);
    t->open("GET", server().url("/s"), false);
    t->send();
    EXPECT_EQ(t->status(), 200);
    EXPECT_FALSE(t->allResponseHeaders().contains("X-Leg"));
    EXPECT_TRUE(t->allResponseHeaders().contains("X-Final: 1"));
    EXPECT_EQ(t->responseBody(), QByteArray("yes"));
    ASSERT_EQ(server().requests().size(), 2);
    EXPECT_EQ(server().requests()[1].header("Authorization"), QByteArray("Basic dTpw"));
}

// The address headers are read as browsers read them: UTF-8 where the bytes
// are UTF-8; other lines, and bytes that are not UTF-8, in the code page.
TEST_F(CurlHttpTransportTest, AddressHeadersAreReadAsUtf8WhereTheyAreUtf8)
{
    server().script("/h", {ScriptedAnswer{"HTTP/1.1 302 Found\r\n"
                                           "Location: http://b\xC3\xBC" "cher.test/x\xE2\x80\x8D\r\n"
                                           "refresh: 0; url=/\xD0\xBF\r\n"
                                           "Content-Location: /l\xFC\r\n"
                                           "X-Other: \xC3\xBC\r\n"
                                           "Content-Length: 0\r\n\r\n"}});
    auto t = get(server().url("/h"));
    const QString headers = t->allResponseHeaders();
    EXPECT_TRUE(headers.contains(QStringLiteral("Location: http://b\u00fccher.test/x\u200d\r\n")));
    EXPECT_TRUE(headers.contains(QStringLiteral("refresh: 0; url=/\u043f\r\n")));
    EXPECT_TRUE(headers.contains(QStringLiteral("Content-Location: /l\u00fc\r\n")));
    EXPECT_TRUE(headers.contains(QStringLiteral("X-Other: \u00c3\u00bc\r\n")));
}

TEST(HeaderLineText, OnlyAddressHeadersThatAreUtf8ReadAsUtf8)
{
    EXPECT_EQ(http::headerLineText("Location: /\xC2\xAD"), QStringLiteral("Location: /\u00ad"));
    EXPECT_EQ(http::headerLineText(" LOCATION : /\xC2\xAD"), QStringLiteral(" LOCATION : /\u00ad"));
    EXPECT_EQ(http::headerLineText("Location: /\xC2"), QStringLiteral("Location: /\u00c2"));
    EXPECT_EQ(http::headerLineText("Location: /\xED\xA0\x80"), QStringLiteral("Location: /\u00ed\u00a0\u20ac"));
    EXPECT_EQ(http::headerLineText("Set-Cookie: a=\xC3\xBC"), QStringLiteral("Set-Cookie: a=\u00c3\u00bc"));
    EXPECT_EQ(http::headerLineText("\xC3\xBC"), QStringLiteral("\u00c3\u00bc"));
}

TEST_F(CurlHttpTransportTest, AChunkedBodyGivesTheExactBytes)
{
    server().script("/k", {ScriptedAnswer{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                           "3\r\nabc\r\n4\r\n\r\n\x01\x02\r\n0\r\n\r\n"}});
    auto t = get(server().url("/k"));
    EXPECT_EQ(t->responseBody(), QByteArray("abc\r\n\x01\x02"));
}

TEST_F(CurlHttpTransportTest, TransferFailuresMapToTheirNumbers)
{
    http::httpSettings().totalTimeoutMs = 200;
    RefusingPort refusing;
    ScriptedAnswer late = ScriptedAnswer::ok("late");
    late.delayMs = 20000;
    ScriptedAnswer stalled = ScriptedAnswer::ok("0123456789abcdefghij");
    stalled.stallAfterByte = int(stalled.bytes.size()) - 10;
    stalled.stallMs = 20000;
    ScriptedAnswer cut{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a part"};
    cut.close = true;
    server().script("/late", {late});
    server().script("/stalled", {stalled});
    server().script("/cut", {cut});

    const struct {
        QString url;
        qint32 number;
    } cases[] = {
        {QStringLiteral("http://127.0.0.1:%1/").arg(refusing.port()), kCannotConnect},
        {server().url("/late"), kTimeout},
        {server().url("/stalled"), kTimeout},
        {server().url("/cut"), kAborted},
    };
    for (const auto& c : cases) {
        QElapsedTimer wall;
        wall.start();
        auto t = http::createTransport();
        t->open("GET", c.url, false);
        EXPECT_EQ(failureNumberOf([&] { t->send(); }), c.number) << c.url.toStdString();
        // Every later read raises the transfer's own failure.
        EXPECT_EQ(failureNumberOf([&] { t->status(); }), c.number) << c.url.toStdString();
        EXPECT_LT(wall.elapsed(), 10000) << c.url.toStdString();
    }
}

Failure failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Failure& f) {
        return f;
    }
    return Failure(0, QString(), QString());
}

// A request that carries a secret (credentials, an address's user
// information, an Authorization header, a cookie the user typed) checks
// the server's certificate against the trust store, and with a certificate
// the store does not vouch for fails before any of it is sent; one without
// a secret ignores certificate errors. A connection kept from an unchecked
// request is never reused for a checked one.
TEST_F(CurlHttpTransportTest, ASecretGoesOnlyOverAConnectionWhoseCertificateVerifies)
{
    TlsProxy proxy(TlsProxy::Certificate::SelfSigned, {QStringLiteral("b.test")});
    ASSERT_TRUE(proxy.started());
    http::httpSettings().proxy = proxy.address();
    auto t = http::createTransport();
    const auto send = [&](const QString& url, const std::function<void()>& before) {
        t->open(QStringLiteral("GET"), url, false);
        before();
        return failureOf([&] { t->send(); });
    };
    const auto withoutSecret = [&] { t->setCredentials(QString(), QString(), HttpTransport::CredentialsFor::Server); };
    EXPECT_EQ(send(QStringLiteral("https://b.test/open"), withoutSecret).number(), 0);
    EXPECT_EQ(t->status(), 200);

    const struct {
        const char* name;
        QString url;
        std::function<void()> before;
    } secrets[] = {
        {"credentials", QStringLiteral("https://b.test/auth"),
         [&] { t->setCredentials(QStringLiteral("alice"), QStringLiteral("TlsPw123"), HttpTransport::CredentialsFor::Server); }},
        {"user information", QStringLiteral("https://alice:TlsPw123@b.test/auth"), withoutSecret},
        {"Authorization", QStringLiteral("https://b.test/auth"),
         [&] {
             withoutSecret();
             t->setRequestHeader(QStringLiteral("Authorization"), QStringLiteral("Basic YWxpY2U6VGxzUHcxMjM="));
         }},
        {"typed cookie", QStringLiteral("https://b.test/open"),
         [&] {
             withoutSecret();
             t->setRequestHeader(QStringLiteral("Cookie"), QStringLiteral("cs=COOKIE_OF_B; "));
             t->setCarriesSecret(true);
         }},
    };
    for (const auto& c : secrets) {
        const Failure f = send(c.url, c.before);
        EXPECT_EQ(f.number(), kSecure) << c.name;
        EXPECT_TRUE(f.description().contains(QStringLiteral("self-signed"), Qt::CaseInsensitive)
                    || f.description().contains(QStringLiteral("self signed"), Qt::CaseInsensitive))
            << c.name << ": " << f.description().toStdString();
        EXPECT_TRUE(f.description().contains(QStringLiteral("add that authority to the system's trust store")))
            << c.name;
        EXPECT_EQ(failureNumberOf([&] { t->status(); }), kSecure) << c.name;
    }
    // The open request again, to that host and to another: unchecked as
    // before, and carrying nothing of the failed sends (libcurl would send
    // the user information of an address whose transfer failed with the
    // handle's next one).
    EXPECT_EQ(send(QStringLiteral("https://b.test/open"), withoutSecret).number(), 0);
    EXPECT_EQ(send(QStringLiteral("https://alice:TlsPw123@b.test/auth"), withoutSecret).number(), kSecure);
    EXPECT_EQ(send(QStringLiteral("https://other.test/open"), withoutSecret).number(), 0);
    const QList<ProxiedRequest> seen = proxy.requests();
    ASSERT_EQ(seen.size(), 3);
    for (const ProxiedRequest& r : seen) {
        SCOPED_TRACE(r.host.toStdString());
        EXPECT_EQ(r.target, QStringLiteral("/open"));
        EXPECT_EQ(r.authorization, QString());
        EXPECT_EQ(r.cookie, QString());
    }
    EXPECT_EQ(proxy.refusedHandshakes(5), 5);
}

// With a certificate from an authority the trust store holds, the secret
// goes and the server accepts it; the same certificate without that store
// is refused like any other.
TEST_F(CurlHttpTransportTest, ACertificateFromATrustedAuthorityCarriesTheSecret)
{
    TlsProxy proxy(TlsProxy::Certificate::FromTestAuthority, {QStringLiteral("b.test"), QStringLiteral("s.test")});
    ASSERT_TRUE(proxy.started());
    http::httpSettings().proxy = proxy.address();
    const auto sendWithPassword = [&] {
        auto t = http::createTransport();
        t->open(QStringLiteral("GET"), QStringLiteral("https://b.test/auth"), false);
        t->setCredentials(QStringLiteral("alice"), QStringLiteral("TlsPw123"), HttpTransport::CredentialsFor::Server);
        const Failure f = failureOf([&] { t->send(); });
        return f.number() == 0 ? t->status() : f.number();
    };
    EXPECT_EQ(sendWithPassword(), kSecure);
    EXPECT_TRUE(proxy.requests().isEmpty());
    http::httpSettings().caBundle = proxy.caBundle();
    EXPECT_EQ(sendWithPassword(), 200);
    const QList<ProxiedRequest> seen = proxy.requests();
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last().scheme, QStringLiteral("https"));
    EXPECT_EQ(seen.last().host, QStringLiteral("b.test"));
    EXPECT_EQ(seen.last().port, 443);
    EXPECT_EQ(seen.last().authorization, QStringLiteral("Basic YWxpY2U6VGxzUHcxMjM="));
}

// The authorities a user names in SSL_CERT_FILE and SSL_CERT_DIR add to the
// system's, both of them: a site signed by either is trusted with both
// variables set, and the system's folder stays searched after the user's.
TEST_F(CurlHttpTransportTest, TheCertificateVariablesAddToTheSystemsAuthorities)
{
    TlsProxy fromFile(TlsProxy::Certificate::FromTestAuthority, {QStringLiteral("file.test")});
    TlsProxy fromFolder(TlsProxy::Certificate::FromTestAuthority, {QStringLiteral("folder.test")});
    ASSERT_TRUE(fromFile.started() && fromFolder.started());
    // The folder holds the second authority under its hash, as openssl
    // rehash names it.
    QTemporaryDir hashed;
    QProcess hash;
    hash.start(QStringLiteral("openssl"), {"x509", "-hash", "-noout", "-in", fromFolder.caBundle()});
    ASSERT_TRUE(hash.waitForFinished(20000));
    const QString name = QString::fromLatin1(hash.readAllStandardOutput().trimmed()) + QStringLiteral(".0");
    ASSERT_TRUE(QFile::copy(fromFolder.caBundle(), hashed.filePath(name)));
    http::httpSettings().caBundle.clear();
    http::httpSettings().caFolder.clear();
    qputenv("SSL_CERT_FILE", fromFile.caBundle().toLocal8Bit());
    qputenv("SSL_CERT_DIR", hashed.path().toLocal8Bit());
    const auto sendWithPassword = [](const QString& url) {
        auto t = http::createTransport();
        t->open(QStringLiteral("GET"), url, false);
        t->setCredentials(QStringLiteral("alice"), QStringLiteral("TlsPw123"), HttpTransport::CredentialsFor::Server);
        const Failure f = failureOf([&] { t->send(); });
        return f.number() == 0 ? t->status() : f.number();
    };
    http::httpSettings().proxy = fromFile.address();
    EXPECT_EQ(sendWithPassword(QStringLiteral("https://file.test/open")), 200);
    http::httpSettings().proxy = fromFolder.address();
    EXPECT_EQ(sendWithPassword(QStringLiteral("https://folder.test/open")), 200);

    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    ASSERT_TRUE(info && info->capath) << "curl has no system folder of authorities here";
    const http::TrustedAuthorities trusted = http::trustedAuthorities(http::httpSettings());
    EXPECT_EQ(trusted.bundle, fromFile.caBundle().toLocal8Bit());
    EXPECT_EQ(trusted.folders, hashed.path().toLocal8Bit() + ':' + QByteArray(info->capath));
    qunsetenv("SSL_CERT_DIR");
    EXPECT_EQ(http::trustedAuthorities(http::httpSettings()).folders, QByteArray(info->capath));
    qunsetenv("SSL_CERT_FILE");
    EXPECT_TRUE(http::trustedAuthorities(http::httpSettings()).folders.isEmpty());
}

TEST_F(CurlHttpTransportTest, OpenRejectsUrlsItCannotFetchWithoutConnecting)
{
    const struct {
        QString url;
        qint32 number;
    } cases[] = {
        {QStringLiteral("ftp://127.0.0.1:%1/").arg(server().port()), kBadScheme},
        {QStringLiteral("http:/x"), kBadUrl},
        {QStringLiteral("http://:80/x"), kBadUrl},
    };
    for (const auto& c : cases) {
        auto t = http::createTransport();
        EXPECT_EQ(failureNumberOf([&] { t->open("GET", c.url, false); }), c.number) << c.url.toStdString();
        EXPECT_EQ(failureNumberOf([&] { t->send(); }), c.number) << c.url.toStdString();
    }
    EXPECT_EQ(server().connections(), 0);
}

TEST_F(CurlHttpTransportTest, OpenResetsTheResponseOfTheEarlierExchange)
{
    server().script("/ok", {ScriptedAnswer::ok("fine")});
    RefusingPort refusing;
    auto t = get(server().url("/ok"));
    ASSERT_EQ(t->status(), 200);

    t->open("GET", QStringLiteral("http://127.0.0.1:%1/").arg(refusing.port()), false);
    EXPECT_EQ(failureNumberOf([&] { t->status(); }), kNotYet);
    EXPECT_EQ(failureNumberOf([&] { t->send(); }), kCannotConnect);
    EXPECT_EQ(failureNumberOf([&] { t->status(); }), kCannotConnect);
    EXPECT_EQ(failureNumberOf([&] { t->responseBody(); }), kCannotConnect);
}

TEST_F(CurlHttpTransportTest, AsynchronousEndsArriveOnlyFromThePump)
{
    server().script("/a", {ScriptedAnswer::ok("a")});
    auto t = http::createTransport();
    int finished = 0;
    QObject::connect(t.get(), &HttpTransport::OnResponseFinished, [&] { ++finished; });
    t->open("GET", server().url("/a"), true);
    t->send();
    EXPECT_EQ(failureNumberOf([&] { t->status(); }), kNotYet);
    EXPECT_TRUE(pump::EventPump::instance().waitFor(10000, [&] { return finished > 0; }));
    EXPECT_EQ(t->status(), 200);
    pump::EventPump::instance().pumpOnce();
    EXPECT_EQ(finished, 1);
}

TEST_F(CurlHttpTransportTest, AnAsynchronousFailureArrivesAsOnError)
{
    RefusingPort refusing;
    auto t = http::createTransport();
    QList<qint32> errors;
    QObject::connect(t.get(), &HttpTransport::OnError, [&](qint32 n, const QString&) { errors.append(n); });
    t->open("GET", QStringLiteral("http://127.0.0.1:%1/").arg(refusing.port()), true);
    t->send();
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(pump::EventPump::instance().waitFor(10000, [&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors, QList<qint32>{kCannotConnect});
}

TEST_F(CurlHttpTransportTest, ASynchronousSendDrivesEveryTransferAndQueuesTheOthersEnds)
{
    ScriptedAnswer held = ScriptedAnswer::ok("b");
    held.holdUntilArrived = 2;
    server().script("/a", {ScriptedAnswer::ok("a")});
    server().script("/b", {held});

    auto a = http::createTransport();
    int aFinished = 0;
    QObject::connect(a.get(), &HttpTransport::OnResponseFinished, [&] { ++aFinished; });
    a->open("GET", server().url("/a"), true);
    a->send();

    QElapsedTimer wall;
    wall.start();
    auto b = get(server().url("/b"));
    EXPECT_LT(wall.elapsed(), 10000);
    EXPECT_EQ(b->status(), 200);
    ASSERT_EQ(server().requests().size(), 2);
    EXPECT_EQ(server().requests()[0].target, QByteArray("/a"));
    EXPECT_EQ(aFinished, 0);

    EXPECT_TRUE(pump::EventPump::instance().waitFor(10000, [&] { return aFinished > 0; }));
    EXPECT_EQ(a->responseBody(), QByteArray("a"));
}

TEST_F(CurlHttpTransportTest, DestroyingATransportDropsItsQueuedEndSilently)
{
    server().script("/a", {ScriptedAnswer::ok("a")});
    server().script("/b", {ScriptedAnswer::ok("b")});
    auto a = http::createTransport();
    a->open("GET", server().url("/a"), true);
    a->send();
    get(server().url("/b"));  // drives /a to its end, which is queued
    ASSERT_EQ(server().requests().size(), 2);
    a.reset();
    pump::EventPump::instance().waitFor(20);  // the queued item refers to nothing now

    // And in flight: the handle leaves the pool before it ends.
    ScriptedAnswer slow = ScriptedAnswer::ok("slow");
    slow.delayMs = 200;
    server().script("/slow", {slow});
    auto c = http::createTransport();
    c->open("GET", server().url("/slow"), true);
    c->send();
    pump::EventPump::instance().waitFor(20);
    c.reset();
    EXPECT_EQ(get(server().url("/b"))->status(), 200);
}

TEST_F(CurlHttpTransportTest, ThePathAndTheProtocolVersionGoOutAsGiven)
{
    server().script("/a/../g", {ScriptedAnswer::ok("g")});
    get(server().url("/a/../g"));
    ASSERT_EQ(server().requests().size(), 1);
    EXPECT_EQ(server().requests()[0].requestLine, QByteArray("GET /a/../g HTTP/1.1"));
}

TEST_F(CurlHttpTransportTest, LineBreaksInHeadersCannotInjectHeaders)
{
    server().script("/h", {ScriptedAnswer::ok("h")});
    auto t = http::createTransport();
    t->setOption(HttpTransport::Option::UserAgentString, QStringLiteral("Option\r\nX-Injected: 2"));
    t->open("GET", server().url("/h"), false);
    t->setRequestHeader("User-Agent", "UA\r\nX-Injected: 1");
    t->send();
    const RecordedRequest r = server().requests().value(0);
    EXPECT_EQ(r.headerValues("User-Agent"), QList<QByteArray>{"UAX-Injected: 1"});
    EXPECT_FALSE(r.hasHeader("X-Injected"));
}

// A long header line is kept encoded for the requests that send the same
// text again: whatever came before, each request sends the line of its own
// text, also where a text over memory it does not own changed in place.
TEST_F(CurlHttpTransportTest, EachRequestSendsTheHeaderLineOfItsOwnText)
{
    server().script("/h", {ScriptedAnswer::ok("h")});
    QString jar;
    for (int i = 0; i < 400; ++i)
        jar += QStringLiteral("c%1=v; ").arg(i);
    QString changed = jar;
    changed[7] = u'w';
    QString raw(jar.size(), u'r');
    const QString overRaw = QString::fromRawData(raw.constData(), raw.size());
    QString broken = QStringLiteral("x=1\r\nX-Injected: 1; ") + jar;
    const struct {
        const char* what;
        QString name;
        std::function<QString()> value;
        QByteArray sent;
    } cases[] = {
        {"a jar's header", "Cookie", [&] { return jar; }, jar.trimmed().toLatin1()},
        {"the very string again", "Cookie", [&] { return jar; }, jar.trimmed().toLatin1()},
        {"another text of its length", "Cookie", [&] { return changed; }, changed.trimmed().toLatin1()},
        {"the first again, copied", "Cookie", [&] { return QString(jar.constData(), jar.size()); },
         jar.trimmed().toLatin1()},
        {"the same text under another name", "X-Jar", [&] { return jar; }, jar.trimmed().toLatin1()},
        {"raw memory", "Cookie", [&] { return overRaw; }, raw.toLatin1()},
        {"the raw memory changed in place",
         "Cookie",
         [&] {
             raw[0] = u's';  // raw is not shared: its own buffer, which overRaw reads
             return overRaw;
         },
         QByteArray("s") + QByteArray(raw.size() - 1, 'r')},
        {"line breaks", "Cookie", [&] { return broken; }, ("x=1X-Injected: 1; " + jar).trimmed().toLatin1()},
        {"line breaks alone", "Cookie", [&] { return QString(1200, u'\n'); }, QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto t = http::createTransport();
        t->open("GET", server().url("/h"), false);
        t->setRequestHeader(c.name, c.value());
        t->send();
        const RecordedRequest r = server().requests().last();
        EXPECT_EQ(r.headerValues(c.name.toLatin1()), QList<QByteArray>{c.sent});
        EXPECT_FALSE(r.hasHeader("X-Injected"));
    }
}

TEST_F(CurlHttpTransportTest, TheUserAgentOptionIsSentOnlyWithoutAUserAgentHeader)
{
    server().script("/h", {ScriptedAnswer::ok("h")});
    auto t = http::createTransport();
    t->setOption(HttpTransport::Option::UserAgentString, QStringLiteral("Agent/1"));
    t->open("GET", server().url("/h"), false);
    t->send();
    EXPECT_EQ(server().requests().value(0).headerValues("User-Agent"), QList<QByteArray>{"Agent/1"});
}

TEST_F(CurlHttpTransportTest, APostCarriesItsByteCountAndNoExpect)
{
    server().script("/p", {ScriptedAnswer::ok("p")});
    const QString body = QString(2047, QLatin1Char('x')) + QChar(0xE9);  // 2049 bytes in UTF-8
    auto t = http::createTransport();
    t->open("POST", server().url("/p"), false);
    t->setRequestHeader("Content-Length", "5");
    t->send(body);
    const RecordedRequest r = server().requests().value(0);
    EXPECT_FALSE(r.hasHeader("Expect"));
    EXPECT_EQ(r.headerValues("Content-Length"), QList<QByteArray>{"2049"});
    EXPECT_FALSE(r.hasHeader("Content-Type"));
    EXPECT_EQ(r.body, body.toUtf8());
}

TEST_F(CurlHttpTransportTest, AGetNeverCarriesContentLength)
{
    server().script("/g", {ScriptedAnswer::ok("g")});
    auto t = http::createTransport();
    t->open("GET", server().url("/g"), false);
    t->setRequestHeader("Content-Length", "5");
    t->setRequestHeader("Content-Type", "text/plain");
    t->send();
    const RecordedRequest r = server().requests().value(0);
    EXPECT_FALSE(r.hasHeader("Content-Length"));
    EXPECT_EQ(r.method, QByteArray("GET"));
    EXPECT_TRUE(r.body.isEmpty());
}

TEST_F(CurlHttpTransportTest, TheProxySettingSendsAnAbsoluteFormTarget)
{
    server().script("http://example.test/x", {ScriptedAnswer::ok("via proxy")});
    http::httpSettings().proxy = QStringLiteral("127.0.0.1:%1").arg(server().port());
    auto t = get(QStringLiteral("http://example.test/x"));
    EXPECT_EQ(t->responseBody(), QByteArray("via proxy"));
    EXPECT_EQ(server().requests().value(0).requestLine, QByteArray("GET http://example.test/x HTTP/1.1"));
}

// Sets the proxy variables of the environment for its lifetime.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const QByteArray& value)
    {
        for (const char* name : names_) {
            saved_.append(qMakePair(qEnvironmentVariableIsSet(name), qgetenv(name)));
            qputenv(name, value);
        }
    }
    ~ProxyEnvironment()
    {
        for (int i = 0; i < saved_.size(); ++i) {
            if (saved_[i].first)
                qputenv(names_[i], saved_[i].second);
            else
                qunsetenv(names_[i]);
        }
    }

private:
    const char* names_[4] = {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY"};
    QList<QPair<bool, QByteArray>> saved_;
};

TEST_F(CurlHttpTransportTest, ProxyEnvironmentVariablesHaveNoEffect)
{
    RefusingPort refusing;
    ProxyEnvironment env("http://127.0.0.1:" + QByteArray::number(refusing.port()));
    server().script("/direct", {ScriptedAnswer::ok("direct")});
    auto t = get(server().url("/direct"));
    EXPECT_EQ(t->status(), 200);
    EXPECT_EQ(server().requests().value(0).target, QByteArray("/direct"));
}

TEST(DecodeBodyText, ReadsTheCharsetThenTheBomThenUtf8ThenWindows1252)
{
    const struct {
        const char* contentType;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"text/html; charset=utf-8", "\xC3\xA9", QString(QChar(0xE9))},
        {"text/html; charset=\"windows-1252\"", "\x80", QString(QChar(0x20AC))},
        {"text/html; charset=iso-8859-1", "\x80", QString(QChar(0x20AC))},
        {"text/html", "\xEF\xBB\xBFx", QStringLiteral("x")},
        {"text/html", QByteArray("\xFF\xFE\x61\x00", 4), QStringLiteral("a")},
        {"", "\xC3\xA9", QString(QChar(0xE9))},
        {"", "\xE9", QString(QChar(0xE9))},
        {"text/html; charset=bogus", "\xE9", QString(QChar(0xE9))},
        {"text/html; charset=utf-8", "\xEF\xBB\xBFy", QStringLiteral("y")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(http::decodeBodyText(c.bytes, QString::fromLatin1(c.contentType)), c.text) << c.contentType;
}

}  // namespace
