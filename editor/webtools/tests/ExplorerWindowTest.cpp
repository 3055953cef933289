#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QUrl>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include "editor/shell/ToolRegistry.h"
#include "editor/webtools/CFormBrowserHelper.h"
#include "editor/webtools/frmFormBrowser.h"
#include "editor/webtools/frmFormCtrlProps.h"
#include "editor/webtools/frmFormProps.h"
#include "platform/paths/Paths.h"
#include "platform/runtime/Date.h"
#include "platform/shell/ShellOpen.h"
#include "shared/rulesdb/Settings.h"
#include "shared/webpage/ResponseWebForms.h"
#include "shared/webpage/WebCtrls.h"
#include "shared/webpage/WebPage.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/editor/FakeExplorerView.h"
#include "tests/support/editor/TopLevelRecorder.h"
#include "tests/support/editor/TopLevelWindows.h"

namespace {

const char* kTwoForms =
    "<html><body><p id=para>Text</p>"
    "<form id=f1 action=/search.asp><input name=q value=abc><input type=hidden name=t><input type=submit></form>"
    "<form name=empty action='/a/b.asp?x=1'></form></body></html>";

struct Explorer {
    RulesDbFixture db;
    ScriptedPrompter prompts;
    TopLevelRecorder reports;
    FakeExplorerView* view = new FakeExplorerView;
    int exits = 0;
    QPointer<frmFormBrowser> window;

