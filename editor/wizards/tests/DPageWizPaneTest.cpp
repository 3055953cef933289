// The create-datapage wizard pane over the recording editor host: docking,
// the links and Enter, the page-load wait, the row-start steps, the
// progress bar and the pane's copy of the editor's tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSplitterHandle>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include "editor/shell/TreeCtrl.h"
#include "editor/testrun/HotLink.h"
#include "editor/wizards/AnimatedPicture.h"
#include "editor/wizards/CFrmDPageWizHelper.h"
#include "editor/wizards/StepStack.h"
#include "editor/wizards/frmDPageWizPane.h"
#include "platform/runtime/Failure.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/editor/FakeEditorHost.h"
#include "tests/support/editor/FakeUiAttrib.h"
#include "tests/support/editor/FakeUiEntity.h"
#include "tests/support/editor/TopLevelRecorder.h"

namespace {

// Number of the Failure that the tests throw for a resized selection. The value lies above the
// largest qint32, hence the explicit cast, and the result is negative.
constexpr qint32 kResized = qint32(0x872FA62Cu);

// Logs "<name>.<call>" for every call the pane makes on a picture.
class RecordingPicture : public AnimatedPicture {
public:
    // The log belongs to the fixture, and pictures just point to it, so it has to outlive the pane
    // that holds them. The overrides do not call the base class, so nothing is really drawn.
    RecordingPicture(const QString& name, QStringList* log, QWidget* parent)
        : AnimatedPicture(parent), name_(name), log_(log)
    {
    }
    void RenderFrame(int frame) override { *log_ << name_ + QStringLiteral(".RenderFrame(%1)").arg(frame); }
    void StartRender() override { *log_ << name_ + QStringLiteral(".StartRender"); }
    void StopRender() override { *log_ << name_ + QStringLiteral(".StopRender"); }
    // Plays a mouse press on the picture, which the pane answers by switching the animation on or
    // off.
    void press() { emit MouseDown(1, 0, 5.0f, 5.0f); }

private:
    QString name_;
    QStringList* log_;
};

class DPageWizPaneTest : public ::testing::Test {
protected:
    // The window is shown and its events are processed before the width is read, so that the
    // splitter has laid out its real sizes. launch then puts the pane in the tree's place.
    void SetUp() override
    {
        host.editorWindow()->show();
        QApplication::processEvents();
        treeWidthBefore = host.splitter()->sizes().value(0);
        pane = frmDPageWizPane::launch(host, options());
        ASSERT_TRUE(pane);
    }

