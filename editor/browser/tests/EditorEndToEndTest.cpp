/*
 * Takes the editor through one whole job over the real browser engine: it loads a page from the
 * loopback server, makes a data page, marks up a table and its two fields, and test-runs the
 * result into a stored catalog. The tool clicks have to come in this order, since each works on
 * what the one before left behind: the finished load, the active data page, the active entity, the
 * saved definition. Page loads, script effects and dialogs arrive through the event loop, so the
 * steps between them wait on conditions.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineScript>

#include "editor/browser/BrowserPage.h"
#include "editor/browser/SelectionBridge.h"
#include "editor/browser/WebEngineBrowser.h"
#include "editor/browser/tests/BrowserHarness.h"
#include "editor/browser/tests/EditorWindowTest.h"
#include "editor/browser/tests/LoopbackProfile.h"
#include "editor/shell/Browser.h"
#include "editor/shell/CBrowserHelper.h"
#include "editor/shell/EditorGlobals.h"
#include "editor/shell/RichPane.h"
#include "editor/shell/TreeCtrl.h"
#include "editor/shell/frmTblCount.h"
#include "editor/shell/modMain.h"
#include "platform/data/OwnServer.h"
#include "platform/pump/EventPump.h"
#include "shared/design/DocHandle.h"
#include "shared/design/IDocPlugin.h"
#include "shared/design/TestRunStore.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entity.h"
#include "shared/rulesdb/Settings.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/editor/EditorTestGlobals.h"
#include "tests/support/editor/PriceTablePage.h"
#include "tests/support/editor/RecordingWindows.h"
#include "tests/support/editor/TopLevelRecorder.h"
#include "tests/support/net/NetworkTest.h"

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 20000)
{
    return BrowserHarness::waitFor(done, ms);
}

class EditorEndToEndTest : public EditorWindowTest {
protected:
    // The page goes over as UTF-8 because the base answers "/start" with that charset.
    EditorEndToEndTest() : EditorWindowTest(PriceTablePage::html().toUtf8()) {}

    // Needs startEditor() first: view is null until the window's factory has made the browser.
    QVariant run(const QString& js) { return BrowserHarness::runScript(*view->page(), js); }

    void paneSelects(const QString& what, bool caretOnly = false)
    {
        PriceTablePage::paneSelects(window->selPane(), what, caretOnly);
    }
};

TEST_F(EditorEndToEndTest, MarksUpTheLoopbackPageAndTestRunsItIntoTheRunsOwnCatalog)
{
    // A failed ASSERT in startEditor() returns from that function alone, so the test checks for it
    // before using window and view.
    startEditor();
    if (HasFatalFailure())
        return;
    QSignalSpy completed(window.get(), &IEditorHost::pageCompleted);
    ASSERT_TRUE(waitFor([&] { return completed.count() >= 1; }));
    ASSERT_TRUE(plugin());

    window->toolClick("ID_NewDatapage");
    // The spy is not cleared between loads, so 2 means one more completion after the first.
    ASSERT_TRUE(waitFor([&] { return completed.count() >= 2; }));
    ASSERT_TRUE(plugin()->ActiveDPage());
    EXPECT_TRUE(props->calls.contains("dpageWizard"));
    const QString dpKey = "D_" + plugin()->ActiveDPage()->DatapageId();
    EXPECT_EQ(window->tree().keys(), QStringList{dpKey});

    // The first row, selected in the page through the bridge.
    ASSERT_TRUE(waitFor([&] { return !view->bridge()->token().isEmpty(); }));
    // Connected before the script selects, so the change cannot slip by between the call and the
    // wait.
    QSignalSpy changed(view->Document().get(), &DocHandle::onselectionchange);
    ASSERT_TRUE(run("window.__gmTestSelect('tr', 0, 'node')").toBool());
    ASSERT_TRUE(waitFor([&] { return changed.count() > 0; }));
    paneSelects("<tr><td>Apple", true);
    window->toolClick("ID_AddTable");
    ASSERT_TRUE(waitFor([&] { return window->Helper()->countDialog() != nullptr; }, 5000));
    frmTblCount* dlg = window->Helper()->countDialog();
    // findText gives -1 while the entry is not there, and setting index -1 would leave the box
    // with no choice.
    ASSERT_TRUE(waitFor([&] { return dlg->cmbOccurCounts()->findText("4") >= 0; }, 10000));
    dlg->cmbOccurCounts()->setCurrentIndex(dlg->cmbOccurCounts()->findText("4"));
    dlg->clickOK();
    ASSERT_TRUE(plugin()->ActiveEnt());
    EXPECT_EQ(plugin()->ActiveEnt()->OccurCount(), 4);

    for (const QString& value : {QStringLiteral("Apple"), QStringLiteral("1.20")}) {
        paneSelects(value);
        const int before = window->tree().keys().size();
        window->toolClick("ID_AddField");
        ASSERT_TRUE(waitFor([&] { return window->tree().keys().size() > before; }, 5000))
            << top.logText().toStdString();
    }
    const QString entKey = "E_" + plugin()->ActiveEnt()->Id();
    const QStringList keys = window->tree().keys();
    // Five keys: the data page, the entity, its Fields node, and one for each of the two values
    // added above.
    ASSERT_EQ(keys.size(), 5) << keys.join(',').toStdString();
    EXPECT_EQ(keys.mid(0, 3), (QStringList{dpKey, entKey, "Fields_" + entKey}));

    // Queued before the click, which asks and runs the test before it returns: the results are
    // read straight after it.
    prompter.queueAnswer(prompt::Answer::Yes);  // save the changes first
    window->toolClick("ID_DPageTestExtraction");
    ASSERT_EQ(runs->results.size(), 1u) << top.logText().toStdString();
    auto store = runs->results[0].Store;
    ASSERT_TRUE(store && store->isLive());
    {
        const QStringList lines = runs->storedRows(0);
        ASSERT_EQ(lines.size(), 4);
        const char* fruit[] = {"Apple", "Pear", "Fig", "Plum"};
        const char* price[] = {"1.20", "0.90", "3.00", "2.10"};
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(lines[i].contains(fruit[i]) && lines[i].contains(price[i])) << lines[i].toStdString();
    }
    // The name is copied first; then both holders of the store let go, this pointer and the
    // recorded result, and the catalog must be gone with them.
    const QString catalog = store->catalog();
    store.reset();
    runs->results.clear();  // the result windows release the run's store
    EXPECT_FALSE(db::OwnServer::exists(catalog));
    EXPECT_TRUE(top.reports().isEmpty()) << top.logText().toStdString();
    EXPECT_EQ(profile.interceptor().offLoopback, QStringList());
}

}  // namespace
