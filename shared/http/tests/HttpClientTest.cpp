#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QStringList>
#include <curl/curl.h>
#include <algorithm>
#include <cmath>
#include <optional>

#include "FakeTransport.h"
#include "platform/http/HttpSettings.h"
#include "platform/http/HttpTransport.h"
#include "platform/pump/EventPump.h"
#include "platform/runtime/Failure.h"
#include "shared/http/HttpClient.h"
#include "shared/http/HttpHeader.h"
#include "shared/http/HttpWebRequest.h"
#include "shared/http/HttpWebResponse.h"
#include "shared/http/WebForm.h"
#include "shared/http/tests/ExpectRaises.h"
#include "shared/text/ICloneable.h"
#include "shared/uri/Uri.h"
#include "tests/support/FailureOf.h"
#include "tests/support/TempDataRoot.h"
#include "tests/support/net/NetworkTest.h"
#include "tests/support/net/TlsProxy.h"

namespace {

constexpr qint32 kTimeout = qint32(0x80072EE2u);
constexpr qint32 kCannotConnect = qint32(0x80072EFDu);

QString external(const std::shared_ptr<Uri>& uri) { return uri ? uri->ToExternalForm()->ToString() : QString(); }

// Records a client's ends and IsReady as each receiver saw it.
struct EndRecorder {
    explicit EndRecorder(HttpClient& client) : client(client)
    {
        QObject::connect(&client, &HttpClient::AsynchRequestComplete, [this](const QString& message) {
            messages << message;
            readyInReceiver << this->client.IsReady();
            if (onEnd)
                onEnd(message);
        });
    }
    bool waitForEnds(int n, int limitMs = 10000)
    {
        return pump::EventPump::instance().waitFor(limitMs, [&] { return messages.size() >= n; });
    }
    HttpClient& client;
    QStringList messages;
    QList<bool> readyInReceiver;
    std::function<void(const QString&)> onEnd;
};

class HttpClientTest : public NetworkTest {
protected:
    std::shared_ptr<HttpClient> client = std::make_shared<HttpClient>();
    QList<RecordedRequest> sent() { return server().requests(); }
};

TEST_F(HttpClientTest, ANewClientIsReadyAndEmpty)
{
    EXPECT_TRUE(client->IsReady());
    EXPECT_FALSE(client->CurrentUrl());
    EXPECT_FALSE(client->HttpResponse());
    EXPECT_EQ(client->UserAgent(), QString());
    EXPECT_EQ(client->StaticRelativeUrlString(), QString());
    EXPECT_EQ(client->Cookies(), client->Cookies());
    EXPECT_EQ(client->Cookies()->Count(), 0);
    EXPECT_FALSE(client->PostFormBlindly("http://127.0.0.1/", nullptr));
}

// An address given without a scheme is http:// and the text on every
// request, of the client, its clones and an inheritor alike, whatever host
// the last answer came from; with a static base it is read against that.
TEST_F(HttpClientTest, AnAddressWithoutSchemeIsHttpOnEveryRequestWhereverTheLastAnswerEnded)
{
    http::httpSettings().proxy = QStringLiteral("127.0.0.1:%1").arg(server().port());
    server().script("http://example.test/r", {ScriptedAnswer::ok("", "Location: http://evil.test/landing\r\n", 302, "Found")});
    server().script("http://evil.test/landing", {ScriptedAnswer::ok("evil")});
    server().script("http://site.test/api?key=APIKEY123", {ScriptedAnswer::ok("api")});
    server().script("http://site.test/p12", {ScriptedAnswer::ok("p12")});
    server().script("http://base.test/d/p.html", {ScriptedAnswer::ok("p")});
    client->GetPage("example.test/r");
    EXPECT_EQ(external(client->CurrentUrl()), QStringLiteral("http://evil.test/landing"));
    auto clone = client->cloneClient();
    auto heir = std::make_shared<HttpClient>();
    heir->InheritFrom(*client);
    client->GetPage("site.test/api?key=APIKEY123");
    clone->GetPage("site.test/p12");
    heir->GetPage("site.test/api?key=APIKEY123");
    client->GetPage("site.test/p12");
    auto based = std::make_shared<HttpClient>();
    based->setStaticRelativeUrlString("http://base.test/d/");
    based->GetPage("http://evil.test/landing");
    based->GetPage("p.html");

    QList<QByteArray> lines;
    for (const RecordedRequest& r : sent())
        lines << r.requestLine;
    EXPECT_EQ(lines, (QList<QByteArray>{"GET http://example.test/r HTTP/1.1", "GET http://evil.test/landing HTTP/1.1",
                                        "GET http://site.test/api?key=APIKEY123 HTTP/1.1",
                                        "GET http://site.test/p12 HTTP/1.1",
                                        "GET http://site.test/api?key=APIKEY123 HTTP/1.1",
                                        "GET http://site.test/p12 HTTP/1.1",
                                        "GET http://evil.test/landing HTTP/1.1",
                                        "GET http://base.test/d/p.html HTTP/1.1"}));
    // setOwnSites reads a text the same way.
    auto sites = std::make_shared<HttpClient>();
    sites->setOwnSites({"site.test/api?key=1"});
    EXPECT_EQ(sites->OwnSites(), QStringList{"http://site.test:80"});
    EXPECT_EQ(external(sites->ReadAddress("site.test/api?key=1")), QStringLiteral("http://site.test/api?key=1"));
}

// A text that does not read as an address is the request's failure, naming
// the address with its password masked; nothing is sent and the current
// address stays.
TEST_F(HttpClientTest, AnUnreadableAddressIsTheRequestsFailureNamingIt)
{
    server().script("/a", {ScriptedAnswer::ok("a")});
    client->GetPage(server().url("/a"));
    const auto before = client->CurrentUrl();
    struct Case {
        const char* address;
        const char* named;  // how the failure names it
    };
    const Case cases[] = {
        {"http://", "The address http:// cannot be read: it names no host"},
        {"https://:443/only/a/path", "The address https://:443/only/a/path cannot be read: it names no host"},
        {"http://[::1/x", "The address http://[::1/x cannot be read: "},
        {"[bad/x", "The address [bad/x cannot be read: "},
        {"http://u:Secret9@[x/y", "The address http://u:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        for (const bool asynch : {false, true}) {
            try {
                client->GetPage(QString::fromUtf8(c.address), asynch);
                ADD_FAILURE() << "no failure";
            } catch (const Failure& f) {
                EXPECT_EQ(f.number(), HttpClient::kUnreadableAddress);
                EXPECT_TRUE(f.description().startsWith(QString::fromUtf8(c.named))) << f.description().toStdString();
                EXPECT_FALSE(f.description().contains("Secret9")) << f.description().toStdString();
            }
            EXPECT_EQ(client->CurrentUrl(), before);
            EXPECT_TRUE(client->IsReady());
        }
    }
    EXPECT_EQ(sent().size(), 1);
}

TEST_F(HttpClientTest, FormsPutTheirVariablesInTheQueryOrTheBody)
{
    server().script("/act?v=1", {ScriptedAnswer::ok("get")});
    server().script("/act?old=1", {ScriptedAnswer::ok("kept")});
    WebForm get;
    get.setAction(server().url("/act?old=1"));
    get.setMethod("GET");
    get.AddFormVariable("v", "1");
    client->SubmitForm(get);
    WebForm empty;
    empty.setAction(server().url("/act?old=1"));
    empty.setMethod("GET");
    client->SubmitForm(empty);
    WebForm post;
    post.setAction(server().url("/act?old=1"));
    post.setMethod("post");
    post.AddFormVariable("name", "J\u00f6rg M");
    client->SubmitForm(post);

    const QList<RecordedRequest> r = sent();
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[0].requestLine, QByteArray("GET /act?v=1 HTTP/1.1"));
    EXPECT_EQ(r[1].requestLine, QByteArray("GET /act?old=1 HTTP/1.1"));
    EXPECT_EQ(r[2].requestLine, QByteArray("POST /act?old=1 HTTP/1.1"));
    EXPECT_EQ(r[2].body, QByteArray("name=J%F6rg+M"));
    EXPECT_EQ(r[2].header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    EXPECT_EQ(r[2].header("Content-Length"), QByteArray("13"));
}

TEST_F(HttpClientTest, CookiesAreCollectedAlsoWhileSendingThemIsDisabled)
{
    server().script("/one", {ScriptedAnswer::ok("1", "Set-Cookie: a=1\r\nSet-Cookie: b=1\r\n")});
    server().script("/two", {ScriptedAnswer::ok("2", "Set-Cookie: a=2\r\n")});
    server().script("/three", {ScriptedAnswer::ok("3")});
    client->GetPage(server().url("/one"));
    client->GetPage(server().url("/two"));
    EXPECT_EQ(client->Cookies()->GetRequestHeader(), QStringLiteral("a=2; b=1; "));
    EXPECT_TRUE(sent()[1].raw.contains("Cookie: a=1; b=1; \r\n"));

    client->setAreCookiesDisabled(true);
    server().script("/two", {ScriptedAnswer::ok("2", "Set-Cookie: c=3\r\n")});
    client->GetPage(server().url("/two"));
    EXPECT_FALSE(sent()[2].hasHeader("Cookie"));
    EXPECT_EQ(client->Cookies()->GetRequestHeader(), QStringLiteral("c=3; a=2; b=1; "));
}

TEST_F(HttpClientTest, TheJarSendsACookieOnlyToTheHostThatSetIt)
{
    http::httpSettings().proxy = QStringLiteral("127.0.0.1:%1").arg(server().port());
    server().script("http://a.test/one", {ScriptedAnswer::ok("1", "Set-Cookie: k=1\r\n")});
    server().script("http://b.test/two", {ScriptedAnswer::ok("2")});
    server().script("http://a.test/three", {ScriptedAnswer::ok("3")});
    client->GetPage("http://a.test/one");
    client->GetPage("http://b.test/two");
    client->GetPage("http://a.test/three");
    EXPECT_FALSE(sent()[1].hasHeader("Cookie"));
    EXPECT_EQ(sent()[2].header("Cookie"), QByteArray("k=1;"));
    // A clone keeps where the cookie goes.
    auto copy = client->cloneClient();
    copy->GetPage("http://b.test/two");
    EXPECT_FALSE(sent()[3].hasHeader("Cookie"));
}

TEST_F(HttpClientTest, TheCurrentUrlIsTheFinalAddress)
{
    server().script("/from", {ScriptedAnswer::ok("", "Location: /to\r\n", 302, "Found")});
    server().script("/to", {ScriptedAnswer::ok("to")});
    client->GetPage(server().url("/from"));
    EXPECT_EQ(external(client->CurrentUrl()), server().url("/to"));
    EXPECT_EQ(client->CurrentUrl(), client->HttpResponse()->ResponseUri());
}

TEST_F(HttpClientTest, ARejectedAddressLeavesTheCurrentUrl)
{
    server().script("/a", {ScriptedAnswer::ok("a")});
    client->GetPage(server().url("/a"));
    const auto before = client->CurrentUrl();
    const QString text = external(before);
    EXPECT_THROW(client->GetPage("http://[bad/x"), Failure);
    EXPECT_EQ(client->CurrentUrl(), before);
    EXPECT_EQ(external(before), text);
    EXPECT_TRUE(client->IsReady());
}

TEST_F(HttpClientTest, ASynchronousRequestRaisesNoEventAndKeepsIsReady)
{
    RefusingPort refusing;
    EndRecorder ends(*client);
    httptest::expectRaises([&] { client->GetPage(QStringLiteral("http://127.0.0.1:%1/x").arg(refusing.port())); },
                           kCannotConnect);
    pump::EventPump::instance().pumpOnce();
    EXPECT_TRUE(ends.messages.isEmpty());
    EXPECT_TRUE(client->IsReady());
    EXPECT_EQ(external(client->CurrentUrl()), QStringLiteral("http://127.0.0.1:%1/x").arg(refusing.port()));
}

TEST_F(HttpClientTest, CompletionArrivesOnlyFromThePump)
{
    ScriptedAnswer held = ScriptedAnswer::ok("b");
    held.holdUntilArrived = 2;
    server().script("/a", {ScriptedAnswer::ok("a")});
    server().script("/b", {held});
    auto other = std::make_shared<HttpClient>();
    EndRecorder ends(*client);
    client->GetPage(server().url("/a"), true);
    EXPECT_FALSE(client->IsReady());
    other->GetPage(server().url("/b"));
    EXPECT_EQ(sent().value(0).target, QByteArray("/a"));
    EXPECT_TRUE(ends.messages.isEmpty());
    EXPECT_FALSE(client->IsReady());

    ASSERT_TRUE(ends.waitForEnds(1));
    EXPECT_EQ(ends.messages, QStringList{QString()});
    EXPECT_EQ(ends.readyInReceiver, QList<bool>{false});
    EXPECT_TRUE(client->IsReady());
    EXPECT_EQ(client->HttpResponse()->BodyText()->ToString(), QStringLiteral("a"));
}

// An asynchronous request follows a redirect from the event loop: while
// the redirect's target is answering, events run and the exchange is still
// under way; a client dropped meanwhile (a stop, a time limit) ends it.
TEST_F(HttpClientTest, AnAsynchronousRedirectIsFollowedWithoutWaitingInsideAnEvent)
{
    ScriptedAnswer slow = ScriptedAnswer::ok("slow page");
    slow.delayMs = 3000;
    server().script("/r", {ScriptedAnswer::ok("", "Location: /slow\r\n", 302, "Found")});
    server().script("/slow", {slow});
    EndRecorder ends(*client);
    client->GetPage(server().url("/r"), true);
    ASSERT_TRUE(pump::EventPump::instance().waitFor(10000, [&] { return sent().size() >= 2; }));
    EXPECT_EQ(sent().value(1).target, QByteArray("/slow"));
    EXPECT_TRUE(ends.messages.isEmpty());
    EXPECT_FALSE(client->IsReady());
    ASSERT_TRUE(ends.waitForEnds(1));
    EXPECT_EQ(ends.messages, QStringList{QString()});
    EXPECT_EQ(client->HttpResponse()->BodyText()->ToString(), QStringLiteral("slow page"));

    auto dropped = std::make_shared<HttpClient>();
    bool ended = false;
    QObject::connect(dropped.get(), &HttpClient::AsynchRequestComplete, [&] { ended = true; });
    server().script("/r2", {ScriptedAnswer::ok("", "Location: /slow2\r\n", 302, "Found")});
    server().script("/slow2", {slow});
    dropped->GetPage(server().url("/r2"), true);
    ASSERT_TRUE(pump::EventPump::instance().waitFor(10000, [&] { return sent().size() >= 4; }));
    dropped.reset();
    pump::EventPump::instance().waitFor(100);
    EXPECT_FALSE(ended);
    EXPECT_EQ(sent().size(), 4);
}

TEST_F(HttpClientTest, AsynchronousFailuresEndOnceWithTheTransportsText)
{
    RefusingPort refusing;
    server().script("/r", {ScriptedAnswer::ok("", QStringLiteral("Location: http://127.0.0.1:%1/gone\r\n").arg(refusing.port()).toLatin1(), 302, "Found")});
    const struct {
        QString url;
        QString message;
        bool endsInsideTheCall;
    } cases[] = {
        {QStringLiteral("ftp://127.0.0.1:%1/x").arg(server().port()), "The URL does not use a recognized protocol", true},
        {QStringLiteral("http://127.0.0.1:%1/x").arg(refusing.port()), "A connection with the server could not be established", false},
        {server().url("/r"), "A connection with the server could not be established", false},
    };
    for (const auto& c : cases) {
        auto fresh = std::make_shared<HttpClient>();
        EndRecorder ends(*fresh);
        fresh->GetPage(c.url, true);
        EXPECT_EQ(ends.messages.size(), c.endsInsideTheCall ? 1 : 0) << c.url.toStdString();
        EXPECT_EQ(fresh->IsReady(), c.endsInsideTheCall);
        ends.waitForEnds(1);
        pump::EventPump::instance().waitFor(50);
        EXPECT_EQ(ends.messages, QStringList{c.message}) << c.url.toStdString();
        EXPECT_TRUE(fresh->IsReady());
    }
    EXPECT_EQ(server().connections(), 1);  // only the redirect's
}

TEST_F(HttpClientTest, AReceiverMayStartTheNextRequest)
{
    server().script("/1", {ScriptedAnswer::ok("1")});
    server().script("/2", {ScriptedAnswer::ok("2")});
    EndRecorder ends(*client);
    QList<bool> readyBetween;
    ends.onEnd = [&](const QString&) {
        if (ends.messages.size() == 1) {
            client->GetPage(server().url("/2"), true);
            readyBetween << client->IsReady();
        }
    };
    client->GetPage(server().url("/1"), true);
    ASSERT_TRUE(ends.waitForEnds(2));
    pump::EventPump::instance().waitFor(50);
    EXPECT_EQ(ends.messages, (QStringList{QString(), QString()}));
    EXPECT_EQ(readyBetween, QList<bool>{false});
    // After the first receiver returned, the second request was still out.
    EXPECT_TRUE(client->IsReady());
    EXPECT_EQ(external(client->CurrentUrl()), server().url("/2"));
}

TEST_F(HttpClientTest, AThrowingReceiverStillLeavesTheClientReady)
{
    TempDataRoot root;  // the pump reports the receiver's failure to the log there
    server().script("/1", {ScriptedAnswer::ok("1")});
    EndRecorder ends(*client);
    ends.onEnd = [](const QString&) { throw Failure(5, "Test", "receiver failed"); };
    client->GetPage(server().url("/1"), true);
    EXPECT_NO_THROW(ends.waitForEnds(1));
    EXPECT_EQ(ends.messages.size(), 1);
    EXPECT_TRUE(client->IsReady());
}

TEST_F(HttpClientTest, ANewRequestSilencesTheOutstandingOne)
{
    ScriptedAnswer slow = ScriptedAnswer::ok("slow");
    slow.delayMs = 300;
    server().script("/slow", {slow});
    server().script("/fast", {ScriptedAnswer::ok("fast")});
    EndRecorder ends(*client);
    client->GetPage(server().url("/slow"), true);
    client->GetPage(server().url("/fast"), true);
    ASSERT_TRUE(ends.waitForEnds(1));
    pump::EventPump::instance().waitFor(500);
    EXPECT_EQ(ends.messages.size(), 1);
    EXPECT_EQ(client->HttpResponse()->BodyText()->ToString(), QStringLiteral("fast"));
    EXPECT_TRUE(client->IsReady());
}

TEST_F(HttpClientTest, TimeOutsEndSynchronousAndAsynchronousRequests)
{
    http::httpSettings().totalTimeoutMs = 200;
    ScriptedAnswer slow = ScriptedAnswer::ok("slow");
    slow.delayMs = 20000;
    server().script("/slow", {slow});
    QElapsedTimer wall;
    wall.start();
    httptest::expectRaises([&] { client->GetPage(server().url("/slow")); }, kTimeout);
    auto other = std::make_shared<HttpClient>();
    EndRecorder ends(*other);
    other->GetPage(server().url("/slow"), true);
    ASSERT_TRUE(ends.waitForEnds(1));
    EXPECT_EQ(ends.messages, QStringList{"The operation timed out"});
    EXPECT_LT(wall.elapsed(), 10000);
}

TEST_F(HttpClientTest, TenClonesHaveTheirRequestsInFlightAtOnce)
{
    server().script("/start", {ScriptedAnswer::ok("start")});
    ScriptedAnswer slow = ScriptedAnswer::ok("slow");
    slow.holdUntilArrived = 11;  // the template's own request, then the ten
    server().script("/slow", {slow});
    client->GetPage(server().url("/start"));
    const auto templateUrl = client->CurrentUrl();
    const QString templateText = external(templateUrl);

    std::vector<std::shared_ptr<HttpClient>> clones;
    std::vector<std::unique_ptr<EndRecorder>> ends;
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < 10; ++i) {
        clones.push_back(client->cloneClient());
        ends.push_back(std::make_unique<EndRecorder>(*clones.back()));
        clones.back()->GetPage(server().url("/slow"), true);
    }
    EXPECT_TRUE(pump::EventPump::instance().waitFor(10000, [&] {
        for (const auto& e : ends) {
            if (e->messages.isEmpty())
                return false;
        }
        return true;
    }));
    EXPECT_LT(wall.elapsed(), 10000);
    for (const auto& e : ends)
        EXPECT_EQ(e->messages, QStringList{QString()});
    EXPECT_EQ(server().maxInFlight(), 10);
    EXPECT_EQ(client->CurrentUrl(), templateUrl);
    EXPECT_EQ(external(templateUrl), templateText);
}