    // A test may already have closed the pane. Deleting a null pointer does nothing, and the flush
    // afterwards carries out deletions that were merely queued.
    void TearDown() override
    {
        delete pane.data();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    frmDPageWizPane::Options options()
    {
        frmDPageWizPane::Options o;
        // Logs under the part of the file name before the first dot, so a file whose name begins
        // with "aniDataset." logs as aniDataset.
        o.makePicture = [this](const QString& file, QWidget* parent) -> AnimatedPicture* {
            return new RecordingPicture(file.section('.', 0, 0), &pictures, parent);
        };
        // Replaces the edit dialogs: the kind letter is recorded and onEdit, when a test has set
        // it, plays the change a user would make in the dialog.
        o.editObject = [this](QChar kind, QWidget*) {
            edits << QString(kind);
            if (onEdit)
                onEdit(kind);
        };
        // A short limit keeps the tests that run into it fast. Their waits of 100 and 120 ms are
        // chosen to lie beyond it.
        o.pageLoadLimitMs = 50;
        return o;
    }

    HotLink* link(const char* name) const { return pane->link(QString::fromLatin1(name)); }
    void click(const char* name) { link(name)->click(); }
    QString step() const { return pane->currentKey(); }
    // Jumps straight to a page by its object name, without going through the links. What a link's
    // handler would have prepared on the way is therefore not done.
    void goTo(const char* key)
    {
        pane->tbsWizard()->setCurrentWidget(pane->tbsWizard()->findChild<QWidget*>(QString::fromLatin1(key)));
    }
    // The key goes to the page stack, not to a link, so the pane itself has to choose which link
    // Enter stands for.
    void pressEnter() { QTest::keyClick(pane->tbsWizard(), Qt::Key_Return); }
    // The unchecked cast holds because makePicture creates every picture of the pane as a
    // RecordingPicture.
    RecordingPicture* picture(AnimatedPicture* p) const { return static_cast<RecordingPicture*>(p); }
    QStringList items() const
    {
        QStringList out;
        for (int i = 0; i < pane->cboOccurCt()->count(); ++i)
            out << pane->cboOccurCt()->itemText(i);
        return out;
    }
    void flushDeletes() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // Takes the last occurrence: with calls a, b, a, c, asking for a gives just c. The result is
    // empty both when the call is missing and when nothing followed it.
    QStringList callsAfter(const QString& call) const
    {
        const int at = host.calls.lastIndexOf(call);
        return at < 0 ? QStringList() : host.calls.mid(at + 1);
    }
    // Page 2's Next with a complete page: the new datapage is under way.
    void startDataPage()
    {
        // Needs a host that reports a complete page, and a call list without an earlier
        // NewDPage(true), because the count must be exactly one. A failed assertion here leaves
        // this helper but not the calling test.
        goTo("Step1");
        click("lnkNext2");
        ASSERT_EQ(host.count("NewDPage(true)"), 1);
    }

    ScriptedPrompter prompter;
    TopLevelRecorder reports;
    FakeEditorHost host;
    QStringList pictures;
    QStringList edits;
    std::function<void(QChar)> onEdit;
    // A QPointer turns null when the pane is destroyed, which is how the tests see that a close
    // really led to deletion. It does not own the pane.
    QPointer<frmDPageWizPane> pane;
    int treeWidthBefore = 0;
};

}  // namespace

// ---- docking and closing

TEST_F(DPageWizPaneTest, DocksInTheTreesPlaceAndCloseGivesItBack)
{
    QSplitter* splitter = host.splitter();
    QTreeWidget* tree = host.treeWidget();
    EXPECT_EQ(splitter->widget(0), pane.data());
    EXPECT_TRUE(tree->isHidden());
    EXPECT_FALSE(tree->isEnabled());
    EXPECT_FALSE(splitter->handle(1)->isEnabled());
    EXPECT_NEAR(splitter->sizes().value(0), 337, 2);
    ASSERT_NE(tree->parentWidget(), nullptr);  // kept owned, never a window of its own
    EXPECT_FALSE(tree->isWindow());
    EXPECT_EQ(host.count("setIsWizLock(true)"), 1);
    EXPECT_EQ(step(), "Welcome");

    // Closing must undo each step of docking: the tree is back, visible and enabled, the splitter
    // handle works again, and the old width returns within two pixels.
    click("lnkShowHide");
    EXPECT_EQ(splitter->widget(0), tree);
    EXPECT_TRUE(tree->isVisible());
    EXPECT_TRUE(tree->isEnabled());
    EXPECT_TRUE(splitter->handle(1)->isEnabled());
    EXPECT_NEAR(splitter->sizes().value(0), treeWidthBefore, 2);
    EXPECT_FALSE(tree->isWindow());
    EXPECT_EQ(host.count("setIsWizLock(false)"), 1);
    EXPECT_EQ(host.count("setIsBrowseLock(false)"), 1);
    EXPECT_EQ(host.count("setSelPaneLocked(false)"), 1);
    ASSERT_TRUE(pane);  // deleted later, not under the running handler
    // The pane still exists here, because its deletion is just queued, so the click does reach it.
    // The count must stay at one.
    click("lnkShowHide");  // a second close changes nothing
    EXPECT_EQ(host.count("setIsWizLock(false)"), 1);
    flushDeletes();
    EXPECT_FALSE(pane);
}

TEST_F(DPageWizPaneTest, FinishRunsTheTestOnlyWhenChecked)
{
    for (bool runTest : {false, true}) {
        // The first round uses the pane from SetUp. Closing it clears the pointer, so the second
        // round docks a new one.
        if (!pane)
            pane = frmDPageWizPane::launch(host, options());
        // Launching has already logged calls, and the counts below must cover Finish alone.
        host.calls.clear();
        goTo("Finish");
        pane->chkRunTest()->setChecked(runTest);
        click("lnkFinish");
        EXPECT_EQ(host.count("TestExtractAllEnts(true)"), runTest ? 1 : 0) << runTest;
        EXPECT_EQ(host.count("undockFromTreePane"), 1);
        EXPECT_EQ(host.splitter()->widget(0), host.treeWidget());
        flushDeletes();
        EXPECT_FALSE(pane);
    }
}

// ---- Enter and the links

TEST_F(DPageWizPaneTest, EnterClicksTheStepsLinkOnce)
{
    goTo("AddField");  // lnkNext8 and lnkPrev8 both off until a field was added: nothing
    pressEnter();
    EXPECT_EQ(step(), "AddField");

    goTo("Welcome");
    pressEnter();  // "Welcome": one step on, not two
    EXPECT_EQ(step(), "Step1");
    EXPECT_EQ(host.count("NewDPage(true)"), 0);

    goTo("Step5");
    pressEnter();
    EXPECT_EQ(step(), "AddField");  // adds a field, never "Finish"

    // Without selected text Next is off on this page, so Enter takes Back instead. Going back must
    // also release the browse lock.
    goTo("Step2");
    ASSERT_TRUE(host.selPaneText().isEmpty());
    pressEnter();
    EXPECT_EQ(step(), "Step1");
    EXPECT_EQ(host.count("setIsBrowseLock(false)"), 1);
}

TEST_F(DPageWizPaneTest, PageTwoNextWaitsForALoadedPage)
{
    struct Case {
        bool plugin, document, complete;
    };
    // Each case takes away one of the three conditions, plugin, document or complete page, and
    // leaves the other two. Next must then do nothing, without a single editor call.
    for (const Case c : {Case{false, true, true}, Case{true, false, true}, Case{true, true, false}}) {
        host.docPluginPresent = c.plugin;
        host.activeDocument = c.document;
        host.pageComplete = c.complete;
        goTo("Step1");
        host.calls.clear();
        click("lnkNext2");
        EXPECT_TRUE(host.calls.isEmpty()) << host.calls.join(",").toStdString();
        EXPECT_EQ(step(), "Step1");
    }
}

TEST_F(DPageWizPaneTest, TypingIntoTheRowCountListChoosesNothing)
{
    goTo("Step4");
    pane->Helper().LoadOccurCombo({12, 5});
    // A combo box normally jumps to the entry that matches a typed key, and 5 is in the list. Here
    // typing must leave the choice empty, so that Next stays off until a count is picked on
    // purpose.
    QTest::keyClicks(pane->cboOccurCt(), "5");
    EXPECT_EQ(pane->cboOccurCt()->currentIndex(), -1);
    EXPECT_FALSE(link("lnkNext5")->isEnabled());
    pane->cboOccurCt()->setCurrentIndex(1);
    EXPECT_EQ(pane->cboOccurCt()->currentText(), "5");
    EXPECT_TRUE(link("lnkNext5")->isEnabled());
}

TEST_F(DPageWizPaneTest, LoadOccurComboAppendsNoneOfTheAboveAndChoosesNothing)
{
    struct Case {
        QVector<qint32> counts;
        QStringList items;
    };
    const Case cases[] = {{{}, {"None of the Above"}}, {{12, 5}, {"12", "5", "None of the Above"}}};
    for (const Case& c : cases) {
        // Switched on by hand first, so that the check below shows LoadOccurCombo switching it
        // off.
        pane->setLinkEnabled("lnkNext5", true);
        pane->Helper().LoadOccurCombo(c.counts);
        EXPECT_EQ(items(), c.items);
        EXPECT_EQ(pane->cboOccurCt()->currentIndex(), -1);
        EXPECT_FALSE(link("lnkNext5")->isEnabled());
    }
}

TEST_F(DPageWizPaneTest, EvalOccurCountActsOnTheChosenText)
{
    const QString mustSpecify = QStringLiteral(
        "You must specify the number of times the data item(row) appears on the datapage to continue.  If it does "
        "not appear in the drop-down list, please select 'None of the Above'.");
    struct Case {
        QString text;  // "" : nothing chosen
        QString call;  // the FinishAddTbl call, or ""
        QString step;
        bool box;
    };
    // Nothing chosen and text that is no number bring up the box. None of the Above goes to the
    // manual row start, 12 and 2.5 reach FinishAddTbl as 12 and 2, while 0 and -3 leave the page
    // as it is without any message.
    const Case cases[] = {
        {"", "", "Step4", true},          {"abc", "", "Step4", true},
        {"None of the Above", "", "Step3", false},
        {"12", "FinishAddTbl(12)", "AddField", false},
        {"2.5", "FinishAddTbl(2)", "AddField", false},
        {"0", "", "Step4", false},        {"-3", "", "Step4", false},
    };
    for (const Case& c : cases) {
        goTo("Step4");
        host.calls.clear();
        QComboBox* box = pane->cboOccurCt();
        box->clear();
        // With no text the list stays empty and the index is -1, which is the state of a box where
        // nothing has been chosen.
        if (!c.text.isEmpty())
            box->addItem(c.text);
        box->setCurrentIndex(c.text.isEmpty() ? -1 : 0);
        // The prompter keeps its questions across the cases, so each case compares with the count
        // before the call: one more when a box is due, otherwise the same.
        const size_t asked = prompter.questions().size();
        if (c.box)
            prompter.queueAnswer(prompt::Answer::OK);
        pane->Helper().EvalOccurCount();
        EXPECT_EQ(step(), c.step) << c.text.toStdString();
        EXPECT_EQ(host.calls.filter("FinishAddTbl").join(","), c.call) << c.text.toStdString();
        ASSERT_EQ(prompter.questions().size(), asked + (c.box ? 1 : 0)) << c.text.toStdString();
        if (c.box) {
            EXPECT_EQ(prompter.questions().back().title, "Create Datapage Wizard");
            EXPECT_EQ(prompter.questions().back().text, mustSpecify);
            EXPECT_EQ(prompter.questions().back().icon, prompt::Icon::Information);
        }
    }
}

TEST_F(DPageWizPaneTest, StoppingAPictureFromALinkLeavesItsFlag)
{
    startDataPage();
    emit host.pageCompleted();
    ASSERT_EQ(step(), "Step2");
    EXPECT_TRUE(pane->aniDatasetOn());
    host.fakePane().setText("<tr><td>a</td></tr>");
    ASSERT_TRUE(link("lnkNext3")->isEnabled());
    click("lnkNext3");
    ASSERT_EQ(step(), "Step4");
    // Moving on by the link leaves the flag on. The first press therefore logs StopRender and
    // clears the flag, and the second press starts the picture again.
    EXPECT_TRUE(pane->aniDatasetOn());
    pictures.clear();
    picture(pane->aniDataset())->press();
    EXPECT_EQ(pictures, QStringList{"aniDataset.StopRender"});
    EXPECT_FALSE(pane->aniDatasetOn());
    picture(pane->aniDataset())->press();
    EXPECT_EQ(pictures, (QStringList{"aniDataset.StopRender", "aniDataset.StartRender"}));
    EXPECT_TRUE(pane->aniDatasetOn());
}

// ---- the new datapage and the page-load wait

TEST_F(DPageWizPaneTest, CancelledSavePromptStaysOnPageTwo)
{
    // NewDPage is still called but reports that the user cancelled. No wait may begin then: both
    // links stay on, the timer is off, and a later load leaves the pane where it is.
    host.newDPageResult = false;
    startDataPage();
    EXPECT_EQ(step(), "Step1");
    EXPECT_TRUE(link("lnkNext2")->isEnabled());
    EXPECT_TRUE(link("lnkPrev2")->isEnabled());
    EXPECT_FALSE(pane->Helper().pageLoadTimer()->isActive());
    emit host.pageCompleted();  // a later load of anything else does not move the pane
    EXPECT_EQ(step(), "Step1");
}

TEST_F(DPageWizPaneTest, WaitsForThePageWithLinksOffThenContinuesOnce)
{
    startDataPage();
    EXPECT_EQ(step(), "Step1");
    EXPECT_FALSE(link("lnkNext2")->isEnabled());
    EXPECT_FALSE(link("lnkPrev2")->isEnabled());
    EXPECT_TRUE(link("lnkShowHide")->isEnabled());
    // Both step links are off during the wait, so Enter has nothing to click and must not create a
    // second datapage.
    pressEnter();
    EXPECT_EQ(step(), "Step1");
    EXPECT_EQ(host.count("NewDPage(true)"), 1);

    pictures.clear();
    emit host.pageCompleted();
    EXPECT_EQ(step(), "Step2");
    // The order counts: the browse picture stops before the dataset picture is set to its first
    // frame and started.
    EXPECT_EQ(pictures, (QStringList{"aniBrowse.StopRender", "aniDataset.RenderFrame(1)", "aniDataset.StartRender"}));
    // A second signal for the same load must not run the step again. The limit timer is already
    // stopped as well.
    emit host.pageCompleted();
    EXPECT_EQ(step(), "Step2");
    EXPECT_TRUE(link("lnkPrev3")->isEnabled());
    EXPECT_FALSE(pane->Helper().pageLoadTimer()->isActive());
}

TEST_F(DPageWizPaneTest, PageLoadLimitForcesTheLoadStepOnce)
{
    enum class Then { StaysIncomplete, Completes, Throws, SignalsInside };
    // What the forced load can lead to: the page stays incomplete, it completes, the load throws,
    // or the completion signal arrives while the load is still running. The second and the last
    // must go on exactly once, and the others must report once and stay.
    for (Then then : {Then::StaysIncomplete, Then::Completes, Then::Throws, Then::SignalsInside}) {
        if (!pane)
            pane = frmDPageWizPane::launch(host, options());
        host.calls.clear();
        reports.clear();
        // Next needs a complete page to start at all, so the flag is true for the click and turned
        // off afterwards to make the pane wait.
        host.pageComplete = true;
        startDataPage();
        host.pageComplete = false;
        host.onFinishPageLoad = [&] {
            if (then == Then::Throws)
                throw Failure(1001, QStringLiteral("Browser"), QStringLiteral("broken"));
            if (then == Then::Completes || then == Then::SignalsInside)
                host.pageComplete = true;
            // The signal arrives nested inside FinishPageLoad. The pane must not continue once for
            // the signal and again when the call returns.
            if (then == Then::SignalsInside)
                emit host.pageCompleted();
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return host.count("FinishPageLoad") > 0; }, 2000));
        // 120 ms is more than twice the 50 ms limit, so a timer that was still repeating would
        // show up as a second forced load.
        QTest::qWait(120);  // no second forced step
        const int n = int(then);
        EXPECT_EQ(host.count("stopBrowser"), 1) << n;
        EXPECT_EQ(host.count("FinishPageLoad"), 1) << n;
        // Going on leaves no report and one start of the dataset picture. Staying leaves one
        // report, no start, and Next enabled again for another try.
        const bool continues = then == Then::Completes || then == Then::SignalsInside;
        EXPECT_EQ(step(), continues ? "Step2" : "Step1") << n;
        EXPECT_EQ(reports.count("CFrmDPageWizHelper.AddDataPage"), continues ? 0 : 1) << n;
        EXPECT_EQ(reports.reports().size(), continues ? 0 : 1) << n;
        EXPECT_TRUE(link(continues ? "lnkPrev3" : "lnkNext2")->isEnabled()) << n;
        EXPECT_EQ(pictures.count("aniDataset.StartRender"), continues ? 1 : 0) << n;
        pictures.clear();
        // The hook refers to variables of this round, so it is removed before they go out of
        // scope.
        host.onFinishPageLoad = nullptr;
        delete pane.data();
    }
}

