/*
 * Does the work behind the create-datapage wizard pane: it docks and pages the pane, starts a new
 * datapage, turns a selection into possible row counts and copies the editor's tree. Starting a
 * datapage is asynchronous: AddDataPage returns with waiting_ set, and either the host's
 * pageCompleted signal or the limit timer ends the wait. The row-start methods fill the combo box
 * with estimated counts, and EvalOccurCount later reads the choice and passes it to the host. Host
 * calls and message boxes may run events that close the pane, so a QPointer is tested before
 * members are used again.
 */
#include "editor/wizards/CFrmDPageWizHelper.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>

#include "editor/shell/IEditorHost.h"
#include "editor/shell/IUiEntity.h"
#include "editor/shell/TreeCtrl.h"
#include "editor/wizards/HoverWindow.h"
#include "editor/wizards/StepStack.h"
#include "editor/wizards/frmDPageWizPane.h"
#include "errors/ExceptionHandler.h"
#include "platform/prompt/Prompter.h"
#include "platform/pump/EventPump.h"
#include "platform/runtime/Variant.h"
#include "shared/design/IDocPlugin.h"
#include "shared/design/ITreeCtrl.h"

namespace {

// Serves both as the last combo entry and as the text EvalOccurCount compares with, so the two
// must stay the same string.
const QString kNoneOfTheAbove = QStringLiteral("None of the Above");

void expandAll(QTreeWidgetItem* item)
{
    item->setExpanded(true);
    for (int i = 0; i < item->childCount(); ++i)
        expandAll(item->child(i));
}

}  // namespace

// Both timers are children of the pane and use it as the connection context, so Qt deletes them
// with the pane and this class does not.
CFrmDPageWizHelper::CFrmDPageWizHelper(frmDPageWizPane& wiz, IEditorHost& host) : wiz_(wiz), host_(host)
{
    loadTimer_ = new QTimer(&wiz_);
    loadTimer_->setObjectName(QStringLiteral("tmrPageLoadLimit"));
    loadTimer_->setSingleShot(true);
    QObject::connect(loadTimer_, &QTimer::timeout, &wiz_, [this] { onPageLoadLimit(); });
    blinkTimer_ = new QTimer(&wiz_);
    blinkTimer_->setObjectName(QStringLiteral("tmrBlinkSelPane"));
    blinkTimer_->setInterval(100);
    QObject::connect(blinkTimer_, &QTimer::timeout, &wiz_, [this] { blinkStep(); });
}

// The connected lambda captures this, and the host can still send pageCompleted after the helper
// is gone, so the connection must be cut here.
CFrmDPageWizHelper::~CFrmDPageWizHelper()
{
    QObject::disconnect(loadConn_);
}

StepStack* CFrmDPageWizHelper::TabCtrl() const { return wiz_.tbsWizard(); }

// ---- start and docking

void CFrmDPageWizHelper::InitWiz()
{
    GM_TRY {
        host_.setIsWizLock(true);
        HoverWindow::SetTopMost(&wiz_, true);
    }
    GM_CATCH("CFrmDPageWizHelper.InitWiz")
}

void CFrmDPageWizHelper::PutInTreePane()
{
    GM_TRY { host_.dockIntoTreePane(&wiz_, TabCtrl()->width()); }
    GM_CATCH("CFrmDPageWizHelper.PutInTreePane")
}

void CFrmDPageWizHelper::RemoveFromTreePane()
{
    GM_TRY { host_.undockFromTreePane(); }
    GM_CATCH("CFrmDPageWizHelper.RemoveFromTreePane")
}

// ---- paging

void CFrmDPageWizHelper::NextTab(int NumberOfTabsToMove)
{
    GM_TRY { TabCtrl()->NextTab(NumberOfTabsToMove); }
    GM_CATCH("CFrmDPageWizHelper.NextTab(NumberOfTabsToMove)", NumberOfTabsToMove)
}

void CFrmDPageWizHelper::PrevTab(int NumberOfTabsToMove)
{
    GM_TRY { TabCtrl()->PrevTab(NumberOfTabsToMove); }
    GM_CATCH("CFrmDPageWizHelper.PrevTab(NumberOfTabsToMove)", NumberOfTabsToMove)
}

// ---- the new datapage and its page load

