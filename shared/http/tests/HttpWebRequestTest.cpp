/*
 * Drives HttpWebRequest over a fake transport that replays scripted answers and logs the calls
 * made to it. A test fills factory.answers before sending, then judges the exchange by the log and
 * send count in factory.last. Synchronous tests run the whole exchange inside GetResponse().
 * Asynchronous ones start it with SendAsynchRequest(), end a send with finish() or fail(), and run
 * the event loop so that a queued follow-up goes out; their results arrive as signals, collected
 * in the fixture's lists.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "FakeTransport.h"
#include "platform/runtime/Failure.h"
#include "shared/http/HttpWebRequest.h"
#include "shared/http/HttpWebResponse.h"
#include "shared/http/tests/ExpectRaises.h"
#include "shared/uri/Uri.h"

namespace {

const QString kUrl = QStringLiteral("http://127.0.0.1/f");

class HttpWebRequestFakeTest : public ::testing::Test {
protected:
    // The handlers write into the fixture's lists through this, so a request must not outlive its
    // test. Qt drops the connections when the request is destroyed.
    std::shared_ptr<HttpWebRequest> request(const QString& method = QStringLiteral("GET"))
    {
        auto r = std::make_shared<HttpWebRequest>();
        r->RequestUri()->Parse(kUrl);
        r->setMethod(method);
        QObject::connect(r.get(), &HttpWebRequest::AsynchResponseComplete,
                         [this](std::shared_ptr<HttpWebResponse> resp) { completed.append(resp); });
        QObject::connect(r.get(), &HttpWebRequest::AsynchResponseError,
                         [this](qint32 n, const QString& d) { errors.append(qMakePair(n, d)); });
        return r;
    }
    static int count(const QStringList& calls, const QString& prefix)
    {
        int n = 0;
        for (const QString& c : calls)
            n += c.startsWith(prefix) ? 1 : 0;
        return n;
    }

    FakeTransportFactory factory;
    QList<std::shared_ptr<HttpWebResponse>> completed;
    QList<QPair<qint32, QString>> errors;
};

// Comparing the complete list makes a missing, extra or moved call fail. The user agent option
// comes before the open; headers, credentials and cookies come between the open and the send, and
// the wait closes the exchange.
TEST_F(HttpWebRequestFakeTest, ASynchronousPostCallsTheTransportInOrder)
{
    factory.answers = {FakeAnswer{200, "", "ok"}};
    auto r = request("POST");
    r->setUserAgent("UA");
    r->setUserName("u");
    r->setPassword("p");
    r->setRefererUrl("http://127.0.0.1/ref");
    r->setContentType("application/x-www-form-urlencoded");
    r->setContentLength(3);
    r->setBody("x=1");
    r->Cookies()->LoadFromRequestHeader("a=1; ");
    r->GetResponse();
    EXPECT_EQ(factory.last->calls,
              (QStringList{"option 0 UA", "open POST " + kUrl + " sync", "option 12 True", "option 13 False",
                           "option 6 False", "option 10 True", "option 3 False", "option 4 0x3300",
                           "header Pragma: No-Cache", "header User-Agent: UA",
                           "header Referer: http://127.0.0.1/ref",
                           "header Content-Type: application/x-www-form-urlencoded",
                           "header Content-Length: 3", "credentials u p 0", "header Cookie: a=1; ", "send x=1",
                           "wait 600"}));
}

TEST_F(HttpWebRequestFakeTest, FourUnauthorizedAnswersGiveThreeResends)
{
    // The single scripted answer serves all four sends, so the 401 keeps coming until the request
    // gives up.
    factory.answers = {FakeAnswer{401, "", "no"}};
    auto r = request();
    r->setUserName("u");
    auto response = r->GetResponse();
    EXPECT_EQ(response->StatusCode(), 401);
    const QStringList& calls = factory.last->calls;
    EXPECT_EQ(factory.last->sends, 4);
    // Each re-send: the loop's server credentials, then the send's own.
    int resends = 0;
    // The password is empty, hence the two spaces in the log text. A send logs its own credentials
    // after its open, so credentials directly followed by an open come from the retry loop and
    // mark one re-send.
    for (int i = 0; i + 1 < calls.size(); ++i) {
        if (calls[i] == QStringLiteral("credentials u  0") && calls[i + 1].startsWith(QStringLiteral("option 0")) == false
            && calls[i + 1].startsWith(QStringLiteral("open GET")))
            ++resends;
    }
    EXPECT_EQ(resends, 3);
}

TEST_F(HttpWebRequestFakeTest, AProxyDemandIsNeverAnsweredWithTheSitesCredentials)
{
    // A retry would receive the 200 and return normally, so the raise and the send count of 1 both
    // show that the request stopped at the 407.
    factory.answers = {FakeAnswer{407, "", ""}, FakeAnswer{200, "", "ok"}};
    auto r = request();
    r->setUserName("u");
    r->setPassword("p");
    httptest::expectRaises([&] { r->GetResponse(); }, HttpWebRequest::kProxyNeedsCredentials);
    EXPECT_EQ(factory.last->sends, 1);
    for (const QString& call : factory.last->calls)
        EXPECT_FALSE(call.startsWith(QStringLiteral("credentials u p 1"))) << call.toStdString();
}

// With a user name set, a 401 to the first send leads to four sends; after the 302 the count stays
// at two, one per scripted answer.
TEST_F(HttpWebRequestFakeTest, AnUnauthorizedAnswerToARedirectIsNotRetried)
{
    factory.answers = {FakeAnswer{302, "Location: /b\r\n", ""}, FakeAnswer{401, "", ""}};
    auto r = request();
    r->setUserName("u");
    EXPECT_EQ(r->GetResponse()->StatusCode(), 401);
    EXPECT_EQ(factory.last->sends, 2);
}

TEST_F(HttpWebRequestFakeTest, DemandsWithoutCredentialsRaise)
{
    factory.answers = {FakeAnswer{401, "", ""}};
    httptest::expectRaises(
        [&] { request()->GetResponse(); }, HttpWebRequest::kServerNeedsCredentials,
        "The server for the requested url: " + kUrl + " requires authentication and no credentials were supplied.");
}

TEST_F(HttpWebRequestFakeTest, FollowUpsStopAtTheLimitMethodChangeIncluded)
{
    // The 302 repeats, so the first send plus ten follow-ups make 11, and the last 302 is returned
    // to the caller instead of raising.
    factory.answers = {FakeAnswer{302, "Location: /next\r\n", ""}};
    auto r = request();
    EXPECT_EQ(r->GetResponse()->StatusCode(), 302);
    EXPECT_EQ(factory.last->sends, 11);

    // Nine redirects that keep the method, then an error: the method change
    // is the tenth follow-up.
    QList<FakeAnswer> chain(10, FakeAnswer{307, "Location: /next\r\n", ""});
    chain.append(FakeAnswer{500, "", ""});
    factory.answers = chain;
    auto post = request("POST");
    r->setMaximumAutomaticRedirections(10);
    // Ten 307 answers use up all ten follow-ups. Send 11 gets the 500 with none left for the
    // change to GET, so the method stays POST.
    post->GetResponse();
    EXPECT_EQ(factory.last->sends, 11);
    EXPECT_EQ(post->Method(), QStringLiteral("POST"));

    // One redirect fewer: nine follow-ups lead to the 500 on send 10, and the tenth goes out as a
    // GET, again 11 sends in all.
    chain.removeFirst();
    factory.answers = chain;
    auto shorter = request("POST");
    shorter->GetResponse();
    EXPECT_EQ(factory.last->sends, 11);
    EXPECT_EQ(shorter->Method(), QStringLiteral("GET"));
}

// In the third row the POST gets the 307, is repeated at /b, gets the 500 and goes out once more
// as a GET: three sends. Lower-case "post" misses that last step, and a 500 with no redirect
// before it ends the exchange at one send.
TEST_F(HttpWebRequestFakeTest, TheMethodChangeNeedsARedirectAndExactlyPost)
{
    const struct {
        QString method;
        QList<FakeAnswer> answers;
        int sends;
    } cases[] = {
        {"POST", {FakeAnswer{500, "", ""}}, 1},
        // A 307 keeps the method; 301, 302 and 303 make a POST a GET at once.
        {"post", {FakeAnswer{307, "Location: /b\r\n", ""}, FakeAnswer{500, "", ""}}, 2},
        {"POST", {FakeAnswer{307, "Location: /b\r\n", ""}, FakeAnswer{500, "", ""}}, 3},
        {"POST", {FakeAnswer{302, "Location: /b\r\n", ""}, FakeAnswer{500, "", ""}}, 2},
    };
    for (const auto& c : cases) {
        factory.answers = c.answers;
        auto r = request(c.method);
        r->GetResponse();
        EXPECT_EQ(factory.last->sends, c.sends) << c.method.toStdString();
    }
    // With redirects off the 307 is itself the final answer, so the 500 is not reached.
    factory.answers = {FakeAnswer{307, "Location: /b\r\n", ""}, FakeAnswer{500, "", ""}};
    auto r = request("POST");
    r->setAllowAutoRedirect(false);
    r->GetResponse();
    EXPECT_EQ(factory.last->sends, 1);
}

TEST_F(HttpWebRequestFakeTest, HeaderPropertiesNeverEmptyAHeader)
{
    factory.answers = {FakeAnswer{200, "", ""}};
    auto r = request();
    // The setters ignore zero and the empty string: the length stays 5, and the user agent reaches
    // the transport neither as option 0 nor as a header.
    r->setContentLength(5);
    r->setContentLength(0);
    r->setUserAgent("");
    EXPECT_EQ(r->ContentLength(), 5);
    r->GetResponse();
    const QStringList& calls = factory.last->calls;
    EXPECT_FALSE(calls.contains(QStringLiteral("option 0 ")));
    EXPECT_EQ(count(calls, "option 0"), 0);
    EXPECT_EQ(count(calls, "header User-Agent"), 0);
    EXPECT_TRUE(calls.contains(QStringLiteral("header Content-Length: 5")));
}

// An asynchronous exchange sends each follow-up (credentials, a redirect,
// the method change) as it sent the first: from the event loop, never
// waiting inside the transport's event; a request dropped between hops
// sends nothing more.
TEST_F(HttpWebRequestFakeTest, AnAsynchronousFollowUpIsSentFromTheEventLoopAndEndsWithItsRequest)
{
    const FakeAnswer moved{307, "Location: /g\r\n", ""};
    const FakeAnswer failed{500, "", ""};
    const struct {
        QString method;
        QList<FakeAnswer> answers;
        QStringList opens;  // every send's open, the first included
    } cases[] = {
        {"GET", {FakeAnswer{401, "", ""}, FakeAnswer{200, "", "ok"}}, {"open GET " + kUrl + " async", "open GET " + kUrl + " async"}},
        {"GET", {moved, moved, FakeAnswer{200, "", "ok"}},
         {"open GET " + kUrl + " async", "open GET http://127.0.0.1/g async", "open GET http://127.0.0.1/g async"}},
        {"POST", {moved, failed, FakeAnswer{200, "", "ok"}},
         {"open POST " + kUrl + " async", "open POST http://127.0.0.1/g async", "open GET http://127.0.0.1/g async"}},
    };
    for (const auto& c : cases) {
        factory.answers = c.answers;
        completed.clear();
        auto r = request(c.method);
        r->setUserName("u");
        r->SendAsynchRequest();
        // The list of opens includes the first send, so each later entry takes one finish() and
        // one turn of the event loop; the finish() after the loop ends the last send and completes
        // the request.
        for (qsizetype hop = 1; hop < c.opens.size(); ++hop) {
            factory.last->finish();
            // Nothing is sent inside the event: the hop waits for the loop.
            EXPECT_EQ(factory.last->calls.filter("open").size(), hop) << c.opens.join(", ").toStdString();
            QCoreApplication::processEvents();
            EXPECT_EQ(factory.last->calls.filter("open").size(), hop + 1);
        }
        factory.last->finish();
        EXPECT_EQ(factory.last->calls.filter("open"), c.opens);
        // A synchronous exchange logs this wait, so its absence shows that the asynchronous one
        // did not block.
        EXPECT_FALSE(factory.last->calls.contains("wait 600"));
        ASSERT_EQ(completed.size(), 1);
        EXPECT_EQ(completed[0]->StatusCode(), 200);
        EXPECT_TRUE(errors.isEmpty());
    }
    // Dropped between hops: the queued hop sends nothing and nothing ends.
    factory.answers = {moved, FakeAnswer{200, "", "ok"}};
    completed.clear();
    auto r = request();
    r->SendAsynchRequest();
    const auto transport = factory.last;
    transport->finish();
    // Drops the test's reference while the hop is still queued; the processEvents() below is where
    // that hop would otherwise be sent.
    r.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(transport->calls.filter("open").size(), 1);
    EXPECT_TRUE(completed.isEmpty());
    EXPECT_TRUE(errors.isEmpty());
}

// The bad header is found while finish() runs, with no turn of the event loop, and is reported
// through the error signal; no exception leaves the call.
TEST_F(HttpWebRequestFakeTest, AnAsynchronousHeaderFailureIsAnErrorEventOnly)
{
    factory.answers = {FakeAnswer{200, "garbage", ""}};
    auto r = request();
    r->SendAsynchRequest();
    factory.last->finish();
    EXPECT_TRUE(completed.isEmpty());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].first, HttpWebResponse::kInvalidHeader);
}

TEST_F(HttpWebRequestFakeTest, TransportErrorsPassOnUnchangedAndOnlyWhenAsynchronous)
{
    factory.answers = {FakeAnswer{200, "", ""}};
    auto r = request();
    // Once a synchronous exchange is over, late transport events must emit no signal. The same
    // request is then sent asynchronously, and there a failure does reach the error list with its
    // code and text intact.
    r->GetResponse();
    factory.last->fail(1, "ignored while synchronous");
    factory.last->finish();
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(completed.isEmpty());

    r->SendAsynchRequest();
    factory.last->fail(qint32(0x80072EFDu), "A connection with the server could not be established");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], qMakePair(qint32(0x80072EFDu), QStringLiteral("A connection with the server could not be established")));
}

}  // namespace