TEST_F(DPageWizPaneTest, CloseDuringTheWaitIsCarriedOutWhenThePageArrives)
{
    startDataPage();
    // A close during the wait is just noted. The pane stays docked and the wizard lock stays on
    // until the page has arrived.
    click("lnkShowHide");
    EXPECT_EQ(host.splitter()->widget(0), pane.data());
    EXPECT_EQ(host.count("undockFromTreePane"), 0);
    EXPECT_EQ(host.count("setIsWizLock(false)"), 0);

    host.setIsBrowseLock(true);  // what the editor's load step sets
    emit host.pageCompleted();
    EXPECT_EQ(step(), "Step1");  // closed instead of going on
    EXPECT_EQ(host.count("undockFromTreePane"), 1);
    EXPECT_FALSE(host.browseLock);
    EXPECT_EQ(pictures.count("aniDataset.StartRender"), 0);
    flushDeletes();
    EXPECT_FALSE(pane);
}

TEST_F(DPageWizPaneTest, APaneDeletedDuringTheWaitIgnoresTheLaterLoad)
{
    startDataPage();
    delete pane.data();
    // Copied after the deletion, so calls made while the pane was destroyed do not count. From
    // here on, neither the signal nor the 50 ms limit may reach the host.
    const QStringList before = host.calls;
    emit host.pageCompleted();
    QTest::qWait(100);  // past the load limit too
    EXPECT_EQ(host.calls, before);
    host.undockFromTreePane();  // the editor still gets its tree back
    EXPECT_EQ(host.splitter()->widget(0), host.treeWidget());
    EXPECT_TRUE(host.treeWidget()->isVisible());
}