bool CFrmDPageWizHelper::AddDataPage()
{
    GM_TRY {
        QPointer<frmDPageWizPane> wiz(&wiz_);
        IEditorHost& host = host_;
        if (!host.NewDPage(true))
            return false;  // the user kept the open datapage
        if (!wiz)
            return false;
        waiting_ = true;
        wiz_.beginBusy();
        loadConn_ = QObject::connect(&host_, &IEditorHost::pageCompleted, &wiz_, [this] { onPageLoaded(); });
        loadTimer_->start(pageLoadLimitMs_);
        return true;
    }
    GM_CATCH("CFrmDPageWizHelper.AddDataPage")
}

// Ends the wait for both sources at once. With the flag cleared, the signal cut and the timer
// stopped, whichever of load and limit comes second finds nothing to do.
void CFrmDPageWizHelper::endWait()
{
    waiting_ = false;
    QObject::disconnect(loadConn_);
    loadTimer_->stop();
}

// Runs from the host's signal and also from onPageLoadLimit when the page proves complete after
// all. The waiting_ test keeps the wizard from advancing twice for one load.
void CFrmDPageWizHelper::onPageLoaded()
{
    if (!waiting_)
        return;
    // Comes first because the calls below can close the pane or move it on, and the limit timer
    // must not fire into that.
    endWait();
    // A "Close" given while waiting is carried out instead of continuing.
    if (!wiz_.endBusy())
        return;
    // The editor made no datapage on a template page it could not read (and
    // said why): the pane stays on its step.
    if (const auto p = host_.currentDocPlugin(); p && !p->ActiveDPage())
        return;
    errors::guard("frmDPageWizPane.lnkNext2_BeforeLink(Cancel)", errors::argValues(false),
                  [this] { wiz_.afterDataPageLoaded(); });
}

// Last try when pageCompleted has not come in time: stop the browser, let the host finish the load
// and ask whether the page is complete. If it is, the wizard continues as after a normal load; if
// not, the failure is reported and the pane gets its links back.
void CFrmDPageWizHelper::onPageLoadLimit()
{
    if (!waiting_)
        return;
    // The pane pointer and the host are kept in locals because the host calls below may destroy
    // the pane, after which members must not be read.
    QPointer<frmDPageWizPane> wiz(&wiz_);
    IEditorHost& host = host_;
    bool complete = false;
    bool failed = false;
    errors::guard("CFrmDPageWizHelper.AddDataPage", errors::argValues(), [&] {
        try {
            host.stopBrowser();
            if (!wiz)
                return;
            host.FinishPageLoad();
            if (!wiz)
                return;
            complete = host.IsPageComplete();
        } catch (...) {
            // Noted and thrown on, so the guard still receives the failure while the code after it
            // knows not to continue.
            failed = true;
            throw;
        }
        // FinishPageLoad may itself raise pageCompleted, and onPageLoaded has then cleared
        // waiting_; that is a success and must not be reported as a timeout.
        if (!complete && waiting_)
            throw Failure(kPageNotLoaded, QStringLiteral("CFrmDPageWizHelper"),
                          QStringLiteral("The page did not finish loading."));
    });
    if (!wiz || !waiting_)
        return;  // gone, or continued from inside FinishPageLoad
    if (complete && !failed) {
        onPageLoaded();
        return;
    }
    endWait();
    wiz_.endBusy();  // stays on page 2 with its links back, or closes
}

// ---- the template row's start and the row count

void CFrmDPageWizHelper::failRowStart(const char* label, bool automatic)
{
    errors::reportTopLevel(label, errors::argValues());
    // The manual start can fail before it has started the bar, so the bar is stopped only if it is
    // running.
    if (progBarOn_)
        StopOccurCtProgBar();
    if (automatic)
        wiz_.lblStatus()->setText(QStringLiteral("Failed"));
    LoadOccurCombo({});
    wiz_.cboOccurCt()->setEnabled(true);
}

// Returns true when the start is refused. Both row starts ask this before they disable the combo
// box or lock the selection, so there is nothing to undo beyond the combo box and the status text.
bool CFrmDPageWizHelper::refuseRowStart(bool automatic)
{
    // The counts are estimated on the page's document: a page that could not
    // be read offers none, and nothing is locked or selected.
    if (!host_.refuseUnreadPage(QStringLiteral("No rows were counted.")))
        return false;
    if (automatic)
        wiz_.lblStatus()->setText(QStringLiteral("Failed"));
    LoadOccurCombo({});
    wiz_.cboOccurCt()->setEnabled(true);
    return true;
}

