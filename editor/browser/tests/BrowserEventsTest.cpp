#include <gtest/gtest.h>

#include <QComboBox>
#include <QAction>
#include <QToolButton>
#include <QToolBar>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineFindTextResult>
#include <QWebEngineScript>

#include "editor/browser/BrowserPage.h"
#include "editor/browser/SelectionBridge.h"
#include "editor/browser/WebEngineBrowser.h"
#include "editor/browser/tests/BrowserHarness.h"
#include "editor/shell/Browser.h"
#include "editor/shell/CBrowserHelper.h"
#include "editor/shell/EditorGlobals.h"
#include "editor/shell/RichPane.h"
#include "platform/html/HtmlDocument.h"
#include "platform/prompt/Withdrawable.h"
#include "platform/pump/EventPump.h"
#include "shared/design/DocHandle.h"
#include "shared/design/IDocPlugin.h"
#include "shared/rulesdb/Settings.h"
#include "shared/webpage/WebPage.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/editor/RecordingWindows.h"
#include "tests/support/editor/TopLevelRecorder.h"
#include "tests/support/net/NetworkTest.h"

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 20000)
{
    return BrowserHarness::waitFor(done, ms);
}

const QByteArray kPage =
    "<html><head><title>Fruit</title></head><body><a id=\"next\" href=\"/other\">next</a>"
    "<table><tr><td>Apple</td><td>1.20</td></tr><tr><td>Pear</td><td>0.90</td></tr></table></body></html>";

class BrowserEventsTest : public NetworkTest {
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        server().script("/page", {ScriptedAnswer::ok(kPage, "Content-Type: text/html\r\n")});
    }
    void TearDown() override
    {
        browser.reset();
        NetworkTest::TearDown();
    }

    QVariant run(const QString& js, quint32 world = QWebEngineScript::ApplicationWorld) { return harness.run(js, world); }

    BrowserHarness harness;
    LoopbackProfile& profile = harness.profile;
    std::unique_ptr<WebEngineBrowser>& browser = harness.browser;
};

TEST_F(BrowserEventsTest, LockedPagesStayNewWindowsNeverOpenHoverAndFindWork)
{
    QSignalSpy completed(browser.get(), &IBrowser::DocumentComplete);
    browser->Navigate(server().url("/page"));
    ASSERT_TRUE(waitFor([&] { return completed.count() == 1; }));
    ASSERT_TRUE(waitFor([&] { return !browser->bridge()->token().isEmpty(); }));

    // Hover: the element path of the document's own element.
    QSignalSpy hovered(browser.get(), &IBrowserView::hoverPathChanged);
    browser->setHoverReporting(true);
    waitFor([] { return false; }, 100);
    run("document.querySelectorAll('td')[2].dispatchEvent(new MouseEvent('mousemove', {bubbles: true}))");
    ASSERT_TRUE(waitFor([&] { return hovered.count() > 0; }, 5000));
    auto page = std::make_shared<WebPage>();
    page->LoadFromDOM(browser->Document()->model(), QString(), false);
    EXPECT_EQ(hovered.last().at(0).toString(),
              page->GetElementPath(browser->Document()->model()->getElementsByTagName(u"td").item(2)));

    // The find bar finds "Pear".
    auto* bar = browser->widget()->findChild<QLineEdit*>("findBar");
    ASSERT_TRUE(bar);
    QSignalSpy found(browser->page(), &QWebEnginePage::findTextFinished);
    browser->showFindBar();
    bar->setText("Pear");
    emit bar->returnPressed();
    ASSERT_TRUE(waitFor([&] { return found.count() > 0; }, 5000));
    EXPECT_EQ(found.last().at(0).value<QWebEngineFindTextResult>().numberOfMatches(), 1);

    // window.open asks the editor once and opens nothing.
    QStringList asked;
    QObject::connect(browser.get(), &IBrowser::NewWindow, [&](const QString& url, bool&) { asked << url; });
    run("window.open('" + server().url("/popup") + "')", QWebEngineScript::MainWorld);
    EXPECT_TRUE(waitFor([&] { return !asked.isEmpty(); }, 5000));
    EXPECT_EQ(asked, QStringList{server().url("/popup")});

    // Under the lock neither a link nor a location change leaves the page.
    QObject::connect(browser.get(), &IBrowser::BeforeNavigate2, [](const QString&, bool, bool& cancel) { cancel = true; });
    run("document.getElementById('next').click()");
    run("location.href = '/elsewhere'", QWebEngineScript::MainWorld);
    waitFor([] { return false; }, 500);
    EXPECT_EQ(browser->LocationURL(), server().url("/page"));
    EXPECT_EQ(completed.count(), 1);
    EXPECT_EQ(profile.interceptor().offLoopback, QStringList());
}