// ---- the row start

TEST_F(DPageWizPaneTest, AutomaticRowStartOutcomes)
{
    const QString resize = QStringLiteral(
        "Please make resize your selection.  Glenmarrow could not get a precise signature to lock onto.");
    // A selection that is resized on both tries, one that cannot be found, and a failure of
    // another kind. All three end on the row count page with the progress bar full, but with
    // different lists, messages and locks.
    enum class Pos { ResizedTwice, NotFound, Fails };
    for (Pos pos : {Pos::ResizedTwice, Pos::NotFound, Pos::Fails}) {
        const int n = int(pos);
        goTo("Step2");
        pane->cboOccurCt()->clear();
        reports.clear();
        host.calls.clear();
        host.selectionPos = pos == Pos::NotFound ? -1 : 7;
        // The hook throws on each call, so the retry after a resize fails too. The counts of two
        // below show that there is one retry and no third attempt.
        host.onCurrSelectionPos = [pos] {
            if (pos == Pos::ResizedTwice)
                throw Failure(kResized, "UI_Entity", "resized");
            if (pos == Pos::Fails)
                throw Failure(1001, "Plugin", "broken");
        };
        // The not-found case is the one that asks the user something, so an answer is queued for
        // it alone.
        if (pos == Pos::NotFound)
            prompter.queueAnswer(prompt::Answer::OK);
        host.fakePane().setText("<tr>");
        click("lnkNext3");
        EXPECT_EQ(step(), "Step4") << n;
        EXPECT_EQ(host.count("CurrSelectionPos"), pos == Pos::ResizedTwice ? 2 : 1) << n;
        EXPECT_EQ(host.count("setSelPaneSelection(0,1)"), pos == Pos::ResizedTwice ? 2 : 1) << n;
        QProgressBar* bar = pane->prgOccurCtCalc();
        EXPECT_FALSE(pane->Helper().IsOccurCtProgBarOn()) << n;
        EXPECT_FALSE(bar->isHidden());
        EXPECT_EQ(bar->value(), bar->maximum()) << n;
        EXPECT_TRUE(pane->cboOccurCt()->isEnabled()) << n;
        switch (pos) {
        case Pos::ResizedTwice:
            // After two resizes the start position falls back to 0, and the list offers just the
            // way to the manual step. This still counts as complete, and the selection pane is
            // locked.
            EXPECT_EQ(pane->Helper().lastStartPos(), 0);
            EXPECT_EQ(items(), QStringList{"None of the Above"});
            EXPECT_EQ(pane->lblStatus()->text(), "Complete");
            EXPECT_EQ(host.count("setSelPaneLocked(true)"), 1);
            break;
        case Pos::NotFound:
            EXPECT_EQ(prompter.questions().back().text, resize);
            EXPECT_TRUE(prompter.questions().back().title.isEmpty());
            // No count was estimated, so the list that was cleared above stays empty, without even
            // None of the Above.
            EXPECT_TRUE(items().isEmpty());
            EXPECT_EQ(pane->lblStatus()->text(), "Complete");
            EXPECT_EQ(host.count("setSelPaneLocked(true)"), 0);
            break;
        case Pos::Fails:
            EXPECT_EQ(reports.reports().size(), 1);
            EXPECT_EQ(reports.count("CFrmDPageWizHelper.AutoSelectEntStart"), 1);
            EXPECT_EQ(pane->lblStatus()->text(), "Failed");
            // After a failure the list still gets its None of the Above entry, so the user can go
            // on to choose the row start by hand.
            EXPECT_EQ(items(), QStringList{"None of the Above"});
            break;
        }
    }
}