// Picks the row start itself by selecting 0, 1 in the Selection Pane, then offers the estimated
// counts. Progress shows in the status label, which ends as "Complete" or "Failed".
void CFrmDPageWizHelper::AutoSelectEntStart()
{
    GM_TRY {
        if (refuseRowStart(true))
            return;
        QPointer<frmDPageWizPane> wiz(&wiz_);
        wiz_.cboOccurCt()->setEnabled(false);
        wiz_.lblStatus()->setText(QStringLiteral("Computing All Possible Counts..."));
        pump::EventPump::instance().pumpOnce();
        if (!wiz)
            return;
        StartOccurCtProgBar();
        host_.setSelPaneSelection(0, 1);
        std::shared_ptr<IUiEntity> scratch = host_.newScratchEntity();
        try {
            try {
                scratch->setstartPos(host_.CurrSelectionPos());
            } catch (const Failure& f) {
                // A resized selection is expected here and gets one more try with the selection
                // set again. Other failures go to the outer handler.
                if (f.number() != kSelectionResized)
                    throw;
                host_.setSelPaneSelection(0, 1);
                // A second failure is swallowed on purpose of the flow: the start position read
                // below then decides, and a negative one leads to the message instead of an
                // estimate.
                try {
                    scratch->setstartPos(host_.CurrSelectionPos());
                } catch (...) {
                }
            }
            lastStartPos_ = scratch->startPos();
            if (scratch->startPos() < 0) {
                prompt::Prompter::current().messageBox(QStringLiteral(
                    "Please make resize your selection.  Glenmarrow could not get a precise signature to lock onto."));
                if (!wiz)
                    return;
            } else {
                // Locked before estimating, so the selection stays the one whose start position
                // was just taken.
                LockSelRTB();
                const QVector<qint32> counts = scratch->EstimateOccurCount(host_.SourceText());
                if (!wiz)
                    return;
                // The element at index 0 is left out of the list: counts of {0, 12, 8} would offer
                // 12 and 8.
                LoadOccurCombo(counts.mid(1));
            }
        } catch (...) {
            if (wiz)
                failRowStart("CFrmDPageWizHelper.AutoSelectEntStart", true);
            return;
        }
        StopOccurCtProgBar();
        wiz_.lblStatus()->setText(QStringLiteral("Complete"));
        wiz_.cboOccurCt()->setEnabled(true);
    }
    GM_CATCH("CFrmDPageWizHelper.AutoSelectEntStart")
}

// Uses the selection the user made. Unlike the automatic start, it does not retry a resized
// selection but sends the user back one tab to select again, and it leaves the status label alone.
void CFrmDPageWizHelper::ManualSelectEntStart()
{
    GM_TRY {
        if (refuseRowStart(false))
            return;
        QPointer<frmDPageWizPane> wiz(&wiz_);
        wiz_.cboOccurCt()->setEnabled(false);
        std::shared_ptr<IUiEntity> scratch = host_.newScratchEntity();
        try {
            scratch->setstartPos(host_.CurrSelectionPos());
            lastStartPos_ = scratch->startPos();
            LockSelRTB();
            StartOccurCtProgBar();
            const QVector<qint32> counts = scratch->EstimateOccurCount(host_.SourceText());
            if (!wiz)
                return;
            LoadOccurCombo(counts.mid(1));
            StopOccurCtProgBar();
            wiz_.cboOccurCt()->setEnabled(true);
        } catch (const Failure& f) {
            if (!wiz)
                return;
            if (f.number() != kSelectionResized) {
                failRowStart("CFrmDPageWizHelper.ManualSelectEntStart", false);
                return;
            }
            // Paging back comes before the message, so the step with the Selection Pane is already
            // showing when the user reads the request.
            PrevTab(1);
            prompt::Prompter::current().messageBox(
                QStringLiteral("Your browser selection was automatically resized so that it contains valid "
                               "underlying source.\nPlease make your selection in the Selection Pane again."),
                prompt::Buttons::OK, prompt::Icon::Information, QStringLiteral("Selection Resized"));
        } catch (...) {
            if (wiz)
                failRowStart("CFrmDPageWizHelper.ManualSelectEntStart", false);
        }
    }
    GM_CATCH("CFrmDPageWizHelper.ManualSelectEntStart")
}

