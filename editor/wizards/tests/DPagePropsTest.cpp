/*
 * Drives the plain datapage properties dialog and its three-step wizard through their widgets and
 * checks what reaches the datapage and the editor. The fakes record each write as a Name=value
 * text and each editor call by name, so the tests can compare both content and order. Changes are
 * typed into the boxes first and must stay out of the datapage until Apply, OK or Finish. The last
 * test also runs the real settings store, because switching the wizard off leads to the plain
 * dialog.
 */
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "editor/testrun/HotLink.h"
#include "editor/wizards/StepStack.h"
#include "editor/wizards/frmDPageProps.h"
#include "editor/wizards/frmDPagePropsWiz.h"
#include "editor/wizards/tests/ModalWatcher.h"
#include "shared/rulesdb/Settings.h"
#include "tests/support/NamedChild.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/editor/FakeEditorHost.h"
#include "tests/support/editor/FakeUiDataPage.h"
#include "tests/support/editor/TopLevelRecorder.h"

namespace {

// gtest builds a new fixture for each test, so writes and editor calls start empty. Tests that
// look at one action in the middle clear the writes themselves.
struct DPageFixture : ::testing::Test {
    FakeEditorHost host;
    std::shared_ptr<FakeUiDataPage> dpage = std::make_shared<FakeUiDataPage>();
    TopLevelRecorder reports;
};

}  // namespace

TEST_F(DPageFixture, DialogOpensCleanAndEveryEditDirtiesIt)
{
    // Set before the dialog is built, since the dialog takes its values from the datapage when it
    // opens. The unchecked box below shows that false was loaded.
    dpage->templateUrl = "http://a.test/";
    dpage->calcObjNames = false;
    frmDPageProps dlg(host, dpage);
    auto* apply = child<QPushButton>(&dlg, "cmdApply");
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(&dlg, "chkCalcObjNames")->isChecked());

    child<QPlainTextEdit>(&dlg, "txtURLVal")->setPlainText("http://b.test/");
    EXPECT_TRUE(apply->isEnabled());
    apply->click();
    EXPECT_FALSE(apply->isEnabled());
    // A second edit after Apply must enable the button again, so Apply resets the dirty state
    // rather than ending the tracking.
    child<QCheckBox>(&dlg, "chkCalcObjNames")->setChecked(true);
    EXPECT_TRUE(apply->isEnabled());
    // Drops what Apply wrote, so the list below holds the writes of OK alone. OK writes all five
    // properties in this order, including the untouched description, not just the changed ones.
    dpage->writes.clear();
    child<QPushButton>(&dlg, "cmdOK")->click();
    EXPECT_EQ(dpage->writes, QStringList({"DisplayName=Datapage1", "Description=", "TemplateURL=http://b.test/",
                                          "DBName=", "CalcObjNames=True"}));
    EXPECT_EQ(host.count("refreshTree"), 2);  // Apply, then OK
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(DPageFixture, DialogApplyThenCancelKeepsAppliedValuesAndEscWritesNothing)
{
    frmDPageProps dlg(host, dpage);
    dlg.show();
    child<QLineEdit>(&dlg, "txtDPageName")->setText("Orders");
    auto* apply = child<QPushButton>(&dlg, "cmdApply");
    ASSERT_TRUE(apply->isEnabled());
    apply->click();
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_EQ(dpage->displayName, "Orders");
    dpage->writes.clear();
    // This edit comes after Apply. Escape must drop it and leave the applied Orders in place.
    child<QLineEdit>(&dlg, "txtDPageName")->setText("Other");
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(dpage->writes.isEmpty());
    EXPECT_EQ(dpage->displayName, "Orders");
}

TEST_F(DPageFixture, WizardRequiredNameEnterAndSummary)
{
    frmDPagePropsWiz wiz(host, dpage);
    wiz.show();
    auto* next2 = wiz.link("lnkNext2");
    auto* back2 = wiz.link("lnkBack2");
    EXPECT_TRUE(next2->isEnabled());
    EXPECT_TRUE(next2->isBold());
    EXPECT_EQ(wiz.tbsWizard()->currentKey(), "Welcome");
    wiz.DoEnter();
    EXPECT_EQ(wiz.tbsWizard()->currentKey(), "General");

    auto* name = child<QLineEdit>(&wiz, "txtDPageName");
    // With an empty name Next is off and Back becomes the bold link. Enter follows the bold link,
    // which is why Return in the name box further down leads back to Welcome.
    name->setText("");
    EXPECT_FALSE(next2->isEnabled());
    EXPECT_TRUE(back2->isBold());
    // Enter in the multi-line description breaks the line and stays.
    auto* desc = child<QPlainTextEdit>(&wiz, "txtDescription");
    desc->setFocus();
    QTest::keyClick(desc, Qt::Key_Return);
    EXPECT_EQ(desc->toPlainText(), "\n");
    EXPECT_EQ(wiz.tbsWizard()->currentKey(), "General");
    // Enter in the name box with an empty name goes back.
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(wiz.tbsWizard()->currentKey(), "Welcome");

    wiz.DoEnter();
    name->setText("A");
    desc->setPlainText("d1");
    next2->click();
    EXPECT_EQ(child<QLabel>(&wiz, "lblFinalizeDesc")->text(), "d1");
    // Going back and changing the description from d1 to d2 shows that the summary is filled on
    // each move to the last page, not just on the first.
    wiz.link("lnkBack3")->click();
    desc->setPlainText("d2");
    next2->click();
    EXPECT_EQ(child<QLabel>(&wiz, "lblFinalizeDesc")->text(), "d2");
    EXPECT_EQ(child<QLabel>(&wiz, "lblFinalizeDPageName")->text(), "A");
    EXPECT_TRUE(dpage->writes.isEmpty());
    wiz.DoEnter();  // Finish
    // The wizard writes three properties where the dialog writes five: the template URL and the
    // CalcObjNames option are left alone.
    EXPECT_EQ(dpage->writes, QStringList({"DisplayName=A", "Description=d2", "DBName="}));
    EXPECT_EQ(host.calls, QStringList({"refreshTree"}));
    EXPECT_FALSE(wiz.isVisible());
}