TEST_F(DPageWizPaneTest, ManualRowStartAfterAResizeGoesBackToPageFour)
{
    goTo("Step3");
    host.fakePane().setText("<tr><td>");
    host.fakePane().userSelects(0, 1);
    ASSERT_TRUE(link("lnkNext4")->isEnabled());
    // Unlike the automatic start, the manual one does not go on after a resize: it tells the user
    // and returns to the same page for a new selection.
    host.onCurrSelectionPos = [] { throw Failure(kResized, "UI_Entity", "resized"); };
    prompter.queueAnswer(prompt::Answer::OK);
    click("lnkNext4");
    EXPECT_EQ(step(), "Step3");
    const auto& q = prompter.questions().back();
    EXPECT_EQ(q.title, "Selection Resized");
    EXPECT_EQ(q.icon, prompt::Icon::Information);
    EXPECT_EQ(q.text, "Your browser selection was automatically resized so that it contains valid underlying "
                      "source.\nPlease make your selection in the Selection Pane again.");
    EXPECT_FALSE(pane->cboOccurCt()->isEnabled());
    EXPECT_EQ(pane->lblStatus()->text(), "");  // the manual step leaves the status alone

    host.onCurrSelectionPos = nullptr;
    host.selectionPos = 3;
    auto ent = std::make_shared<FakeUiEntity>();
    // The 0 in the estimate is not offered as a count. The list holds 9 and 4 in the order given,
    // followed by None of the Above.
    ent->estimate = {0, 9, 4};
    host.scratchFactory = [ent] { return ent; };
    click("lnkNext4");
    EXPECT_EQ(step(), "Step4");
    // The position that the host reports, 3, must be handed to the dataset that makes the
    // estimate.
    EXPECT_EQ(ent->startPosition, 3);
    EXPECT_EQ(items(), (QStringList{"9", "4", "None of the Above"}));
    EXPECT_TRUE(pane->cboOccurCt()->isEnabled());
    EXPECT_EQ(host.count("setIsBrowserSelFrozen(true)"), 1);
}