TEST_F(HttpClientTest, AFailureWhileTakingTheResponseStillEndsTheRequest)
{
    TempDataRoot root;  // the failure is reported to the log there
    server().script("/1", {ScriptedAnswer::ok("1")});
    EndRecorder ends(*client);
    client->GetPage(server().url("/1"), true);
    // While the request is out, a holder of the jar's dictionary leaves a
    // Null key in it, which no jar can read: taking the answer's cookies
    // fails.
    client->Cookies()->RawDictionary()->add(Variant::null(), Variant(std::make_shared<Cookie>()));
    ASSERT_TRUE(ends.waitForEnds(1));
    EXPECT_TRUE(ends.messages[0].contains(QStringLiteral("Null"))) << ends.messages[0].toStdString();
    EXPECT_TRUE(client->IsReady());
}

TEST_F(HttpClientTest, AnEmptyErrorDescriptionNamesTheNumber)
{
    FakeTransportFactory factory;
    EndRecorder ends(*client);
    client->GetPage("http://127.0.0.1/x", true);
    factory.last->fail(qint32(0x80004005u), QString());
    EXPECT_EQ(ends.messages, QStringList{"Error 0x80004005"});
    EXPECT_TRUE(client->IsReady());
}

// The password follows a move from http to https on the same host with the
// default ports, and goes nowhere else a redirect leads: not from https to
// http, not to another port or host.
TEST_F(HttpClientTest, ThePasswordFollowsARedirectFromHttpToHttpsOnTheSameHostOnly)
{
    struct Case {
        const char* site;
        const char* start;
        const char* to;
        bool carries;
    };
    const Case cases[] = {
        {"http://site.test/", "http://site.test/r", "https://site.test/f", true},
        {"http://site.test/", "http://site.test/r", "http://site.test/f", true},
        {"site.test", "http://site.test/r", "https://SITE.test:443/f", true},
        {"http://site.test/", "http://site.test/r", "https://site.test:8443/f", false},
        {"http://site.test:8080/", "http://site.test:8080/r", "https://site.test/f", false},
        {"https://site.test/", "https://site.test/r", "http://site.test/plain", false},
        {"http://site.test/", "http://site.test/r", "https://www.site.test/f", false},
        {"http://site.test/", "http://site.test/r", "https://evil.test/f", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.site) + " " + c.to);
        FakeTransportFactory factory;
        factory.answers = {FakeAnswer{302, QStringLiteral("Location: ") + c.to + QStringLiteral("\r\n"), ""},
                           FakeAnswer{200, "", "ok"}};
        auto task = std::make_shared<HttpClient>();
        task->setUserName("alice");
        task->setPassword("TaskPw77");
        task->setOwnSites({c.site});
        task->GetPage(c.start);
        const QStringList calls = factory.last->calls;
        // The second send is the redirect's.
        qsizetype hop = -1;
        for (qsizetype i = 1; i < calls.size() && hop < 0; ++i)
            if (calls[i].startsWith(QStringLiteral("open GET ")))
                hop = i;
        ASSERT_GT(hop, 0) << calls.join('\n').toStdString();
        QString given;
        for (qsizetype i = hop; i < calls.size() && given.isEmpty(); ++i)
            if (calls[i].startsWith(QStringLiteral("credentials ")))
                given = calls[i];
        EXPECT_EQ(given, c.carries ? QStringLiteral("credentials alice TaskPw77 0") : QStringLiteral("credentials   0"));
        // The first send always had them.
        EXPECT_TRUE(calls.contains(QStringLiteral("credentials alice TaskPw77 0")));
    }
}

