/*
 * Draws the replay and turns user input into controller calls. Buttons, menu entries and the play
 * timer go through guarded() into ReplayController, which answers through the IReplayView
 * overrides that fill the text box, labels, buttons and timers. The controller speaks in offsets
 * of the source text, while QTextEdit counts a CR LF pair as one position, so selections pass
 * through toBoxPosition and toSourceOffset, which share droppedCrs_. resetText must therefore run
 * before offsets of a new text are used. A cursor animation runs on a timer of its own and reports
 * its end with animationDone().
 */
#include "editor/testrun/ReplayPanel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "editor/testrun/FormWidgets.h"
#include "errors/ExceptionHandler.h"

namespace {

QPushButton* stepButton(const char* name, const QString& caption, const QString& tip, QWidget* parent)
{
    QPushButton* b = FormWidgets::button(name, caption, parent);
    b->setToolTip(tip);
    b->setFixedSize(33, 33);  // 495 twips
    return b;
}

QLabel* keyLabel(const char* name, const QString& caption, const QColor& colour, QWidget* parent)
{
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QLatin1String(name));
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
}

QLabel* panel(const char* name, QStatusBar* bar, int stretch)
{
    auto* l = new QLabel(bar);
    l->setObjectName(QLatin1String(name));
    bar->addWidget(l, stretch);
    return l;
}

}  // namespace

