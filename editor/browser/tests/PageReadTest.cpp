// The editor's own read of the page its browser shows: a second read that
// fails (the server drops the connection, answers an error status, is too
// slow, sends too much) or an engine load that failed is the document's
// failure with its reason, never an empty or error document taken for the
// page; the read's parse runs off the GUI thread, and a new load or Stop
// abandons it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include "editor/browser/PageRead.h"
#include "editor/browser/WebEngineBrowser.h"
#include "editor/browser/tests/BrowserHarness.h"
#include "platform/html/Decoded.h"
#include "platform/html/HtmlDocument.h"
#include "platform/html/ParseTestSeam.h"
#include "platform/html/tests/BudgetPages.h"
#include "platform/http/HttpSettings.h"
#include "shared/design/DocHandle.h"
#include "tests/support/net/NetworkTest.h"

namespace {

const QByteArray kShown = "<html><body><p>Shown by the browser</p></body></html>";
const QByteArray kHtml = "Content-Type: text/html; charset=utf-8\r\n";
const QString kEmpty = QStringLiteral("<html><head></head><body></body></html>");

// 96 KiB of text, every character of which makes gumbo look for "encoding"
// among 10,000 attributes: far more of its time than the short limit
// (htmltest::kRefusalNanos) the test gives it.
QByteArray hostilePage()
{
    QByteArray page = "<html><body><p>Annotations</p><math><annotation-xml";
    for (int i = 0; page.size() < 64 * 1024; ++i)
        page += " a" + QByteArray::number(i);
    return page + ">" + QByteArray(96 * 1024, 'x') + "</annotation-xml></math></body></html>";
}

class PageReadTest : public NetworkTest {
protected:
    void TearDown() override
    {
        harness.browser.reset();
        html::setFileSizeCap(0);
        NetworkTest::TearDown();
    }

    static bool waitFor(const std::function<bool()>& done, int ms = 20000) { return BrowserHarness::waitFor(done, ms); }

    // Navigates and waits for the top-level completion; the document then.
    std::shared_ptr<DocHandle> read(const QString& address)
    {
        QSignalSpy completed(browser(), &IBrowser::DocumentComplete);
        browser()->Navigate(address);
        if (!waitFor([&] { return completed.count() > 0; }))
            return nullptr;
        return browser()->Document();
    }

    WebEngineBrowser* browser() { return harness.browser.get(); }