// A challenge where the task's password may not go says so; only a client
// that has none says that none was supplied (with one period).
TEST_F(HttpClientTest, AChallengeWhereThePasswordMayNotGoSaysTheTaskDoesNotSendItThere)
{
    FakeTransportFactory factory;
    factory.answers = {FakeAnswer{401, "WWW-Authenticate: Basic realm=\"r\"\r\n", ""}};
    const QString withheld = QStringLiteral(" requires authentication, and the task does not send its password "
                                            "there: it goes only to the sites of its start addresses.");
    struct Case {
        QStringList sites;
        QString password;
        const char* address;
        QString ending;
    };
    const QList<Case> cases = {
        {{"http://site.test/"}, "TaskPw77", "https://site.test:8443/x", withheld},
        {{"https://site.test/"}, "TaskPw77", "http://site.test/x", withheld},
        {{}, "TaskPw77", "http://site.test/x", withheld},
        {{"http://site.test/"}, "", "http://site.test/x", " requires authentication and no credentials were supplied."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        auto task = std::make_shared<HttpClient>();
        task->setPassword(c.password);
        task->setOwnSites(c.sites);
        try {
            task->GetPage(c.address);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), HttpWebRequest::kServerNeedsCredentials);
            // The error module's report follows the message.
            const QString message = QStringLiteral("The server for the requested url: ") + c.address + c.ending;
            EXPECT_TRUE(f.description().startsWith(message)) << f.description().toStdString();
            EXPECT_NE(f.description().mid(message.size(), 1), QStringLiteral(".")) << f.description().toStdString();
        }
    }
}