// source_ is declared before controller_, so it is already filled when its raw pointer is handed
// over. The controller only stores the reference to this panel while being built; the widgets it
// will use do not exist yet.
ReplayPanel::ReplayPanel(std::unique_ptr<IReplaySource> source, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), controller_(source_.get(), *this)
{
    rtbDebugger_ = new QTextEdit(this);
    rtbDebugger_->setObjectName(QStringLiteral("rtbDebugger"));
    rtbDebugger_->setReadOnly(true);
    rtbDebugger_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The options menu is opened by eventFilter instead, on the right button's press.
    rtbDebugger_->setContextMenuPolicy(Qt::NoContextMenu);
    // Mouse events of a QTextEdit arrive at its viewport, so a filter on the box itself would not
    // see the presses.
    rtbDebugger_->viewport()->installEventFilter(this);
    // The one-character selection is the replay's cursor: keep it visible
    // while another control has the focus.
    QPalette p = rtbDebugger_->palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    rtbDebugger_->setPalette(p);

    auto* debuggerStatus = new QStatusBar(this);
    debuggerStatus->setObjectName(QStringLiteral("DebuggerStatus"));
    debuggerStatus->setSizeGripEnabled(false);
    message_ = panel("Message", debuggerStatus, 3);
    dataset_ = panel("Dataset", debuggerStatus, 1);
    field_ = panel("Field", debuggerStatus, 1);
    auto* valueStatus = new QStatusBar(this);
    valueStatus->setObjectName(QStringLiteral("ValueStatusBar"));
    valueStatus->setSizeGripEnabled(false);
    value_ = panel("Value", valueStatus, 1);

    cmdStepBackRow_ = stepButton("cmdStepBackRow", QStringLiteral("<<"), QStringLiteral("Skip back one row"), this);
    cmdStepBack_ = stepButton("cmdStepBack", QStringLiteral("<"), QStringLiteral("Step back"), this);
    cmdPlay_ = stepButton("cmdPlay", QStringLiteral("|>"), QStringLiteral("Play"), this);
    cmdPause_ = stepButton("cmdPause", QStringLiteral("| |"), QStringLiteral("Pause"), this);
    cmdStop_ = stepButton("cmdStop", QStringLiteral("[ ]"), QStringLiteral("Stop/Reset"), this);
    cmdStepNext_ = stepButton("cmdStepNext", QStringLiteral(">"), QStringLiteral("Step Next"), this);
    cmdStepNextRow_ = stepButton("cmdStepNextRow", QStringLiteral(">>"), QStringLiteral("Skip forward one row"), this);
    chkPauseOnError_ = new QCheckBox(QStringLiteral("Pause on possible errors."), this);
    chkPauseOnError_->setObjectName(QStringLiteral("chkPauseOnError"));
    chkPauseOnError_->setToolTip(QStringLiteral("Pauses playback when a required field's start tag is not found or an "
                                                "end tag is not found for a corresponding start tag."));
    // Agrees with the controller's initial pauseOnError_. The toggled signal is connected further
    // down, so this call does not reach the controller.
    chkPauseOnError_->setChecked(true);

    auto* key = new QLabel(QStringLiteral("Key:"), this);
    key->setObjectName(QStringLiteral("Label4"));
    QFont kf = key->font();
    kf.setBold(true);
    kf.setUnderline(true);
    key->setFont(kf);

    auto* legend = new QHBoxLayout;
    legend->addWidget(key);
    legend->addWidget(keyLabel("Label2", QStringLiteral("- Start or End Tag"), QColor(255, 0, 0), this));
    legend->addWidget(keyLabel("Label3", QStringLiteral("- Field Value"), QColor(0, 0, 255), this));
    legend->addWidget(keyLabel("Label1", QStringLiteral("- Row Initialization String"), QColor(0, 255, 0), this));
    legend->addStretch(1);
    // The controls get a row of their own: beside the key they would not fit
    // the window's least width.
    auto* controls = new QHBoxLayout;
    controls->addWidget(chkPauseOnError_);
    controls->addStretch(1);
    // No stretch is given to the buttons; the one before them pushes them to the right edge.
    for (QPushButton* b : {cmdStepBackRow_, cmdStepBack_, cmdPlay_, cmdPause_, cmdStop_, cmdStepNext_, cmdStepNextRow_})
        controls->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rtbDebugger_, 1);
    layout->addWidget(debuggerStatus);
    layout->addWidget(valueStatus);
    layout->addLayout(legend);
    layout->addLayout(controls);

    playTimer_ = new QTimer(this);
    playTimer_->setObjectName(QStringLiteral("PlayTimer"));
    // The same value as the controller's initial interval_. The timer is not started here; the
    // controller does that through setTimer when play is pressed.
    playTimer_->setInterval(1000);
    animator_ = new QTimer(this);
    mnuDebuggerOptions_ = new QMenu(QStringLiteral("Options"), this);
    mnuDebuggerOptions_->setObjectName(QStringLiteral("mnuDebuggerOptions"));
    const struct {
        const char* name;
        const char* caption;
        void (ReplayController::*op)();
        const char* label;
    } items[] = {{"mnuInvert", "Invert Colors", &ReplayController::mnuInvert_Click, "frmDisplayTbl.mnuInvert_Click"},
                 {"mnuIncreaseSpeed", "Increase Playback Speed >>", &ReplayController::mnuIncreaseSpeed_Click,
                  "frmDisplayTbl.mnuIncreaseSpeed_Click"},
                 {"mnuDecreaseSpeed", "Decrease Playback Speed <<", &ReplayController::mnuDecreaseSpeed_Click,
                  "frmDisplayTbl.mnuDecreaseSpeed_Click"}};
    for (const auto& item : items) {
        QAction* a = mnuDebuggerOptions_->addAction(QLatin1String(item.caption));
        a->setObjectName(QLatin1String(item.name));
        // Copied out of the table because the lambda outlives it. The label pointer stays valid,
        // as it points to a string literal.
        const auto op = item.op;
        const char* label = item.label;
        connect(a, &QAction::triggered, this, [this, op, label] { guarded(label, op); });
    }

    const struct {
        QPushButton* button;
        void (ReplayController::*op)();
        const char* label;
    } buttons[] = {{cmdStepBackRow_, &ReplayController::cmdStepBackRow_Click, "frmDisplayTbl.cmdStepBackRow_Click"},
                   {cmdStepBack_, &ReplayController::cmdStepBack_Click, "frmDisplayTbl.cmdStepBack_Click"},
                   {cmdPlay_, &ReplayController::cmdPlay_Click, "frmDisplayTbl.cmdPlay_Click"},
                   {cmdPause_, &ReplayController::cmdPause_Click, "frmDisplayTbl.cmdPause_Click"},
                   {cmdStop_, &ReplayController::cmdStop_Click, "frmDisplayTbl.cmdStop_Click"},
                   {cmdStepNext_, &ReplayController::cmdStepNext_Click, "frmDisplayTbl.cmdStepNext_Click"},
                   {cmdStepNextRow_, &ReplayController::cmdStepNextRow_Click, "frmDisplayTbl.cmdStepNextRow_Click"}};
    for (const auto& b : buttons) {
        const auto op = b.op;
        const char* label = b.label;
        connect(b.button, &QPushButton::clicked, this, [this, op, label] { guarded(label, op); });
    }
    connect(playTimer_, &QTimer::timeout, this,
            [this] { guarded("frmDisplayTbl.PlayTimer_Timer", &ReplayController::PlayTimer_Timer); });
    // The animation tick belongs to the panel and not to the controller, so it cannot use
    // guarded() and calls errors::guard itself.
    connect(animator_, &QTimer::timeout, this, [this] {
        errors::guard("frmDisplayTbl.MoveCursor", Variant::missing(), [&] { animationTick(); });
    });
    connect(chkPauseOnError_, &QCheckBox::toggled, this, [this](bool on) { controller_.setPauseOnError(on); });
    // Nothing can be pressed until the controller sends its first showButtons().
    disableAll();
}

