/*
 * Drives the real wizard window with clicks, ticks and typed text, with a fake task and fake Excel
 * lists behind it. Showing the window starts it on Welcome; Next leads to SelectType, then to the
 * page of the chosen source, then to Finish, where one more Next saves the sources and hides the
 * window. The tests check the page, the captions, the enabled controls and the task after such
 * walks. The last one opens the wizard through WebToolWindows, where it runs modally and a timer
 * has to operate it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "editor/shell/TreeCtrl.h"
#include "editor/webtools/CFrmAutomationHelper.h"
#include "editor/webtools/WebToolWindows.h"
#include "editor/webtools/frmAutomationWizard.h"
#include "editor/webtools/tests/FakeExcelLists.h"
#include "editor/webtools/tests/FakeWizardTask.h"
#include "shared/design/UI_Attrib.h"
#include "shared/design/UI_Attributes.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entities.h"
#include "shared/design/UI_Entity.h"
#include "shared/jobs/DocSource.h"
#include "shared/jobs/DocSources.h"
#include "shared/jobs/Task.h"
#include "tests/support/FailureOf.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/editor/TopLevelRecorder.h"

namespace {

// The database and the recorder are declared before the window, so both exist while it is built
// and outlive it. The task is shared with the window, which lets a test read the sources after
// Finish has hidden it.
struct Window {
    RulesDbFixture db;
    TopLevelRecorder recorder;
    std::shared_ptr<FakeWizardTask> task = std::make_shared<FakeWizardTask>();
    frmAutomationWizard w{task, nullptr, std::make_shared<FakeExcelLists>()};

    // Showing counts as the first activation, which clears the task and selects Welcome.
    Window() { w.show(); }
    // Finds a control by its name. T must fit its class, as a failed cast counts as a test failure
    // that names the control.
    template <class T>
    T* c(const char* name) const
    {
        auto* widget = qobject_cast<T*>(w.control(QString::fromLatin1(name)));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Works on the SelectType page, so a fresh window needs one Next first; it leaves the wizard
    // on the page of the chosen source.
    void choose(const char* option)
    {
        c<QRadioButton>(option)->setChecked(true);
        w.clickNext();
    }
};

TEST(frmAutomationWizard, FirstActivationShowsWelcomeAndLaterOnesKeepTheSources)
{
    Window t;
    EXPECT_EQ(t.w.currentStep(), QStringLiteral("Welcome"));
    EXPECT_EQ(t.w.windowTitle(), QStringLiteral("Browser Scraping Wizard"));
    for (QLabel* picture : t.w.findChildren<QLabel*>("imgTitle"))
        EXPECT_FALSE(picture->pixmap().isNull());
    // Welcome, SelectType, the five sources and Finish make eight. The count also guards the loop
    // above, which would pass if no picture were found.
    EXPECT_EQ(t.w.findChildren<QLabel*>("imgTitle").size(), 8);
    EXPECT_EQ(t.task->clears, 1);
    t.w.clickBack();  // Back on Welcome: nothing
    EXPECT_EQ(t.w.currentStep(), QStringLiteral("Welcome"));
    t.w.clickNext();
    EXPECT_EQ(t.w.currentStep(), QStringLiteral("SelectType"));
    t.w.clickNext();  // no option chosen
    EXPECT_EQ(t.w.currentStep(), QStringLiteral("SelectType"));
    t.choose("optFileList_Manual");
    // From the Manual page this leads to Finish; the sources are not saved until the next click.
    t.w.clickNext();
    t.w.clickNext();  // Finish with the sample addresses
    EXPECT_EQ(t.task->sources.size(), 3u);
    EXPECT_FALSE(t.w.isVisible());
    EXPECT_EQ(t.w.result(), QDialog::Accepted);
    t.w.show();  // a second activation
    // The counter stays at 1: showing the same window again does not start it afresh, so the
    // sources chosen before are kept.
    EXPECT_EQ(t.task->clears, 1);
    EXPECT_EQ(t.task->sources.size(), 3u);
    EXPECT_TRUE(t.recorder.reports().isEmpty());
}

TEST(frmAutomationWizard, TheExcelGroupsSwapWithTheOptionsAndFormulasTickSampleData)
{
    Window t;
    t.w.clickNext();
    t.choose("optFileList_Excel");
    EXPECT_EQ(t.w.currentStep(), QStringLiteral("Excel"));
    // The two groups belong to the two options and must be enabled in turn, which is why one flag
    // describes both states.
    const char* newGroup[] = {"txtExcelNew", "cmdExcelSaveAs", "chkExcelFormulas", "chkExcelSampleData",
                              "chkOpenExcelNow", "chkColumnHeaders"};
    const char* oldGroup[] = {"txtExcelExisting", "cmdExcelBrowse", "chkExcelExistingHasColHdrs"};
    auto expectGroups = [&](bool creating) {
        for (const char* n : newGroup)
            EXPECT_EQ(t.w.control(n)->isEnabled(), creating) << n;
        for (const char* n : oldGroup)
            EXPECT_EQ(t.w.control(n)->isEnabled(), !creating) << n;
    };
    expectGroups(true);
    t.c<QRadioButton>("optExistingExcel")->click();
    expectGroups(false);
    EXPECT_FALSE(t.w.value("optCreateExcel"));
    t.c<QRadioButton>("optCreateExcel")->click();
    expectGroups(true);

    // Both boxes are ticked by default. Clearing them first means that a tick on sample data can
    // come only from the click on formulas.
    t.c<QCheckBox>("chkExcelFormulas")->setChecked(false);
    t.c<QCheckBox>("chkExcelSampleData")->setChecked(false);
    t.c<QCheckBox>("chkExcelFormulas")->click();
    EXPECT_TRUE(t.w.value("chkExcelSampleData"));
    t.c<QCheckBox>("chkExcelFormulas")->click();  // unticking changes nothing else
    EXPECT_TRUE(t.w.value("chkExcelSampleData"));
}

TEST(frmAutomationWizard, FileDialogsShareOneRememberedNameAndTheBuilderFillsTheConnection)
{
    Window t;
    ScriptedPrompter prompter;
    t.w.clickNext();
    t.choose("optFileList_Excel");
    // The prompter answers the next file dialog with this path. Since the Save As dialog supplied
    // it, it also becomes the confirmed name, which spares the user a second question about
    // replacing the file.
    prompter.queueFile("/srv/lists/a.xlsx");
    t.c<QPushButton>("cmdExcelSaveAs")->click();
    EXPECT_EQ(t.w.text("txtExcelNew"), QStringLiteral("/srv/lists/a.xlsx"));
    EXPECT_EQ(t.w.confirmedNewWorkbook(), QStringLiteral("/srv/lists/a.xlsx"));
    t.c<QRadioButton>("optExistingExcel")->click();
    prompter.queueFile(QString());  // cancelled: the remembered name comes back
    t.c<QPushButton>("cmdExcelBrowse")->click();
    EXPECT_EQ(t.w.text("txtExcelExisting"), QStringLiteral("/srv/lists/a.xlsx"));
    ASSERT_EQ(prompter.questions().size(), 2u);
    EXPECT_EQ(prompter.questions()[0].kind, QStringLiteral("save"));
    EXPECT_EQ(prompter.questions()[0].filter, QStringLiteral("Excel Files (*.xlsx)"));
    EXPECT_EQ(prompter.questions()[1].kind, QStringLiteral("open"));
    EXPECT_EQ(prompter.questions()[1].filter, QStringLiteral("Excel Files (*.xlsx *.xls)"));
    // The open dialog starts from the name the save dialog returned, so both buttons share one
    // remembered path.
    EXPECT_EQ(prompter.questions()[1].initialPath, QStringLiteral("/srv/lists/a.xlsx"));

    // Back from a source page returns to SelectType, where another source can be chosen.
    t.w.clickBack();
    t.choose("optFileList_SQL");
    EXPECT_FALSE(t.w.control("cmdCreateCnStr")->isEnabled());  // no builder registered
    // The builder receives the text now in the box, and what it returns replaces that text:
    // "DSN=x" becomes "DSN=x;Initial Catalog=Shop".
    t.w.setConnectionBuilder([](QWidget*, const QString& cn) { return cn + QStringLiteral(";Initial Catalog=Shop"); });
    ASSERT_TRUE(t.w.control("cmdCreateCnStr")->isEnabled());
    t.c<QLineEdit>("txtCnStr")->setText("DSN=x");
    t.c<QPushButton>("cmdCreateCnStr")->click();
    EXPECT_EQ(t.w.text("txtCnStr"), QStringLiteral("DSN=x;Initial Catalog=Shop"));
}

TEST(frmAutomationWizard, ATickedFieldOfAChosenDatapageBecomesTheSource)
{
    Window t;
    auto page = UI_DataPage::create();
    page->setDisplayName("Shop");
    page->setTemplateFileName("D_x.htm");
    page->setTemplatePath("/t/D_x.htm");
    page->setTemplateURL("http://example.test/shop");
    auto set = UI_Entity::create();
    page->Entities()->Add(set, QString(), true);
    set->setEntityName("Items");
    set->setTableName("Items");
    set->setDBConnStr(RulesDbFixture::rulesCnStr());
    auto field = UI_Attrib::create();
    set->Attributes()->Add(field, QString(), 1, false);
    field->setDisplayName("Link");
    field->setColumnName("link");
    field->setColumnType("URL");
    field->setStartTag("<a>");
    field->setEndTag("</a>");
    page->SaveAll();

    QStringList captions;
    // No saved datapage has this id, so the first click fails to load one.
    QString chosen = QStringLiteral("00000000-0000-0000-0000-000000000000");
    // The chooser captures chosen by reference, so assigning the real id further down changes what
    // the second click gets.
    t.w.setDatapageChooser([&](QWidget*, const QString& caption) {
        captions << caption;
        return chosen;
    });
    t.w.clickNext();
    t.choose("optFileList_DPage");
    EXPECT_EQ(t.w.currentStep(), QStringLiteral("DPage"));
    TreeCtrl& tree = t.w.DPageTree();
    // A datapage that cannot be loaded is reported; the tree stays as it was.
    t.c<QPushButton>("cmdSelectDPage")->click();
    EXPECT_EQ(t.recorder.logText().count("frmAutomationWizard.cmdSelectDPage_Click"), 1) << t.recorder.logText().toStdString();
    EXPECT_TRUE(tree.keys().isEmpty());
    EXPECT_EQ(t.w.currentStep(), QStringLiteral("DPage"));
    // Drops the expected report, so the check at the end of the test sees just what happens from
    // here on.
    t.recorder.clear();
    chosen = page->DatapageId();
    t.c<QPushButton>("cmdSelectDPage")->click();
    EXPECT_EQ(captions, (QStringList{"Open Datapage", "Open Datapage"}));
    const QString key = "A_" + field->Id();
    ASSERT_TRUE(tree.IsValid(key));
    EXPECT_EQ(tree.Caption(key), QStringLiteral("Link (Url)"));
    t.w.clickNext();
    t.w.clickNext();  // nothing ticked: the wizard stays
    EXPECT_TRUE(t.w.isVisible());
    EXPECT_EQ(t.task->replacements, 0);
    // The tree is read when Finish is clicked, so a tick made while the Finish page is showing
    // still counts.
    tree.item(key)->setCheckState(0, Qt::Checked);
    t.w.clickNext();
    EXPECT_FALSE(t.w.isVisible());
    ASSERT_EQ(t.task->sources.size(), 1u);
    EXPECT_EQ(t.task->sources[0]->ConnStr(), RulesDbFixture::rulesCnStr());
    // The double quote after DISTINCT shows that the names were quoted for the rules database, to
    // which the dataset belongs.
    EXPECT_TRUE(t.task->sources[0]->Source().startsWith("SELECT DISTINCT \""));
    EXPECT_EQ(t.task->displaySrcType, SQLGroup);
    EXPECT_TRUE(t.recorder.reports().isEmpty()) << t.recorder.reports().join("\n").toStdString();
}

TEST(frmAutomationWizard, ACancelledFolderChooserEmptiesTheBox)
{
    Window t;
    QString proposed;
    t.w.setFolderChooser([&](QWidget*, const QString& p) {
        proposed = p;
        // An empty string means the chooser was cancelled. It goes into the box as it is, whereas
        // a cancelled Excel file dialog brings the remembered name back.
        return QString();
    });
    t.w.clickNext();
    t.choose("optFileList_Folder");
    t.c<QLineEdit>("txtFolder")->setText("/srv/pages");
    t.c<QPushButton>("cmdFolderBrowse")->click();
    EXPECT_EQ(proposed, QStringLiteral("/srv/pages"));
    EXPECT_EQ(t.w.text("txtFolder"), QString());
    t.w.setFolderChooser([](QWidget*, const QString&) { return QStringLiteral("/srv/other"); });
    t.c<QPushButton>("cmdFolderBrowse")->click();
    EXPECT_EQ(t.w.text("txtFolder"), QStringLiteral("/srv/other"));
}

TEST(frmAutomationWizard, BackFromFinishKeepsTheTextAndTheLinkReadsFinishFromThenOn)
{
    Window t;
    EXPECT_EQ(t.w.nextCaption(), QStringLiteral("Next>"));
    t.w.clickNext();
    t.choose("optFileList_Manual");
    EXPECT_EQ(t.w.currentStep(), QStringLiteral("Manual"));
    t.c<QPlainTextEdit>("rtbManualEntry")->setPlainText("http://a/\nhttp://b/\n");
    // The editor holds plain line feeds, but text() returns CRLF. The helper splits the addresses
    // at CRLF, so this conversion is what makes typed lines count.
    EXPECT_EQ(t.w.text("rtbManualEntry"), QStringLiteral("http://a/\r\nhttp://b/\r\n"));
    t.w.clickNext();
    EXPECT_EQ(t.w.currentStep(), QStringLiteral("Finish"));
    EXPECT_EQ(t.w.nextCaption(), QStringLiteral("Finish"));
    t.w.clickBack();
    EXPECT_EQ(t.w.currentStep(), QStringLiteral("Manual"));
    EXPECT_EQ(t.w.text("rtbManualEntry"), QStringLiteral("http://a/\r\nhttp://b/\r\n"));
    t.w.clickNext();
    EXPECT_EQ(t.w.currentStep(), QStringLiteral("Finish"));
    // Three steps back: Finish to Manual, Manual to SelectType, SelectType to Welcome.
    t.w.clickBack();
    t.w.clickBack();
    t.w.clickBack();
    EXPECT_EQ(t.w.currentStep(), QStringLiteral("Welcome"));
    // The caption does not go back to "Next>" once Finish was reached, although a click on Welcome
    // still just moves on.
    EXPECT_EQ(t.w.nextCaption(), QStringLiteral("Finish"));
    t.w.clickNext();
    EXPECT_EQ(t.w.currentStep(), QStringLiteral("SelectType"));
    // Forward again to the same source: the defaults replace the typed text.
    t.w.clickNext();
    // The Manual option is still chosen, so one Next is enough to reach the page, and entering it
    // forwards fills in the sample addresses again. Going back to it had kept the text.
    EXPECT_TRUE(t.w.text("rtbManualEntry").startsWith("https://www.quillmoor.example/\r\n"));
}

TEST(frmAutomationWizard, EscHidesWithTheSourcesUntouchedAndAnUnknownStepRaises)
{
    Window t;
    t.w.clickNext();
    t.choose("optFileList_Manual");
    t.w.clickNext();
    t.w.clickNext();
    ASSERT_EQ(t.task->sources.size(), 3u);
    // Shown again, the window is still on Finish, so a single Back leads to the Manual page.
    t.w.show();
    t.w.clickBack();
    t.c<QPlainTextEdit>("rtbManualEntry")->setPlainText("http://only/\n");
    QTest::keyClick(&t.w, Qt::Key_Escape);
    EXPECT_FALSE(t.w.isVisible());
    EXPECT_EQ(t.w.result(), QDialog::Rejected);
    // Typed text reaches the task only through Finish, so Esc leaves the three earlier sources and
    // not the one just typed.
    EXPECT_EQ(t.task->sources.size(), 3u);

    // An unknown page key raises an error whose call stack names the method and the key it was
    // given.
    const Failure f = raisedFailure([&] { t.w.SelectTabByKey("Nowhere"); });
    EXPECT_EQ(f.number(), 35601);
    EXPECT_TRUE(f.description().contains("Call Stack: frmAutomationWizard.SelectTabByKey(key='Nowhere')")) << f.description().toStdString();
    // An unknown control name raises as well, so a mistyped name cannot pass for an empty box.
    EXPECT_TRUE(raisedFailure([&] { t.w.text("txtNowhere"); }).number() != 0);
}

TEST(WebToolWindows, TheAutomationWizardFillsANewTaskFromTypedAddresses)
{
    RulesDbFixture db;
    TopLevelRecorder recorder;
    WebToolWindows tools;
    bool drove = false;
    // automationWizard blocks until the window closes, so the timer must be set before the call;
    // it fires inside the modal loop, when the wizard is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<frmAutomationWizard*>(QApplication::activeModalWidget());
        if (!w)
            return;
        drove = true;
        w->clickNext();
        qobject_cast<QRadioButton*>(w->control("optFileList_Manual"))->setChecked(true);
        w->clickNext();
        // Set after the Manual page is reached, because entering the page fills in the sample
        // addresses and would overwrite earlier text.
        w->setText("rtbManualEntry", "http://127.0.0.1/a\r\nhttp://127.0.0.1/b\r\nhttp://127.0.0.1/c\r\n");
        w->clickNext();
        w->clickNext();
        // If Finish did not close the wizard, it is closed here, so a failure shows up in the
        // checks below instead of leaving the test hanging.
        if (w->isVisible())
            w->reject();
    });
    auto task = tools.automationWizard(nullptr, nullptr, nullptr);
    // Confirms that the timer found the wizard, without which the checks on the task would say
    // nothing about typed addresses.
    ASSERT_TRUE(drove);
    ASSERT_TRUE(task);
    ASSERT_EQ(task->DocSources()->Count(), 3);
    EXPECT_EQ(task->DocSources()->Item(Variant(3))->Source(), QStringLiteral("http://127.0.0.1/c"));
    EXPECT_TRUE(recorder.reports().isEmpty());

    // Cancelled: the task comes back without sources.
    QTimer::singleShot(0, [] {
        if (auto* w = QApplication::activeModalWidget())
            QTest::keyClick(w, Qt::Key_Escape);
    });
    // The task goes in with three sources. Opening the wizard clears them before Esc arrives, so
    // the same task comes back empty.
    auto again = tools.automationWizard(task, nullptr, nullptr);
    EXPECT_EQ(again, task);
    EXPECT_EQ(task->DocSources()->Count(), 0);
}

}  // namespace
