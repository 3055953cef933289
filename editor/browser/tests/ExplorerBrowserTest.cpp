/*
 * Tests the web tools' form browser over the real engine, with pages answered by a scripted
 * loopback server. Each test scripts its answers, opens and shows the window, waits until the tree
 * or a completed load tells that the page is there, and then acts through page scripts, tree
 * signals or keys. What the live page reports is compared with what PageSnapshot::fromDom gives
 * for the same bytes, so the parser supplies the expected facts. A test that runs to its end
 * deletes the window itself.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWebEngineView>

#include "editor/browser/ExplorerBrowser.h"
#include "editor/browser/tests/BrowserHarness.h"
#include "editor/browser/tests/LoopbackProfile.h"
#include "editor/webtools/CFormBrowserHelper.h"
#include "editor/webtools/StatementBox.h"
#include "editor/webtools/frmFormBrowser.h"
#include "editor/webtools/frmFormProps.h"
#include "platform/runtime/MaskPasswords.h"
#include "platform/html/HtmlDocument.h"
#include "platform/pump/EventPump.h"
#include "shared/webpage/PageSnapshot.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/editor/TopLevelWindows.h"
#include "tests/support/net/NetworkTest.h"

namespace {

// The tree shows four controls for each form. For f1 they are q, t, the submit button and the
// image button "owned", which stands inside login's markup but names f1 in its form attribute; for
// login they are user, pw, c and go. The image input inside the svg belongs to neither count.
const QByteArray kFormsPage =
    "<html><body><form id=f1 action=/search.asp><input name=q value=abc><input type=hidden name=t>"
    "<input type=submit></form><table><tr><td><form name=login action=\"/login.asp?x=1\" method=post>"
    "<input name=user maxlength=30><input type=password name=pw><select name=c><option>One"
    "<option selected>Two</select><input type=image name=go src=go.gif><svg><input type=image name=drawn></svg>"
    "<input type=image name=owned form=f1 src=go.gif></form></td></tr></table><a href=/help.htm>Help</a><svg><a href=/drawn.htm><text>x</text></a></svg>"
    "</body></html>";

class ExplorerBrowserTest : public NetworkTest {
protected:
    static bool waitFor(const std::function<bool()>& done, int ms = 20000) { return BrowserHarness::waitFor(done, ms); }
    // Runs in the page's own script world, so it acts as a script of the page would. It needs
    // browser to be set, which a test does by opening the window first.
    QVariant run(const QString& js) { return BrowserHarness::runScript(*browser->view()->page(), js, QWebEngineScript::MainWorld); }
    // The two-form page and its image button, which the page asks for twice.
    void serveFormsPage()
    {
        server().script("/forms.htm", {ScriptedAnswer::ok(kFormsPage, "Content-Type: text/html\r\n")});
        server().script("/go.gif", {ScriptedAnswer::ok("", "Content-Type: image/gif\r\n"),
                                    ScriptedAnswer::ok("", "Content-Type: image/gif\r\n")});
    }

    // The form browser over the scripted server's page at path, not yet shown.
    void openFormBrowser(const QByteArray& path)
    {
        browser = new ExplorerBrowser(profile.profile());
        window = new frmFormBrowser(browser, nullptr, [] {}, server().url(path));
    }

    // The facts the page reports now; none when no answer came.
    std::optional<PageSnapshot> liveSnapshot()
    {
        std::optional<PageSnapshot> live;
        // Kept apart from live, because an answer may itself be empty: that too ends the wait, and
        // the caller's ASSERT on the result then tells.
        bool got = false;
        browser->requestSnapshot([&](std::optional<PageSnapshot> s) {
            live = std::move(s);
            got = true;
        });
        EXPECT_TRUE(waitFor([&] { return got; }, 10000));
        return live;
    }

    // The live form's action, method, path and elements are the parser's.
    static void expectSameAddressAndElements(const FormFacts& a, const FormFacts& b)
    {
        EXPECT_EQ(a.actionAttr, b.actionAttr);
        EXPECT_EQ(a.methodAttr, b.methodAttr);
        EXPECT_EQ(a.elementPath, b.elementPath);
        EXPECT_EQ(a.elementsLength, b.elementsLength);
        // Guards the indexing below. A failure here leaves this helper alone, which is why callers
        // wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(a.elements.size(), b.elements.size());
        for (qsizetype j = 0; j < b.elements.size(); ++j)
            EXPECT_TRUE(a.elements[j] == b.elements[j]) << j << " " << a.elements[j].outerHTML.toStdString() << " | "
                                                        << b.elements[j].outerHTML.toStdString();
    }

    QStringList topTexts()
    {
        QStringList out;
        for (int i = 0; i < window->tree()->topLevelItemCount(); ++i)
            out << window->tree()->topLevelItem(i)->text(0);
        return out;
    }

    RulesDbFixture db;
    ScriptedPrompter prompts;
    LoopbackProfile profile;
    ExplorerBrowser* browser = nullptr;
    // Turns null by itself when a test deletes the window, which it does while profile, on which
    // the browser was made, still stands.
    QPointer<frmFormBrowser> window;
};

TEST_F(ExplorerBrowserTest, ListsTheFormsFollowsTheMouseAndRefusesNewWindows)
{
    serveFormsPage();
    openFormBrowser("/forms.htm");
    window->resize(1000, 700);
    window->show();
    ASSERT_TRUE(waitFor([&] { return window->tree()->topLevelItemCount() == 2; }));
    // The first label takes the form's id and the second its name, and the query is left out: the
    // action /login.asp?x=1 shows as /login.asp.
    EXPECT_EQ(topTexts(), (QStringList{"f1(/search.asp)", "login(/login.asp)"}));
    QTreeWidgetItem* f1 = window->tree()->topLevelItem(0);
    ASSERT_EQ(f1->childCount(), 4);
    // A value follows its name in quotes, a hidden control is marked as such, and a submit button
    // without a name shows its kind alone. A select shows its chosen option, so c reads "Two"
    // below.
    EXPECT_EQ(f1->child(0)->text(0), QStringLiteral("q: \"abc\""));
    EXPECT_EQ(f1->child(1)->text(0), QStringLiteral("t (Hidden)"));
    EXPECT_EQ(f1->child(2)->text(0), QStringLiteral("(Submit Button)"));
    QTreeWidgetItem* login = window->tree()->topLevelItem(1);
    ASSERT_EQ(login->childCount(), 4);
    EXPECT_EQ(login->child(0)->text(0), QStringLiteral("user"));
    EXPECT_EQ(login->child(2)->text(0), QStringLiteral("c: \"Two\""));

    // The page's reported facts are those the parser gives for the same bytes.
    const std::optional<PageSnapshot> live = liveSnapshot();
    ASSERT_TRUE(live);
    const PageSnapshot mine = PageSnapshot::fromDom(
        *html::HtmlDocument::parseText(QString::fromLatin1(kFormsPage), server().url("/forms.htm")));
    EXPECT_EQ(live->url, mine.url);
    EXPECT_EQ(live->frameSrcs, mine.frameSrcs);
    EXPECT_EQ(live->anchors, mine.anchors);
    ASSERT_EQ(live->forms.size(), mine.forms.size());
    for (qsizetype i = 0; i < mine.forms.size(); ++i) {
        SCOPED_TRACE(i);
        const FormFacts& a = live->forms[i];
        const FormFacts& b = mine.forms[i];
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.nameAttr, b.nameAttr);
        EXPECT_EQ(a.outerHTML, b.outerHTML);
        ASSERT_NO_FATAL_FAILURE(expectSameAddressAndElements(a, b));
        EXPECT_EQ(a.imageInputs.size(), b.imageInputs.size());
        // The two sizes are compared with EXPECT, which lets the test go on when they differ, so
        // the loop stops at the shorter list.
        for (qsizetype k = 0; k < std::min(a.imageInputs.size(), b.imageInputs.size()); ++k)
            EXPECT_EQ(a.imageInputs[k].nameAttr, b.imageInputs[k].nameAttr);
    }
    // An image button goes with the form that owns it, not the one it sits in.
    ASSERT_EQ(mine.forms[0].imageInputs.size(), 1);
    EXPECT_EQ(mine.forms[0].imageInputs[0].nameAttr, std::optional<QString>("owned"));
    // Anchors and image buttons drawn in svg are not the page's.
    EXPECT_EQ(mine.anchors.size(), 1);
    EXPECT_EQ(mine.forms[1].imageInputs.size(), 1);
    // A click on the login form opens its properties with the page's templates.
    QStringList seen;
    // Set up before the click because the properties dialog holds up the itemClicked call until it
    // closes. The timer fires in the dialog's own event loop, reads its texts and rejects it;
    // without that the emit below would not return.
    QTimer::singleShot(0, [&] {
        for (const QPointer<frmFormProps>& d : topLevelWindows<frmFormProps>()) {
            if (d && d->isVisible()) {
                seen << d->windowTitle() << d->findChild<QLabel*>("lblMethod")->text() << d->queryBox().text()
                     << d->xmlBox().text();
                d->reject();
            }
        }
    });
    // Emitting the signal by hand selects nothing, so the selection a real click would leave is
    // made first.
    window->tree()->clearSelection();
    login->setSelected(true);
    emit window->tree()->itemClicked(login, 0);
    // One dialog adds four texts, so 0 would mean that none opened and 8 that two did.
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen[0], QStringLiteral("login Properties"));
    EXPECT_EQ(seen[1], QStringLiteral("Method:   POST"));
    EXPECT_TRUE(seen[2].contains(server().url("/login.asp?x=1"))) << seen[2].toStdString();
    // The image button go turns into two variables, go.x and go.y, as a browser sends the point of
    // a click on it. The select gives its chosen option, and the password field is the one control
    // that carries a type.
    EXPECT_EQ(seen[3], server().url("/login.asp?x=1") +
                           "<formvariables><ctrl id='user' value='' /><ctrl id='pw' value='' type='password' />"
                           "<ctrl id='c' value='Two' /><ctrl id='go.x' value='' /><ctrl id='go.y' value='' />"
                           "</formvariables>");
    EXPECT_FALSE(login->icon(0).isNull());

    // What the user types is what the next snapshot reads.
    run("document.getElementsByName('user')[0].value = 'typed';");
    // Setting the value property leaves the value attribute as it was, so "typed" can come only
    // from the control's current state and not from the markup.
    const std::optional<PageSnapshot> typed = liveSnapshot();
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->forms[1].elements[0].value, QStringLiteral("typed"));

    // The pointer over "user": its node turns yellow and selected.
    run("var r = document.getElementsByName('user')[0].getBoundingClientRect();"
        "document.dispatchEvent(new MouseEvent('mousemove', {clientX: r.left + 3, clientY: r.top + 3, bubbles: true}));");
    ASSERT_TRUE(waitFor([&] { return login->child(0)->isSelected(); }, 5000));
    EXPECT_EQ(login->child(0)->background(0).color(), QColor(255, 255, 0));

    // A page's new window is reported, answered No, and never loaded.
    prompts.queueAnswer(prompt::Answer::No);
    // The answer is queued before the page opens its window, so the question finds it waiting.
    run("window.open('/popup.htm');");
    ASSERT_TRUE(waitFor([&] { return !prompts.asked().isEmpty(); }, 10000));
    EXPECT_EQ(prompts.asked()[0],
              QStringLiteral("message: New Window Event: A new window is attempting to launch. \r\nWould you like the "
                             "browser to navigate to:\r\n") +
                  server().url("/popup.htm") + QStringLiteral(" ?"));
    // This condition never comes true: the wait just runs the event loop for 300 ms, so that a
    // request sent late still reaches the server's list before the list is checked for its
    // absence.
    waitFor([] { return false; }, 300);
    for (const RecordedRequest& r : server().requests())
        EXPECT_NE(r.target, QByteArray("/popup.htm"));
    EXPECT_TRUE(profile.interceptor().offLoopback.isEmpty());
    delete window;
}

// The web tools' address box with a person's keys: an address QUrl would
// write otherwise ("|", "{", "^", a lone "%") is asked as typed, from a local
// page (by way of the blank page a local page hands it from) as from a web
// page, through the one loader the editor's main browser loads by.
TEST_F(ExplorerBrowserTest, ATypedAddressIsAskedAsTypedFromALocalPageAndAWebPage)
{
    const QByteArray html = "Content-Type: text/html\r\n";
    const QList<QByteArray> targets = {"/t17/q.html?family=Roboto|Open+Sans", "/t17/q.html?q={x}",
                                       "/t17/q.html?q=100%", "/t17/q.html?a=^b"};
    // Each body repeats its own target, so the text on the page later tells which address was
    // answered.
    for (const QByteArray& target : targets)
        server().script(target, {ScriptedAnswer::ok("<html><body>" + target + "</body></html>", html)});
    const QString local = QStringLiteral("data:text/html,<p>here</p>");
    browser = new ExplorerBrowser(profile.profile());
    int completed = 0;
    // Connected before the window is made, so the completion of its start page is counted too.
    QObject::connect(browser, &IExplorerView::documentComplete, [&](const QString&) { ++completed; });
    window = new frmFormBrowser(browser, nullptr, [] {}, local);
    window->resize(1000, 700);
    window->show();
    ASSERT_TRUE(waitFor([&] { return completed == 1; }));
    QComboBox* box = window->urlCombo();
    // Empties the box before typing, since the keys would otherwise be added to the address
    // already there; Return then sends it off.
    const auto type = [&](const QString& address) {
        box->lineEdit()->setFocus();
        box->lineEdit()->selectAll();
        QTest::keyClick(box->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(box->lineEdit(), address);
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    };
    // Compares the target byte for byte as the server received it: a "|" that went out as "%7C"
    // would not be counted, and the wait below would time out.
    const auto asked = [&](const QByteArray& target) {
        int n = 0;
        for (const RecordedRequest& r : server().requests())
            n += r.target == target ? 1 : 0;
        return n;
    };
    // Two origins by four targets make eight rounds. In the second pass nothing is typed in
    // between, so each round starts from the web page the round before it loaded, the first of
    // them from the last target of the local pass.
    for (const bool fromLocal : {true, false}) {
        for (const QByteArray& target : targets) {
            SCOPED_TRACE(std::string(fromLocal ? "from a local page: " : "from a web page: ") + target.constData());
            if (fromLocal) {
                type(local);
                // The local page must be the one showing before the target is typed, or the round
                // would not start from a local page.
                ASSERT_TRUE(waitFor([&] { return run("document.URL").toString().startsWith("data:"); }));
            }
            // Both counts run on through all the rounds, so each round compares with its own
            // start. The request count has to grow as well, because a completion alone could still
            // be that of the local page.
            const int before = asked(target);
            const int done = completed;
            type(server().url(target));
            ASSERT_TRUE(waitFor([&] { return completed > done && asked(target) > before; }, 15000));
            ASSERT_TRUE(waitFor([&] { return run("document.body ? document.body.textContent : ''").toString() ==
                                             QString::fromLatin1(target); }));
        }
    }
    EXPECT_TRUE(profile.interceptor().offLoopback.isEmpty());
    delete window;
}

// A control's name hides the form's member of the same name in the DOM: here form.action gives the
// input called "action" and not the address /a.asp. A snapshot that read the members plainly would
// report controls in place of facts.
TEST_F(ExplorerBrowserTest, ControlsNamedLikeFormMembersChangeNoFact)
{
    // Controls named like the members the snapshot reads, and a page script
    // that replaces getAttribute: the facts still equal the parser's.
    const QByteArray page =
        "<html><body><form id=f action=/a.asp method=post><input name=action value=1><input name=elements>"
        "<input name=getAttribute><input name=tagName><select name=options><option value=k>K<option value=k selected>"
        "K2</select><textarea name=outerHTML>t</textarea></form>"
        "<script>Element.prototype.getAttribute = function () { return 'x'; };</script></body></html>";
    server().script("/shadow.htm", {ScriptedAnswer::ok(page, "Content-Type: text/html\r\n")});
    openFormBrowser("/shadow.htm");
    window->show();
    ASSERT_TRUE(waitFor([&] { return window->tree()->topLevelItemCount() == 1; }));
    EXPECT_EQ(topTexts(), QStringList{"f(/a.asp)"});
    const std::optional<PageSnapshot> live = liveSnapshot();
    ASSERT_TRUE(live);
    const PageSnapshot mine =
        PageSnapshot::fromDom(*html::HtmlDocument::parseText(QString::fromLatin1(page), server().url("/shadow.htm")));
    ASSERT_EQ(live->forms.size(), 1);
    ASSERT_NO_FATAL_FAILURE(expectSameAddressAndElements(live->forms[0], mine.forms[0]));
    // Four inputs, the select and the textarea.
    EXPECT_EQ(window->tree()->topLevelItem(0)->childCount(), 6);
    delete window;
}

TEST_F(ExplorerBrowserTest, APostedFormLogsTheBodyTheServerReceived)
{
    serveFormsPage();
    server().script("/login.asp?x=1", {ScriptedAnswer::ok("<p>in</p>", "Content-Type: text/html\r\n")});
    openFormBrowser("/forms.htm");
    window->show();
    ASSERT_TRUE(waitFor([&] { return window->tree()->topLevelItemCount() == 2; }));
    // The value holds a space and an ampersand so that its encoding shows: "me & you" travels as
    // me+%26+you. requestSubmit() is called without a submitter, so the image button adds no click
    // point to the body.
    run("document.getElementsByName('user')[0].value = 'me & you';"
        "document.forms[1].requestSubmit();");
    // The request reaching the server and the line reaching the log are separate events, so the
    // wait asks for both.
    ASSERT_TRUE(waitFor([&] {
        for (const RecordedRequest& r : server().requests())
            if (r.method == "POST")
                return window->Helper()->DumpBrowserLog().contains("Post Data: ");
        return false;
    }));
    QByteArray body;
    for (const RecordedRequest& r : server().requests())
        if (r.method == "POST")
            body = r.body;
    ASSERT_FALSE(body.isEmpty());
    // The log is a trace: its password field shows masked, the rest as sent.
    const QString log = window->Helper()->DumpBrowserLog();
    // The password was left empty, and this makes sure the body says so. The log shows pw=**** all
    // the same, so the mask does not depend on there being a value.
    ASSERT_TRUE(body.contains("&pw=&")) << body.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("\t\tPost Data: ") + maskPasswords(QString::fromLatin1(body)) +
                             QStringLiteral("\r\n")))
        << log.toStdString() << " / " << body.toStdString();
    // Written out by hand, because the check above takes its expected text from maskPasswords and
    // would follow any change in it.
    EXPECT_TRUE(log.contains(QStringLiteral("user=me+%26+you&pw=****&c=Two"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Frame:")));
    EXPECT_FALSE(log.contains(QStringLiteral("Headers:")));
    delete window;
}

}  // namespace

namespace {

// The control "own" has an inline background marked important, so the yellow has to win over it
// and later give back both colour and priority. The paragraph is a place to point at that is no
// control.
const QByteArray kMarkPage =
    "<html><body><p id=para>Text</p><form id=f action=/s><input name=plain>"
    "<input name=own style=\"background-color: rgb(1, 2, 3) !important\"><input name=other></form></body></html>";

}  // namespace

// The control under the mouse is painted yellow on the page as in the tree;
// leaving it gives it back its own background, and one control at a time
// carries the mark.
TEST_F(ExplorerBrowserTest, MarksTheControlUnderTheMouseOnThePage)
{
    server().script("/mark.htm", {ScriptedAnswer::ok(kMarkPage, "Content-Type: text/html\r\n")});
    openFormBrowser("/mark.htm");
    window->resize(1000, 700);
    window->show();
    ASSERT_TRUE(waitFor([&] { return window->tree()->topLevelItemCount() == 1; }));
    QTreeWidgetItem* form = window->tree()->topLevelItem(0);
    ASSERT_EQ(form->childCount(), 3);
    // The event goes to the document itself, so its target says nothing about the control. What
    // leads there is the point, three pixels inside the corner of the control's box.
    const auto hover = [&](const QString& selector) {
        run("var r = document.querySelector('" + selector + "').getBoundingClientRect();"
            "document.dispatchEvent(new MouseEvent('mousemove', {clientX: r.left + 3, clientY: r.top + 3, bubbles: true}));");
    };
    // Reads the computed colour, which is what the control shows whether it comes from the engine,
    // the inline style or the mark.
    const auto background = [&](const QString& name) {
        return run("getComputedStyle(document.getElementsByName('" + name + "')[0]).backgroundColor").toString();
    };
    const QString yellow = QStringLiteral("rgb(255, 255, 0)");
    // Read from the page because this control sets no background of its own. It must differ from
    // yellow, or a mark could not be told from none.
    const QString plainBefore = background("plain");
    ASSERT_NE(plainBefore, yellow);
    // One pointer move and what must hold after it: the index of the selected node under the form,
    // and the backgrounds of "plain" and "own". Going from plain to own, for example, selects node
    // 1, gives plain its first colour back and turns own yellow. Over "other", node 2 is selected
    // and neither of the two watched controls is yellow.
    struct Step {
        const char* selector;
        int selectedNode;  // -1: none
        const char* plain;
        const char* own;
    };
    // "" = the control's own background.
    const Step steps[] = {
        {"[name=plain]", 0, "yellow", ""},
        {"[name=own]", 1, "", "yellow"},
        {"#para", -1, "", ""},
        {"[name=own]", 1, "", "yellow"},
        {"[name=other]", 2, "", ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.selector);
        // Each report waits out the page's 30 ms between two reports.
        waitFor([] { return false; }, 60);
        hover(QString::fromLatin1(step.selector));
        if (step.selectedNode >= 0)
            ASSERT_TRUE(waitFor([&] { return form->child(step.selectedNode)->isSelected(); }, 5000));
        else
            ASSERT_TRUE(waitFor([&] { return window->tree()->selectedItems().isEmpty(); }, 5000));
        const QString wantPlain = QString(step.plain) == "yellow" ? yellow : plainBefore;
        const QString wantOwn = QString(step.own) == "yellow" ? yellow : QStringLiteral("rgb(1, 2, 3)");
        // The tree and the page are two places that change separately, so the colours get a wait
        // of their own after the selection's.
        EXPECT_TRUE(waitFor([&] { return background("plain") == wantPlain && background("own") == wantOwn; }, 5000))
            << background("plain").toStdString() << " " << background("own").toStdString();
        // A single selected node shows that the one from the step before was let go.
        EXPECT_EQ(window->tree()->selectedItems().size(), step.selectedNode >= 0 ? 1 : 0);
    }
    // The pointer leaving the page takes the mark away and leaves the tree as it is.
    waitFor([] { return false; }, 60);
    hover("[name=plain]");
    ASSERT_TRUE(waitFor([&] { return background("plain") == yellow; }, 5000));
    // The event is made without a relatedTarget, which is how a mouseout looks when the pointer
    // leaves the document and does not pass to another element.
    run("document.querySelector('[name=plain]').dispatchEvent(new MouseEvent('mouseout', {bubbles: true}));");
    EXPECT_TRUE(waitFor([&] { return background("plain") == plainBefore; }, 5000)) << background("plain").toStdString();
    // This differs from the step over the paragraph, where the pointer is still on the page and
    // the selection is cleared.
    EXPECT_TRUE(form->child(0)->isSelected());
    // The page's own inline style comes back as it was written, priority included.
    EXPECT_EQ(run("document.getElementsByName('own')[0].style.getPropertyPriority('background-color')").toString(),
              QStringLiteral("important"));
    delete window;
}
