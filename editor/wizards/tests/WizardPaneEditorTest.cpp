// The create-datapage wizard pane driven through the real editor window
// over the fake web view: a datapage, its dataset and a field made step by
// step, then the test run from "Finish", and the editor left as it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QSplitter>
#include <QStackedWidget>

#include "editor/shell/TreeCtrl.h"
#include "editor/testrun/HotLink.h"
#include "editor/wizards/CFrmDPageWizHelper.h"
#include "editor/wizards/frmDPageWizPane.h"
#include "platform/data/Connection.h"
#include "shared/design/TestRunStore.h"
#include "shared/design/UI_Attrib.h"
#include "shared/design/UI_Entity.h"
#include "shared/model/OutputTableName.h"
#include "tests/support/editor/EditorBrowserFixture.h"

namespace {

// Adds the wizard pane and a checked link click to the editor fixture.
class WizardPaneEditorTest : public EditorBrowserFixture<RecordingTestRunWindows> {
protected:
    // The pane and the recorded runs are released while the editor still exists, so the base class
    // comes last. After a finished wizard the pointer is already null, and deleting null does
    // nothing.
    void TearDown() override
    {
        delete pane.data();
        runs->results.clear();
        EditorBrowserFixture::TearDown();
    }

    // A failed assertion here leaves only this helper, not the calling test, which is why the test
    // checks the pane's step after most of the moves.
    void click(const char* name)
    {
        HotLink* l = pane->link(QString::fromLatin1(name));
        ASSERT_TRUE(l->isEnabled()) << name << " on " << pane->currentKey().toStdString();
        l->click();
    }

    // Becomes null when the pane is deleted elsewhere, which the test uses to see that the pane
    // has closed itself.
    QPointer<frmDPageWizPane> pane;
};

}  // namespace