// Rebuilds the list from the counts plus the closing entry and leaves nothing selected. Counts of
// 12 and 8 give "12", "8" and "None of the Above"; an empty list gives the last one alone.
void CFrmDPageWizHelper::LoadOccurCombo(const QVector<qint32>& aryCountGuesses)
{
    GM_TRY {
        QComboBox* box = wiz_.cboOccurCt();
        box->clear();
        for (qint32 c : aryCountGuesses)
            box->addItem(QString::number(c));
        box->addItem(kNoneOfTheAbove);
        // Adding the first item selected it; nothing is chosen yet.
        box->setCurrentIndex(-1);
        wiz_.evalNext5();
    }
    GM_CATCH("CFrmDPageWizHelper.LoadOccurCombo(aryCountGuesses)", QStringLiteral("<%1 counts>").arg(aryCountGuesses.size()))
}

// Acts on the combo box text: nothing chosen brings up the message, "None of the Above" goes back
// one tab, and a positive number adds the entity and moves on three tabs.
void CFrmDPageWizHelper::EvalOccurCount()
{
    GM_TRY {
        const QString text = wiz_.cboOccurCt()->currentText();
        const auto mustSpecify = [] {
            prompt::Prompter::current().messageBox(
                QStringLiteral("You must specify the number of times the data item(row) appears on the datapage to "
                               "continue.  If it does not appear in the drop-down list, please select 'None of the "
                               "Above'."),
                prompt::Buttons::OK, prompt::Icon::Information, QStringLiteral("Create Datapage Wizard"));
        };
        if (text.isEmpty()) {
            mustSpecify();
            return;
        }
        if (text == kNoneOfTheAbove) {
            PrevTab(1);
            return;
        }
        qint32 count = 0;
        try {
            count = rt::CLng(Variant(text));
        } catch (const Failure& f) {
            // Failure 13 from CLng is handled like a missing choice, with the same message; other
            // numbers are passed on.
            if (f.number() != 13)
                throw;
            mustSpecify();
            return;
        }
        if (count <= 0)
            return;
        QPointer<frmDPageWizPane> wiz(&wiz_);
        AddEntity(count);
        if (wiz)
            NextTab(3);
    }
    GM_CATCH("CFrmDPageWizHelper.EvalOccurCount")
}

void CFrmDPageWizHelper::AddEntity(qint32 OccurCount)
{
    GM_TRY { host_.FinishAddTbl(OccurCount); }
    GM_CATCH("CFrmDPageWizHelper.AddEntity(OccurCount)", OccurCount)
}

void CFrmDPageWizHelper::AddField()
{
    GM_TRY { host_.AddField(); }
    GM_CATCH("CFrmDPageWizHelper.AddField")
}

void CFrmDPageWizHelper::TestExtractDpage()
{
    GM_TRY { host_.TestExtractAllEnts(true); }
    GM_CATCH("CFrmDPageWizHelper.TestExtractDpage")
}

// ---- the Selection Pane

void CFrmDPageWizHelper::LockSelRTB()
{
    errors::ignoreFailure([this] { host_.setSelPaneLocked(true); });
    errors::ignoreFailure([this] {
        if (host_.hasDocPlugin())
            host_.setIsBrowserSelFrozen(true);
    });
}

void CFrmDPageWizHelper::UnlockSelRTB()
{
    GM_TRY {
        host_.setSelPaneLocked(false);
        if (host_.hasDocPlugin())
            host_.setIsBrowserSelFrozen(false);
    }
    GM_CATCH("CFrmDPageWizHelper.UnlockSelRTB")
}

// Starts the flashing and returns at once; blinkStep does the rest on the timer. A call during a
// running blink is ignored, so the step count is not set back.
void CFrmDPageWizHelper::BlinkSelPane()
{
    GM_TRY {
        if (blinkTimer_->isActive())
            return;
        if (QWidget* w = host_.editorWindow())
            w->setFocus();
        host_.focusBrowser();
        blinkStep_ = 0;
        blinkTimer_->start();
    }
    GM_CATCH("CFrmDPageWizHelper.BlinkSelPane")
}

