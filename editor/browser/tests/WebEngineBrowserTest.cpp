/*
 * Drives the real browser widget through a shared harness and checks what it reports through its
 * signals, its location and the loaded page. The fixture writes a small HTML file into a temporary
 * directory before a test starts, and the tests load that file or one of their own. Loading and
 * selection reports are asynchronous, so a test first waits, with a time limit, for a signal or a
 * state and then compares values.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineScript>

#include "editor/browser/BrowserPage.h"
#include "editor/browser/SelectionBridge.h"
#include "editor/browser/WebEngineBrowser.h"
#include "editor/browser/tests/BrowserHarness.h"
#include "platform/html/HtmlDocument.h"
#include "platform/pump/EventPump.h"
#include "shared/design/DocHandle.h"

namespace {

// The script would set the title to "scripted", so the title tells a test whether the page's own
// scripts ran.
const QByteArray kPage =
    "<html><head><title>Fruit</title></head><body><table id=\"t\">"
    "<tr><td>Apple</td><td>1.20</td></tr><tr><td>Pear</td><td>0.90</td></tr></table>"
    "<script>document.title = 'scripted';</script></body></html>";

class WebEngineBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = QDir(dir.path()).filePath("fruit.htm");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kPage);
        f.close();
    }
    // The browser goes here, while the temporary directory and the profile it uses still exist;
    // both are members and go later, with the fixture.
    void TearDown() override { browser.reset(); }

    static bool waitFor(const std::function<bool()>& done, int ms = 20000) { return BrowserHarness::waitFor(done, ms); }
    QVariant runInBridgeWorld(const QString& js) { return harness.run(js); }

    QTemporaryDir dir;
    QString path;
    BrowserHarness harness;
    // These two are references into harness, so harness has to be declared above them: members are
    // initialised in the order of their declaration.
    LoopbackProfile& profile = harness.profile;
    std::unique_ptr<WebEngineBrowser>& browser = harness.browser;
};

TEST_F(WebEngineBrowserTest, TemplateLoadRunsWithoutPageScriptsAndTheBridgeReportsSelections)
{
    // The spy is set up before Navigate, so a completion cannot slip past uncounted.
    QSignalSpy completed(browser.get(), &IBrowser::DocumentComplete);
    browser->setOffline(true);
    browser->Navigate(path);
    ASSERT_TRUE(waitFor([&] { return completed.count() > 0; }));
    ASSERT_TRUE(browser->Document());
    EXPECT_EQ(browser->LocationURL(), path);
    // The page script did not run: the title is the document's own.
    EXPECT_TRUE(waitFor([&] { return browser->view()->title() == QStringLiteral("Fruit"); }, 2000));
    ASSERT_TRUE(waitFor([&] { return !browser->bridge()->token().isEmpty(); }));

    QSignalSpy changed(browser->Document().get(), &DocHandle::onselectionchange);
    // The index counts matching elements from 0 in document order: Apple, 1.20, Pear, 0.90, so 2
    // picks "Pear".
    EXPECT_TRUE(runInBridgeWorld("window.__gmTestSelect('td', 2, 'contents')").toBool());
    ASSERT_TRUE(waitFor([&] { return changed.count() > 0; }));
    EXPECT_EQ(browser->selection().text(), QStringLiteral("Pear"));

    // A flush answers through the page and then runs its continuation once.
    int runs = 0;
    browser->flushSelection([&] { ++runs; });
    EXPECT_TRUE(waitFor([&] { return runs == 1; }, 3000));
    EXPECT_EQ(profile.interceptor().offLoopback, QStringList());
}

// The bridge keeps links, pictures and elements marked draggable from being
// dragged out of the page; every other element keeps the style the page
// gives it. A rule on every element gave each its own style, and on a page
// of a hundred thousand table rows the renderer ran out of memory and ended.
TEST_F(WebEngineBrowserTest, TheBridgesNoDragRuleReachesOnlyElementsTheEngineWouldDrag)
{
    const QString file = QDir(dir.path()).filePath("drag.htm");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html><body><p><a id=\"link\" href=\"#x\">link</a> <img id=\"pic\" src=\"data:,\" alt=\"p\">"
            "<span id=\"marked\" draggable=\"true\">marked</span></p>"
            "<table id=\"table\"><tr id=\"row\"><td id=\"cell\">Apple</td></tr></table></body></html>");
    f.close();
    ASSERT_TRUE(harness.load(file, true));
    const struct {
        const char* id;
        const char* drag;
    } cases[] = {{"link", "none"}, {"pic", "none"}, {"marked", "none"},
                 {"table", "auto"}, {"row", "auto"}, {"cell", "auto"}};
    for (const auto& c : cases)
        EXPECT_EQ(runInBridgeWorld(QStringLiteral("getComputedStyle(document.getElementById('%1')).webkitUserDrag")
                                       .arg(QLatin1String(c.id)))
                      .toString(),
                  QLatin1String(c.drag))
            << c.id;
}

TEST_F(WebEngineBrowserTest, BrowseLockCancelsNavigationAndNoWindowOpens)
{
    QSignalSpy completed(browser.get(), &IBrowser::DocumentComplete);
    browser->Navigate(path);
    ASSERT_TRUE(waitFor([&] { return completed.count() > 0; }));
    // Connected after the first page has loaded, so that load goes through and the handler refuses
    // just the navigations that follow.
    QObject::connect(browser.get(), &IBrowser::BeforeNavigate2, [](const QString&, bool, bool& cancel) { cancel = true; });
    browser->Navigate(QUrl::fromLocalFile(QDir(dir.path()).filePath("other.htm")).toString());
    // The condition is never true, so this simply lets half a second of events pass. A navigation
    // that had got through would have time to change the location or raise a second completion.
    waitFor([] { return false; }, 500);
    EXPECT_EQ(browser->LocationURL(), path);
    EXPECT_EQ(completed.count(), 1);
}

}  // namespace
