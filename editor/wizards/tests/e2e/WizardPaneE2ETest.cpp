// The create-datapage wizard pane in the editor with the web engine: a page
// served on 127.0.0.1, rows and a cell selected through the editor's bridge,
// the plain property dialogs answered with OK, and a test run whose result
// window holds the five e-mail addresses.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTemporaryDir>
#include <QWebEngineScript>

#include "editor/browser/BrowserPage.h"
#include "editor/browser/WebEngineBrowser.h"
#include "editor/browser/tests/LoopbackProfile.h"
#include "editor/shell/Browser.h"
#include "editor/shell/CBrowserHelper.h"
#include "editor/shell/EditorGlobals.h"
#include "editor/shell/RichPane.h"
#include "editor/shell/TreeCtrl.h"
#include "editor/testrun/HotLink.h"
#include "editor/testrun/TestRunWindows.h"
#include "editor/wizards/PropertyWindows.h"
#include "editor/wizards/frmDPageWizPane.h"
#include "editor/wizards/tests/ModalWatcher.h"
#include "platform/pump/EventPump.h"
#include "shared/design/TestRunStore.h"
#include "shared/rulesdb/Settings.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/net/ScriptedHttpServer.h"

namespace {

// Body of the served page: filler text of at least 2000 bytes, then five table rows. Each row has
// a name cell and an address cell, so cell 2k-1 counted from 0 holds the address of row k: cell 1
// is user1, cell 3 is user2.
QByteArray page()
{
    QByteArray text;
    while (text.size() < 2000)
        text += "The members of the club are listed below with their addresses for the season. ";
    QByteArray rows;
    for (int k = 1; k <= 5; ++k)
        rows += "<tr class=\"row\"><td>Name " + QByteArray::number(k) + "</td><td>user" + QByteArray::number(k) +
                "@mail.test</td></tr>";
    return "<html><head><title>Members</title></head><body><p>" + text + "</p><table>" + rows +
           "</table></body></html>";
}

bool waitFor(const std::function<bool()>& done, int ms = 20000) { return pump::EventPump::instance().waitFor(ms, done); }

}  // namespace