// On a hop past a redirect too, a challenge where the password is withheld
// (another port, https to http, another host) says so, naming where it came.
TEST_F(HttpClientTest, AChallengeAfterARedirectWhereThePasswordMayNotGoSaysSo)
{
    const QString withheld = QStringLiteral(" requires authentication, and the task does not send its password "
                                            "there: it goes only to the sites of its start addresses.");
    struct Case {
        const char* site;
        const char* start;
        const char* to;
    };
    const Case cases[] = {
        {"http://site.test/", "http://site.test/r", "http://site.test:8080/x"},
        {"https://site.test/", "https://site.test/r", "http://site.test/x"},
        {"http://site.test/", "http://site.test/r", "http://other.test/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        FakeTransportFactory factory;
        factory.answers = {FakeAnswer{302, QStringLiteral("Location: ") + c.to + QStringLiteral("\r\n"), ""},
                           FakeAnswer{401, "WWW-Authenticate: Basic realm=\"r\"\r\n", ""}};
        auto task = std::make_shared<HttpClient>();
        task->setUserName("alice");
        task->setPassword("TaskPw77");
        task->setOwnSites({c.site});
        const Failure f = failureOf([&] { task->GetPage(c.start); });
        EXPECT_EQ(f.number(), HttpWebRequest::kServerNeedsCredentials);
        const QString message = QStringLiteral("The server for the requested url: ") + c.to + withheld;
        EXPECT_TRUE(f.description().startsWith(message)) << f.description().toStdString();
    }
}

// An address's own "user:pw@" is its host's: sent there, in answer to its
// challenge, instead of the task's password, never to another host (where
// the task's own sites get the task's), never to a host that does not ask,
// and never written in clear to the proxy.
TEST_F(HttpClientTest, AnAddresssOwnUserInformationWinsOnItsHostAndGoesNowhereElse)
{
    ScriptedHttpServer& proxy = newServer(40);
    http::httpSettings().proxy = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    const ScriptedAnswer challenge =
        ScriptedAnswer::ok("", "WWW-Authenticate: Basic realm=\"r\"\r\n", 401, "Unauthorized");
    // The address's own user information answers its host's challenge.
    proxy.script("http://site.test/ui2", {challenge, ScriptedAnswer::ok("bob's")});
    proxy.script("http://site.test/esc", {challenge, ScriptedAnswer::ok("bob's")});
    proxy.script("http://site.test/ui3", {challenge, ScriptedAnswer::ok("bob's")});
    proxy.script("http://site.test/go", {ScriptedAnswer::ok("", "Location: /ui3\r\n", 302, "Found")});
    proxy.script("http://site.test/open", {ScriptedAnswer::ok("never asks")});
    proxy.script("http://site.test/own", {ScriptedAnswer::ok("", "Location: http://other.test/in\r\n", 302, "Found")});
    proxy.script("http://other.test/in", {challenge, ScriptedAnswer::ok("alice's")});
    proxy.script("http://site.test/away", {ScriptedAnswer::ok("", "Location: http://evil.test/x\r\n", 302, "Found")});
    proxy.script("http://evil.test/x", {challenge});
    const QByteArray bob = "Basic " + QByteArray("bob:hunter2").toBase64();
    const QByteArray alice = "Basic " + QByteArray("alice:TaskPw77").toBase64();
    struct Case {
        const char* address;
        QByteArray lastTarget;
        QByteArray authorization;  // of the last request; empty: the request fails, withheld
    };
    const Case cases[] = {
        {"http://bob:hunter2@site.test/ui2", "http://site.test/ui2", bob},
        {"http://bob:hunt%65r2@site.test/esc", "http://site.test/esc", bob},
        {"http://bob:hunter2@site.test/go", "http://site.test/ui3", bob},
        {"http://bob:hunter2@site.test/own", "http://other.test/in", alice},
        {"http://bob:hunter2@site.test/away", "http://evil.test/x", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        auto task = std::make_shared<HttpClient>();
        task->setUserName("alice");
        task->setPassword("TaskPw77");
        task->setOwnSites({"http://site.test/", "http://other.test/"});
        const qsizetype before = proxy.requests().size();
        try {
            task->GetPage(QString::fromLatin1(c.address));
            EXPECT_FALSE(c.authorization.isEmpty()) << "withheld, yet no failure";
        } catch (const Failure& f) {
            EXPECT_TRUE(c.authorization.isEmpty()) << f.description().toStdString();
            EXPECT_TRUE(f.description().contains("does not send its password there")) << f.description().toStdString();
        }
        const QList<RecordedRequest> sent = proxy.requests().mid(before);
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(sent.last().target, c.lastTarget);
        EXPECT_EQ(sent.last().header("Authorization"), c.authorization);
        for (const RecordedRequest& r : sent) {
            EXPECT_FALSE(r.raw.contains("hunter2")) << r.raw.constData();
            if (!r.target.startsWith("http://site.test/")) {
                EXPECT_NE(r.header("Authorization"), bob) << r.raw.constData();
            }
        }
    }
    // A host that never asks never sees it.
    auto task = std::make_shared<HttpClient>();
    task->GetPage(QStringLiteral("http://bob:hunter2@site.test/open"));
    EXPECT_EQ(proxy.requests().last().target, QByteArray("http://site.test/open"));
    EXPECT_FALSE(proxy.requests().last().hasHeader("Authorization"));
}

// A static base or a start address taken from an ancestor still resolves
// relative rows and actions, but its host is the ancestor's: no site of the
// heir's, and the heir's own start address (or base) comes first as what
// its relative actions resolve against. A relative action without any such
// address names no host. Clones carry all of it.
TEST_F(HttpClientTest, AnInheritedStaticBaseResolvesRowsButIsNeitherASiteNorTheTasksOwnAddress)
{
    auto withBase = std::make_shared<HttpClient>();
    withBase->setStaticRelativeUrlString("http://a.test/base/");
    withBase->setOwnSites({"http://a.test/one", "http://a.test/base/"});
    auto withoutBase = std::make_shared<HttpClient>();
    withoutBase->setOwnSites({"http://a.test/one"});
    struct Case {
        const char* name;
        bool ancestorBase;  // the ancestor has the static base http://a.test/base/
        QStringList addresses;
        QStringList actions;
        const char* ownBase;  // the heir's own static base, if any
        QStringList sites;
        const char* taskAddress;
        const char* action;  // ReadAction("login.php")
    };
    const Case cases[] = {
        {"a relative row", true, {"b.test/p"}, {}, nullptr, {}, "http://a.test/base/", "http://a.test/base/login.php"},
        {"an absolute row and a relative action, action first", true, {"http://b.test/page"}, {"login.php"}, nullptr,
         {"http://b.test:80"}, "http://b.test/page", "http://b.test/login.php"},
        {"a relative action alone", true, {}, {"login.php"}, nullptr, {}, "http://a.test/base/",
         "http://a.test/base/login.php"},
        {"absolute rows and actions", true, {"http://b.test/r"}, {"http://c.test/x"}, nullptr,
         {"http://b.test:80", "http://c.test:80"}, "http://b.test/r", "http://b.test/login.php"},
        {"its own static base", true, {"p.html"}, {"login.php"}, "http://s.test/d/", {"http://s.test:80"},
         "http://s.test/d/", "http://s.test/d/login.php"},
        // The ancestor's start address resolves the action, as the
        // ancestor's base would: its host stays the ancestor's.
        {"a relative action alone, the ancestor without a base", false, {}, {"login.php"}, nullptr, {},
         "http://a.test/one", "http://a.test/login.php"},
        {"an absolute row and a relative action, the ancestor without a base", false, {"http://b.test/page"},
         {"login.php"}, nullptr, {"http://b.test:80"}, "http://b.test/page", "http://b.test/login.php"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& ancestor = c.ancestorBase ? withBase : withoutBase;
        auto heir = std::make_shared<HttpClient>();
        heir->setPassword("Task2Pw");
        if (c.ownBase)
            heir->setStaticRelativeUrlString(QString::fromLatin1(c.ownBase));
        heir->InheritFrom(*ancestor);
        EXPECT_EQ(heir->IsStaticBaseInherited(), c.ownBase == nullptr && c.ancestorBase);
        QStringList addresses = c.addresses;
        if (c.ownBase)
            addresses.prepend(QString::fromLatin1(c.ownBase));
        heir->setOwnSites(addresses, c.actions);
        for (const auto& client : {heir, heir->cloneClient()}) {
            EXPECT_EQ(client->OwnSites(), c.sites);
            EXPECT_EQ(external(client->TaskAddress()), QString::fromLatin1(c.taskAddress));
            EXPECT_EQ(external(client->ReadAction("login.php")), QString::fromLatin1(c.action));
        }
        if (!c.ownBase && c.ancestorBase) {
            EXPECT_EQ(external(heir->ReadAddress("b.test/p")), QStringLiteral("http://a.test/base/b.test/p"));
        }
        // The ancestor's base object is never changed through the heir.
        heir->setStaticRelativeUrlString("http://mine.test/");
        EXPECT_EQ(withBase->StaticRelativeUrlString(), QStringLiteral("http://a.test/base/"));
    }
    auto bare = std::make_shared<HttpClient>();
    EXPECT_EQ(external(bare->ReadAction(" http://x.test/a")), QStringLiteral("http://x.test/a"));
    const Failure relative = failureOf([&] { bare->ReadAction("login.php"); });
    EXPECT_EQ(relative.number(), HttpClient::kUnreadableAddress);
    EXPECT_TRUE(relative.description().startsWith(
        "The address login.php cannot be read: it is relative, and the task has no web address of its own"))
        << relative.description().toStdString();
}

TEST_F(HttpClientTest, ClonesCopyCookiesAndShareAddresses)
{
    client->Cookies()->LoadFromRequestHeader("a=1; ");
    client->setUserAgent("UA");
    client->setPassword("p");
    client->setStaticRelativeUrlString("http://127.0.0.1/base/");
    auto copy = client->cloneClient();
    EXPECT_EQ(copy->Cookies()->GetRequestHeader(), QStringLiteral("a=1; "));
    copy->Cookies()->LoadFromRequestHeader("b=2; ");
    EXPECT_EQ(client->Cookies()->GetRequestHeader(), QStringLiteral("a=1; "));
    EXPECT_EQ(copy->StaticRelativeUrl(), client->StaticRelativeUrl());
    EXPECT_EQ(copy->UserAgent(), QStringLiteral("UA"));
    EXPECT_EQ(copy->Password(), QStringLiteral("p"));
    EXPECT_TRUE(copy->IsReady());
}

TEST_F(HttpClientTest, InheritFromFillsOnlyWhatIsMissing)
{
    auto ancestor = std::make_shared<HttpClient>();
    ancestor->Cookies()->LoadFromRequestHeader("a=old; b=2; ");
    ancestor->setUserAgent("Ancestor");
    ancestor->setUserName("anc");
    ancestor->setPassword("ancpw");
    ancestor->setStaticRefererUrl("http://127.0.0.1/ref");
    ancestor->setAreCookiesDisabled(true);
    ancestor->setOwnSites({"http://127.0.0.1/"});
    client->Cookies()->LoadFromRequestHeader("a=mine; c=3; ");
    client->setUserName("me");
    EXPECT_TRUE(client->InheritFrom(*ancestor).isEmpty());
    // On the ancestor's site its cookie of a name wins.
    client->Cookies()->PlaceUnplaced(QStringList{"http://127.0.0.1:80"});
    Uri site;
    site.Parse("http://127.0.0.1/x");
    EXPECT_EQ(client->Cookies()->GetRequestHeader(site), QStringLiteral("a=old; b=2; c=3; "));
    EXPECT_EQ(client->UserAgent(), QStringLiteral("Ancestor"));
    EXPECT_EQ(client->UserName(), QStringLiteral("me"));
    EXPECT_EQ(client->Password(), QString());
    EXPECT_EQ(client->StaticRefererUrl(), QStringLiteral("http://127.0.0.1/ref"));
    EXPECT_FALSE(client->AreCookiesDisabled());
}

TEST_F(HttpClientTest, StaticRelativeUrlStringNeedsAScheme)
{
    httptest::expectRaises([&] { client->setStaticRelativeUrlString("no/scheme"); }, Uri::kNoScheme);
    client->setStaticRelativeUrlString("http://127.0.0.1/base/");
    EXPECT_EQ(client->StaticRelativeUrlString(), QStringLiteral("http://127.0.0.1/base/"));
}

TEST_F(HttpClientTest, SettingsTextIsPinnedAndKeepsTexts)
{
    client->setUserAgent("A & B");
    client->setUserName("user");
    client->setPassword("0123");
    client->setAreCookiesDisabled(true);
    client->Cookies()->LoadFromRequestHeader("a=1; b=2; ");
    const QString text = client->Serialize();
    EXPECT_EQ(text, QStringLiteral("[!CLI!]<HttpClient Object=\"True\">\n"
                                   "    <UserAgent>A %26 B</UserAgent>\n"
                                   "    <UserName>user</UserName>\n"
                                   "    <Password>0123</Password>\n"
                                   "    <StaticRefererUrl/>\n"
                                   "    <StaticRelativeUrlString/>\n"
                                   "    <AreCookiesDisabled>True</AreCookiesDisabled>\n"
                                   "</HttpClient>[iCLIi][!CKE!]a=1; b=2; [iCKEi]"))
        << text.toStdString();

    auto back = std::make_shared<HttpClient>();
    back->Cookies()->LoadFromRequestHeader("z=9; ");
    back->Deserialize(text);
    EXPECT_EQ(back->UserAgent(), QStringLiteral("A & B"));
    EXPECT_EQ(back->Password(), QStringLiteral("0123"));
    EXPECT_TRUE(back->AreCookiesDisabled());
    EXPECT_EQ(back->Cookies()->GetRequestHeader(), QStringLiteral("z=9; a=1; b=2; "));

    EXPECT_TRUE(std::make_shared<HttpClient>()->Serialize().endsWith(QStringLiteral("[!CKE!][iCKEi]")));
    auto untouched = std::make_shared<HttpClient>();
    untouched->setUserAgent("kept");
    untouched->Cookies()->LoadFromRequestHeader("k=1; ");
    untouched->Deserialize(QStringLiteral("nothing here"));
    EXPECT_EQ(untouched->UserAgent(), QStringLiteral("kept"));
    EXPECT_EQ(untouched->Cookies()->GetRequestHeader(), QStringLiteral("k=1; "));
}

}  // namespace

namespace {

// A proxy on 127.0.0.1 in front of every host, so each request names its own.
class HttpClientSitesTest : public NetworkTest {
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        http::httpSettings().proxy = QStringLiteral("127.0.0.1:%1").arg(server().port());
    }
    QList<RecordedRequest> sentTo(const QByteArray& prefix)
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : server().requests())
            if (r.target.startsWith(prefix))
                out << r;
        return out;
    }
    static std::shared_ptr<HttpClient> taskClient(const QStringList& sites)
    {
        auto client = std::make_shared<HttpClient>();
        client->setUserName("alice");
        client->setPassword("TaskPw77");
        client->Cookies()->LoadFromRequestHeader("typed=SECRET_T; ");
        client->setOwnSites(sites);
        return client;
    }
    static const ScriptedAnswer& challenge()
    {
        static const ScriptedAnswer answer =
            ScriptedAnswer::ok("", "WWW-Authenticate: Basic realm=\"r\"\r\n", 401, "Unauthorized");
        return answer;
    }
    const QByteArray basic = "Basic " + QByteArray("alice:TaskPw77").toBase64();
};