// Walks the wizard from Welcome to Finish, checks the stored rows of the test run, and then
// compares the editor with the state noted at the start.
TEST_F(WizardPaneEditorTest, MakesATestedDatapageAndGivesTheEditorBack)
{
    browser->show();
    openStartPage();
    auto* splitter = browser->window()->findChild<QSplitter*>("SSSplitter1");
    ASSERT_NE(splitter, nullptr);
    QWidget* tree = browser->tree().widget();
    // Taken before the launch, since the pane then occupies the tree's place in the splitter.
    const int treeWidth = splitter->sizes().value(0);

    pane = frmDPageWizPane::launch(*browser);
    ASSERT_TRUE(pane);
    EXPECT_EQ(splitter->widget(0), pane.data());
    EXPECT_TRUE(helper().IsWizLock());
    EXPECT_FALSE(browser->tools().isEnabled("ID_CreateDPageWiz"));

    click("lnkNext1");
    click("lnkNext2");
    EXPECT_EQ(pane->currentKey(), "Step1");  // waiting for the template page
    // Answers the load the wizard asked for. Only this completion moves the pane to Step2, and
    // from then on the browse lock is held as well.
    view->completeWithFile(view->lastAddress());
    ASSERT_EQ(pane->currentKey(), "Step2") << top.reports().join("\n").toStdString();
    EXPECT_TRUE(props->calls.contains("dpageWizard"));
    EXPECT_TRUE(helper().IsBrowseLock());

    // The first row's selection would begin at the table's start tag: the
    // second row's begins at its own "<tr>".
    userSelects("Pear", "0.90");
    ASSERT_TRUE(browser->selPane().Text().startsWith("<tr>")) << browser->selPane().Text().toStdString();
    click("lnkNext3");
    // lnkNext3 leads from Step2 straight to Step4; Step3 is not shown on this path.
    ASSERT_EQ(pane->currentKey(), "Step4");
    QComboBox* counts = pane->cboOccurCt();
    // findText gives -1 when no entry matches, so the index is checked before it is used to choose
    // the count.
    const int four = counts->findText("4");
    ASSERT_GE(four, 0) << top.reports().join("\n").toStdString() << " pane: " << browser->selPane().Text().toStdString() << " items " << counts->count() << " start " << pane->Helper().lastStartPos();
    EXPECT_EQ(counts->itemText(counts->count() - 1), "None of the Above");
    counts->setCurrentIndex(four);
    click("lnkNext5");
    ASSERT_EQ(pane->currentKey(), "AddField") << top.reports().join("\n").toStdString();
    ASSERT_TRUE(plugin()->ActiveEnt());
    EXPECT_EQ(plugin()->ActiveEnt()->OccurCount(), 4);
    EXPECT_TRUE(props->calls.contains("dsetDialog"));
    EXPECT_TRUE(browser->selPane().widget()->isEnabled());  // unlocked again

    // Two selections are needed: the first, in the page, fills the Selection Pane, and the second
    // marks the field's value within that text.
    userSelects("Pear", "0.90");
    paneSelects("0.90");
    click("lnkNext8");
    ASSERT_EQ(pane->currentKey(), "Step5") << top.reports().join("\n").toStdString();
    const QStringList keys = pane->tvwDPageObjects().keys();
    ASSERT_EQ(keys.size(), 4) << keys.join(",").toStdString();
    // The pane's own tree must list the same keys in the same order as the editor's tree. The
    // prefixes tell the kinds apart: D_ for the datapage, E_ for the dataset, A_ for a field.
    EXPECT_EQ(keys, browser->tree().keys());
    EXPECT_TRUE(keys[0].startsWith("D_") && keys[1].startsWith("E_") && keys[3].startsWith("A_"));

    // A second field, then deleted from the pane's tree while the editor
    // has made the first one active: the clicked one goes.
    const QString priceKey = keys[3];
    auto price = plugin()->ActiveAttrib();
    click("lnkAddNewField");
    paneSelects("Pear");
    click("lnkNext8");
    ASSERT_EQ(pane->currentKey(), "Step5");
    const QStringList withName = pane->tvwDPageObjects().keys();
    ASSERT_EQ(withName.size(), 5) << withName.join(",").toStdString();
    const QString nameKey = withName[4];
    // Adding a field makes it the active one, so the price field has to be made active again
    // further down.
    ASSERT_NE(plugin()->ActiveAttrib(), price);
    emit pane->tvwDPageObjects().LButtonDown(keys[1], 1, 1);  // the dataset: the plug-in's active dataset
    EXPECT_EQ(plugin()->ActiveEnt(), std::dynamic_pointer_cast<UI_Entity>(browser->tree().Object(keys[1])));
    emit pane->tvwDPageObjects().RButtonDown(nameKey, 1, 1);
    // The right click has opened the menu and fixed which node it is for. The menu is hidden and
    // its action triggered directly, after the active field has changed.
    pane->popupMenu("ID_mnuField")->hide();
    browser->makeActive(priceKey);
    ASSERT_EQ(plugin()->ActiveAttrib(), price);
    pane->popupMenu("ID_mnuField")->findChild<QAction*>("ID_DeleteField")->trigger();
    EXPECT_FALSE(browser->tree().IsValid(nameKey));
    EXPECT_FALSE(pane->tvwDPageObjects().IsValid(nameKey));
    EXPECT_TRUE(browser->tree().IsValid(priceKey));
    EXPECT_EQ(plugin()->ActiveAttrib(), price);

    click("lnkNext6");
    ASSERT_TRUE(pane->chkRunTest()->isChecked());
    click("lnkFinish");
    // The run is already recorded when the click returns, so nothing has to be waited for.
    ASSERT_EQ(runs->results.size(), 1u) << top.reports().join("\n").toStdString();
    {
        auto store = runs->results[0].Store;
        ASSERT_TRUE(store && store->isLive());
        db::Connection out(store->cnStr());
        // The output table's name is built from the dataset's table name, the store's prefix and
        // the kind of database, so it is computed here the same way before the rows are read back.
        const QString table = OutputTableName(runs->results[0].TblEnt->TableName(), true, store->prefix(), out.kind());
        const auto rows = out.execute("SELECT * FROM " + out.quoteIdentifier(table), {}).rows();
        QStringList prices;
        for (const auto& row : rows) {
            QStringList cells;
            for (const auto& v : row)
                cells << v.toString();
            // Each row becomes one text, its cells joined by a bar, so a price can be looked for
            // without knowing its column.
            prices << cells.join('|');
        }
        ASSERT_EQ(prices.size(), 4);
        // With four rows in total, each price has to turn up in exactly one of them; a row stored
        // twice or left out fails here.
        for (const char* price : {"1.20", "0.90", "3.00", "2.10"})
            EXPECT_EQ(prices.filter(QString::fromLatin1(price)).size(), 1) << prices.join(";").toStdString();
    }

    // Qt carries out deleteLater() only when deferred deletions are processed. Sending them here
    // removes the finished pane now, so the checks below see the editor without it.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(pane);
    EXPECT_EQ(splitter->widget(0), tree);
    EXPECT_TRUE(tree->isVisible());
    EXPECT_TRUE(tree->isEnabled());
    // The splitter may round when it shares out the space again, so two pixels of difference are
    // allowed.
    EXPECT_NEAR(splitter->sizes().value(0), treeWidth, 2);
    EXPECT_FALSE(helper().IsWizLock());
    EXPECT_FALSE(helper().IsBrowseLock());
    EXPECT_TRUE(browser->tools().isEnabled("ID_CreateDPageWiz"));
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}
