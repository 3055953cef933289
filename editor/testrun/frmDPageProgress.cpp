/*
 * Runs one extraction inside a modal dialog and closes the dialog when the run is over.
 * showEvent() queues run(), which calls the datapage's Extract(); the datapage reports back
 * through onProgressChange() and onExtractionComplete(). Closing goes through done(), which cuts
 * those signals. Two flags steer it: showingOutcome_ holds the window open for the user, and
 * finished_ lets close requests through. The datapage and the run's settings must be in place
 * before the queued run() starts.
 */
#include "editor/testrun/frmDPageProgress.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "editor/shell/EditorGlobals.h"
#include "editor/shell/RunOutcome.h"
#include "errors/ExceptionHandler.h"
#include "platform/pump/EventPump.h"
#include "shared/design/IDocPlugin.h"
#include "shared/model/DPageDebugger.h"
#include "shared/model/DataPage.h"

frmDPageProgress::frmDPageProgress(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      lblStatusVal_(new QLabel(this)),
      prgExtractProgress_(new QProgressBar(this)),
      cmdOK_(new QPushButton(QStringLiteral("OK"), this))
{
    setObjectName(QStringLiteral("frmDPageProgress"));
    setModal(true);
    setWindowTitle(QString());
    auto* lblStatus = new QLabel(QStringLiteral("Status:"), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatusVal_->setObjectName(QStringLiteral("lblStatusVal"));
    prgExtractProgress_->setObjectName(QStringLiteral("prgExtractProgress"));
    prgExtractProgress_->setRange(0, 100);
    prgExtractProgress_->setValue(0);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->addWidget(lblStatus, 0, 0);
    grid->addWidget(lblStatusVal_, 0, 1);
    grid->addWidget(prgExtractProgress_, 1, 0, 1, 2);
    cmdOK_->setObjectName(QStringLiteral("cmdOK"));
    // A hidden widget takes no room in the layout, so the small fixed size only has to hold the
    // status and bar rows until showOutcome() brings the button up.
    cmdOK_->hide();
    grid->addWidget(cmdOK_, 2, 1, Qt::AlignRight);
    connect(cmdOK_, &QPushButton::clicked, this, [this] {
        // finish() returns at once while this flag is set, so it is cleared first.
        showingOutcome_ = false;
        finish();
    });
    setFixedSize(210, 48);
    setBusyCursor(true);
}

frmDPageProgress::~frmDPageProgress()
{
    setBusyCursor(false);
}

void frmDPageProgress::setDatapage(std::shared_ptr<DataPage> dp)
{
    if (datapage_)
        disconnect(datapage_.get(), nullptr, this, nullptr);
    outcome_.reset();
    datapage_ = std::move(dp);
    if (!datapage_)
        return;
    // Qt calls direct slots in the order they were connected, so whatever RunOutcome connects
    // while it is built runs before this window's own completion handler, which reads its count.
    outcome_ = std::make_unique<RunOutcome>(datapage_);
    connect(datapage_.get(), &DataPage::OnProgressChange, this, &frmDPageProgress::onProgressChange);
    connect(datapage_.get(), &DataPage::OnExtractionComplete, this, &frmDPageProgress::onExtractionComplete);
}

void frmDPageProgress::setStatusText(const QString& text)
{
    statusText_ = text;
    lblStatusVal_->setText(statusDisplay(text));
}

// Qt stacks override cursors, so each set needs exactly one restore. busyCursor_ absorbs repeated
// calls: completion and then done() both pass false, but only the first pops the stack.
void frmDPageProgress::setBusyCursor(bool on)
{
    if (on == busyCursor_)
        return;
    busyCursor_ = on;
    if (on)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void frmDPageProgress::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (started_)
        return;
    // Showing the window again does not start a second run. The zero timer leaves run() to the
    // event loop, so the long work does not start inside the show event.
    started_ = true;
    QTimer::singleShot(0, this, [this] { run(); });
}

void frmDPageProgress::run()
{
    running_ = true;
    try {
        // Lets waiting events through before Extract() holds the thread. They may also finish the
        // window, hence the finished_ test below.
        pump::EventPump::instance().pumpOnce();
        const std::shared_ptr<IDocPlugin> plugin = EditorGlobals::CurrentDocPlugin();
        if (plugin && datapage_ && !finished_) {
            if (isReal_) {
                QString text = plugin->SourceText();
                datapage_->Extract(text, false, db::Recordset(), Variant(QString()), Variant(QString()));
            } else {
                if (debugger_) {
                    debugger_->setDataPage(datapage_);
                    debugger_->setSourceText(plugin->SourceText());
                    debugger_->RecordExtraction();
                }
                QString text = plugin->SourceText();
                datapage_->Extract(text, true, db::Recordset(), Variant(cnStr_), Variant(prefix_));
            }
        }
    } catch (...) {
        running_ = false;
        setBusyCursor(false);
        errors::reportTopLevel("frmDPageProgress.Form_Activate", Variant::missing());
    }
    running_ = false;
    // Completion closes the window; a missing plug-in or datapage, a run
    // that never reported completion, or a failure closes it here.
    finish();
}

void frmDPageProgress::onProgressChange(qint32 changeAmount, qint32 progressMax)
{
    errors::guard("frmDPageProgress.mvarDPage_OnProgressChange", errors::argValues(changeAmount, progressMax), [&] {
        progress_.change(changeAmount, progressMax);
        // The range goes before the value because QProgressBar ignores a value outside its range:
        // with the bar at 0 to 100, a value of 150 out of 200 would be lost if set first.
        prgExtractProgress_->setRange(0, progress_.maximum());
        prgExtractProgress_->setValue(progress_.value());
    });
}

void frmDPageProgress::onExtractionComplete()
{
    errors::guard("frmDPageProgress.mvarDPage_OnExtractionComplete", Variant::missing(), [&] {
        setBusyCursor(false);
        pump::EventPump::instance().pumpOnce();
        // The return skips finish() here, and showingOutcome_ also stops the finish() at the end
        // of run().
        if (!unattended_ && outcome_ && outcome_->rowsNotStored() > 0) {
            showOutcome(outcome_->problem());
            return;
        }
        finish();
    });
}

void frmDPageProgress::showOutcome(const QString& text)
{
    outcomeText_ = text;
    showingOutcome_ = true;
    // Nothing of the datapage reaches the window any more.
    if (datapage_)
        disconnect(datapage_.get(), nullptr, this, nullptr);
    outcome_.reset();
    lblStatusVal_->setWordWrap(true);
    lblStatusVal_->setText(text);
    cmdOK_->show();
    setWindowTitle(QStringLiteral("Rows not stored"));
    // Lifts the fixed 210 x 48 size so the window can grow to 420 wide. The label gets at least
    // 420 - 90 = 330 and wraps; if the layout has no height for that width, the size hint's height
    // is used.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const int width = 420;
    lblStatusVal_->setMinimumWidth(width - 90);
    setFixedSize(width, layout()->heightForWidth(width) > 0 ? layout()->heightForWidth(width) : sizeHint().height());
    cmdOK_->setFocus();
}

// Closes the window at most once. The result is Accepted even after a failed run, so exec()'s
// result does not tell success.
void frmDPageProgress::finish()
{
    if (finished_ || showingOutcome_)
        return;
    done(QDialog::Accepted);
}

void frmDPageProgress::done(int result)
{
    // Unload: no further events of the datapage reach the window.
    if (datapage_)
        disconnect(datapage_.get(), nullptr, this, nullptr);
    outcome_.reset();
    showingOutcome_ = false;
    setBusyCursor(false);
    // From here on reject() and closeEvent() pass to QDialog, and a later finish() from run() does
    // nothing.
    finished_ = true;
    QDialog::done(result);
}

void frmDPageProgress::reject()
{
    // No cancel: Esc and close requests do nothing while the window runs;
    // once it says what the run left out, they close it.
    if (showingOutcome_) {
        showingOutcome_ = false;
        finish();
        return;
    }
    if (!finished_)
        return;
    QDialog::reject();
}

void frmDPageProgress::closeEvent(QCloseEvent* e)
{
    if (showingOutcome_) {
        e->ignore();
        reject();
        return;
    }
    if (!finished_) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void frmDPageProgress::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        if (showingOutcome_)
            reject();
        return;
    }
    QDialog::keyPressEvent(e);
}
