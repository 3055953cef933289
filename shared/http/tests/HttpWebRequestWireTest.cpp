#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "platform/http/HttpSettings.h"
#include "platform/pump/EventPump.h"
#include "platform/runtime/Failure.h"
#include "shared/http/HttpWebRequest.h"
#include "shared/http/HttpWebResponse.h"
#include "shared/http/tests/ExpectRaises.h"
#include "shared/uri/Uri.h"
#include "tests/support/net/NetworkTest.h"

namespace {

class HttpWebRequestWireTest : public NetworkTest {
protected:
    std::shared_ptr<HttpWebRequest> request(const QByteArray& target, const QString& method = QStringLiteral("GET"))
    {
        auto r = std::make_shared<HttpWebRequest>();
        r->RequestUri()->Parse(server().url(target));
        r->setMethod(method);
        return r;
    }
    QStringList requestLines() const
    {
        QStringList lines;
        for (const RecordedRequest& r : const_cast<HttpWebRequestWireTest*>(this)->server().requests())
            lines << QString::fromLatin1(r.method + ' ' + r.target);
        return lines;
    }
    static ScriptedAnswer redirect(const QByteArray& location, const QByteArray& extra = {})
    {
        return ScriptedAnswer::ok("", "Location: " + location + "\r\n" + extra, 302, "Found");
    }
};

TEST_F(HttpWebRequestWireTest, ARedirectIsFollowedAndShowsThroughResponseUri)
{
    server().script("/a/x", {redirect("/b")});
    server().script("/b", {ScriptedAnswer::ok("second")});
    auto r = request("/a/x");
    auto response = r->GetResponse();
    EXPECT_EQ(requestLines(), (QStringList{"GET /a/x", "GET /b"}));
    EXPECT_EQ(response->BodyStream()->size(), 6);
    EXPECT_EQ(response->ResponseUri(), r->RequestUri());
    EXPECT_EQ(response->ResponseUri()->path(), QStringLiteral("/b"));
}

TEST_F(HttpWebRequestWireTest, ARedirectChainStopsAfterTenFollowUps)
{
    for (int i = 0; i <= 10; ++i)
        server().script("/r" + QByteArray::number(i), {redirect("/r" + QByteArray::number(i + 1))});
    auto response = request("/r0")->GetResponse();
    EXPECT_EQ(server().requests().size(), 11);
    EXPECT_EQ(response->StatusCode(), 302);
    EXPECT_EQ(response->ResponseUri()->path(), QStringLiteral("/r10"));
}

TEST_F(HttpWebRequestWireTest, ARedirectedPostThatFailsIsSentAgainAsABodilessGet)
{
    // A 307 keeps the method and the body (301, 302 and 303 send a GET).
    server().script("/p", {ScriptedAnswer::ok("", "Location: /q\r\n", 307, "Temporary Redirect")});
    server().script("/q", {ScriptedAnswer::ok("err", {}, 500, "Error"), ScriptedAnswer::ok("fine")});
    auto r = request("/p", "POST");
    r->setContentType("application/x-www-form-urlencoded");
    r->setContentLength(3);
    r->setBody("x=1");
    EXPECT_EQ(r->GetResponse()->StatusCode(), 200);
    EXPECT_EQ(requestLines(), (QStringList{"POST /p", "POST /q", "GET /q"}));
    const QList<RecordedRequest> sent = server().requests();
    EXPECT_EQ(sent[1].body, QByteArray("x=1"));
    EXPECT_TRUE(sent[2].body.isEmpty());
    EXPECT_FALSE(sent[2].hasHeader("Content-Type"));
    EXPECT_FALSE(sent[2].hasHeader("Content-Length"));
    EXPECT_EQ(r->Method(), QStringLiteral("GET"));

    auto lower = request("/p", "post");
    lower->setBody("x=1");
    EXPECT_EQ(lower->GetResponse()->StatusCode(), 200);  // /q's last answer repeats
    EXPECT_EQ(requestLines().mid(3), (QStringList{"POST /p", "POST /q"}));
}

TEST_F(HttpWebRequestWireTest, ARedirectWithoutLocationIsTheResponse)
{
    server().script("/n", {ScriptedAnswer::ok("", {}, 302, "Found")});
    EXPECT_EQ(request("/n")->GetResponse()->StatusCode(), 302);
    EXPECT_EQ(server().requests().size(), 1);
}

TEST_F(HttpWebRequestWireTest, CredentialsAnswerChallenges)
{
    server().script("/s", {ScriptedAnswer::ok("", "WWW-Authenticate: Basic realm=\"r\"\r\n", 401, "Unauthorized"),
                           ScriptedAnswer::ok("in")});
    auto r = request("/s");
    r->setUserName("u");
    r->setPassword("p");
    EXPECT_EQ(r->GetResponse()->StatusCode(), 200);
    EXPECT_EQ(server().requests().last().header("Authorization"), QByteArray("Basic dTpw"));
}

TEST_F(HttpWebRequestWireTest, AnUnanswerableDemandIsResentThreeTimes)
{
    server().script("/s", {ScriptedAnswer::ok("", {}, 401, "Unauthorized")});
    auto r = request("/s");
    r->setUserName("u");
    EXPECT_EQ(r->GetResponse()->StatusCode(), 401);
    EXPECT_EQ(server().requests().size(), 4);

    auto none = request("/s");
    httptest::expectRaises([&] { none->GetResponse(); }, HttpWebRequest::kServerNeedsCredentials,
                           "The server for the requested url: " + server().url("/s")
                               + " requires authentication and no credentials were supplied.");
}

TEST_F(HttpWebRequestWireTest, SiteCredentialsNeverAnswerAProxy)
{
    // A proxy's challenge is the proxy setting's to answer: the site's
    // password is never its answer, however often it asks.
    const ScriptedAnswer demand =
        ScriptedAnswer::ok("", "Proxy-Authenticate: Basic realm=\"p\"\r\n", 407, "Proxy Authentication Required");
    server().script("http://example.test/p", {demand});
    http::httpSettings().proxy = QStringLiteral("127.0.0.1:%1").arg(server().port());
    for (const char* user : {"u", ""}) {
        auto r = std::make_shared<HttpWebRequest>();
        r->RequestUri()->Parse("http://example.test/p");
        r->setUserName(user);
        r->setPassword("SitePw9");
        httptest::expectRaises([&] { r->GetResponse(); }, HttpWebRequest::kProxyNeedsCredentials,
                               "The proxy server requires authentication and no credentials were supplied.");
    }
    auto none = std::make_shared<HttpWebRequest>();
    none->RequestUri()->Parse("http://example.test/p");
    httptest::expectRaises([&] { none->GetResponse(); }, HttpWebRequest::kProxyNeedsCredentials,
                           "The proxy server requires authentication and no credentials were supplied.");
    ASSERT_EQ(server().requests().size(), 3);
    for (const RecordedRequest& sent : server().requests()) {
        EXPECT_FALSE(sent.hasHeader("Proxy-Authorization")) << sent.raw.constData();
        EXPECT_FALSE(sent.hasHeader("Authorization")) << sent.raw.constData();
    }
}

TEST_F(HttpWebRequestWireTest, RefusedCredentialsAreNotPresentedAgain)
{
    // curl presents the credentials to the challenge; a second refusal ends
    // the request, saying so: asking again would send them again.
    server().script("/s", {ScriptedAnswer::ok("", "WWW-Authenticate: Basic realm=\"r\"\r\n", 401, "Unauthorized")});
    auto r = request("/s");
    r->setUserName("alice");
    r->setPassword("Wrong");
    try {
        r->GetResponse();
        ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), HttpWebRequest::kServerNeedsCredentials);
        EXPECT_TRUE(f.description().contains(QStringLiteral("refused the user name and password of the task")))
            << f.description().toStdString();
        EXPECT_TRUE(HttpWebRequest::isRefusedDescription(f.description()));
        EXPECT_FALSE(f.description().contains(QStringLiteral("Wrong")));
    }
    const QList<RecordedRequest> sent = server().requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_FALSE(sent[0].hasHeader("Authorization"));
    EXPECT_EQ(sent[1].header("Authorization"), "Basic " + QByteArray("alice:Wrong").toBase64());
}