TEST_F(HttpClientSitesTest, ATasksPasswordAndTypedCookieStayWithItsSites)
{
    server().script("http://site.test/", {ScriptedAnswer::ok("<a href='http://evil.test/x'>x</a>",
                                                             "Set-Cookie: sid=S1; Path=/\r\n")});
    server().script("http://site.test/private", {challenge(), ScriptedAnswer::ok("in")});
    server().script("http://evil.test/x", {challenge()});
    server().script("http://evil.test/y", {ScriptedAnswer::ok("y")});
    server().script("http://site.test:8080/", {ScriptedAnswer::ok("port")});
    auto client = taskClient({"site.test/start"});
    EXPECT_EQ(client->OwnSites(), QStringList{"http://site.test:80"});
    client->GetPage("http://site.test/");
    // A download agent works on a clone; the crawl's next links go to other hosts.
    auto agent = client->cloneClient();
    httptest::expectRaises([&] { agent->GetPage("http://evil.test/x"); }, HttpWebRequest::kServerNeedsCredentials);
    agent->GetPage("http://evil.test/y");
    agent->GetPage("http://site.test:8080/");
    agent->GetPage("http://site.test/private");

    for (const RecordedRequest& sent : sentTo("http://evil.test/")) {
        EXPECT_FALSE(sent.hasHeader("Cookie")) << sent.raw.constData();
        EXPECT_FALSE(sent.hasHeader("Authorization")) << sent.raw.constData();
    }
    // Another port is another site for the password and the typed cookie,
    // and for the server's cookie set in answer to a request that carried
    // the typed one: it is that site's secret too.
    const RecordedRequest port = sentTo("http://site.test:8080/").value(0);
    EXPECT_FALSE(port.hasHeader("Cookie")) << port.raw.constData();
    EXPECT_FALSE(port.hasHeader("Authorization"));
    EXPECT_EQ(sentTo("http://evil.test/x").size(), 1);  // a 401 without credentials is asked once
    const QList<RecordedRequest> own = sentTo("http://site.test/");
    ASSERT_EQ(own.size(), 3);
    EXPECT_EQ(own[0].header("Cookie"), QByteArray("typed=SECRET_T;"));
    EXPECT_EQ(own[2].header("Cookie"), QByteArray("sid=S1; typed=SECRET_T;"));
    EXPECT_EQ(own[2].header("Authorization"), basic);
}

TEST_F(HttpClientSitesTest, AClientNotToldItsSitesSendsItsSecretsNowhere)
{
    // Neither the client nor any clone takes the host it is sent to as its
    // site: ten agents cloned from it, each asking another host first, give
    // none of them the typed cookie or the password.
    for (int i = 1; i <= 3; ++i)
        server().script("http://h" + QByteArray::number(i) + ".test/", {challenge()});
    auto client = taskClient({});
    EXPECT_TRUE(client->OwnSites().isEmpty());
    httptest::expectRaises([&] { client->GetPage("http://h1.test/"); }, HttpWebRequest::kServerNeedsCredentials);
    EXPECT_TRUE(client->OwnSites().isEmpty());
    for (int i = 0; i < 10; ++i) {
        auto agent = client->cloneClient();
        const QString host = QStringLiteral("http://h%1.test/").arg(2 + i % 2);
        httptest::expectRaises([&] { agent->GetPage(host); }, HttpWebRequest::kServerNeedsCredentials);
        httptest::expectRaises([&] { agent->GetPage(host); }, HttpWebRequest::kServerNeedsCredentials);
    }
    ASSERT_EQ(server().requests().size(), 21);
    for (const RecordedRequest& sent : server().requests()) {
        EXPECT_FALSE(sent.hasHeader("Cookie")) << sent.raw.constData();
        EXPECT_FALSE(sent.hasHeader("Authorization")) << sent.raw.constData();
    }
}

TEST_F(HttpClientSitesTest, AnInheritorWithOnlyAPasswordKeepsItsOwn)
{
    server().script("http://b.test/private", {challenge(), ScriptedAnswer::ok("in")});
    auto first = taskClient({"http://a.test/"});
    auto second = std::make_shared<HttpClient>();
    second->setPassword("OnlyB55");
    second->setOwnSites({"http://b.test/"});
    second->InheritFrom(*first);
    EXPECT_EQ(second->UserName(), QString());
    EXPECT_EQ(second->Password(), QStringLiteral("OnlyB55"));
    EXPECT_EQ(second->CredentialSites(), QStringList{"http://b.test:80"});
    second->GetPage("http://b.test/private");
    const QList<RecordedRequest> sent = sentTo("http://b.test/");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].header("Authorization"), "Basic " + QByteArray(":OnlyB55").toBase64());
}

TEST_F(HttpClientSitesTest, AnInheritorGetsTheAncestorsStateOnlyForTheAncestorsSites)
{
    server().script("http://site.test/login", {ScriptedAnswer::ok("in", "Set-Cookie: sid=S1; Path=/\r\n")});
    server().script("http://other.test/", {ScriptedAnswer::ok("other")});
    server().script("http://other.test/private", {challenge()});
    server().script("http://site.test/members", {challenge(), ScriptedAnswer::ok("members")});
    auto first = taskClient({"http://site.test/login"});
    first->GetPage("http://site.test/login");
    auto ancestor = first->cloneClient();

    auto second = std::make_shared<HttpClient>();
    second->setOwnSites({"http://other.test/"});
    second->InheritFrom(*ancestor);
    EXPECT_EQ(second->UserName(), QStringLiteral("alice"));
    second->GetPage("http://other.test/");
    httptest::expectRaises([&] { second->GetPage("http://other.test/private"); },
                           HttpWebRequest::kServerNeedsCredentials);
    second->GetPage("http://site.test/members");  // the login state passes on to its own site
    for (const RecordedRequest& sent : sentTo("http://other.test/")) {
        EXPECT_FALSE(sent.hasHeader("Cookie")) << sent.raw.constData();
        EXPECT_FALSE(sent.hasHeader("Authorization")) << sent.raw.constData();
    }
    const RecordedRequest members = sentTo("http://site.test/members").last();
    EXPECT_EQ(members.header("Cookie"), QByteArray("sid=S1; typed=SECRET_T;"));
    EXPECT_EQ(members.header("Authorization"), basic);

    // An ancestor that never had a site hands on neither.
    auto nowhere = std::make_shared<HttpClient>();
    nowhere->setUserName("bob");
    nowhere->setPassword("pw");
    nowhere->Cookies()->LoadFromRequestHeader("loose=1; ");
    auto third = std::make_shared<HttpClient>();
    third->InheritFrom(*nowhere);
    EXPECT_EQ(third->UserName(), QString());
    EXPECT_EQ(third->Cookies()->Count(), 0);
}