// The timers are child objects, deleted by the QWidget base only after source_ and controller_ are
// gone. Stopping them and detaching first keeps a tick or a late call from reaching destroyed
// members.
ReplayPanel::~ReplayPanel()
{
    animator_->stop();
    playTimer_->stop();
    controller_.detach();
}

// The common way into the controller for buttons, menu entries and play ticks; the label tells
// errors::guard which handler was running.
void ReplayPanel::guarded(const char* label, void (ReplayController::*op)())
{
    errors::guard(label, Variant::missing(), [&] { (controller_.*op)(); });
}

void ReplayPanel::disableAll()
{
    for (QPushButton* b : {cmdStepBackRow_, cmdStepBack_, cmdPlay_, cmdPause_, cmdStop_, cmdStepNext_, cmdStepNextRow_})
        b->setEnabled(false);
}

// Subtracts the number of dropped CRs that lie before the offset. In "ab\r\ncd" the CR is at 2, so
// c at source offset 4 becomes box position 3, and both the CR at 2 and the LF at 3 become
// position 2. The binary search relies on droppedCrs_ being in ascending order.
qint32 ReplayPanel::toBoxPosition(qint32 sourceOffset) const
{
    if (sourceOffset <= 0)
        return std::max(0, sourceOffset);
    const auto dropped = std::lower_bound(droppedCrs_.begin(), droppedCrs_.end(), sourceOffset) - droppedCrs_.begin();
    return sourceOffset - qint32(dropped);
}

// The way back from toBoxPosition, except that a line break gives the offset of its CR, never that
// of its LF.
qint32 ReplayPanel::toSourceOffset(qint32 boxPosition) const
{
    qint32 offset = boxPosition;
    for (size_t i = 0; i < droppedCrs_.size(); ++i) {
        // droppedCrs_[i] - i is the box position of the i-th line break, as i earlier CRs are gone
        // by then. With the CR at 2, box position 3 lies behind the break and becomes 4, while
        // position 2 is the break itself and stays 2. These positions ascend, so the loop can stop
        // at the first one not passed.
        if (droppedCrs_[i] - qint32(i) < boxPosition)
            ++offset;
        else
            break;
    }
    return offset;
}

void ReplayPanel::selectSource(qint32 offset, qint32 length)
{
    // characterCount() includes the closing paragraph separator, so one less is the highest
    // position a cursor can take. It is 0 for an empty text.
    const qint32 last = qint32(rtbDebugger_->document()->characterCount()) - 1;
    QTextCursor c(rtbDebugger_->document());
    // QTextCursor refuses a position outside the document and would stay where it was, so both
    // ends are clamped. The first call sets the anchor and the second extends the selection from
    // it; a negative length counts as 0. In "ab\r\ncd", offset 1 and length 3 select box positions
    // 1 to 3, the b and the line break.
    c.setPosition(std::clamp(toBoxPosition(offset), 0, std::max(0, last)));
    c.setPosition(std::clamp(toBoxPosition(offset + std::max(0, length)), 0, std::max(0, last)), QTextCursor::KeepAnchor);
    rtbDebugger_->setTextCursor(c);
}

void ReplayPanel::resetText(const QString& source)
{
    // The offsets belong to the previous text and would shift every position in the new one.
    droppedCrs_.clear();
    // Testing i + 1 keeps the look at the next character inside the text and skips the loop for an
    // empty one. A lone CR or LF is not recorded, as it takes one position in the box too. Walking
    // forward gives the ascending order that the mapping needs.
    for (qsizetype i = 0; i + 1 < source.size(); ++i)
        if (source.at(i) == u'\r' && source.at(i + 1) == u'\n')
            droppedCrs_.push_back(qint32(i));
    rtbDebugger_->setPlainText(source);
    QTextCursor all(rtbDebugger_->document());
    all.select(QTextCursor::Document);
    QTextCharFormat small;
    // The base size of the text, against which highlight() stands out with 12 points and bold.
    small.setFontPointSize(8);
    all.mergeCharFormat(small);
    // Leaves an empty selection at offset 1, or at 0 when the text is empty.
    selectSource(1, 0);
}