TEST_F(HttpWebRequestWireTest, CredentialsGoOnlyToTheSitesTheyWereGivenFor)
{
    const ScriptedAnswer challenge =
        ScriptedAnswer::ok("", "WWW-Authenticate: Basic realm=\"r\"\r\n", 401, "Unauthorized");
    server();
    ScriptedHttpServer& own = newServer();
    const QString ownSite = QStringLiteral("http://127.0.0.1:%1").arg(own.port());
    own.script("/in", {challenge, ScriptedAnswer::ok("in")});
    server().script("/start", {redirect(own.url("/in").toLatin1())});
    server().script("/deny", {challenge});

    // Starting elsewhere does not make the start a place for them.
    auto elsewhere = request("/deny");
    elsewhere->setCredentialSites({ownSite});
    elsewhere->setUserName("alice");
    elsewhere->setPassword("S3cretPw");
    httptest::expectRaises([&] { elsewhere->GetResponse(); }, HttpWebRequest::kServerNeedsCredentials);
    // A redirect to their site takes them there.
    auto there = request("/start");
    there->setCredentialSites({ownSite});
    there->setUserName("alice");
    there->setPassword("S3cretPw");
    EXPECT_EQ(there->GetResponse()->StatusCode(), 200);
    for (const RecordedRequest& sent : server().requests())
        EXPECT_FALSE(sent.hasHeader("Authorization")) << sent.raw.constData();
    EXPECT_EQ(own.requests().last().header("Authorization"), "Basic " + QByteArray("alice:S3cretPw").toBase64());
}