TEST(WizardPaneE2E, CreatesATestedDatapageFromAServedPage)
{
    RulesDbFixture db;
    ScriptedPrompter prompter;
    QTemporaryDir templates;
    ScriptedHttpServer server(32, 110000);
    server.script("/members", {ScriptedAnswer::ok(page(), "Content-Type: text/html\r\n")});
    {
        // The options are written before the editor is built. With the three Show...Wiz options
        // off the plain property dialogs open, which the watcher below can answer with one click
        // on OK.
        Settings settings;
        settings.PutOption("TemplatePath", Variant(templates.path() + "/"), Settings::DataType::Str);
        settings.PutOption("InternetDefaultHomePage", Variant(server.url("/members")), Settings::DataType::Str);
        for (const char* option : {"ShowDPagePropsWiz", "ShowDSetPropsWiz", "ShowFieldPropsWiz"})
            settings.PutOption(QString::fromLatin1(option), Variant(false), Settings::DataType::Bool);
    }
    LoopbackProfile profile;
    EditorGlobals::reset();
    // The property windows are made before the editor, so their host function reads this pointer
    // at call time. It gives null until the Browser below is assigned.
    Browser* editor = nullptr;
    auto windows = std::make_shared<PropertyWindows>([&editor]() -> IEditorHost* { return editor; });
    windows->setWizardPaneOpener(frmDPageWizPane::openerFor(*windows));
    EditorGlobals::setPropertyWindows(windows);
    EditorGlobals::setTestRunWindows(std::make_shared<TestRunWindows>());
    ModalWatcher watcher;
    // The click is delayed by 50 ms so that this handler returns first. The dialog is the timer's
    // context object, so a dialog that is gone by then cancels the click.
    for (const char* dialog : {"frmDPageProps", "frmiTblProps", "frmFldProps"})
        watcher.on(QString::fromLatin1(dialog), [](QWidget* w) {
            QTimer::singleShot(50, w, [w] {
                if (auto* ok = w->findChild<QPushButton*>("cmdOK"))
                    ok->click();
            });
        });

    auto* view = new WebEngineBrowser(profile.profile());
    auto browser = std::make_unique<Browser>(view);
    editor = browser.get();
    browser->load();
    browser->show();
    ASSERT_TRUE(waitFor([&] { return browser->Helper()->IsPageComplete(); }));

    browser->toolClick("ID_CreateDPageWiz");
    // A QPointer turns null when the pane is destroyed, which is what the check near the end
    // relies on.
    QPointer<frmDPageWizPane> pane = browser->window()->findChild<frmDPageWizPane*>();
    ASSERT_TRUE(pane);
    auto* splitter = browser->window()->findChild<QSplitter*>("SSSplitter1");
    EXPECT_EQ(splitter->widget(0), pane.data());
    // ASSERT_TRUE inside a lambda leaves just the lambda: a disabled link is recorded as a
    // failure, yet the test runs on to its next wait.
    auto click = [&](const char* name) {
        HotLink* l = pane->link(QString::fromLatin1(name));
        ASSERT_TRUE(l->isEnabled()) << name << " on " << pane->currentKey().toStdString();
        l->click();
    };
    // The script runs asynchronously, so the callback sets the flag the wait looks at. True means
    // that the script has finished, not that the editor has taken over the selection; callers
    // therefore wait for the effect as well.
    auto select = [&](const char* selector, int index) {
        bool done = false;
        view->page()->runJavaScript(QStringLiteral("window.__gmTestSelect('%1', %2, 'contents')")
                                        .arg(QString::fromLatin1(selector))
                                        .arg(index),
                                    QWebEngineScript::ApplicationWorld, [&](const QVariant&) { done = true; });
        return waitFor([&] { return done; });
    };

    click("lnkNext1");
    click("lnkNext2");
    // The property dialog comes up on the way to this step and has to be answered first, hence the
    // longer limit. On a timeout the message lists the dialogs seen.
    ASSERT_TRUE(waitFor([&] { return pane && pane->currentKey() == QLatin1String("Step2"); }, 30000))
        << watcher.seen.join(",").toStdString();
    EXPECT_TRUE(watcher.seen.contains("frmDPageProps"));

    // The second row: the pane then begins at its own "<tr".
    ASSERT_TRUE(select("tr", 1));
    ASSERT_TRUE(waitFor([&] { return pane->link("lnkNext3")->isEnabled(); }));
    click("lnkNext3");
    QComboBox* counts = pane->cboOccurCt();
    ASSERT_TRUE(waitFor([&] { return counts->isEnabled(); }));
    // This is the position of the entry "5" in the list, not the count itself; five is the number
    // of rows page() writes. findText gives -1 when the entry is missing.
    const int five = counts->findText("5");
    ASSERT_GE(five, 0) << browser->selPane().Text().toStdString();
    counts->setCurrentIndex(five);
    click("lnkNext5");
    ASSERT_TRUE(waitFor([&] { return pane->currentKey() == QLatin1String("AddField"); }));
    EXPECT_TRUE(watcher.seen.contains("frmiTblProps"));

    // Counted from 0, cell 3 is the address cell of the second row, the row selected above.
    ASSERT_TRUE(select("td", 3));
    ASSERT_TRUE(waitFor([&] { return browser->selPane().Text().contains("user2@mail.test"); }));
    RichPane& sel = browser->selPane();
    // The pane may hold markup around the address, so the selection is narrowed to exactly its 15
    // characters before the field is made.
    sel.setSelStart(qint32(sel.Text().indexOf("user2@mail.test")));
    sel.setSelLength(qint32(QStringLiteral("user2@mail.test").size()));
    ASSERT_TRUE(pane->link("lnkNext8")->isEnabled());
    click("lnkNext8");
    ASSERT_TRUE(waitFor([&] { return pane->currentKey() == QLatin1String("Step5"); }));
    const QStringList keys = pane->tvwDPageObjects().keys();
    // The size is asserted first because the next line reads entries 0 and 1 and the last one.
    ASSERT_GE(keys.size(), 4) << keys.join(",").toStdString();
    EXPECT_TRUE(keys[0].startsWith("D_") && keys[1].startsWith("E_") && keys.last().startsWith("A_"));

    click("lnkNext6");
    ASSERT_TRUE(pane->chkRunTest()->isChecked());
    click("lnkFinish");
    QWidget* result = nullptr;
    // The test run shows its result in a window of its own, so the top-level widgets are searched
    // again on each poll until a visible one has this name.
    ASSERT_TRUE(waitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("frmDisplayTbl") && w->isVisible())
                result = w;
        return result != nullptr;
    }, 30000));
    auto* grid = result->findChild<QTableView*>("grdExtraction");
    ASSERT_TRUE(grid && grid->model());
    // The grid is read row by row, so the comparison below also checks the order and fails on a
    // missing or repeated address.
    QStringList mails;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        for (int c = 0; c < grid->model()->columnCount(); ++c) {
            const QString v = grid->model()->index(r, c).data().toString();
            if (v.contains("@mail.test"))
                mails << v;
        }
    EXPECT_EQ(mails, (QStringList{"user1@mail.test", "user2@mail.test", "user3@mail.test", "user4@mail.test",
                                  "user5@mail.test"}));

    // deleteLater objects normally wait for control to return to the event loop; sending the
    // events here destroys the pane now. Only then can the null pointer and the tree's return to
    // the splitter be checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(pane);
    EXPECT_EQ(splitter->widget(0), browser->tree().widget());
    EXPECT_TRUE(browser->tree().widget()->isVisible());
    EXPECT_FALSE(browser->Helper()->IsWizLock());
    EXPECT_FALSE(browser->Helper()->IsBrowseLock());

    // Taken down in the reverse order of set-up: the result window, the editor, then the globals.
    result->close();
    delete result;
    browser.reset();
    EditorGlobals::reset();
    TestRunStore::dropAllLeft();
    // Checked last, so requests made during the teardown count too.
    EXPECT_EQ(profile.interceptor().offLoopback, QStringList());
    EXPECT_EQ(server.problems(), QStringList());
}