TEST_F(DPageWizPaneTest, CloseDuringTheCountEstimateWaitsForTheStep)
{
    auto ent = std::make_shared<FakeUiEntity>();
    ent->estimate = {0, 5};
    // Starts as true so that the test fails if the estimate, and with it the hook, never runs.
    bool closedInside = true;
    // Clicks close in the middle of the estimate. The pane must remember the request and finish
    // the step first, since undocking here would take the pane away under its own running code.
    ent->onEstimate = [&] {
        click("lnkShowHide");
        closedInside = host.count("undockFromTreePane") > 0;
        EXPECT_FALSE(link("lnkPrev5")->isEnabled());
    };
    host.scratchFactory = [ent] { return ent; };
    goTo("Step2");
    host.fakePane().setText("<tr>");
    click("lnkNext3");
    EXPECT_FALSE(closedInside);
    EXPECT_EQ(host.count("undockFromTreePane"), 1);
    // The order matters: the editor gets its tree back first, and the locks and the frozen browser
    // selection are released after that.
    EXPECT_EQ(callsAfter("undockFromTreePane"),
              (QStringList{"setIsWizLock(false)", "setIsBrowseLock(false)", "setSelPaneLocked(false)",
                           "setIsBrowserSelFrozen(false)"}));
    flushDeletes();
    EXPECT_FALSE(pane);
}

TEST_F(DPageWizPaneTest, SelectionPaneChangesDriveTheNextLinks)
{
    FakePane& sel = host.fakePane();
    sel.setText("abc");
    EXPECT_TRUE(link("lnkNext3")->isEnabled());
    sel.setText("");
    EXPECT_FALSE(link("lnkNext3")->isEnabled());
    sel.setText("abc");
    // The arguments are start and length. One selected character switches on the Next links that
    // need a row start or a field, and a length of 0 switches them off, although the text is still
    // there.
    sel.userSelects(1, 1);
    EXPECT_TRUE(link("lnkNext4")->isEnabled());
    EXPECT_TRUE(link("lnkNext8")->isEnabled());
    sel.userSelects(1, 0);
    EXPECT_FALSE(link("lnkNext4")->isEnabled());
    EXPECT_FALSE(link("lnkNext8")->isEnabled());
}