    explicit Explorer(const QString& url = QStringLiteral("http://h.example/start.htm"),
                      const std::function<void(Settings&)>& options = {})
    {
        if (options) {
            Settings s;
            options(s);
        }
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Date::setNowSource([] { return Date::fromDateTime(QDateTime(QDate(2026, 3, 4), QTime(13, 5, 9))); });
        window = new frmFormBrowser(view, nullptr, [this] { ++exits; }, url);
    }
    ~Explorer()
    {
        delete window;
        Date::setNowSource({});
        QLocale::setDefault(QLocale::c());
    }
    QTreeWidget* tree() { return window->tree(); }
    ToolRegistry& tools() { return window->tools(); }
    std::shared_ptr<WebCtrl> ctrl(int form, int index)
    {
        return window->Helper()->webPage()->Forms()->Item(form)->Controls()->Item(index);
    }
    QStringList selected()
    {
        QStringList out;
        for (QTreeWidgetItemIterator it(tree()); *it; ++it)
            if ((*it)->isSelected())
                out << (*it)->text(0);
        return out;
    }
};

// The page and the tree carry one mark: the control under the mouse is
// painted on the page, and the tree's yellow goes with the selection however
// it moves (hover or click), so one item at a time is yellow.
TEST(frmFormBrowser, MarksTheHoveredControlOnThePageAndOneTreeItemAtATime)
{
    Explorer e;
    e.view->load("http://h.example/p.htm", kTwoForms);
    QTreeWidgetItem* f1 = e.tree()->topLevelItem(0);
    ASSERT_EQ(f1->childCount(), 3);
    const QColor yellow(255, 255, 0);
    const auto yellowItems = [&] {
        QStringList out;
        for (QTreeWidgetItemIterator it(e.tree()); *it; ++it)
            if ((*it)->background(0).color() == yellow)
                out << (*it)->text(0);
        return out;
    };
    const QString qPath = e.ctrl(1, 1)->ElementPath();
    const QString submitPath = e.ctrl(1, 3)->ElementPath();
    struct Step {
        const char* what;
        std::function<void()> act;
        QStringList yellowNodes;
        QString lastMark;  // "-" = no mark call
    };
    const std::vector<Step> steps{
        {"hover the text box", [&] { emit e.view->hoverPathChanged(qPath); }, {"q: \"abc\""}, qPath},
        {"within it again", [&] { emit e.view->hoverPathChanged(qPath); }, {"q: \"abc\""}, qPath},
        {"click the submit node", [&] { e.tree()->setCurrentItem(f1->child(2)); }, {"(Submit Button)"}, "-"},
        {"hover a paragraph", [&] { emit e.view->hoverPathChanged("/HTML/BODY/P"); }, {}, ""},
        {"hover the button", [&] { emit e.view->hoverPathChanged(submitPath); }, {"(Submit Button)"}, submitPath},
        {"click the form node", [&] { e.tree()->setCurrentItem(f1); }, {"f1(/search.asp)"}, "-"},
        {"hover the text box", [&] { emit e.view->hoverPathChanged(qPath); }, {"q: \"abc\""}, qPath},
    };
    for (const Step& step : steps) {
        e.view->marks.clear();
        step.act();
        EXPECT_EQ(yellowItems(), step.yellowNodes) << step.what;
        EXPECT_EQ(e.selected(), step.yellowNodes) << step.what;
        if (QString(step.lastMark) == "-")
            EXPECT_TRUE(e.view->marks.isEmpty()) << step.what;
        else
            EXPECT_EQ(e.view->marks.value(e.view->marks.size() - 1, "none"), step.lastMark) << step.what;
    }
}

TEST(frmFormBrowser, OpensTheGivenAddressWithBackAndForwardDisabledAndTheWizardBandHidden)
{
    Explorer e;
    EXPECT_EQ(e.window->windowTitle(), QStringLiteral("Web Form Explorer - Quillmoor Glenmarrow"));
    EXPECT_EQ(e.view->navigations, QStringList{"http://h.example/start.htm"});
    EXPECT_FALSE(e.tools().isEnabled("ID_Back"));
    EXPECT_FALSE(e.tools().isEnabled("ID_Forward"));
    ASSERT_NE(e.window->wizardBar(), nullptr);
    EXPECT_TRUE(e.window->wizardBar()->isHidden());
}

TEST(frmFormBrowser, TreeListsFormsAndControlsAndFollowsTheMouse)
{
    Explorer e;
    e.view->load("http://h.example/p.htm", kTwoForms);
    ASSERT_EQ(e.tree()->topLevelItemCount(), 2);
    QTreeWidgetItem* f1 = e.tree()->topLevelItem(0);
    EXPECT_EQ(f1->text(0), QStringLiteral("f1(/search.asp)"));
    EXPECT_TRUE(f1->font(0).bold());
    EXPECT_TRUE(f1->isExpanded());
    ASSERT_EQ(f1->childCount(), 3);
    EXPECT_EQ(f1->child(0)->text(0), QStringLiteral("q: \"abc\""));
    EXPECT_EQ(f1->child(1)->text(0), QStringLiteral("t (Hidden)"));
    EXPECT_EQ(f1->child(1)->foreground(0).color(), QColor(119, 119, 119));
    EXPECT_EQ(f1->child(2)->text(0), QStringLiteral("(Submit Button)"));
    // Each node shows its kind's own picture.
    for (QTreeWidgetItem* item : {f1, f1->child(0), f1->child(1), f1->child(2)})
        EXPECT_FALSE(item->icon(0).pixmap(16, 16).isNull()) << item->text(0).toStdString();
    EXPECT_EQ(f1->data(0, frmFormBrowser::kPictureRole).toString(), QStringLiteral("Form"));
    EXPECT_EQ(f1->child(1)->data(0, frmFormBrowser::kPictureRole).toString(), QStringLiteral("Hidden"));
    EXPECT_EQ(e.tree()->topLevelItem(1)->text(0), QStringLiteral("empty(/a/b.asp)"));
    EXPECT_EQ(e.tree()->topLevelItem(1)->childCount(), 0);
    EXPECT_EQ(e.window->urlCombo()->currentText(), QStringLiteral("http://h.example/p.htm"));
    EXPECT_FALSE(e.tools().isEnabled("ID_ShowFrames"));
    // The first completion ends the first navigation: Back stays disabled; the next enables it.
    EXPECT_FALSE(e.tools().isEnabled("ID_Back"));

    const QString qPath = e.ctrl(1, 1)->ElementPath();
    emit e.view->hoverPathChanged(qPath);
    EXPECT_EQ(e.selected(), QStringList{"q: \"abc\""});
    EXPECT_EQ(f1->child(0)->background(0).color(), QColor(255, 255, 0));
    emit e.view->hoverPathChanged(qPath);
    EXPECT_EQ(e.selected(), QStringList{"q: \"abc\""});
    emit e.view->hoverPathChanged(QString());
    EXPECT_EQ(e.selected(), QStringList{"q: \"abc\""});
    emit e.view->hoverPathChanged(QStringLiteral("/HTML/BODY/P"));
    EXPECT_TRUE(e.selected().isEmpty());
    EXPECT_EQ(f1->child(0)->background(0).color(), QColor(255, 255, 255));

    // A page without forms empties the tree; a document that is no HTML leaves it alone.
    e.view->load("http://h.example/none.htm", "<p>none</p>");
    EXPECT_EQ(e.tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(e.tools().isEnabled("ID_Back"));
    e.view->load("http://h.example/p.htm", kTwoForms);
    e.view->loadNotHtml("http://h.example/x.pdf");
    EXPECT_EQ(e.tree()->topLevelItemCount(), 0);  // emptied by the navigation, not refilled
    EXPECT_FALSE(e.tools().isEnabled("ID_ShowFrames"));
}

TEST(frmFormBrowser, AStaleSnapshotChangesNothing)
{
    Explorer e;
    e.view->setHoldSnapshots(true);
    e.view->load("http://h.example/p.htm", kTwoForms);
    e.view->load("http://h.example/none.htm", "<p>none</p>");
    ASSERT_EQ(e.view->heldSnapshots(), 2);
    e.view->releaseSnapshots();
    EXPECT_EQ(e.tree()->topLevelItemCount(), 0);
    EXPECT_EQ(e.window->Helper()->webPage()->Forms()->Count(), 0);
}

TEST(frmFormBrowser, ClickOpensThePropertyDialogOfTheSelectedNode)
{
    Explorer e;
    e.view->load("http://h.example/p.htm", kTwoForms);
    QStringList seen;
    auto closeDialog = [&] {
        for (const QPointer<QWidget>& w : topLevelWindows()) {
            if (auto* d = qobject_cast<frmFormProps*>(w); d && d->isVisible()) {
                seen << d->windowTitle();
                d->reject();
            } else if (auto* c = qobject_cast<frmFormCtrlProps*>(w); c && c->isVisible()) {
                seen << c->windowTitle();
                c->reject();
            }
        }
    };
    e.tree()->clearSelection();
    e.window->Helper()->ShowNodeProperties();  // none selected: nothing
    EXPECT_TRUE(seen.isEmpty());
    e.tree()->topLevelItem(0)->child(0)->setSelected(true);
    QTimer::singleShot(0, closeDialog);
    emit e.tree()->itemClicked(e.tree()->topLevelItem(0)->child(0), 0);
    e.tree()->clearSelection();
    e.tree()->topLevelItem(0)->setSelected(true);
    QTimer::singleShot(0, closeDialog);
    emit e.tree()->itemClicked(e.tree()->topLevelItem(0), 0);
    EXPECT_EQ(seen, (QStringList{"q Properties", "f1 Properties"}));
}

TEST(frmFormBrowser, NavigationLogNewWindowAndStallPrompt)
{
    Explorer e;
    emit e.view->beforeNavigate("http://h.example/post.asp", true, QByteArray("q=abc"));
    EXPECT_EQ(e.window->browserLog()->toPlainText(),
              QStringLiteral("1:05:09 PM\tUrl: http://h.example/post.asp\n\t\tPost Data: q=abc\n"));
    // A frame's navigation is logged and empties the tree too.
    e.view->load("http://h.example/p.htm", kTwoForms);
    emit e.view->beforeNavigate("http://h.example/frame.htm", false, QByteArray());
    EXPECT_EQ(e.tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(e.window->Helper()->DumpBrowserLog().startsWith("1:05:09 PM\tUrl: http://h.example/frame.htm\r\n"));

    e.prompts.queueAnswer(prompt::Answer::No);
    emit e.view->newWindow("http://h.example/popup.htm");
    e.prompts.queueAnswer(prompt::Answer::Yes);
    emit e.view->newWindow("http://h.example/popup.htm");
    ASSERT_EQ(e.prompts.asked().size(), 2);
    EXPECT_EQ(e.prompts.asked()[0],
              QStringLiteral("message: New Window Event: A new window is attempting to launch. \r\nWould you like the "
                             "browser to navigate to:\r\nhttp://h.example/popup.htm ?"));
    EXPECT_EQ(e.view->navigations.last(), QStringLiteral("http://h.example/popup.htm"));
    EXPECT_EQ(e.view->navigations.count("http://h.example/popup.htm"), 1);
    EXPECT_TRUE(e.window->Helper()->DumpBrowserLog().startsWith("--New Window--\r\n1:05:09 PM\tUrl: http://h.example/popup.htm"));

    // Stall: the 100th unchanged sample asks; No stops and finishes the page once.
    e.view->setLoading(true);
    e.view->setProgress(40);
    for (int i = 0; i < 100; ++i)
        e.window->sampleStall();
    EXPECT_EQ(e.prompts.asked().size(), 2);
    e.prompts.queueAnswer(prompt::Answer::No);
    e.window->sampleStall();
    ASSERT_EQ(e.prompts.asked().size(), 3);
    EXPECT_EQ(e.prompts.asked()[2], QStringLiteral("message: Document Load Error: An embedded control caused the "
                                                   "document load to stall.  Continue waiting?"));
    EXPECT_EQ(e.view->calls.count("stop"), 1);
}

TEST(frmFormBrowser, HomePagesAndFallback)
{
    Explorer e(QString(), [](Settings& s) {
        s.PutOption("InternetDefaultHomePage", "http://home.example/", Settings::DataType::Str);
        s.PutOption("LocalDefaultHomePage", "\\help\\local.htm", Settings::DataType::Str);
    });
    EXPECT_EQ(e.view->navigations, QStringList{"http://home.example/"});
    bool cancel = false;
    emit e.view->navigateError("http://home.example/", 404, cancel);
    EXPECT_TRUE(cancel);
    EXPECT_EQ(e.view->navigations.last(), paths::resourceRoot() + QStringLiteral("/help/local.htm"));
    cancel = false;
    emit e.view->navigateError("x", 0, cancel);
    EXPECT_EQ(e.view->navigations.last(), CFormBrowserHelper::startPage());
    cancel = false;
    emit e.view->navigateError("x", 500, cancel);
    EXPECT_FALSE(cancel);
    EXPECT_EQ(e.view->navigations.size(), 3);
    e.window->Helper()->GoHomePage(3);
    EXPECT_EQ(e.view->navigations.size(), 3);
}

TEST(frmFormBrowser, ToolsReachTheViewAndTheController)
{
    Explorer e;
    e.window->toolClick("ID_Back");
    EXPECT_FALSE(e.tools().isEnabled("ID_Back"));
    EXPECT_FALSE(e.tools().isEnabled("ID_Forward"));
    e.view->canGoForward = true;
    e.window->toolClick("ID_Forward");
    EXPECT_TRUE(e.tools().isEnabled("ID_Back"));
    e.window->toolClick("ID_Exit");
    e.window->toolClick("ID_DpageProperties");
    e.window->toolClick("ID_Unknown");
    EXPECT_EQ(e.exits, 1);
    e.window->toolClick("ID_FilePrint");
    e.view->setFocus(true);
    e.window->toolClick("ID_EditCopy");
    e.view->setFocus(false);
    e.window->toolClick("ID_EditCut");
    e.window->toolClick("ID_Stop");
    EXPECT_EQ(e.view->calls, (QStringList{"goBack", "goForward", "exec 6 1", "exec 12 1", "stop"}));

    // Source before any page: reported, panes unchanged.
    e.tools().setState("ID_Source", 1);
    e.window->toolClick("ID_Source");
    EXPECT_EQ(e.reports.logText().count("FormBrowser.SSActiveToolBars1_ToolClick"), 1) << e.reports.logText().toStdString();
    EXPECT_TRUE(e.window->source()->isHidden());
    e.view->load("http://h.example/p.htm", kTwoForms);
    e.window->toolClick("ID_Source");
    EXPECT_FALSE(e.window->source()->isHidden());
    EXPECT_TRUE(e.window->source()->toPlainText().contains("f1"));
    e.tools().setState("ID_Source", 0);
    e.window->toolClick("ID_Source");
    EXPECT_TRUE(e.window->source()->isHidden());

    // Go twice with one address: one item, Back enabled.
    e.window->urlCombo()->setCurrentText("http://h.example/go.htm");
    e.window->Go();
    e.window->Go();
    EXPECT_EQ(e.window->urlCombo()->count(), 1);
    EXPECT_EQ(e.view->navigations.count("http://h.example/go.htm"), 2);

    // The box reads as a run reads a row: a text it cannot read is said in
    // the status strip and loads nothing; one typed with a password loads
    // with it, the list shows it without, and its shown form loads it again.
    const qsizetype loads = e.view->navigations.size();
    e.window->urlCombo()->setCurrentText(" intranet:8080/p");
    e.window->Go();
    EXPECT_EQ(e.view->navigations.size(), loads);
    EXPECT_TRUE(e.window->findChild<QLabel*>("pnlIEStatus")->text().startsWith(
        "The address intranet:8080/p cannot be read: its scheme \"intranet\""))
        << e.window->findChild<QLabel*>("pnlIEStatus")->text().toStdString();
    EXPECT_EQ(e.window->urlCombo()->count(), 1);
    e.window->urlCombo()->setCurrentText(" h.example/in.htm");
    e.window->Go();
    e.window->urlCombo()->setCurrentText("http://ann:Pq4secret@h.example/in.htm");
    e.window->Go();
    e.window->urlCombo()->setCurrentText(e.window->urlCombo()->itemText(0));
    e.window->Go();
    ASSERT_EQ(e.view->navigations.size(), loads + 3);
    EXPECT_EQ(e.view->navigations.mid(loads), (QStringList{"http://h.example/in.htm", "http://ann:Pq4secret@h.example/in.htm",
                                                         "http://ann:Pq4secret@h.example/in.htm"}));
    EXPECT_EQ(e.window->urlCombo()->itemText(0), "http://ann@h.example/in.htm");

    // Addresses from the options open only when they are web addresses.
    QStringList opened;
    shellopen::setOpener([&](const QUrl& u) { opened << u.toString(); return true; });
    {
        Settings s;
        s.PutOption("TallowindHomeUrl", "file:///etc/passwd", Settings::DataType::Str);
        s.PutOption("TallowindSupportUrl", "javascript:x", Settings::DataType::Str);
        s.PutOption("SolutionsUrl", "https://www.quillmoor.example/s?a=", Settings::DataType::Str);
        s.PutOption("AffiliateID", "", Settings::DataType::Str);
    }
    e.window->toolClick("ID_HelpOnTheWeb");
    e.window->toolClick("ID_Support...");
    e.window->toolClick("ID_CustomSolutions");
    EXPECT_EQ(opened, QStringList{"https://www.quillmoor.example/s?a="});
    shellopen::setOpener({});
    EXPECT_EQ(e.reports.logText().count("FormBrowser.SSActiveToolBars1_ToolClick"), 1);
}

TEST(frmFormBrowser, FrameListsAreShownInTheExplorerAndTheirFilesGoWithTheWindow)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("strings");
    Explorer e("http://h.example/start.htm", [&](Settings& s) {
        s.PutOption("StringFileCreatePath", root, Settings::DataType::Str);
    });
    // Before any frames: the tool is off and writes nothing.
    e.window->toolClick("ID_ShowFrames");
    EXPECT_TRUE(e.window->Helper()->frameFiles().isEmpty());
    const QString page = QUrl::fromLocalFile(dir.filePath("fs.htm")).toString();
    e.view->load(page, "<html><frameset><frame src=a.htm><frame src=b.htm></frameset></html>");
    EXPECT_TRUE(e.tools().isEnabled("ID_ShowFrames"));
    e.window->toolClick("ID_ShowFrames");
    e.window->toolClick("ID_ShowFrames");
    const QStringList files = e.window->Helper()->frameFiles();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0], root + "/Frames/frames.htm");
    EXPECT_EQ(files[1], root + "/Frames/frames(1).htm");
    EXPECT_EQ(e.view->navigations.mid(e.view->navigations.size() - 2), files);
    QFile list(files[1]);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QByteArray bytes = list.readAll();  // UTF-16 after a byte-order mark, no terminating zero
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_TRUE(text.contains("HTML Frames"));
    EXPECT_TRUE(text.contains("b.htm"));
    QFile foreign(root + "/Frames/other.htm");
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.close();

    delete e.window;
    EXPECT_FALSE(QFileInfo::exists(files[0]));
    EXPECT_FALSE(QFileInfo::exists(files[1]));
    EXPECT_TRUE(QFileInfo::exists(root + "/Frames/other.htm"));
}

}  // namespace

#include "editor/webtools/WebToolWindows.h"

namespace {

TEST(WebToolWindows, OpensTheExplorerOverANewViewAndExitsTheEditorsWay)
{
    RulesDbFixture db;
    QWidget owner;
    FakeExplorerView* made = nullptr;
    int exits = 0;
    WebToolWindows tools([&] { return &owner; }, [&] { return made = new FakeExplorerView; }, [&] { ++exits; });
    tools.showFormExplorer("http://h.example/form.htm", &owner);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->navigations, QStringList{"http://h.example/form.htm"});
    auto* window = owner.findChild<frmFormBrowser*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    window->toolClick("ID_FileClose");
    EXPECT_EQ(exits, 1);
    window->close();  // deleted on close
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(owner.findChild<frmFormBrowser*>(), nullptr);
}

}  // namespace
