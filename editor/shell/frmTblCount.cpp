/*
 * Lets the user pick a row count from a list and hands it on through callbacks the caller sets. OK
 * and Cancel both store a value in selected_ and then meet in CallBack, which runs the callbacks,
 * hides the dialog and ends it. When an estimate is set, the first show queues it on the event
 * loop and its result fills the list. ending_ tells the dialog's own close from one by the user,
 * which is turned into Cancel. Callbacks and pumped events may delete the dialog, so a QPointer is
 * checked before members are used again.
 */
#include "editor/shell/frmTblCount.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "errors/ExceptionHandler.h"
#include "platform/prompt/Prompter.h"
#include "platform/pump/EventPump.h"

const QString frmTblCount::kTitle = QStringLiteral("Specify the Number of Items (Rows) in the Dataset");
const QString frmTblCount::kHowMany = QStringLiteral(
    "The list below contains a complete list of the possible number of data items (rows) in the datapage.  "
    "Count the number of data items on the datapage in the Browser Pane and select that number from the drop "
    "down list below.");
const QString frmTblCount::kInvalidText = QStringLiteral(
    "Invalid selection.  Please select the number of times the selected entity appears in this document.");
const QString frmTblCount::kInvalidTitle = QStringLiteral("Invalid Selection");

frmTblCount::frmTblCount(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmTblCount"));
    setWindowTitle(kTitle);
    label_ = new QLabel(kHowMany, this);
    label_->setObjectName(QStringLiteral("lblHowMany"));
    label_->setWordWrap(true);
    combo_ = new QComboBox(this);
    combo_->setObjectName(QStringLiteral("cmbOccurCounts"));
    // Editable so that the text can be blank while the list holds entries; eventFilter keeps the
    // user from typing into it.
    combo_->setEditable(true);
    combo_->setInsertPolicy(QComboBox::NoInsert);
    // Key presses can arrive at the combo or at its line edit, so the filter watches both.
    combo_->installEventFilter(this);
    combo_->lineEdit()->installEventFilter(this);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("prgOccurCtCalc"));
    progress_->setTextVisible(false);
    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("tmrOccurCtCalc"));
    // At one step per 100 ms, the sweep from 1 to 100 takes about ten seconds.
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, [this] { errors::guard("frmTblCount.tmrOccurCtCalc_Timer", {}, [this] { tick(); }); });
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("cmdOK"));
    // With autoDefault off on both buttons and no default button set, Enter clicks neither of
    // them.
    ok_->setAutoDefault(false);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cmdCancel"));
    cancel_->setAutoDefault(false);
    connect(ok_, &QPushButton::clicked, this, [this] { clickOK(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { clickCancel(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->addWidget(combo_);
    layout->addWidget(progress_);
    layout->addLayout(buttons);
    // captionWidth reads the window title, so the title has to be set before this call.
    resize(std::max(420, captionWidth()), 200);
}

frmTblCount::~frmTblCount() { animating_ = false; }

int frmTblCount::captionWidth() const
{
    // Window managers draw captions bold, beside an icon and three buttons.
    QFont bold = font();
    bold.setBold(true);
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // The five title bar heights leave room for the icon and buttons: a height of 24 adds 120
    // pixels to the text's width.
    return QFontMetrics(bold).horizontalAdvance(windowTitle()) + 5 * titleBar;
}

// Keeps the whole array but lists it from index 1: {0, 3, 7} adds "3" and "7". An empty array, or
// one with a single element, adds nothing.
void frmTblCount::Set_OccurArray(const std::vector<qint32>& aryOccur)
{
    occur_ = aryOccur;
    LoadCombo();
}

// Qt makes the first item added to an empty combo the current one, so the text is blanked after
// the loop. Otherwise OK would accept a count the user never picked.
void frmTblCount::LoadCombo()
{
    GM_TRY {
        // Never cleared first: filling twice lists the counts twice.
        for (size_t i = 1; i < occur_.size(); ++i)
            combo_->addItem(QString::number(occur_[i]));
        combo_->setEditText(QString());
    }
    GM_TOP_CATCH("frmTblCount.LoadCombo")
}

// Setting animating_ after the timer starts is sound, because timeouts are delivered by the event
// loop and none can come before this method returns.
void frmTblCount::StartOccurCtProgBar()
{
    progress_->setMaximum(100);
    progress_->setValue(1);
    progress_->setVisible(true);
    timer_->start();
    animating_ = true;
}

// Fills the bar and clears the flag only; the timer stops itself at its next tick, which sees
// animating_ false.
void frmTblCount::StopOccurCtProgBar()
{
    progress_->setValue(progress_->maximum());
    animating_ = false;
}

void frmTblCount::setListEnabled(bool on) { combo_->setEnabled(on); }

void frmTblCount::tick()
{
    if (!animating_) {
        timer_->stop();
        return;
    }
    const int next = progress_->value() + 1;
    // Wraps round at the end: at 100 the next value would be 101, so the bar goes back to 1.
    progress_->setValue(next <= progress_->maximum() ? next : 1);
}

// Accepts a whole number of at least 1, with spaces around it ignored: " 3 " gives 3, while blank
// text or "0" brings up the message, clears the text and leaves the dialog open. selected_ changes
// only once the text has passed.
void frmTblCount::clickOK()
{
    GM_TRY {
        const QString text = combo_->currentText();
        bool ok = false;
        const qint32 n = text.trimmed().toInt(&ok);
        if (!ok || n < 1) {
            prompt::Prompter::current().messageBox(kInvalidText, prompt::Buttons::OK, prompt::Icon::None,
                                                   kInvalidTitle);
            combo_->setEditText(QString());
            return;
        }
        selected_ = n;
        CallBack();
    }
    GM_TOP_CATCH("frmTblCount.cmdOK_Click")
}

// Takes the same path as OK with -1, so a finish callback also runs on Cancel and has to expect
// that value.
void frmTblCount::clickCancel()
{
    GM_TRY {
        selected_ = -1;
        CallBack();
    }
    GM_TOP_CATCH("frmTblCount.cmdCancel_Click")
}

// Ends the dialog for OK and Cancel alike. finish runs before release, so the editor's hold still
// stands while the dataset is added. An exception from either one skips hide and done. With an
// estimate set, finish is not called and the count stays in selected_ for Get_SelectedCount. The
// pump after hide lets pending repaints happen before done, and ending_ is set before done so that
// reject and closeEvent then pass straight to QDialog.
void frmTblCount::CallBack()
{
    GM_TRY {
        QPointer<frmTblCount> self(this);
        if (!estimate && finish)
            finish(selected_);
        if (!self)
            return;
        if (release)
            release();
        if (!self)
            return;
        hide();
        pump::EventPump::instance().pumpOnce();
        if (!self)
            return;
        if (parentWidget())
            parentWidget()->update();
        ending_ = true;
        animating_ = false;
        done(selected_ >= 1 ? QDialog::Accepted : QDialog::Rejected);
    }
    GM_TOP_CATCH("frmTblCount.CallBack")
}

void frmTblCount::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!estimate || estimated_)
        return;
    // Set before the work is queued, so that showing the dialog again cannot queue a second
    // estimate.
    estimated_ = true;
    QPointer<frmTblCount> self(this);
    // The zero delay lets the show event finish before the estimate starts. With the dialog as
    // context object, Qt drops the call if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this, self] {
        errors::guard("frmTblCount.Form_Activate", {}, [this, self] {
            auto counts = estimate();
            if (!self)
                return;
            // Runs only after the self check, since the dialog may have been deleted while the
            // estimate ran.
            Set_OccurArray(counts);
            pump::EventPump::instance().pumpOnce();
            if (!self)
                return;
            StopOccurCtProgBar();
            // The list is enabled only now, when its candidates are in place.
            combo_->setEnabled(true);
        });
    });
}

