/*
 * Checks how a failed HTTP answer is put into words, first by calling the text function on a table
 * of statuses and phrases, then by fetching two scripted pages from a test server. The fetch runs
 * through HttpClient and the event pump, and the finished response becomes a FetchedPage whose
 * status, body and failure text are read.
 */
#include <gtest/gtest.h>

#include "platform/pump/EventPump.h"
#include "shared/http/HttpClient.h"
#include "shared/http/HttpWebResponse.h"
#include "shared/webpage/FetchedPage.h"
#include "tests/support/net/NetworkTest.h"

namespace {

TEST(FetchedPage, AnErrorAnswerIsSaidWithItsStatusAndItsName)
{
    // Must stay longer than kMostReasonUnits: left() returns a shorter string whole, and the 799
    // case would then no longer show a cut.
    const QString longPhrase = QString(200, QLatin1Char('w'));
    const struct {
        qint32 status;
        QString phrase;
        QString text;
    } cases[] = {
        {0, "", ""},
        {200, "OK", ""},
        {304, "Not Modified", ""},
        {399, "Odd", ""},
        {400, "", "The server answered 400 Bad Request."},
        {404, "Gone Fishing", "The server answered 404 Not Found."},
        {503, "Service Unavailable", "The server answered 503 Service Unavailable."},
        {503, "", "The server answered 503 Service Unavailable."},
        // A status HTTP does not name: the server's phrase, on one line, cut.
        {599, "  Network\tRead\r\nTimeout ", "The server answered 599 Network Read Timeout."},
        {599, "", "The server answered 599."},
        {599, QString(3, QChar(0x202E)) + "x", "The server answered 599 x."},
        {799, longPhrase, "The server answered 799 " + longPhrase.left(FetchedPage::kMostReasonUnits) + "."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FetchedPage::errorAnswerText(c.status, c.phrase), c.text) << c.status << " " << c.phrase.toStdString();
}

class FetchedPageTest : public NetworkTest {};

TEST_F(FetchedPageTest, AResponseBringsItsStatusAndReasonPhrase)
{
    server().script("/busy", {ScriptedAnswer::ok("<p>later</p>", "Content-Type: text/html\r\n", 503, "Try Later")});
    server().script("/ok", {ScriptedAnswer::ok("<p>ok</p>", "Content-Type: text/html\r\n")});
    for (const char* target : {"/busy", "/ok"}) {
        auto client = std::make_shared<HttpClient>();
        // The handler is connected before GetPage is called, so a quick completion is not missed;
        // waitFor then pumps events until the handler has set this flag.
        bool done = false;
        QObject::connect(client.get(), &HttpClient::AsynchRequestComplete, [&](const QString&) { done = true; });
        client->GetPage(server().url(target), true);
        ASSERT_TRUE(pump::EventPump::instance().waitFor(10000, [&] { return done; })) << target;
        ASSERT_TRUE(client->HttpResponse()) << target;
        const FetchedPage page = FetchedPage::fromResponse(*client->HttpResponse(), server().url(target));
        if (QByteArray(target) == "/busy") {
            EXPECT_EQ(page.status, 503);
            EXPECT_EQ(page.reasonPhrase, "Try Later");
            EXPECT_EQ(page.body, "<p>later</p>");
            // The failure text takes HTTP's own name for 503, while reasonPhrase keeps the
            // server's "Try Later".
            EXPECT_EQ(page.failure(), "The server answered 503 Service Unavailable.");
        } else {
            EXPECT_EQ(page.status, 200);
            EXPECT_EQ(page.failure(), QString());
        }
    }
}

}  // namespace