TEST_F(DPageWizPaneTest, ProgressBarSweepsAndStopsFull)
{
    CFrmDPageWizHelper& h = pane->Helper();
    QProgressBar* bar = pane->prgOccurCtCalc();
    EXPECT_TRUE(bar->isHidden());
    h.StartOccurCtProgBar();
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->value(), 1);
    EXPECT_TRUE(pane->tmrOccurCtCalc()->isActive());
    // Set near the end so that two ticks show the sweep: 99 goes to 100, and the tick after that
    // starts again at 1.
    bar->setValue(99);
    h.OccurCtCalcTick();
    EXPECT_EQ(bar->value(), 100);
    h.OccurCtCalcTick();
    EXPECT_EQ(bar->value(), 1);
    h.StopOccurCtProgBar();
    EXPECT_EQ(bar->value(), 100);
    // Stopping fills the bar at once but leaves the timer running. The next tick sees the stop,
    // switches the timer off and keeps the bar at 100.
    EXPECT_TRUE(pane->tmrOccurCtCalc()->isActive());
    h.OccurCtCalcTick();
    EXPECT_FALSE(pane->tmrOccurCtCalc()->isActive());
    EXPECT_EQ(bar->value(), 100);
    EXPECT_FALSE(bar->isHidden());
}

TEST_F(DPageWizPaneTest, SelectionPaneFlashesByTimerWithoutBlocking)
{
    goTo("Step3");
    click("lnkSelPaneStep3");
    EXPECT_EQ(host.count("focusBrowser"), 1);
    EXPECT_TRUE(pane->Helper().isBlinking());
    // The click has returned without a single flash, so the flashing is left to a timer and the
    // window stays usable meanwhile.
    EXPECT_TRUE(host.calls.filter("setSelPaneFlash").isEmpty());  // nothing yet: no sleep, no pump
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->Helper().isBlinking(); }, 3000));
    // Five rounds of 0 and 1. The last call is 1, so the pane does not end in the state of the 0
    // call.
    EXPECT_EQ(host.calls.filter("setSelPaneFlash"),
              (QStringList{"setSelPaneFlash(0)", "setSelPaneFlash(1)", "setSelPaneFlash(0)", "setSelPaneFlash(1)",
                           "setSelPaneFlash(0)", "setSelPaneFlash(1)", "setSelPaneFlash(0)", "setSelPaneFlash(1)",
                           "setSelPaneFlash(0)", "setSelPaneFlash(1)"}));
}

// ---- the tree copy and its menus

namespace {

// One branch with each kind of node: datapage, dataset, the Fields folder and two fields. Parents
// are added before their children because Add refers to the parent by key.
void buildEditorTree(FakeTree& t)
{
    t.Add({}, ITreeCtrl::LastTopLevel, "D_1", "Page", nullptr, 1);
    t.Add("D_1", ITreeCtrl::LastChild, "E_1", "Rows", nullptr, 2);
    t.Add("E_1", ITreeCtrl::LastChild, "Fields_E_1", "Fields", nullptr, 3);
    t.Add("Fields_E_1", ITreeCtrl::LastChild, "A_1", "Name", nullptr, 4);
    t.Add("Fields_E_1", ITreeCtrl::LastChild, "A_2", "Mail", nullptr, 4);
}

}  // namespace

TEST_F(DPageWizPaneTest, SynchTreeViewCopiesTheEditorsTreeExpanded)
{
    buildEditorTree(host.fakeTree());
    pane->Helper().SynchTreeView();
    TreeCtrl& t = pane->tvwDPageObjects();
    EXPECT_EQ(t.keys(), host.fakeTree().keys());
    // The copy must match node by node in caption, parent and value, and each node with children
    // has to be expanded.
    for (const QString& k : host.fakeTree().keys()) {
        EXPECT_EQ(t.Caption(k), host.fakeTree().Caption(k));
        EXPECT_EQ(t.Parent(k), host.fakeTree().Parent(k));
        EXPECT_EQ(t.Value(k), host.fakeTree().Value(k));
        EXPECT_TRUE(t.item(k)->childCount() == 0 || t.item(k)->isExpanded()) << k.toStdString();
    }
    EXPECT_TRUE(host.calls.filter("makeActive").isEmpty());  // rebuilding selects nothing for the user
    pane->Helper().SynchTreeView();  // again: the same copy, not a second one
    EXPECT_EQ(t.keys(), host.fakeTree().keys());
}

// A datapage opened while the pane is up: once its page is complete the
// pane's tree holds the editor's, and nothing of the one closed.
TEST_F(DPageWizPaneTest, TheTreeCopyFollowsTheDatapageTheEditorShowsAfterALoad)
{
    buildEditorTree(host.fakeTree());
    pane->Helper().SynchTreeView();
    // The old datapage is taken out of the editor's tree before the new one is added, so a copy
    // that merely added nodes would still hold D_1 and fail below.
    host.fakeTree().RemoveChildren(QString());
    host.fakeTree().Add(QString(), ITreeCtrl::LastTopLevel, "D_9", "Other", nullptr, 1);
    emit host.pageCompleted();
    EXPECT_EQ(pane->tvwDPageObjects().keys(), QStringList{"D_9"});
    // An empty tree in the editor must empty the copy too, instead of leaving the last datapage on
    // show.
    host.fakeTree().RemoveChildren(QString());
    emit host.pageCompleted();
    EXPECT_TRUE(pane->tvwDPageObjects().keys().isEmpty());
}