void frmTblCount::reject()
{
    // Esc and the frame's close box end the dialog as Cancel does.
    if (ending_) {
        QDialog::reject();
        return;
    }
    clickCancel();
}

void frmTblCount::closeEvent(QCloseEvent* e)
{
    if (ending_) {
        QDialog::closeEvent(e);
        return;
    }
    // The event is refused because CallBack ends the dialog itself; if a callback throws, the
    // window therefore stays open. clickCancel comes last, as the dialog may be gone when it
    // returns.
    e->ignore();
    clickCancel();
}

// Returning true swallows the key. Arrow and function keys carry no text and pass, so the list can
// still be worked from the keyboard; Escape, Return, Enter and Tab pass by name.
bool frmTblCount::eventFilter(QObject* watched, QEvent* e)
{
    if ((watched == combo_ || watched == combo_->lineEdit()) && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Typed characters never reach the list: a count is only picked.
        if (!k->text().isEmpty() && k->key() != Qt::Key_Escape && k->key() != Qt::Key_Return &&
            k->key() != Qt::Key_Enter && k->key() != Qt::Key_Tab)
            return true;
        // Stops these two even when their event carries no text and so got past the test above.
        if (k->key() == Qt::Key_Backspace || k->key() == Qt::Key_Delete)
            return true;
    }
    return QDialog::eventFilter(watched, e);
}
