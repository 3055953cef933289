#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QTableView>
#include <QTemporaryDir>

#include "editor/shell/Browser.h"
#include "editor/shell/CBrowserHelper.h"
#include "editor/shell/EditorGlobals.h"
#include "editor/shell/RichPane.h"
#include "editor/shell/frmTblCount.h"
#include "editor/testrun/TestRunWindows.h"
#include "editor/testrun/frmDPageProgress.h"
#include "editor/testrun/frmDisplayTbl.h"
#include "platform/data/OwnServer.h"
#include "platform/html/TextRange.h"
#include "shared/design/IDocPlugin.h"
#include "shared/design/TestRunStore.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entity.h"
#include "shared/model/DPageDebugger.h"
#include "shared/rulesdb/Settings.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/editor/EditorBrowserFixture.h"
#include "tests/support/editor/FakeBrowserView.h"
#include "tests/support/editor/RecordingWindows.h"
#include "tests/support/editor/TopLevelRecorder.h"

namespace {

using EditorTestRunTest = EditorBrowserFixture<TestRunWindows>;


QList<frmDisplayTbl*> resultWindows()
{
    QList<frmDisplayTbl*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* r = qobject_cast<frmDisplayTbl*>(w))
            found << r;
    return found;
}

TEST_F(EditorTestRunTest, ATestRunShowsItsRowsAndCloseDropsExactlyItsCatalog)
{
    ASSERT_TRUE(db::OwnServer::create("Master"));
    openStartPage();
    newDatapage();
    userSelects("Apple", "1.20");
    paneSelects("<tr><td>Apple", true);
    browser->toolClick("ID_AddTable");
    frmTblCount* dlg = helper().countDialog();
    ASSERT_NE(dlg, nullptr);
    const int four = dlg->cmbOccurCounts()->findText("4");
    ASSERT_GE(four, 0);
    dlg->cmbOccurCounts()->setCurrentIndex(four);
    dlg->clickOK();
    for (const QString& value : {QStringLiteral("Apple"), QStringLiteral("1.20")}) {
        paneSelects(value);
        browser->toolClick("ID_AddField");
    }
    const QStringList before = db::OwnServer::catalogs();

    prompter.queueAnswer(prompt::Answer::Yes);  // save the changes first
    browser->toolClick("ID_DPageTestExtraction");
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    for (QWidget* tl : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<frmDPageProgress*>(tl), nullptr);  // deleted after its run
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    const QList<frmDisplayTbl*> windows = resultWindows();
    ASSERT_EQ(windows.size(), 1) << top.reports().join("\n").toStdString();
    QPointer<frmDisplayTbl> w = windows.first();
    EXPECT_EQ(w->gridCaption(), QStringLiteral("    4 Items Extracted"));
    ASSERT_EQ(w->grid()->model()->rowCount(), 4);
    EXPECT_TRUE(w->Debugger() && w->Debugger()->Count() > 0);

    QStringList made;
    for (const QString& c : db::OwnServer::catalogs())
        if (!before.contains(c))
            made << c;
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(made.first().startsWith("TestRun_"));
    w->cmdClose_Click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    EXPECT_FALSE(db::OwnServer::exists(made.first()));
    EXPECT_TRUE(db::OwnServer::exists("Master"));
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();

    // A second run of the same datapage works after the drop.
    prompter.queueAnswer(prompt::Answer::Yes);
    browser->toolClick("ID_DPageTestExtraction");
    const QList<frmDisplayTbl*> again = resultWindows();
    ASSERT_EQ(again.size(), 1) << top.reports().join("\n").toStdString();
    EXPECT_EQ(again.first()->gridCaption(), QStringLiteral("    4 Items Extracted"));
    delete again.first();
    db::OwnServer::drop("Master");
}

TEST_F(EditorTestRunTest, AMissingScratchCatalogIsReportedOnceAndTheRunReturns)
{
    openStartPage();
    newDatapage();
    userSelects("Apple", "1.20");
    paneSelects("<tr><td>Apple", true);
    browser->toolClick("ID_AddTable");
    frmTblCount* dlg = helper().countDialog();
    ASSERT_NE(dlg, nullptr);
    const int four = dlg->cmbOccurCounts()->findText("4");
    ASSERT_GE(four, 0);
    dlg->cmbOccurCounts()->setCurrentIndex(four);
    dlg->clickOK();
    for (const QString& value : {QStringLiteral("Apple"), QStringLiteral("1.20")}) {
        paneSelects(value);
        browser->toolClick("ID_AddField");
    }
    plugin()->ActiveDPage()->SaveAll();
    ProgressRequest request;
    request.Datapage = plugin()->ActiveDPage()->DataPage();
    ASSERT_TRUE(request.Datapage);
    request.StatusText = "Extracting a page whose name is rather long...";
    request.Debugger = std::make_shared<DPageDebugger>();
    request.UniqueTblPrefix = "12345";
    request.ExtractionCnStr = RulesDbFixture::rulesCnStr().replace("TallowindDB", "TestRun_missing");
    ASSERT_FALSE(db::OwnServer::exists("TestRun_missing"));
    TestRunWindows().runProgress(request, nullptr);
    EXPECT_EQ(top.count("frmDPageProgress.Form_Activate"), 1) << top.reports().join("\n").toStdString() << " exists "
        << db::OwnServer::exists("TestRun_missing") << " actions " << request.Debugger->Count() << " cn "
        << request.ExtractionCnStr.toStdString();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