TEST_F(DPageWizPaneTest, ClicksMakeObjectsActiveAndRightClicksPopTheirMenu)
{
    buildEditorTree(host.fakeTree());
    pane->Helper().SynchTreeView();
    TreeCtrl& t = pane->tvwDPageObjects();
    emit t.LButtonDown("E_1", 1, 1);
    EXPECT_EQ(host.activeKeys.value('E'), "E_1");
    host.calls.clear();
    // The Fields folder is no object of its own, so neither button may make anything active or
    // open a menu.
    emit t.LButtonDown("Fields_E_1", 1, 1);
    emit t.RButtonDown("Fields_E_1", 1, 1);
    EXPECT_TRUE(host.calls.isEmpty());
    for (const char* id : {"ID_mnuDPage", "ID_mnuDSet", "ID_mnuField"})
        EXPECT_FALSE(pane->popupMenu(QString::fromLatin1(id))->isVisible());

    emit t.RButtonDown("A_1", 1, 1);
    QMenu* menu = pane->popupMenu("ID_mnuField");
    ASSERT_TRUE(menu->isVisible());
    QStringList ids;
    // Separators are skipped, so the list compares the commands and their order alone.
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            ids << a->objectName();
    EXPECT_EQ(ids, (QStringList{"ID_EditField", "ID_DeleteField"}));
    // The right click also makes the field active, so the editor and the menu refer to the same
    // object when the menu opens.
    EXPECT_EQ(host.activeKeys.value('A'), "A_1");
    menu->hide();
}

TEST_F(DPageWizPaneTest, DeleteTakesTheClickedFieldNotTheActiveOne)
{
    buildEditorTree(host.fakeTree());
    auto a1 = std::make_shared<FakeUiAttrib>();
    auto a2 = std::make_shared<FakeUiAttrib>();
    host.attribs.insert("A_1", a1);
    host.attribs.insert("A_2", a2);
    pane->Helper().SynchTreeView();
    TreeCtrl& t = pane->tvwDPageObjects();

    emit t.RButtonDown("A_1", 1, 1);
    pane->popupMenu("ID_mnuField")->hide();
    // Moves the active field to A_2 between the right click and the command. The command must
    // still delete A_1, the field the menu was opened on, and leave A_2 active.
    host.makeActive("A_2");  // the editor changed the active field meanwhile
    pane->popupMenu("ID_mnuField")->findChild<QAction*>("ID_DeleteField")->trigger();
    EXPECT_EQ(a1->deleteCalls, 1);
    EXPECT_EQ(a2->deleteCalls, 0);
    EXPECT_FALSE(host.fakeTree().IsValid("A_1"));
    EXPECT_FALSE(t.IsValid("A_1"));
    EXPECT_TRUE(host.fakeTree().IsValid("A_2"));
    EXPECT_TRUE(t.IsValid("A_2"));
    EXPECT_EQ(host.activeKeys.value('A'), "A_2");
    EXPECT_EQ(host.count("clearActiveAttrib"), 0);

    emit t.RButtonDown("A_2", 1, 1);  // the active field itself: no active field afterwards
    pane->popupMenu("ID_mnuField")->hide();
    // Runs the command by its id, without the menu action. Here the clicked field is also the
    // active one, so the editor's active field must be cleared as well.
    pane->ToolClick("ID_DeleteField");
    EXPECT_EQ(a2->deleteCalls, 1);
    EXPECT_EQ(host.count("clearActiveAttrib"), 1);
    EXPECT_FALSE(host.activeKeys.contains('A'));
    EXPECT_FALSE(t.IsValid("A_2"));
}

TEST_F(DPageWizPaneTest, DoubleClickAndEditResyncTheCopy)
{
    buildEditorTree(host.fakeTree());
    pane->Helper().SynchTreeView();
    TreeCtrl& t = pane->tvwDPageObjects();
    // Added to the editor's tree alone, so the copy is out of date until something brings the two
    // together again.
    host.fakeTree().Add("Fields_E_1", ITreeCtrl::LastChild, "A_3", "Phone", nullptr, 4);
    emit t.LButtonDblClick("", 3, 3);  // empty space: no dialog, only the copy
    EXPECT_TRUE(edits.isEmpty());
    EXPECT_TRUE(host.calls.filter("makeActive").isEmpty());
    EXPECT_TRUE(t.IsValid("A_3"));

    // Renames the object while the edit call runs. The copy can show Orders just if it is taken
    // again after the edit has returned.
    onEdit = [&](QChar kind) { host.fakeTree().setCaption(host.activeKeys.value(kind), "Orders"); };
    emit t.RButtonDown("E_1", 1, 1);
    pane->popupMenu("ID_mnuDSet")->hide();
    pane->popupMenu("ID_mnuDSet")->findChild<QAction*>("ID_EditDSet")->trigger();
    EXPECT_EQ(edits, QStringList{"E"});
    EXPECT_EQ(t.Caption("E_1"), "Orders");

    // A double click on a node makes it active first and then edits it, so the edit finds A_1 as
    // the active field.
    emit t.LButtonDblClick("A_1", 1, 1);
    EXPECT_EQ(edits, (QStringList{"E", "A"}));
    EXPECT_EQ(host.activeKeys.value('A'), "A_1");
}