bool CFrmDPageWizHelper::isBlinking() const { return blinkTimer_->isActive(); }

// Ten ticks at 100 ms flash the pane for about a second, with 0 on even steps and 1 on odd ones,
// so step 9 leaves it at 1. The eleventh tick stops the timer and returns the focus to the
// wizard's tabs.
void CFrmDPageWizHelper::blinkStep()
{
    errors::guard("CFrmDPageWizHelper.BlinkSelPane", errors::argValues(), [this] {
        if (blinkStep_ < 10) {
            host_.setSelPaneFlash(blinkStep_ % 2 == 0 ? 0 : 1);
            ++blinkStep_;
            return;
        }
        blinkTimer_->stop();
        wiz_.tbsWizard()->setFocus();
    });
}

// The link is usable just while the Selection Pane holds text.
void CFrmDPageWizHelper::selPaneTextChanged()
{
    errors::ignoreFailure([this] { wiz_.setLinkEnabled(QStringLiteral("lnkNext3"), !host_.selPaneText().isEmpty()); });
}

// Both links need selected text, so clearing the selection disables them again.
void CFrmDPageWizHelper::selPaneSelectionChanged()
{
    errors::ignoreFailure([this] {
        const bool on = !host_.selPaneSelectedText().isEmpty();
        wiz_.setLinkEnabled(QStringLiteral("lnkNext4"), on);
        wiz_.setLinkEnabled(QStringLiteral("lnkNext8"), on);
    });
}

// ---- progress bar

void CFrmDPageWizHelper::StartOccurCtProgBar()
{
    GM_TRY {
        QProgressBar* bar = wiz_.prgOccurCtCalc();
        bar->setMaximum(100);
        bar->setValue(1);
        bar->setVisible(true);
        wiz_.tmrOccurCtCalc()->start();
        progBarOn_ = true;
    }
    GM_CATCH("CFrmDPageWizHelper.StartOccurCtProgBar")
}

void CFrmDPageWizHelper::StopOccurCtProgBar()
{
    GM_TRY {
        QProgressBar* bar = wiz_.prgOccurCtCalc();
        wiz_.tmrOccurCtCalc()->start();
        bar->setValue(bar->maximum());
        progBarOn_ = false;
    }
    GM_CATCH("CFrmDPageWizHelper.StopOccurCtProgBar")
}

// While progBarOn_ is set, the bar climbs by one and wraps: 99 goes to 100, and 100 goes to 1.
// Once the flag is cleared, the next tick stops the timer and leaves the value alone.
void CFrmDPageWizHelper::OccurCtCalcTick()
{
    QProgressBar* bar = wiz_.prgOccurCtCalc();
    if (!progBarOn_) {
        wiz_.tmrOccurCtCalc()->stop();
        return;
    }
    bar->setValue(bar->maximum() >= bar->value() + 1 ? bar->value() + 1 : 1);
}

// ---- the tree copy

void CFrmDPageWizHelper::SynchTreeView()
{
    GM_TRY {
        TreeCtrl& to = wiz_.tvwDPageObjects();
        ITreeCtrl& from = host_.treeCtrl();
        // Rebuilding moves the current item; that is no user's choice.
        const QSignalBlocker block(&to);
        to.RemoveChildren(QString());
        // The copy holds keys only; the objects are reached through the editor.
        for (QString key = from.First(); !key.isEmpty(); key = from.Next(key)) {
            const QString parent = from.Parent(key);
            // An empty parent key marks a top-level node; other nodes become the last child of
            // their parent, which keeps the source order.
            to.Add(parent, parent.isEmpty() ? ITreeCtrl::LastTopLevel : ITreeCtrl::LastChild, key, from.Caption(key),
                   nullptr, from.Value(key));
        }
        if (QTreeWidgetItem* first = to.widget()->topLevelItem(0))
            expandAll(first);
    }
    GM_CATCH("CFrmDPageWizHelper.SynchTreeView")
}

void CFrmDPageWizHelper::DeleteNodeFromBrowser(const QString& NodeKey)
{
    GM_TRY { host_.removeTreeNode(NodeKey); }
    GM_CATCH("CFrmDPageWizHelper.DeleteNodeFromBrowser(NodeKey)", NodeKey)
}