TEST_F(HttpClientSitesTest, AServerEndsACookieAlsoThroughARedirect)
{
    server().script("http://site.test/login", {ScriptedAnswer::ok("in", "Set-Cookie: sid=SESSION1; Path=/\r\n")});
    server().script("http://site.test/logout",
                    {ScriptedAnswer::ok("", "Location: /bye\r\nSet-Cookie: sid=; Max-Age=0; Path=/\r\n", 302, "Found")});
    server().script("http://site.test/bye", {ScriptedAnswer::ok("bye")});
    server().script("http://site.test/next", {ScriptedAnswer::ok("next")});
    auto client = std::make_shared<HttpClient>();
    client->GetPage("http://site.test/login");
    client->GetPage("http://site.test/logout");
    client->GetPage("http://site.test/next");
    EXPECT_FALSE(sentTo("http://site.test/bye").value(0).hasHeader("Cookie"));
    EXPECT_FALSE(sentTo("http://site.test/next").value(0).hasHeader("Cookie"));
    EXPECT_EQ(client->Cookies()->Count(), 0);
}

TEST_F(HttpClientSitesTest, SavedCookiesKeepTheirHostsWhenReadBack)
{
    server().script("http://site.test/", {ScriptedAnswer::ok("in", "Set-Cookie: sid=S1; Path=/\r\n")});
    server().script("http://other.test/", {ScriptedAnswer::ok("other")});
    auto client = taskClient({"http://site.test/"});
    client->GetPage("http://site.test/");
    const QString text = client->Serialize();

    auto back = std::make_shared<HttpClient>();
    back->Deserialize(text);
    back->setOwnSites({"http://other.test/"});
    back->GetPage("http://other.test/");
    // The typed cookie was bound to site.test when sent there; the server's
    // cookie keeps its host.
    EXPECT_FALSE(sentTo("http://other.test/").value(0).hasHeader("Cookie"));

    // A task stored by an older version: its typed cookies are its sites'.
    auto old = std::make_shared<HttpClient>();
    old->Deserialize(QStringLiteral("[!CLI!][iCLIi][!CKE!]typed=OLD; [iCKEi]"));
    old->setOwnSites({"http://other.test/"});
    old->GetPage("http://other.test/");
    EXPECT_EQ(sentTo("http://other.test/").value(1).header("Cookie"), QByteArray("typed=OLD;"));
}

}  // namespace

namespace {

TEST_F(HttpClientSitesTest, AnAddressSpeltToLookLikeTheSiteGetsNothing)
{
    // Whatever host the request goes to is the host judged: an address
    // whose spelling hides another host behind the site's name gets neither
    // the typed cookie nor the password.
    const QStringList tricks = {
        "http://site.test@evil.test/a",       "http://site.test:80@evil.test/b", "http://evil.test#@site.test/c",
        "http://evil.test?@site.test/d",      "http://evil.test\\@site.test/e",  "http://site.test.evil.test/f",
        "http://evil.test/site.test/g",       "http://SITE.TEST.evil.test/h",     "http://evil.test;@site.test/i",
    };
    // Where each of them goes, as a browser reads it ("\\" is "/").
    for (const char* target : {"http://evil.test/a", "http://evil.test/b", "http://evil.test/",
                               "http://evil.test/?@site.test/d", "http://evil.test/@site.test/e",
                               "http://site.test.evil.test/f",
                               "http://evil.test/site.test/g", "http://SITE.TEST.evil.test/h", "http://site.test/i"})
        server().script(target, {ScriptedAnswer::ok("x")});
    for (const QString& address : tricks) {
        SCOPED_TRACE(address.toStdString());
        const int before = server().requests().size();
        auto client = taskClient({"http://site.test/"});
        try {
            client->GetPage(address);
        } catch (const Failure&) {
        }
        for (const RecordedRequest& sent : server().requests().mid(before)) {
            const bool toSite = sent.target.startsWith("http://site.test/") || sent.header("Host") == "site.test";
            if (toSite)
                continue;
            // (An address's own user information is its own to send.)
            EXPECT_FALSE(sent.raw.contains("SECRET_T")) << sent.raw.constData();
            EXPECT_NE(sent.header("Authorization"), basic) << sent.raw.constData();
        }
    }
}

// A host past ASCII goes on the wire in its IDNA form, however the address
// wrote it (typed, percent-encoded UTF-8, through a redirect), and it is the
// task's own site in that form; a name without IDNA form fails with the
// reason and sends nothing.
TEST_F(HttpClientSitesTest, AHostPastAsciiIsRequestedInItsIdnaForm)
{
    server().script("http://xn--bcher-kva.test/p", {challenge(), ScriptedAnswer::ok("p", "Set-Cookie: sid=S1; Path=/\r\n")});
    server().script("http://xn--bcher-kva.test/q", {ScriptedAnswer::ok("q")});
    server().script("http://site.test/r", {ScriptedAnswer::ok("", "Location: http://b%C3%BCcher.test/q\r\n", 302, "Found")});
    auto client = taskClient({"bücher.test/start"});
    EXPECT_EQ(client->OwnSites(), QStringList{"http://xn--bcher-kva.test:80"});
    client->GetPage("http://bücher.test/p");
    client->GetPage("http://b%C3%BCcher.test/q");
    client->GetPage("http://site.test/r");
    const QList<RecordedRequest> own = sentTo("http://xn--bcher-kva.test/");
    ASSERT_EQ(own.size(), 4);
    for (const RecordedRequest& sent : own)
        EXPECT_EQ(sent.header("Host"), QByteArray("xn--bcher-kva.test")) << sent.raw.constData();
    EXPECT_EQ(own[1].header("Authorization"), basic);
    EXPECT_EQ(own[2].header("Cookie"), QByteArray("sid=S1; typed=SECRET_T;"));
    EXPECT_EQ(own[3].target, QByteArray("http://xn--bcher-kva.test/q"));
    EXPECT_EQ(own[3].header("Cookie"), QByteArray("sid=S1; typed=SECRET_T;"));

    const int before = server().requests().size();
    httptest::expectRaises([&] { client->GetPage("http://bü cher.test/p"); }, HttpClient::kUnreadableAddress,
                           "The address http://bü cher.test/p cannot be read: The host 'bü cher.test' holds ' ', "
                           "which no host name may hold");
    EXPECT_EQ(server().requests().size(), before);
}

}  // namespace

namespace {

// An answer whose body never ends: headers without a length, then the same
// 64 KiB again and again until the client hangs up.
ScriptedAnswer endlessAnswer()
{
    ScriptedAnswer a{"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"};
    a.endless = QByteArray(64 * 1024, 'x');
    a.close = true;
    return a;
}

}  // namespace

// No client reads a body without a limit: one its maker left alone stops at
// the default, and the request fails with the body-limit failure.
TEST_F(HttpClientTest, EveryClientHasABodyLimitUnlessItsMakerStatesOne)
{
    EXPECT_EQ(client->BodyLimit(), http::kDefaultBodyLimit);
    EXPECT_EQ(HttpWebRequest().BodyLimit(), http::kDefaultBodyLimit);
    EXPECT_EQ(http::createTransport()->bodyLimit(), http::kDefaultBodyLimit);
    EXPECT_EQ(client->cloneClient()->BodyLimit(), http::kDefaultBodyLimit);

    server().script("/endless", {endlessAnswer()});
    server().script("/small", {ScriptedAnswer::ok(QByteArray(100 * 1024, 's'))});
    const struct {
        qint64 stated;  // -1: left alone
        const char* target;
        qint64 failsAt;  // 0: succeeds
    } cases[] = {
        {-1, "/endless", http::kDefaultBodyLimit},
        {-1, "/small", 0},
        {50 * 1024, "/small", 50 * 1024},
        {100 * 1024, "/small", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + std::to_string(c.stated));
        auto fresh = std::make_shared<HttpClient>();
        if (c.stated >= 0)
            fresh->setBodyLimit(c.stated);
        std::optional<Failure> failure;
        try {
            fresh->GetPage(server().url(c.target));
        } catch (const Failure& f) {
            failure = f;
        }
        if (c.failsAt == 0) {
            EXPECT_FALSE(failure.has_value()) << (failure ? failure->description().toStdString() : "");
            continue;
        }
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->number(), 7);
        EXPECT_TRUE(failure->description().contains(
            QStringLiteral("The page is larger than its size limit of %1 bytes").arg(c.failsAt)))
            << failure->description().toStdString();
    }
}

#include "tests/support/Growth.h"

