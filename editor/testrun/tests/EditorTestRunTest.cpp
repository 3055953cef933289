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
#include "tests/support/editor/FakeBrowserView.h"
#include "tests/support/editor/RecordingWindows.h"
#include "tests/support/editor/TopLevelRecorder.h"

namespace {

const QString kPage = QStringLiteral(
    "<html><head><title>Prices</title></head><body><p>Fruit prices of the week, as the market reported them to "
    "us this morning, for every stall that sells them. The market opens at six and closes at noon; prices change "
    "with the weather, the season and the number of stalls that come, so check again next week before you buy. "
    "Every price is per kilogram and includes the market fee that the stall holders pay to the town.</p>"
    "<table id=\"prices\">"
    "<tr><td>Apple</td><td>1.20</td></tr><tr><td>Pear</td><td>0.90</td></tr>"
    "<tr><td>Fig</td><td>3.00</td></tr><tr><td>Plum</td><td>2.10</td></tr></table></body></html>");

class EditorTestRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(templates.isValid());
        Settings settings;
        settings.PutOption("TemplatePath", Variant(templates.path() + "/"), Settings::DataType::Str);
        settings.PutOption("InternetDefaultHomePage", Variant("http://127.0.0.1:9/start"), Settings::DataType::Str);
        settings.PutOption("ShowDPagePropsWiz", Variant(true), Settings::DataType::Bool);
        settings.PutOption("ShowDSetPropsWiz", Variant(false), Settings::DataType::Bool);
        settings.PutOption("ShowFieldPropsWiz", Variant(true), Settings::DataType::Bool);
        EditorGlobals::reset();
        props = std::make_shared<RecordingPropertyWindows>();
        runs = std::make_shared<TestRunWindows>();
        EditorGlobals::setPropertyWindows(props);
        EditorGlobals::setTestRunWindows(runs);
        view = new FakeBrowserView;
        browser = std::make_unique<Browser>(view);
        browser->load();
    }

    void TearDown() override
    {
        browser.reset();
        EditorGlobals::reset();
        TestRunStore::dropAllLeft();
    }

    CBrowserHelper& helper() { return *browser->Helper(); }
    std::shared_ptr<IDocPlugin> plugin() { return EditorGlobals::CurrentDocPlugin(); }

    void openStartPage()
    {
        ASSERT_EQ(view->lastAddress(), QStringLiteral("http://127.0.0.1:9/start"));
        view->completeWithHtml(kPage);
        ASSERT_TRUE(plugin());
    }

    void newDatapage()
    {
        browser->toolClick("ID_NewDatapage");
        ASSERT_TRUE(view->offlineLoads().last());
        view->completeWithFile(view->lastAddress());
    }

    // The user selects stream text from first to last on the page.
    void userSelects(const QString& first, const QString& last)
    {
        auto doc = view->Document();
        html::TextRange all(doc->model(), 0, 0);
        all.moveEnd(html::Unit::Character, 999999);
        const QString text = all.text();
        const qint32 start = qint32(text.indexOf(first));
        const qint32 end = qint32(text.indexOf(last, start) + last.size());
        view->inner().userSelects(html::TextRange(doc->model(), start, end));
    }

    void paneSelects(const QString& what, bool caretOnly = false)
    {
        RichPane& pane = browser->selPane();
        const qint32 at = qint32(pane.Text().indexOf(what));
        ASSERT_GE(at, 0) << what.toStdString() << " in " << pane.Text().toStdString();
        pane.setSelStart(at);
        pane.setSelLength(caretOnly ? 0 : qint32(what.size()));
    }

    RulesDbFixture db;
    TopLevelRecorder top;
    ScriptedPrompter prompter;
    QTemporaryDir templates;
    std::shared_ptr<RecordingPropertyWindows> props;
    std::shared_ptr<TestRunWindows> runs;
    FakeBrowserView* view = nullptr;
    std::unique_ptr<Browser> browser;
};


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