TEST_F(HttpWebRequestWireTest, APasswordWithoutUserNameIsWithdrawnOnRedirectToo)
{
    const ScriptedAnswer challenge =
        ScriptedAnswer::ok("", "WWW-Authenticate: Basic realm=\"r\"\r\n", 401, "Unauthorized");
    server();
    ScriptedHttpServer& other = newServer();
    server().script("/here", {challenge, ScriptedAnswer::ok("", "Location: " + other.url("/t").toLatin1() + "\r\n", 302, "Found")});
    other.script("/t", {challenge});
    auto r = request("/here");
    r->setPassword("OnlyPw5");
    // The other place's challenge is refused, saying why.
    httptest::expectRaises([&] { r->GetResponse(); }, HttpWebRequest::kServerNeedsCredentials);
    EXPECT_EQ(server().requests().last().header("Authorization"), "Basic " + QByteArray(":OnlyPw5").toBase64());
    ASSERT_FALSE(other.requests().isEmpty());
    for (const RecordedRequest& sent : other.requests())
        EXPECT_FALSE(sent.hasHeader("Authorization")) << sent.raw.constData();
}

TEST_F(HttpWebRequestWireTest, TheAnswersCookiesGoWithTheRedirectUnlessDisabled)
{
    server().script("/c", {redirect("/d", "Set-Cookie: s=1\r\n")});
    server().script("/d", {ScriptedAnswer::ok("d")});
    auto r = request("/c");
    r->GetResponse();
    EXPECT_EQ(server().requests()[1].header("Cookie"), QByteArray("s=1;"));  // the server trims the blank
    EXPECT_TRUE(server().requests()[1].raw.contains("Cookie: s=1; \r\n"));

    auto disabled = request("/c");
    disabled->setAreCookiesDisabled(true);
    auto response = disabled->GetResponse();
    EXPECT_FALSE(server().requests()[3].hasHeader("Cookie"));
    EXPECT_EQ(disabled->Cookies()->Count(), 0);
    EXPECT_EQ(response->Cookies()->GetRequestHeader(), QStringLiteral("s=1; "));
}

TEST_F(HttpWebRequestWireTest, APostsHeadersGoOutInTableOrder)
{
    server().script("/f", {ScriptedAnswer::ok("f")});
    const QString body(2048, QLatin1Char('x'));
    auto r = request("/f", "POST");
    r->setUserAgent("Agent/1");
    r->setRefererUrl("http://127.0.0.1/from");
    r->setContentType("application/x-www-form-urlencoded");
    r->setContentLength(body.size());
    r->setBody(body);
    r->Cookies()->LoadFromRequestHeader("a=1; ");
    r->GetResponse();
    const RecordedRequest sent = server().requests().value(0);
    QList<QByteArray> names;
    for (const auto& [name, value] : sent.headers) {
        if (name != "Host" && name != "Accept")
            names << name;
    }
    EXPECT_EQ(names, (QList<QByteArray>{"Pragma", "User-Agent", "Referer", "Content-Type", "Content-Length", "Cookie"}));
    EXPECT_EQ(sent.headerValues("User-Agent"), QList<QByteArray>{"Agent/1"});
    EXPECT_EQ(sent.header("Content-Length"), QByteArray("2048"));
    EXPECT_TRUE(sent.raw.contains("Cookie: a=1; \r\n"));
    EXPECT_FALSE(sent.hasHeader("Expect"));
    EXPECT_EQ(sent.body.size(), 2048);
}