// The editor window over the real browser: the first page's fallbacks and the stall watch.
class BrowserWindowTest : public NetworkTest {
protected:
    void SetUp() override
    {
        NetworkTest::SetUp();
        EditorGlobals::reset();
        EditorGlobals::setPropertyWindows(std::make_shared<RecordingPropertyWindows>());
        EditorGlobals::setTestRunWindows(std::make_shared<RecordingTestRunWindows>());
    }
    void TearDown() override
    {
        window.reset();
        EditorGlobals::reset();
        NetworkTest::TearDown();
    }
    // The page the editor opens first: `path` on the test's server.
    void homePageAt(const char* path)
    {
        Settings().PutOption("InternetDefaultHomePage", Variant(server().url(path)), Settings::DataType::Str);
    }

    // The window's status strip.
    QLabel* statusStrip() const { return window->window()->findChild<QLabel*>("pnlIEStatus"); }

    // Types an address into the address box, key by key, and presses Enter.
    void typeAddress(const QString& address)
    {
        QComboBox* box = window->urlCombo();
        box->lineEdit()->setFocus();
        box->lineEdit()->selectAll();
        QTest::keyClick(box->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(box->lineEdit(), address);
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    }

    void open()
    {
        view = new WebEngineBrowser(profile.profile());
        window = std::make_unique<Browser>(view);
        completed = std::make_unique<QSignalSpy>(window.get(), &IEditorHost::pageCompleted);
        window->load();
        window->show();
    }

    RulesDbFixture db;
    TopLevelRecorder top;
    ScriptedPrompter prompter;
    LoopbackProfile profile;
    WebEngineBrowser* view = nullptr;
    std::unique_ptr<Browser> window;
    std::unique_ptr<QSignalSpy> completed;
};

TEST_F(BrowserWindowTest, AMissingStartPageFallsBackToTheBundledPage)
{
    server().script("/start", {ScriptedAnswer::ok("<html><body>gone</body></html>", "Content-Type: text/html\r\n",
                                                  404, "Not Found")});
    homePageAt("/start");
    Settings().PutOption("LocalDefaultHomePage", Variant(QStringLiteral("/help/missing-page.html")),
                       Settings::DataType::Str);
    open();
    ASSERT_TRUE(waitFor([&] { return completed->count() > 0; }));
    waitFor([] { return false; }, 300);
    EXPECT_EQ(completed->count(), 1);  // neither failed page completed
    EXPECT_TRUE(view->LocationURL().endsWith("/help/start.html")) << view->LocationURL().toStdString();
    EXPECT_TRUE(window->Helper()->IsPageComplete());
}

TEST_F(BrowserWindowTest, AStalledPageAsksAndNoEndsItWithOneCompletion)
{
    ScriptedAnswer stalled = ScriptedAnswer::ok(QByteArray(4000, 'x').prepend("<html><body><p>"),
                                                "Content-Type: text/html\r\n");
    stalled.stallAfterByte = 1500;
    stalled.stallMs = 15000;
    server().script("/slow", {stalled});
    homePageAt("/slow");
    prompter.queueAnswer(prompt::Answer::No);
    // The stopped first page left no document of its own.
    prompter.queueAnswer(prompt::Answer::OK);
    open();
    window->setStallInterval(20);
    ASSERT_TRUE(waitFor([&] { return !prompter.questions().empty(); }, 10000)) << view->loadProgress();
    EXPECT_EQ(prompter.questions()[0].title, "Document Load Error");
    ASSERT_TRUE(waitFor([&] { return completed->count() > 0; }, 5000));
    waitFor([] { return false; }, 500);
    EXPECT_EQ(completed->count(), 1);
    EXPECT_TRUE(window->Helper()->IsPageComplete());
}

TEST_F(BrowserWindowTest, AnAddressThatIsNotAPageLoadsNothingAndSaysWhy)
{
    server().script("/page", {ScriptedAnswer::ok(kPage, "Content-Type: text/html\r\n")});
    server().script("/data.csv", {ScriptedAnswer::ok("name,price\r\nApple,1.20\r\n", "Content-Type: text/csv\r\n")});
    server().script("/blob", {ScriptedAnswer::ok(QByteArray(64, '\x01'), "Content-Type: application/octet-stream\r\n")});
    homePageAt("/page");
    open();
    ASSERT_TRUE(waitFor([&] { return completed->count() > 0; }));
    const auto shown = view->Document();
    const struct {
        const char* path;
        const char* mime;
    } cases[] = {{"/data.csv", "text/csv"}, {"/blob", "application/octet-stream"}};
    for (const auto& c : cases) {
        const QString address = server().url(c.path);
        window->urlCombo()->setEditText(address);
        window->go();
        const QString said = address + " was not loaded: it is not a web page (" + c.mime +
                             "), so the browser cannot show it.";
        ASSERT_TRUE(waitFor([&] { return window->selPane().Text().startsWith(said); }, 10000))
            << window->selPane().Text().toStdString();
        EXPECT_EQ(window->urlCombo()->currentText(), server().url("/page"));
        EXPECT_EQ(view->LocationURL(), server().url("/page"));
        EXPECT_EQ(view->Document(), shown);
        EXPECT_TRUE(window->Helper()->IsPageComplete());
    }
    waitFor([] { return false; }, 300);
    EXPECT_EQ(completed->count(), 1);
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

// A page the browser shows whole while the editor's own read of it fails
// (the server answers once, then answers 503 or drops the connection): on
// every load the editor tells it with the reason (error window and log once
// per load, the status strip while it is shown) and the commands that need
// the document refuse; the next page is read as ever.
TEST_F(BrowserWindowTest, APageWhoseSecondReadFailsIsToldOnEveryLoadAndRefusesTheCommands)
{
    const QByteArray html = "Content-Type: text/html\r\n";
    ScriptedAnswer dropped;
    dropped.close = true;
    server().script("/page", {ScriptedAnswer::ok(kPage, html)});
    server().script("/flaky", {ScriptedAnswer::ok(kPage, html),
                               ScriptedAnswer::ok("<p>Come back later</p>", html, 503, "Service Unavailable"),
                               ScriptedAnswer::ok(kPage, html), dropped});
    homePageAt("/page");
    open();
    ASSERT_TRUE(waitFor([&] { return completed->count() == 1; }));
    QLabel* const status = statusStrip();
    ASSERT_TRUE(status);
    const QString flaky = server().url("/flaky");
    const QString failures[] = {QStringLiteral("The server answered 503 Service Unavailable."),
                                QStringLiteral("The connection with the server was terminated abnormally")};
    for (int i = 0; i < 2; ++i) {
        window->urlCombo()->setEditText(flaky);
        window->go();
        ASSERT_TRUE(waitFor([&] { return completed->count() == 2 + i; })) << i;
        const QString said = CBrowserHelper::kPageNotReadText + failures[i];
        ASSERT_EQ(top.reports().size(), i + 1) << top.reports().join("\n").toStdString();
        EXPECT_TRUE(top.reports()[i].startsWith("The page " + flaky + " could not be read: " + failures[i]))
            << top.reports()[i].toStdString();
        EXPECT_EQ(top.count(flaky + " could not be read"), i + 1);
        EXPECT_TRUE(top.logText().contains(flaky + " could not be read: " + failures[i]));
        EXPECT_EQ(status->text(), said);
        window->toolClick("ID_AddTable");  // after the page's selection is flushed
        EXPECT_TRUE(waitFor([&] { return window->selPane().Text().startsWith("No dataset was added. " + said); }, 5000))
            << window->selPane().Text().left(200).toStdString();
    }
    window->urlCombo()->setEditText(server().url("/page"));
    window->go();
    ASSERT_TRUE(waitFor([&] { return completed->count() == 4; }));
    EXPECT_EQ(status->text(), CBrowserHelper::kPageDoneStatus);
    EXPECT_EQ(window->Helper()->PageNotReadReason(), QString());
    EXPECT_TRUE(view->Document()->model()->serialization().contains("Apple"));
    EXPECT_EQ(top.reports().size(), 2);
}

// A prompter whose stall question stays open a while, as a person's dialog
// does, with the event loop running under it.
class SlowStallPrompter : public ScriptedPrompter {
public:
    prompt::Answer messageBox(const QString& text, prompt::Buttons buttons, prompt::Icon icon,
                              const QString& title) override
    {
        if (title == QLatin1String("Document Load Error")) {
            ++open;
            maxOpen = std::max(maxOpen, open);
            waitFor([] { return false; }, 1000);
            --open;
        }
        return ScriptedPrompter::messageBox(text, buttons, icon, title);
    }
    int open = 0;
    int maxOpen = 0;
};

TEST_F(BrowserWindowTest, AStalledPageStoppedWithNoKeepsNoEarlierDocumentAndAsksOnceAtATime)
{
    ScriptedAnswer stalled = ScriptedAnswer::ok(QByteArray(4000, 'x').prepend("<html><body><p>"),
                                                "Content-Type: text/html\r\n");
    stalled.stallAfterByte = 1500;
    stalled.stallMs = 15000;
    server().script("/first", {ScriptedAnswer::ok("<html><body><p>first page</p></body></html>",
                                                  "Content-Type: text/html\r\n")});
    server().script("/slow", {stalled});
    homePageAt("/first");
    SlowStallPrompter slow;
    open();
    ASSERT_TRUE(waitFor([&] { return completed->count() == 1; }));
    const std::shared_ptr<DocHandle> first = view->Document();
    ASSERT_TRUE(first);
    slow.queueAnswer(prompt::Answer::No);
    // The stopped page has no document of its own to work on.
    slow.queueAnswer(prompt::Answer::OK);
    window->setStallInterval(20);
    view->Navigate(server().url("/slow"));
    ASSERT_TRUE(waitFor([&] { return completed->count() == 2; }, 15000)) << slow.asked().join("\n").toStdString();
    EXPECT_EQ(slow.maxOpen, 1);
    EXPECT_EQ(slow.asked().filter("Document Load Error").size(), 1) << slow.asked().join("\n").toStdString();
    EXPECT_NE(view->Document(), first);
    auto plugin = EditorGlobals::CurrentDocPlugin();
    EXPECT_TRUE(!plugin || plugin->ActiveDocument() != first);
}

// A prompter whose stall question stays open until it is withdrawn (at most
// 10 s), as a person's dialog does while nobody answers it, and is then
// answered "No": an answer that would stop the load were it still taken.
class UnansweredStallPrompter : public ScriptedPrompter, public prompt::Withdrawable {
public:
    prompt::Answer messageBox(const QString& text, prompt::Buttons buttons, prompt::Icon icon,
                              const QString& title) override
    {
        if (title != Browser::kStallTitle)
            return ScriptedPrompter::messageBox(text, buttons, icon, title);
        ++asked;
        open = true;
        waitFor([&] { return withdrawn; }, 10000);
        open = false;
        return prompt::Answer::No;
    }
    void withdraw(const QString& title) override
    {
        if (open && title == Browser::kStallTitle)
            withdrawn = true;
    }
    int asked = 0;
    bool open = false;
    bool withdrawn = false;
};

// The stall question about a load that then completes on its own closes
// itself, and its late answer stops nothing: the page completes once, whole.
TEST_F(BrowserWindowTest, TheStallQuestionClosesItselfWhenItsLoadCompletes)
{
    ScriptedAnswer stalled = ScriptedAnswer::ok(QByteArray(4000, 'x').prepend("<html><body><p>").append("</p><p>end</p>"),
                                                "Content-Type: text/html\r\n");
    stalled.stallAfterByte = 1500;
    stalled.stallMs = 2000;
    server().script("/first", {ScriptedAnswer::ok("<html><body><p>first page</p></body></html>",
                                                  "Content-Type: text/html\r\n")});
    server().script("/slow", {stalled});
    homePageAt("/first");
    UnansweredStallPrompter late;
    open();
    ASSERT_TRUE(waitFor([&] { return completed->count() == 1; }));
    window->setStallInterval(20);
    view->Navigate(server().url("/slow"));
    // The question is asked (and stays open) inside this wait.
    ASSERT_TRUE(waitFor([&] { return completed->count() == 2; }, 15000));
    EXPECT_EQ(late.asked, 1);
    EXPECT_TRUE(late.withdrawn);
    EXPECT_FALSE(late.open);
    waitFor([] { return false; }, 300);
    EXPECT_EQ(completed->count(), 2);
    ASSERT_TRUE(view->Document() && view->Document()->model());
    EXPECT_TRUE(view->Document()->model()->sourceText().contains(u"<p>end</p>"));
    EXPECT_TRUE(window->Helper()->IsPageComplete());
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

// The real window with a person's keys and clicks: an address typed into the
// address box that redirects to a slow page is said in the status strip
// while it waits; Stop puts back the address of the page the pane still
// shows. A long address typed once does not widen the window: it stays on
// the screen, now and when the editor opens again.
TEST_F(BrowserWindowTest, AStoppedRedirectShowsThePageShownAndALongAddressKeepsTheWindowOnTheScreen)
{
    const QByteArray html = "Content-Type: text/html\r\n";
    ScriptedAnswer slow = ScriptedAnswer::ok(kPage, html);
    slow.delayMs = 3000;
    server().script("/page", {ScriptedAnswer::ok(kPage, html)});
    server().script("/redirect", {ScriptedAnswer::ok("", "Location: /slow\r\n", 302, "Found")});
    server().script("/slow", {slow});
    homePageAt("/page");
    open();
    ASSERT_TRUE(waitFor([&] { return completed->count() == 1; }));
    QLabel* const status = statusStrip();
    ASSERT_TRUE(status);
    QComboBox* box = window->urlCombo();
    typeAddress(server().url("/redirect"));
    ASSERT_TRUE(waitFor([&] { return status->text() == Browser::openingText(server().url("/slow")); }, 5000))
        << status->text().toStdString();
    QToolButton* stop = nullptr;
    for (QToolBar* bar : window->window()->findChildren<QToolBar*>())
        for (QAction* a : bar->actions())
            if (a->objectName() == "ID_Stop" && bar->widgetForAction(a))
                stop = qobject_cast<QToolButton*>(bar->widgetForAction(a));
    ASSERT_TRUE(stop && stop->isVisible());
    QTest::mouseClick(stop, Qt::LeftButton, Qt::NoModifier, stop->rect().center());
    EXPECT_TRUE(waitFor([&] { return box->currentText() == server().url("/page"); }, 2000))
        << box->currentText().toStdString();
    waitFor([] { return false; }, 300);
    EXPECT_EQ(box->currentText(), server().url("/page"));
    EXPECT_EQ(view->LocationURL(), server().url("/page"));
    EXPECT_EQ(status->text(), "Stopped.");

    const QRect screen = window->window()->screen()->availableGeometry();
    const int before = window->window()->frameGeometry().width();
    const QString longAddress = "data:text/html,<p>" + QString(213, QLatin1Char('w')) + "</p>";
    ASSERT_EQ(longAddress.size(), 235);
    typeAddress(longAddress);
    ASSERT_TRUE(waitFor([&] { return completed->count() == 2; }));
    waitFor([] { return false; }, 200);
    EXPECT_EQ(window->window()->frameGeometry().width(), before);
    window.reset();
    open();
    ASSERT_TRUE(waitFor([&] { return completed->count() == 1; }));
    ASSERT_EQ(window->urlCombo()->itemText(0), longAddress);
    EXPECT_LE(window->window()->frameGeometry().width(), screen.width());
    EXPECT_TRUE(screen.contains(window->window()->geometry())) << screen.width() << "x" << screen.height();
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

// The real window with a person's keys: what a browser loads loads as the
// address reader writes it ("|", "{", "^" and a lone "%" asked as typed, no
// stricter reader refusing them), and an address typed after a listed one
// that differs only in letter case is asked as typed, never swapped for the
// listed one.
TEST_F(BrowserWindowTest, ATypedAddressIsAskedAsTypedAndAsTheReaderWritesIt)
{
    const QByteArray html = "Content-Type: text/html\r\n";
    const QList<QByteArray> targets = {"/t17/q.html?family=Roboto|Open+Sans", "/t17/q.html?q={x}",
                                       "/t17/q.html?q=100%", "/t17/q.html?a=^b", "/t17/case.html",
                                       "/t17/Case.html", "/t17/q.html?x=A", "/t17/q.html?x=a"};
    server().script("/page", {ScriptedAnswer::ok(kPage, html)});
    for (const QByteArray& target : targets)
        server().script(target, {ScriptedAnswer::ok("<html><body><p>" + target + "</p></body></html>", html)});
    homePageAt("/page");
    open();
    ASSERT_TRUE(waitFor([&] { return completed->count() == 1; }));
    QComboBox* box = window->urlCombo();
    const auto asked = [&](const QByteArray& target) {
        int n = 0;
        for (const RecordedRequest& r : server().requests())
            n += r.target == target ? 1 : 0;
        return n;
    };
    // The first from a page that is no web page (a local or data: page may
    // not reach the network itself).
    typeAddress(QStringLiteral("data:text/html,<p>here</p>"));
    ASSERT_TRUE(waitFor([&] { return completed->count() == 2; }, 15000));
    int pages = 2;
    for (const QByteArray& target : targets) {
        SCOPED_TRACE(target.constData());
        const QString address = server().url(target);
        typeAddress(address);
        ASSERT_TRUE(waitFor([&] { return completed->count() == pages + 1; }, 15000))
            << statusStrip()->text().toStdString();
        ++pages;
        // The engine's request and the editor's own read of the page, both
        // for the target as typed (any other target is a problem the
        // server reports); the engine may ask once more on its own.
        EXPECT_GE(asked(target), 2);
        // As a typed address goes: without the page it was typed over as
        // its referrer.
        for (const RecordedRequest& r : server().requests())
            if (r.target == target)
                EXPECT_FALSE(r.hasHeader("Referer")) << r.header("Referer").constData();
        EXPECT_TRUE(view->Document() && view->Document()->model()
                    && view->Document()->model()->sourceText().contains(QString::fromLatin1(target)));
        // The box shows and lists what was typed.
        EXPECT_EQ(box->currentText(), address);
        EXPECT_GE(box->findText(address, Qt::MatchFixedString | Qt::MatchCaseSensitive), 0);
    }

    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

}  // namespace