TEST_F(DPageFixture, WizardWithEmptyNameOpensWithNextDisabled)
{
    dpage->displayName = "";
    frmDPagePropsWiz wiz(host, dpage);
    EXPECT_FALSE(wiz.link("lnkNext2")->isEnabled());
    EXPECT_TRUE(wiz.link("lnkBack2")->isBold());
}

TEST_F(DPageFixture, WizardCancelEscAndCloseBoxWriteNothingOnEveryStep)
{
    // Three ways to close on three steps give nine wizards. They share one datapage and host, so
    // the two checks after the loops cover all nine runs.
    for (int how = 0; how < 3; ++how) {
        for (int step = 0; step < 3; ++step) {
            frmDPagePropsWiz wiz(host, dpage);
            wiz.show();
            for (int i = 0; i < step; ++i)
                wiz.DoEnter();
            // The name box is set directly, even when its page is not the current one, so each run
            // has an unsaved change to lose.
            child<QLineEdit>(&wiz, "txtDPageName")->setText("typed");
            if (how == 0)
                wiz.link("lnkCancel")->click();
            else if (how == 1)
                QTest::keyClick(&wiz, Qt::Key_Escape);
            else
                wiz.close();
            EXPECT_FALSE(wiz.isVisible()) << how << step;
        }
    }
    EXPECT_TRUE(dpage->writes.isEmpty());
    EXPECT_TRUE(host.calls.isEmpty());
}

TEST_F(DPageFixture, WizardFocusStaysWhereItWasAfterMoves)
{
    frmDPagePropsWiz wiz(host, dpage);
    wiz.show();
    // Qt gives keyboard focus to widgets of the active window, so without this the focus check at
    // the end would prove nothing.
    QApplication::setActiveWindow(&wiz);
    auto* name = child<QLineEdit>(&wiz, "txtDPageName");
    wiz.DoEnter();
    name->setFocus();
    wiz.link("lnkNext2")->click();
    EXPECT_FALSE(wiz.tbsWizard()->hasFocus());
}

TEST_F(DPageFixture, WizardApplyFailureKeepsItOpenOnFinish)
{
    struct Throwing : FakeUiDataPage {
        // The description is written after the name, so the failure hits in the middle of the
        // writes, and the tree refresh that follows them must not happen.
        void setDescription(const QString&) override { throw Failure::runtime(5, "x"); }
    };
    auto bad = std::make_shared<Throwing>();
    frmDPagePropsWiz wiz(host, bad);
    wiz.show();
    wiz.DoEnter();
    wiz.DoEnter();
    // The third Enter is Finish. The failure has to be reported once, with the window still open
    // on the same page.
    wiz.DoEnter();
    EXPECT_TRUE(wiz.isVisible());
    EXPECT_EQ(wiz.tbsWizard()->currentKey(), "Finish");
    const QString log = reports.logText();
    EXPECT_EQ(log.count("Method: CfrmDPagePropsWizHelper.ApplyChanges"), 1) << log.toStdString();
    EXPECT_TRUE(log.contains("frmDPagePropsWiz.lnkFinish_BeforeLink(Cancel"));
    EXPECT_EQ(host.count("refreshTree"), 0);
}

TEST(DPageWizardSwitchOff, OptionIsFalseBeforeThePlainDialogAndStaysFalseAfterItsCancel)
{
    RulesDbFixture rules;
    Settings().PutOption("ShowDPagePropsWiz", Variant(true), Settings::DataType::Bool);
    FakeEditorHost host;
    auto dpage = std::make_shared<FakeUiDataPage>();
    frmDPagePropsWiz wiz(host, dpage, host.editorWindow());
    Variant seenOption;
    QWidget* seenParent = nullptr;
    ModalWatcher watcher;
    // Runs while the plain dialog is open, so it sees the option as it stands at that moment:
    // already false, before the user has decided anything in the dialog.
    watcher.on("frmDPageProps", [&](QWidget* w) {
        seenOption = Settings().GetOption("ShowDPagePropsWiz");
        seenParent = w->parentWidget();
        w->findChild<QLineEdit*>("txtDPageName")->setText("from dialog");
        w->findChild<QPushButton*>("cmdCancel")->click();
    });
    // exec blocks until the wizard closes, so the clicks are queued to run inside its event loop.
    QTimer::singleShot(0, &wiz, [&] {
        wiz.chkDontShow()->setChecked(true);
        wiz.link("lnkNext1")->click();
    });
    wiz.exec();
    EXPECT_TRUE(watcher.seen.contains("frmDPageProps"));
    EXPECT_EQ(seenOption.toBool(), false);
    // The dialog must belong to the editor window and not to the wizard it replaces.
    EXPECT_EQ(seenParent, host.editorWindow());
    EXPECT_FALSE(Settings().GetOption("ShowDPagePropsWiz").toBool());
    EXPECT_TRUE(dpage->writes.isEmpty());
    EXPECT_FALSE(wiz.isVisible());
}