    BrowserHarness harness;
};

TEST_F(PageReadTest, ASecondReadThatFailsIsTheDocumentsFailureAndTheNextPageReads)
{
    http::httpSettings().totalTimeoutMs = 1500;
    html::setFileSizeCap(4096);
    ScriptedHttpServer& web = newServer(64, 60000);
    ScriptedAnswer dropped;  // the connection closed before any answer
    dropped.close = true;
    ScriptedAnswer late = ScriptedAnswer::ok(kShown, kHtml);
    late.delayMs = 4000;
    const QByteArray large = "<html><body><p>Shown by the browser</p>" + QByteArray(8192, 'x') + "</body></html>";
    web.script("/dropped", {ScriptedAnswer::ok(kShown, kHtml), dropped});
    web.script("/unavailable", {ScriptedAnswer::ok(kShown, kHtml),
                                ScriptedAnswer::ok("<p>Come back later</p>", kHtml, 503, "Service Unavailable")});
    web.script("/late", {ScriptedAnswer::ok(kShown, kHtml), late});
    web.script("/large", {ScriptedAnswer::ok(large, kHtml)});
    // The engine meets the error answer, the editor's read the page: the
    // page shown is the error page all the same.
    web.script("/engine-503", {ScriptedAnswer::ok("<p>Come back later</p>", kHtml, 503, "Service Unavailable"),
                               ScriptedAnswer::ok(kShown, kHtml)});
    web.script("/ok", {ScriptedAnswer::ok(kShown, kHtml)});
    RefusingPort refusing;

    const struct {
        QString address;
        QString failure;
    } cases[] = {
        {web.url("/dropped"), "The connection with the server was terminated abnormally"},
        {web.url("/unavailable"), "The server answered 503 Service Unavailable."},
        {web.url("/late"), "The operation timed out"},
        {web.url("/large"), "The page is larger than its size limit of 4096 bytes"},
        {web.url("/engine-503"), "The server answered 503 Service Unavailable."},
        {QStringLiteral("http://127.0.0.1:%1/").arg(refusing.port()),
         "A connection with the server could not be established"},
    };
    for (const auto& c : cases) {
        const auto doc = read(c.address);
        ASSERT_TRUE(doc) << c.address.toStdString();
        EXPECT_EQ(doc->failure(), c.failure) << c.address.toStdString();
        ASSERT_TRUE(doc->model()) << c.address.toStdString();
        EXPECT_EQ(doc->model()->serialization(), kEmpty) << c.address.toStdString();

        const auto next = read(web.url("/ok"));
        ASSERT_TRUE(next);
        EXPECT_EQ(next->failure(), QString());
        EXPECT_TRUE(next->model()->serialization().contains("Shown by the browser"));
    }
    // A page that fails again is failed again, each load its own document.
    const auto first = read(web.url("/unavailable"));
    const auto again = read(web.url("/unavailable"));
    ASSERT_TRUE(first && again);
    EXPECT_NE(first->generation(), again->generation());
    EXPECT_EQ(again->failure(), "The server answered 503 Service Unavailable.");
    EXPECT_EQ(harness.profile.interceptor().offLoopback, QStringList());
}

TEST_F(PageReadTest, TheParseRunsOffTheGuiThreadAndANewLoadOrStopAbandonsIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString hostile = QDir(dir.path()).filePath("hostile.html");
    const QString plain = QDir(dir.path()).filePath("plain.html");
    for (const auto& [path, bytes] : {std::pair{hostile, hostilePage()}, std::pair{plain, kShown}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const html::ScopedParseTimeLimit limit(htmltest::kRefusalNanos);
    QSignalSpy completed(browser(), &IBrowser::DocumentComplete);
    QSignalSpy reading(browser(), &IBrowserView::readingChanged);

    // While the page is parsed the GUI thread's events run, many times over
    // the parse's processor time.
    int ticks = 0;
    bool tickedWhileReading = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (browser()->isReading()) {
            ++ticks;
            tickedWhileReading = !browser()->Document();
        }
    });
    tick.start(5);
    browser()->Navigate(QUrl::fromLocalFile(hostile).toString());
    ASSERT_TRUE(waitFor([&] { return completed.count() > 0; }));
    tick.stop();
    EXPECT_GE(ticks, 5);
    EXPECT_TRUE(tickedWhileReading);
    EXPECT_FALSE(browser()->isReading());
    ASSERT_EQ(reading.count(), 2);
    EXPECT_EQ(reading[0][0].toBool(), true);
    EXPECT_EQ(reading[1][0].toBool(), false);
    EXPECT_EQ(browser()->Document()->failure(), html::tooComplexText());

    // A new load while the page is read: only the new page completes, and
    // the abandoned read's result, once its parse has ended, changes nothing.
    completed.clear();
    browser()->Navigate(QUrl::fromLocalFile(hostile).toString());
    ASSERT_TRUE(waitFor([&] { return browser()->isReading(); }));
    browser()->Navigate(QUrl::fromLocalFile(plain).toString());
    ASSERT_TRUE(waitFor([&] { return completed.count() > 0; }));
    waitFor([] { return false; }, 1500);
    ASSERT_EQ(completed.count(), 1);
    EXPECT_TRUE(completed[0][1].toString().endsWith("plain.html"));
    EXPECT_EQ(browser()->Document()->failure(), QString());
    EXPECT_TRUE(browser()->Document()->model()->serialization().contains("Shown by the browser"));

    // Stop while the page is read: no completion, a document that says why.
    completed.clear();
    browser()->Navigate(QUrl::fromLocalFile(hostile).toString());
    ASSERT_TRUE(waitFor([&] { return browser()->isReading(); }));
    browser()->Stop();
    EXPECT_FALSE(browser()->isReading());
    ASSERT_TRUE(browser()->Document());
    EXPECT_EQ(browser()->Document()->failure(), QStringLiteral("Its reading was stopped"));
    waitFor([] { return false; }, 1500);
    EXPECT_EQ(completed.count(), 0);
    EXPECT_EQ(browser()->Document()->failure(), QStringLiteral("Its reading was stopped"));
}

TEST_F(PageReadTest, TheBrowsersCookieGivesWayToTheOneAServerSetsForItsPlace)
{
    // The browser's cookies are one per name, domain and path, as the
    // browser keeps them: the server's new one replaces the old on the
    // next hop, and another place's cookie of that name stays its own.
    server().script("/a", {ScriptedAnswer::ok("", "Location: /b\r\nSet-Cookie: session=new; Path=/\r\n", 302, "Found")});
    server().script("/b", {ScriptedAnswer::ok(kShown, kHtml)});
    PageRead::Options options;
    QNetworkCookie old("session", "old");
    old.setDomain(QStringLiteral("127.0.0.1"));
    old.setPath(QStringLiteral("/"));
    QNetworkCookie deeper("session", "deep");
    deeper.setDomain(QStringLiteral("127.0.0.1"));
    deeper.setPath(QStringLiteral("/b"));
    QNetworkCookie elsewhere("session", "elsewhere");
    elsewhere.setDomain(QStringLiteral("other.test"));
    elsewhere.setPath(QStringLiteral("/"));
    options.cookies = {old, deeper, elsewhere};
    std::shared_ptr<DocHandle> document;
    bool done = false;
    PageRead read(QUrl(server().url("/a")), options);
    read.start([&](std::shared_ptr<DocHandle> doc) {
        document = std::move(doc);
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    const QList<RecordedRequest> sent = server().requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].header("Cookie"), QByteArray("session=old;"));
    EXPECT_EQ(sent[1].header("Cookie"), QByteArray("session=deep; session=new;"));
}

}  // namespace