void ReplayPanel::applyColors(bool inverted)
{
    QPalette p = rtbDebugger_->palette();
    p.setColor(QPalette::Base, inverted ? Qt::black : Qt::white);
    p.setColor(QPalette::Text, inverted ? Qt::white : Qt::black);
    rtbDebugger_->setPalette(p);
    QTextCursor all(rtbDebugger_->document());
    all.select(QTextCursor::Document);
    QTextCharFormat colour;
    colour.setForeground(inverted ? Qt::white : Qt::black);
    // The palette alone would not recolour characters that carry a foreground of their own. The
    // merge replaces the foreground throughout the text, highlights included, and leaves size and
    // weight alone.
    all.mergeCharFormat(colour);
    selectSource(1, 0);
}

void ReplayPanel::highlight(qint32 offset, qint32 length, QRgb colour)
{
    // The selection stays in place after formatting, and the next cursor move may start from it.
    // The formatting stays as well, so actions already shown remain marked.
    selectSource(offset, length);
    QTextCursor c = rtbDebugger_->textCursor();
    QTextCharFormat f;
    f.setForeground(QColor::fromRgb(colour));
    f.setFontPointSize(12);
    f.setFontWeight(QFont::Bold);
    c.mergeCharFormat(f);
}

void ReplayPanel::showStatus(const ReplayStatus& status)
{
    message_->setText(status.message);
    dataset_->setText(status.dataset);
    field_->setText(status.field);
    value_->setText(status.value);
    // The three parts of the action bar share one bold flag; the value has its own, since it can
    // stay bold while the message is plain.
    for (QLabel* l : {message_, dataset_, field_}) {
        QFont f = l->font();
        f.setBold(status.messageBold);
        l->setFont(f);
    }
    QFont vf = value_->font();
    vf.setBold(status.valueBold);
    value_->setFont(vf);
}

void ReplayPanel::showButtons(const ReplayButtons& b)
{
    cmdStepBackRow_->setEnabled(b.stepBackRow);
    cmdStepBack_->setEnabled(b.stepBack);
    cmdPlay_->setEnabled(b.play);
    cmdPause_->setEnabled(b.pause);
    cmdStop_->setEnabled(b.stop);
    cmdStepNext_->setEnabled(b.stepNext);
    cmdStepNextRow_->setEnabled(b.stepNextRow);
}

// Reported as a source offset, because cursorPlan mixes it with the actions' own indexes. The user
// can select text with the mouse, so this need not be where the last highlight began.
qint32 ReplayPanel::selectionStart() const
{
    return toSourceOffset(qint32(rtbDebugger_->textCursor().selectionStart()));
}

void ReplayPanel::clearSelection()
{
    QTextCursor c = rtbDebugger_->textCursor();
    // Drops the selection by collapsing it to its start; the colours and sizes set by highlight()
    // remain.
    c.setPosition(c.selectionStart());
    rtbDebugger_->setTextCursor(c);
}

// Shows the first position at once and returns; animationTick does the rest. step must lead from
// from towards to, because the end is recognised only by equality.
void ReplayPanel::animate(qint32 from, qint32 to, qint32 step, qint32 pauseMs)
{
    animPos_ = from;
    animTo_ = to;
    animStep_ = step;
    animator_->setInterval(pauseMs);
    selectSource(animPos_, 1);
    animator_->start();
}

void ReplayPanel::animationTick()
{
    // Checked before moving, so the last position stays visible for one more pause. From 10 to 13
    // the ticks show 11, 12 and 13, and the fourth one ends the animation.
    if (animPos_ == animTo_) {
        // Stopped before the controller is told, so no further tick follows even if showing the
        // action throws.
        animator_->stop();
        controller_.animationDone();
        return;
    }
    animPos_ += animStep_;
    selectSource(animPos_, 1);
}

void ReplayPanel::setTimer(bool enabled, qint32 intervalMs)
{
    // Takes effect on a running timer too, so a speed change during play needs no restart.
    playTimer_->setInterval(intervalMs);
    if (enabled && !playTimer_->isActive())
        playTimer_->start();
    else if (!enabled)
        playTimer_->stop();
}

bool ReplayPanel::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == rtbDebugger_->viewport() && e->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
        mnuDebuggerOptions_->popup(rtbDebugger_->viewport()->mapToGlobal(static_cast<QMouseEvent*>(e)->position().toPoint()));
        // The press is used up here and does not reach the text box; all other events go on as
        // usual.
        return true;
    }
    return QWidget::eventFilter(watched, e);
}