namespace {

// Fetches each page in turn; the processor time it took.
qint64 crawlNanos(HttpClient& client, const QStringList& pages)
{
    const qint64 start = testsupport::threadCpuNanos();
    for (const QString& page : pages)
        client.GetPage(page);
    return testsupport::threadCpuNanos() - start;
}

// The least processor time each client took over `runs` crawls of pages,
// the clients crawling back to back in each run, so a busy machine slows
// both alike.
std::vector<qint64> leastCrawlNanos(const std::vector<std::shared_ptr<HttpClient>>& clients, const QStringList& pages,
                                    int runs = 3)
{
    std::vector<qint64> least(clients.size(), std::numeric_limits<qint64>::max());
    for (int run = 0; run < runs; ++run) {
        for (size_t i = 0; i < clients.size(); ++i)
            least[i] = std::min(least[i], crawlNanos(*clients[i], pages));
    }
    return least;
}

TEST(HttpClientCost, ARequestCostsTheSameForOneSiteOrTenThousand)
{
    FakeTransportFactory factory;
    factory.answers = {FakeAnswer{200, "Set-Cookie: visit=1; Path=/\r\n", "page"}};
    const auto taskWith = [](int sites) {
        auto client = std::make_shared<HttpClient>();
        client->setUserName("alice");
        client->setPassword("TaskPw77");
        client->Cookies()->LoadFromRequestHeader("typed=T; ");
        // Every task names h1000.test; past the cap of 3,000 cookies the
        // typed cookie's copies for the hosts named first go.
        QStringList addresses;
        for (int i = sites - 1; i >= 0; --i)
            addresses << QStringLiteral("h%1.test/start").arg(sites == 1 ? 1000 : i);
        client->setOwnSites(addresses);
        return client;
    };
    const std::vector<std::shared_ptr<HttpClient>> clients = {taskWith(1), taskWith(10000)};
    ASSERT_EQ(clients[1]->OwnSites().size(), 10000);
    const QStringList pages(200, QStringLiteral("http://h1000.test/page"));
    for (const auto& client : clients) {
        client->GetPage(pages[0]);  // the first request places the typed cookie
        client->GetPage(pages[0]);
        EXPECT_TRUE(factory.last->calls.contains(QStringLiteral("header Cookie: visit=1; typed=T; ")))
            << factory.last->calls.join(u'\n').toStdString();
        EXPECT_TRUE(factory.last->calls.contains(QStringLiteral("credentials alice TaskPw77 0")))
            << factory.last->calls.join(u'\n').toStdString();
    }
    const std::vector<qint64> least = leastCrawlNanos(clients, pages);
    const double oneMs = double(least[0]) / 1e6 / 200;
    const double manyMs = double(least[1]) / 1e6 / 200;
    const QString compared = QStringLiteral("a request with 1 site: %1 ms, with 10,000 sites: %2 ms of processor time")
                                 .arg(oneMs, 0, 'f', 3)
                                 .arg(manyMs, 0, 'f', 3);
    std::printf("%s\n", qPrintable(compared));
    EXPECT_LT(manyMs, 2.0) << compared.toStdString();
    EXPECT_LT(manyMs, 2 * oneMs) << compared.toStdString();
}

// Set-Cookie lines from address, read into jar.
void answerInto(CookieContainer& jar, const QString& address, const QStringList& lines)
{
    Uri from;
    from.Parse(address);
    auto headers = std::make_shared<Dictionary>();
    auto header = std::make_shared<HttpHeader>();
    header->setName("Set-Cookie");
    header->setLineValues(lines);
    headers->add(QStringLiteral("Set-Cookie"), Variant(header));
    jar.LoadFromResponseHeaders(headers, from);
}

// A jar at the cap of 3,000 cookies: `own` of them the site's (the one its
// pages set among them), the others of a hundred other hosts.
void fillJar(CookieContainer& jar, int own, const QString& site = QStringLiteral("http://site.test/"))
{
    for (int host = 0; host < 100; ++host) {
        QStringList lines;
        for (int i = host * 30; i < (host + 1) * 30 && i < CookieContainer::kMaxCookies - own; ++i)
            lines << QStringLiteral("c%1=value%1; Path=/").arg(i);
        answerInto(jar, QStringLiteral("http://other%1.test/").arg(host), lines);
    }
    QStringList lines;
    for (int i = 0; i < own - 1; ++i)
        lines << QStringLiteral("s%1=own%1; Path=/").arg(i);
    answerInto(jar, site, lines);
}

// The Cookie header is kept until the jar changes: a crawl whose pages set
// again the cookie they set costs, with a full jar, at most twice what it
// costs with an empty one, whether the jar's cookies are other hosts' or
// all go with every page.
TEST(HttpClientCost, ACrawlWithAFullJarCostsAtMostTwiceOneWithAnEmptyJar)
{
    FakeTransportFactory factory;
    factory.answers = {FakeAnswer{200, "Set-Cookie: visit=1; Path=/\r\n", "<html><a href='/next'>next</a></html>"}};
    const struct {
        const char* jar;
        int own;  // the cookies each page carries
    } shapes[] = {
        {"2,980 cookies of a hundred other hosts, 20 of the crawled site's", 20},
        {"3,000 cookies of the crawled site's, each sent with every page", CookieContainer::kMaxCookies},
    };
    QStringList pages;
    for (int i = 0; i < 2000; ++i)
        pages << QStringLiteral("http://site.test/p%1").arg(i);
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.jar);
        auto empty = std::make_shared<HttpClient>();
        auto full = std::make_shared<HttpClient>();
        fillJar(*full->Cookies(), shape.own);
        full->GetPage(pages[0]);
        empty->GetPage(pages[0]);
        ASSERT_EQ(full->Cookies()->Count(), CookieContainer::kMaxCookies);
        ASSERT_EQ(full->Cookies()->GetRequestHeader(*full->CurrentUrl()).count(u';'), shape.own);
        const std::vector<qint64> least = leastCrawlNanos({empty, full}, pages);
        EXPECT_EQ(full->Cookies()->Count(), CookieContainer::kMaxCookies);
        const QString compared =
            QStringLiteral("2,000 pages with an empty jar: %1 ms, with 3,000 cookies (%2 sent): %3 ms of processor time")
                .arg(double(least[0]) / 1e6, 0, 'f', 1)
                .arg(shape.own)
                .arg(double(least[1]) / 1e6, 0, 'f', 1);
        std::printf("%s\n", qPrintable(compared));
        EXPECT_GE(least[0], testsupport::kLeastTimedNanos) << "too small to judge: " << compared.toStdString();
        EXPECT_LT(double(least[1]), 2.0 * double(least[0])) << compared.toStdString();
    }
}

// One request sending the 3,000 cookies of a full jar costs at most four
// times one sending none: the header is kept while the jar stays as it is
// (each answer sets again the cookie it set). The baseline makes the same
// requests with an empty jar, so it does all their work but the header's.
TEST(HttpClientCost, ARequestSendingThreeThousandCookiesCostsAtMostFourTimesOneSendingNone)
{
    FakeTransportFactory factory;
    factory.answers = {FakeAnswer{200, "Set-Cookie: visit=1; Path=/\r\n", "page"}};
    auto none = std::make_shared<HttpClient>();
    auto full = std::make_shared<HttpClient>();
    fillJar(*full->Cookies(), CookieContainer::kMaxCookies);
    const QString page = QStringLiteral("http://site.test/page");
    none->GetPage(page);
    full->GetPage(page);
    const int requests = 3000;
    const auto requestNanos = [&](HttpClient& client) {
        const qint64 start = testsupport::threadCpuNanos();
        for (int i = 0; i < requests; ++i)
            client.GetPage(page);
        return testsupport::threadCpuNanos() - start;
    };
    qint64 least[2] = {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()};
    for (int run = 0; run < 3; ++run) {
        least[0] = std::min(least[0], requestNanos(*none));
        least[1] = std::min(least[1], requestNanos(*full));
    }
    ASSERT_EQ(factory.last->calls.filter(QStringLiteral("header Cookie: ")).join(u'\n').count(u';'),
              CookieContainer::kMaxCookies);
    const QString compared = QStringLiteral("a request sending no cookie: %1 ms, sending 3,000: %2 ms of processor time")
                                 .arg(double(least[0]) / 1e6 / requests, 0, 'f', 3)
                                 .arg(double(least[1]) / 1e6 / requests, 0, 'f', 3);
    std::printf("%s\n", qPrintable(compared));
    EXPECT_GE(least[0], testsupport::kLeastTimedNanos) << "too small to judge: " << compared.toStdString();
    EXPECT_LT(double(least[1]), 4.0 * double(least[0])) << compared.toStdString();
}

}  // namespace

// Requests to address through a bare libcurl handle, each carrying the
// header line given (none where it is empty): what libcurl itself spends on
// a request, whoever sends it.
class BareCurlRequests {
public:
    BareCurlRequests(const QString& address, const QByteArray& headerLine) : address_(address.toUtf8())
    {
        handle_ = curl_easy_init();
        if (!headerLine.isEmpty())
            headers_ = curl_slist_append(headers_, headerLine.constData());
        headers_ = curl_slist_append(headers_, "Expect:");
    }
    ~BareCurlRequests()
    {
        curl_easy_cleanup(handle_);
        curl_slist_free_all(headers_);
    }
    BareCurlRequests(const BareCurlRequests&) = delete;
    BareCurlRequests& operator=(const BareCurlRequests&) = delete;

    // Sends n requests; whether each was answered 200.
    bool send(int n)
    {
        bool answered = true;
        for (int i = 0; i < n; ++i) {
            curl_easy_setopt(handle_, CURLOPT_URL, address_.constData());
            curl_easy_setopt(handle_, CURLOPT_PROXY, "");
            curl_easy_setopt(handle_, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
            curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
            curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) {
                return size * count;
            });
            long status = 0;
            answered = answered && curl_easy_perform(handle_) == CURLE_OK
                       && curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
        }
        return answered;
    }

private:
    QByteArray address_;
    CURL* handle_ = nullptr;
    curl_slist* headers_ = nullptr;
};