TEST_F(HttpWebRequestWireTest, EachHopCarriesOnlyTheCookiesOfItsHostAndPath)
{
    // The server stands in as a proxy, so every hop can name its own host.
    http::httpSettings().proxy = QStringLiteral("127.0.0.1:%1").arg(server().port());
    server().script("http://www.shop.test/login/form",
                    {redirect("http://cdn.test/x",
                              "Set-Cookie: sid=A\r\n"                              // host-only, path /login
                              "Set-Cookie: wide=W; Domain=.shop.test; Path=/\r\n"  // the domain and below
                              "Set-Cookie: deep=P; Path=/login/form\r\n"
                              "Set-Cookie: safe=S; Secure; Path=/\r\n"             // never over http
                              "Set-Cookie: tld=T; Domain=test; Path=/\r\n"         // a public suffix
                              "Set-Cookie: other=O; Domain=cdn.test; Path=/\r\n"   // not the host's
                              "Set-Cookie: gone=G; Path=/; Max-Age=0\r\n")});
    server().script("http://cdn.test/x", {redirect("http://api.shop.test/v")});
    server().script("http://api.shop.test/v", {redirect("http://www.shop.test/login/form/2")});
    server().script("http://www.shop.test/login/form/2", {ScriptedAnswer::ok("in")});
    auto r = std::make_shared<HttpWebRequest>();
    r->RequestUri()->Parse("http://www.shop.test/login/form");
    r->Cookies()->LoadFromRequestHeader("typed=1; ");  // given without a place: the starting host's
    EXPECT_EQ(r->GetResponse()->StatusCode(), 200);
    const QList<RecordedRequest> sent = server().requests();
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[0].header("Cookie"), QByteArray("typed=1;"));
    EXPECT_FALSE(sent[1].hasHeader("Cookie"));
    // The first answer came to a request that carried a typed cookie: what
    // it set is that site's, and goes to no other host of its domain.
    EXPECT_FALSE(sent[2].hasHeader("Cookie"));
    EXPECT_EQ(sent[3].header("Cookie"), QByteArray("deep=P; sid=A; wide=W; typed=1;"));
}

TEST_F(HttpWebRequestWireTest, CredentialsGoOnlyToTheAddressTheyWereGivenFor)
{
    const ScriptedAnswer challenge =
        ScriptedAnswer::ok("", "WWW-Authenticate: Basic realm=\"r\"\r\n", 401, "Unauthorized");
    server();                                 // the fixture's own first
    ScriptedHttpServer& other = newServer();  // the same host on another port is another place
    server().script("/start", {redirect(other.url("/t").toLatin1())});
    other.script("/t", {challenge});
    auto r = request("/start");
    r->setUserName("alice");
    r->setPassword("S3cretPw");
    // The other place's demand is refused, saying the password does not go there.
    try {
        r->GetResponse();
        ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), HttpWebRequest::kServerNeedsCredentials);
        EXPECT_TRUE(f.description().contains("does not send its password there")) << f.description().toStdString();
    }
    ASSERT_FALSE(other.requests().isEmpty());
    for (const RecordedRequest& sent : other.requests())
        EXPECT_FALSE(sent.hasHeader("Authorization")) << sent.raw.constData();

    // A redirect within the same place keeps them.
    server().script("/here", {redirect("/auth")});
    server().script("/auth", {challenge, ScriptedAnswer::ok("in")});
    auto same = request("/here");
    same->setUserName("alice");
    same->setPassword("S3cretPw");
    EXPECT_EQ(same->GetResponse()->StatusCode(), 200);
    EXPECT_EQ(server().requests().last().header("Authorization"), "Basic " + QByteArray("alice:S3cretPw").toBase64());
}

TEST_F(HttpWebRequestWireTest, AnAddressesOwnPasswordStaysWithItsHostAndOutOfMessages)
{
    const ScriptedAnswer challenge =
        ScriptedAnswer::ok("", "WWW-Authenticate: Basic realm=\"r\"\r\n", 401, "Unauthorized");
    server();
    ScriptedHttpServer& other = newServer();
    server().script("/u", {challenge, redirect(other.url("/t").toLatin1())});
    server().script("/open", {ScriptedAnswer::ok("never asks")});
    other.script("/t", {ScriptedAnswer::ok("there")});
    const QString withPassword = QStringLiteral("http://alice:Pw0rdX@127.0.0.1:%1").arg(server().port());
    // A server that never asks never sees it.
    auto open = std::make_shared<HttpWebRequest>();
    open->RequestUri()->Parse(withPassword + "/open");
    EXPECT_EQ(open->GetResponse()->StatusCode(), 200);
    EXPECT_FALSE(server().requests().last().hasHeader("Authorization"));
    EXPECT_FALSE(server().requests().last().raw.contains("Pw0rdX"));
    // One that asks gets it in answer; the host a redirect leads to does not.
    auto r = std::make_shared<HttpWebRequest>();
    r->RequestUri()->Parse(withPassword + "/u");
    EXPECT_EQ(r->GetResponse()->StatusCode(), 200);
    const QList<RecordedRequest> asked = server().requests().mid(1);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_FALSE(asked[0].hasHeader("Authorization"));
    EXPECT_EQ(asked[1].header("Authorization"), "Basic " + QByteArray("alice:Pw0rdX").toBase64());
    EXPECT_FALSE(other.requests().last().hasHeader("Authorization"));

    server().script("/deny", {challenge});
    auto denied = std::make_shared<HttpWebRequest>();
    denied->RequestUri()->Parse(withPassword + "/deny");
    try {
        denied->GetResponse();
        ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), HttpWebRequest::kServerNeedsCredentials);
        EXPECT_FALSE(f.description().contains("Pw0rdX")) << f.description().toStdString();
        EXPECT_TRUE(f.description().contains("alice:****@127.0.0.1")) << f.description().toStdString();
    }
}

