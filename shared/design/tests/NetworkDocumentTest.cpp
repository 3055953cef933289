// Documents over HTTP through the one document loader: fetched pages, error
// pages, a transfer that never ends in time, a refused connection.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "platform/pump/EventPump.h"
#include "platform/runtime/Clock.h"
#include "shared/design/CHTMLPlugin.h"
#include "shared/design/DesignErrors.h"
#include "shared/design/DocHandle.h"
#include "tests/support/FailureOf.h"
#include "tests/support/net/NetworkTest.h"

class NetworkDocumentTest : public NetworkTest {};

// An error page is the server's refusal, never the document: it fails the
// open with its status, and no document is left to read.
TEST_F(NetworkDocumentTest, PagesAreOpenedAndErrorPagesRefused)
{
    server().script("/page", {ScriptedAnswer::ok("<html><body><p>Fetched page</p><p>b</p><p>c</p></body></html>",
                                                 "Content-Type: text/html; charset=utf-8\r\n")});
    // The error page is well-formed HTML with a body of its own, so only the status can tell it
    // from a document.
    server().script("/gone", {ScriptedAnswer::ok("<html><body><p>Not here</p><p>b</p><p>c</p></body></html>",
                                                 "Content-Type: text/html\r\n", 404, "Not Found")});
    auto plugin = CHTMLPlugin::create();
    plugin->OpenDocument(server().url("/page"));
    ASSERT_TRUE(plugin->ActiveDocument());
    EXPECT_EQ(plugin->ActiveDocument()->readyState(), "complete");
    EXPECT_TRUE(plugin->GetSource().contains("<p>Fetched page</p>"));
    const Failure f = raisedFailure([&] { plugin->OpenDocument(server().url("/gone")); });
    EXPECT_EQ(f.number(), design::err::kOpenFailed);
    EXPECT_TRUE(f.description().contains("The document " + server().url("/gone")
                                         + " could not be opened: the server answered with the status 404."))
        << f.description().toStdString();
    // The same plugin had the first page open. A failed open drops that page as well, so callers
    // must not expect the earlier document to remain.
    EXPECT_FALSE(plugin->ActiveDocument());
    EXPECT_FALSE(plugin->GetSource().contains("Not here"));
}

TEST_F(NetworkDocumentTest, AHeldAnswerTimesOutOnThePumpClock)
{
    // The answer is held back for 20 seconds of real time, longer than the bound checked at the
    // end, so a loader that simply waited for it would fail the test.
    ScriptedAnswer held = ScriptedAnswer::ok("<p>late</p>");
    held.delayMs = 20000;
    ScriptedHttpServer& slow = newServer(4, 30000);
    slow.script("/slow", {held});
    TestClock clock(0);
    // Each read of this clock moves it 10 seconds on, so the loader's time limit passes after a
    // few reads and hardly any real time.
    clock.setStepPerRead(10000);
    auto& pump = pump::EventPump::instance();
    // The pump is one shared instance, so its block time is saved here and put back below;
    // otherwise later tests would run with this one's setting.
    const int savedBlock = pump.maxBlockMs();
    pump.setClock(&clock);
    // Short waits bring the pump back to its clock often. A long block would spend real time
    // without a read, and the test clock would stand still.
    pump.setMaxBlockMs(10);
    auto plugin = CHTMLPlugin::create();
    QElapsedTimer real;
    real.start();
    const Failure f = failureOf([&] { plugin->OpenDocument(slow.url("/slow")); });
    const qint64 elapsed = real.elapsed();
    pump.setMaxBlockMs(savedBlock);
    // The clock lives on this test's stack, so the pump must let go of it before the test returns.
    // This is done ahead of the checks, and failureOf has caught the failure by then, so the reset
    // is reached.
    pump.setClock(nullptr);
    EXPECT_EQ(f.number(), design::err::kOpenTimeout);
    EXPECT_TRUE(f.description().contains("Timeout occurred trying to open the document " + slow.url("/slow") + "."));
    EXPECT_LT(elapsed, 10000);  // a generous no-hang bound
    EXPECT_FALSE(plugin->ActiveDocument());
}

TEST_F(NetworkDocumentTest, ARefusedConnectionSaysWhy)
{
    RefusingPort refusing;
    // The port is known only at run time, so the address is built once and used both for the open
    // and for the expected message.
    const QString address = QStringLiteral("http://127.0.0.1:%1/x").arg(refusing.port());
    auto plugin = CHTMLPlugin::create();
    const Failure f = raisedFailure([&] { plugin->OpenDocument(address); });
    // The number is the same as for an error page; only the text after the colon tells a refused
    // connection from a refusing server.
    EXPECT_EQ(f.number(), design::err::kOpenFailed);
    EXPECT_TRUE(f.description().contains("The document " + address +
                                         " could not be opened: A connection with the server could not be "
                                         "established."))
        << f.description().toStdString();
    EXPECT_FALSE(plugin->ActiveDocument());
}