// The same through the real transport to a loopback server: the whole
// request, from the client's header building and the jar's matching to
// libcurl writing the header out and reading the answer. What is ours
// costs at most four times a request sending none; what libcurl itself
// spends writing the header's 40 kilobytes is not: it formats each custom
// header through its printf, one byte at a time, and no option of the
// libcurl this system is built on sends a header with a plain copy (the
// Cookie option and its own cookies go through the same printf). That part
// is measured with a bare libcurl handle sending the same line to the same
// server, and set apart. Each kind of request is timed back to back with
// the others in each run, and the runs' median judged, so a busy machine
// slows all alike; only this thread is timed, not the server's.
TEST_F(HttpClientTest, AWholeRequestSendingThreeThousandCookiesCostsAtMostFourTimesOneSendingNone)
{
    testsupport::detail::expectRunAsTimed();
    // Each run times the four kinds in turn, a slice of each at a time, and
    // goes on slicing until every kind has been timed for twice
    // kLeastTimedNanos, however quick this machine is at each kind: no count
    // is guessed beforehand from a first timing that a busy moment may have
    // slowed. A slice of requests sending none costs about what one of
    // requests sending the jar costs (a request sending none costs a few
    // hundredths of a millisecond, one sending the jar a few tenths).
    const int plainSlice = 40, fullSlice = 4, runs = 9, mostSlices = 600;
    ScriptedHttpServer& site = newServer(2 * (plainSlice + fullSlice) * mostSlices * runs + 2 * (20 + 20) + 8, 600000);
    site.script("/page", {ScriptedAnswer::ok("page")});
    const QString page = site.url("/page");
    auto none = std::make_shared<HttpClient>();
    auto full = std::make_shared<HttpClient>();
    fillJar(*full->Cookies(), CookieContainer::kMaxCookies, site.url("/"));
    answerInto(*full->Cookies(), site.url("/"), {QStringLiteral("last=L; Path=/")});
    const auto requestNanos = [&](HttpClient& client, int n) {
        const qint64 start = testsupport::threadCpuNanos();
        for (int i = 0; i < n; ++i)
            client.GetPage(page);
        return testsupport::threadCpuNanos() - start;
    };
    // The first requests open the connections and build the header once.
    requestNanos(*none, 20);
    requestNanos(*full, 20);
    const RecordedRequest sent = site.requests().last();
    ASSERT_EQ(sent.header("Cookie").count(';'), CookieContainer::kMaxCookies);
    EXPECT_EQ(full->HttpResponse()->StatusCode(), 200);
    EXPECT_FALSE(site.requests().first().hasHeader("Cookie"));
    const qsizetype lineStart = sent.raw.indexOf("\r\nCookie: ") + 2;
    const QByteArray cookieLine = sent.raw.mid(lineStart, sent.raw.indexOf("\r\n", lineStart) - lineStart);
    BareCurlRequests bareNoneHandle(page, {});
    BareCurlRequests bareFullHandle(page, cookieLine);
    ASSERT_TRUE(bareNoneHandle.send(20) && bareFullHandle.send(20));
    EXPECT_EQ(site.requests().last().raw.count(cookieLine), 1);
    const auto bareNanos = [](BareCurlRequests& bare, int n) {
        const qint64 start = testsupport::threadCpuNanos();
        EXPECT_TRUE(bare.send(n));
        return testsupport::threadCpuNanos() - start;
    };
    // A run's slices fall alike on the four kinds when the machine's pace
    // changes (its clock, a neighbour's load) instead of on whichever kind
    // was being timed; a run is judged on its own: what is ours of a request
    // sending the jar (the whole request less what the bare handle spent more
    // on the line in the same run) over a request sending none. The median of
    // the runs is judged, so one run in which a single kind happened to be
    // timed quick or slow decides nothing.
    struct Run {
        double oursNone, oursFull, curlsOwn;  // milliseconds per request
        double ratio() const { return (oursFull - curlsOwn) / oursNone; }
    };
    const qint64 aim = 2 * testsupport::kLeastTimedNanos;
    std::vector<Run> timed;
    for (int run = 0; run < runs; ++run) {
        qint64 oursNone = 0, oursFull = 0, bareNone = 0, bareFull = 0;
        int slices = 0;
        while (std::min({oursNone, oursFull, bareNone, bareFull}) < aim && slices < mostSlices) {
            oursNone += requestNanos(*none, plainSlice);
            bareNone += bareNanos(bareNoneHandle, plainSlice);
            oursFull += requestNanos(*full, fullSlice);
            bareFull += bareNanos(bareFullHandle, fullSlice);
            ++slices;
        }
        ASSERT_GE(std::min({oursNone, oursFull, bareNone, bareFull}), aim)
            << "too small to judge after " << slices << " slices";
        const double plain = double(slices) * plainSlice, whole = double(slices) * fullSlice;
        timed.push_back(Run{double(oursNone) / 1e6 / plain, double(oursFull) / 1e6 / whole,
                            std::max(0.0, double(bareFull) / 1e6 / whole - double(bareNone) / 1e6 / plain)});
    }
    std::sort(timed.begin(), timed.end(), [](const Run& a, const Run& b) { return a.ratio() < b.ratio(); });
    const Run& median = timed[timed.size() / 2];
    const QString compared =
        QStringLiteral("the median of %1 runs: a request sending no cookie: %2 ms, sending 3,000: %3 ms of processor "
                       "time (%4 times); a bare libcurl handle spends %5 ms more on the same Cookie line than on none; "
                       "ours over none %6 times (runs from %7 to %8 times)")
            .arg(runs)
            .arg(median.oursNone, 0, 'f', 3)
            .arg(median.oursFull, 0, 'f', 3)
            .arg(median.oursFull / median.oursNone, 0, 'f', 1)
            .arg(median.curlsOwn, 0, 'f', 3)
            .arg(median.ratio(), 0, 'f', 2)
            .arg(timed.front().ratio(), 0, 'f', 2)
            .arg(timed.back().ratio(), 0, 'f', 2);
    std::printf("%s\n", qPrintable(compared));
    EXPECT_LT(median.ratio(), 4.0) << compared.toStdString();
}

namespace {

// A task that sends alice's password and a typed cookie to its own site,
// s.test over https.
std::shared_ptr<HttpClient> taskOfS()
{
    auto task = std::make_shared<HttpClient>();
    task->setUserName("alice");
    task->setPassword("TaskPw77");
    task->Cookies()->LoadFromRequestHeader("cs=COOKIE_OF_S; ");
    task->setOwnSites({"https://s.test/three"});
    return task;
}

}  // namespace

// Through a proxy that answers https with a certificate it signed itself,
// neither the password nor the typed cookie goes out: the request fails
// saying the certificate's problem and how to trust one's own authority.
// With a certificate from an authority the trust store holds, the task
// authenticates and its cookie goes.
TEST_F(HttpClientTest, ATasksSecretsGoOnlyOverAConnectionWhoseCertificateVerifies)
{
    {
        TlsProxy proxy(TlsProxy::Certificate::SelfSigned, {QStringLiteral("s.test")});
        ASSERT_TRUE(proxy.started());
        http::httpSettings().proxy = proxy.address();
        auto task = taskOfS();
        const Failure f = failureOf([&] { task->GetPage("https://s.test/three"); });
        EXPECT_EQ(f.number(), qint32(0x80072F8Fu));
        EXPECT_TRUE(f.description().contains(QStringLiteral("self-signed"), Qt::CaseInsensitive)
                    || f.description().contains(QStringLiteral("self signed"), Qt::CaseInsensitive))
            << f.description().toStdString();
        EXPECT_TRUE(f.description().contains(QStringLiteral("trust store"))) << f.description().toStdString();
        EXPECT_TRUE(proxy.requests().isEmpty());
        // A client without secrets still reads the page.
        auto plain = std::make_shared<HttpClient>();
        plain->GetPage("https://s.test/open");
        EXPECT_EQ(plain->HttpResponse()->StatusCode(), 200);
        ASSERT_EQ(proxy.requests().size(), 1);
        EXPECT_EQ(proxy.requests()[0].cookie, QString());
    }
    TlsProxy proxy(TlsProxy::Certificate::FromTestAuthority, {QStringLiteral("s.test")});
    ASSERT_TRUE(proxy.started());
    http::httpSettings().proxy = proxy.address();
    http::httpSettings().caBundle = proxy.caBundle();
    auto task = taskOfS();
    task->GetPage("https://s.test/auth");
    EXPECT_EQ(task->HttpResponse()->StatusCode(), 200);
    const QList<ProxiedRequest> seen = proxy.requests();
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last().authorization, QStringLiteral("Basic YWxpY2U6VGFza1B3Nzc="));
    EXPECT_EQ(seen.last().cookie, QStringLiteral("cs=COOKIE_OF_S;"));
}

// A typed cookie goes to its site's scheme, host and port alone: not over
// plain http to that host (after a redirect too), not to its other ports.
TEST_F(HttpClientTest, ATypedCookieGoesToItsSitesSchemeHostAndPortAlone)
{
    TlsProxy proxy(TlsProxy::Certificate::FromTestAuthority, {QStringLiteral("s.test"), QStringLiteral("b.test")});
    ASSERT_TRUE(proxy.started());
    http::httpSettings().proxy = proxy.address();
    http::httpSettings().caBundle = proxy.caBundle();
    auto task = taskOfS();
    for (const char* address : {"https://s.test/one", "http://s.test/plain1", "https://s.test:8443/x",
                                "http://s.test:8081/x", "https://b.test/x"})
        task->GetPage(address);
    const QList<ProxiedRequest> seen = proxy.requests();
    ASSERT_EQ(seen.size(), 5);
    for (const ProxiedRequest& r : seen) {
        const bool own = r.scheme == QStringLiteral("https") && r.host == QStringLiteral("s.test") && r.port == 443;
        EXPECT_EQ(r.cookie, own ? QStringLiteral("cs=COOKIE_OF_S;") : QString())
            << r.scheme.toStdString() << "://" << r.host.toStdString() << ":" << r.port;
    }
}