TEST_F(HttpWebRequestWireTest, TheTimeLimitBoundsTheWholeExchangeRedirectsIncluded)
{
    // Hops of 300 ms under a 1 s limit: each hop fits the limit, ten of
    // them do not, and the exchange ends when the limit does.
    http::httpSettings().totalTimeoutMs = 1000;
    for (int i = 0; i <= 10; ++i) {
        ScriptedAnswer hop = redirect("/t" + QByteArray::number(i + 1));
        hop.delayMs = 300;
        server().script("/t" + QByteArray::number(i), {hop});
    }
    for (const bool asynch : {false, true}) {
        SCOPED_TRACE(asynch ? "asynchronous" : "synchronous");
        const qsizetype before = server().requests().size();
        auto r = request("/t0");
        qint32 number = 0;
        QString said;
        bool ended = false;
        QElapsedTimer wall;
        wall.start();
        if (asynch) {
            QObject::connect(r.get(), &HttpWebRequest::AsynchResponseError, [&](qint32 n, const QString& text) {
                number = n;
                said = text;
                ended = true;
            });
            QObject::connect(r.get(), &HttpWebRequest::AsynchResponseComplete, [&] { ended = true; });
            r->SendAsynchRequest();
            ASSERT_TRUE(pump::EventPump::instance().waitFor(8000, [&] { return ended; }));
        } else {
            try {
                r->GetResponse();
            } catch (const Failure& f) {
                number = f.number();
                said = f.description();
            }
        }
        const qint64 ms = wall.elapsed();
        const qsizetype hops = server().requests().size() - before;
        EXPECT_EQ(number, qint32(0x80072EE2u)) << said.toStdString();
        EXPECT_TRUE(said.startsWith("The operation timed out: the request's time limit of 1 s covers all its sends"))
            << said.toStdString();
        EXPECT_LE(hops, 5) << "hops " << hops << " in " << ms << " ms";
        EXPECT_GE(ms, 900) << "hops " << hops;
        EXPECT_LT(ms, 3000) << "hops " << hops;
    }
}

TEST_F(HttpWebRequestWireTest, ARefererGoesWithoutUserInformationOrFragment)
{
    const struct {
        const char* given;
        const char* sent;
    } cases[] = {
        {"http://alice:Pw77@site.test/form.html#top", "http://site.test/form.html"},
        {"https://alice@site.test:8443/a?b=c@d", "https://site.test:8443/a?b=c@d"},
        // As the address reader reads it for every send: the authority
        // ends at '#', so this is the host "ss" with the password "p".
        {"http://alice:p@ss#w?rd@site.test/x", "http://ss"},
        {"HTTP://a:b@site.test", "http://site.test"},
        {"http://site.test/p@q", "http://site.test/p@q"},
        {"/relative/x@y#z", "/relative/x@y"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HttpWebRequest::refererSent(QString::fromLatin1(c.given)), QString::fromLatin1(c.sent)) << c.given;

    // On the wire: to another host and to the host a redirect leads to.
    http::httpSettings().proxy = QStringLiteral("127.0.0.1:%1").arg(server().port());
    server().script("http://other.test/r", {redirect("http://third.test/x")});
    server().script("http://third.test/x", {ScriptedAnswer::ok("x")});
    auto r = std::make_shared<HttpWebRequest>();
    r->RequestUri()->Parse("http://other.test/r");
    r->setRefererUrl("http://alice:Pw77@site.test/form.html#frag");
    r->GetResponse();
    ASSERT_EQ(server().requests().size(), 2);
    for (const RecordedRequest& sent : server().requests()) {
        EXPECT_EQ(sent.header("Referer"), QByteArray("http://site.test/form.html")) << sent.raw.constData();
        EXPECT_FALSE(sent.raw.contains("Pw77")) << sent.raw.constData();
    }
}

}  // namespace
