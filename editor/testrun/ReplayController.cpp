/*
 * Walks through the recorded actions of a test run and tells the view what to show for each one. A
 * click or timer tick first asks the source whether it can step, then steps, and
 * ShowCurrentInstruction sends the status, highlight and button states of the action the source
 * now stands on. In the source's step calls, true only asks and false moves. playing_ decides
 * whether a tick moves on or just refreshes the buttons, and animating_ holds off clicks and ticks
 * from view_.animate() until animationDone().
 */
#include "editor/testrun/ReplayController.h"

#include <algorithm>
#include <cstdlib>

namespace {

enum Kind : qint32 {
    kEntityInit = 0,
    kFieldValue = 1,
    kFieldStartTag = 2,
    kFieldEndTag = 3,
    kFilteredFieldValue = 4,
    kStartTagNotFound = 5,
    kEndTagNotFound = 6,
};

}  // namespace

ReplayController::ReplayController(IReplaySource* source, IReplayView& view) : source_(source), view_(view) {}

// Each speed leads to the next shorter interval and stops at 1 ms. A value outside the table gives
// 1000, so the result is again one of the eight speeds.
qint32 ReplayController::increaseSpeed(qint32 intervalMs)
{
    switch (intervalMs) {
    case 1: return 1;
    case 100: return 1;
    case 250: return 100;
    case 500: return 250;
    case 1000: return 500;
    case 2000: return 1000;
    case 4000: return 2000;
    case 8000: return 4000;
    default: return 1000;
    }
}

qint32 ReplayController::decreaseSpeed(qint32 intervalMs)
{
    switch (intervalMs) {
    case 1: return 100;
    case 100: return 250;
    case 250: return 500;
    case 500: return 1000;
    case 1000: return 2000;
    case 2000: return 4000;
    case 4000: return 8000;
    case 8000: return 8000;
    default: return 1000;
    }
}

ReplayController::AnimationPlan ReplayController::animationPlan(qint32 from, qint32 to)
{
    AnimationPlan plan;
    if (from == to)
        return plan;
    // Widened to 64 bits first, because the difference of two qint32 values can overflow 32 bits.
    const qint64 d = std::llabs(qint64(from) - qint64(to));
    if (d > 10000)
        return plan;
    // 1000 / d rounded half to even, then kept within 1 to 50.
    qint64 q = 1000 / d;
    const qint64 r = 1000 % d;
    // A distance of 48 leaves q at 20 and r at 40, and 80 > 48 rounds up to 21 ms. A distance of
    // 80 is exactly 12.5 and stays at the even 12.
    if (2 * r > d || (2 * r == d && (q % 2) == 1))
        ++q;
    plan.animate = true;
    plan.step = from < to ? 1 : -1;
    // The lower bound matters on long ways: at 5000, q is 0 and the pause becomes 1 ms.
    plan.pauseMs = qint32(std::clamp<qint64>(q, 1, 50));
    return plan;
}

std::optional<ReplayController::CursorMove> ReplayController::cursorPlan(const ReplayAction& previous,
                                                                         qint32 selectionStart,
                                                                         const ReplayAction& current)
{
    qint32 start = 0;
    switch (previous.kind) {
    case kEntityInit:
    case kFieldEndTag:
        start = selectionStart;
        break;
    case kFieldValue:
    case kFieldStartTag:
    case kFilteredFieldValue:
        // The end of the previous text: startIndex 120 and length 8 give 128.
        start = previous.startIndex + previous.length;
        break;
    default:
        start = 0;
        break;
    }
    // Also catches the 0 set for not-found actions, whose position is not used; the cursor then
    // leaves from the current selection.
    if (start <= 1)
        start = selectionStart;
    if (current.kind != kEntityInit && current.kind != kFieldStartTag && current.kind != kFieldEndTag)
        return std::nullopt;
    return CursorMove{start, current.startIndex};
}

// The value's bold flag only turns on here: once a filtered value was shown, SetStatus keeps
// passing true for the actions after it.
ReplayStatus ReplayController::statusFor(const ReplayAction& a, bool valueBoldBefore)
{
    ReplayStatus s;
    if (a.kind == kStartTagNotFound || a.kind == kEndTagNotFound) {
        s.message = a.message + QStringLiteral("  Tag: ") + a.tokenValue;
        s.messageBold = true;
    } else {
        s.message = a.message;
    }
    s.dataset = QStringLiteral("Dataset: ") + a.entityName + QStringLiteral("  ");
    s.field = QStringLiteral("Column Name: ") + a.attribName + QStringLiteral("  ");
    s.valueBold = valueBoldBefore;
    if (a.kind == kFilteredFieldValue) {
        s.valueBold = true;
        // Values of 110 characters or more are cut to 107 plus three dots, so at most 110
        // characters of value are shown.
        s.value = QStringLiteral("Field Output: ")
                  + (a.tokenValue.size() < 110 ? a.tokenValue : a.tokenValue.left(107) + QStringLiteral("..."));
    }
    return s;
}

void ReplayController::SetStatus(const ReplayAction& action)
{
    ReplayStatus s = statusFor(action, valueBold_);
    valueBold_ = s.valueBold;
    // When no action follows, the source's note is added to the message of this last one.
    if (source_ && !source_->stepNext(true)) {
        if (const QString note = source_->recordNote(); !note.isEmpty())
            s.message += QStringLiteral("  ") + note;
    }
    view_.showStatus(s);
}

void ReplayController::setTimer(bool enabled)
{
    // Remembered so that a speed change can pass the state on and neither start an idle timer nor
    // stop a running one.
    timerEnabled_ = enabled;
    view_.setTimer(enabled, interval_);
}

void ReplayController::UpdateReplayButtons()
{
    ReplayButtons b;
    if (!animating_) {
        if (source_) {
            b.stepBack = source_->stepBack(true);
            b.stepBackRow = source_->stepBackRow(true);
            b.stepNext = source_->stepNext(true);
            b.stepNextRow = source_->stepNextRow(true);
        }
        b.pause = playing_;
        b.play = !playing_;
        b.stop = true;
    }
    view_.showButtons(b);
}

void ReplayController::StopDebugging()
{
    playing_ = false;
    // The text goes in before the colours, because applyColors has to work on the new text.
    view_.resetText(source_ ? source_->sourceText() : QString());
    view_.applyColors(inverted_);
    if (source_)
        source_->stepFirst();
    ReplayStatus empty;
    empty.valueBold = valueBold_;
    view_.showStatus(empty);
    UpdateReplayButtons();
}

void ReplayController::ShowCurrentInstruction()
{
    if (!source_)
        return;
    const std::optional<ReplayAction> ci = source_->current();
    if (!ci) {
        UpdateReplayButtons();
        return;
    }
    SetStatus(*ci);
    // startIndex counts from 1 and the view from 0, so 1 becomes offset 0; a startIndex of 0 stays
    // 0 and does not turn into -1.
    const qint32 offset = ci->startIndex >= 1 ? ci->startIndex - 1 : ci->startIndex;
    switch (ci->kind) {
    case kEntityInit: view_.highlight(offset, ci->length, kGreen); break;
    case kFieldValue: view_.highlight(offset, ci->length, kBlue); break;
    case kFieldStartTag:
    case kFieldEndTag: view_.highlight(offset, ci->length, kRed); break;
    case kStartTagNotFound:
    case kEndTagNotFound:
        // Cleared before the button update below, so that play is offered again at once.
        if (pauseOnError_)
            playing_ = false;
        break;
    default: break;
    }
    UpdateReplayButtons();
}

void ReplayController::moveThenShow(bool animateWhen)
{
    playing_ = false;
    // The source already stands on the new action and is not null; both callers check that.
    // Stepping back and forward again only reads the neighbour, so after a row skip the cursor
    // starts at the action just before the new one, not at the one the user left.
    if (animateWhen) {
        // The cursor travels from the end of the previous action.
        source_->stepBack(false);
        const std::optional<ReplayAction> previous = source_->current();
        source_->stepNext(false);
        const std::optional<ReplayAction> current = source_->current();
        if (previous && current) {
            if (const auto move = cursorPlan(*previous, view_.selectionStart(), *current)) {
                const AnimationPlan plan = animationPlan(move->from, move->to);
                if (plan.animate) {
                    // Set before the buttons are updated and the view starts, so the buttons go
                    // off and the later animationDone() is accepted.
                    animating_ = true;
                    UpdateReplayButtons();
                    view_.animate(move->from, move->to, plan.step, plan.pauseMs);
                    return;  // animationDone() shows the action
                }
            }
        }
    }
    ShowCurrentInstruction();
}

void ReplayController::animationDone()
{
    if (!animating_)
        return;
    animating_ = false;
    ShowCurrentInstruction();
}

void ReplayController::detach()
{
    animating_ = false;
    playing_ = false;
    // The click handlers that step return on a null source, so a late call cannot reach an object
    // its owner is about to destroy.
    source_ = nullptr;
}

void ReplayController::cmdStepBack_Click()
{
    if (animating_ || !source_ || !source_->stepBack(true))
        return;
    source_->stepBack(false);
    playing_ = false;
    ShowCurrentInstruction();
}

void ReplayController::cmdStepBackRow_Click()
{
    if (animating_ || !source_ || !source_->stepBackRow(true))
        return;
    source_->stepBackRow(false);
    playing_ = false;
    ShowCurrentInstruction();
}

void ReplayController::cmdStepNext_Click()
{
    if (animating_ || !source_ || !source_->stepNext(true))
        return;
    source_->stepNext(false);
    moveThenShow(source_->stepBack(true));
}

void ReplayController::cmdStepNextRow_Click()
{
    if (animating_ || !source_ || !source_->stepNextRow(true))
        return;
    source_->stepNextRow(false);
    moveThenShow(source_->stepBackRow(true));
}

void ReplayController::cmdPlay_Click()
{
    if (animating_)
        return;
    // With nothing left to step to, play rewinds and starts over from the first action.
    if (!source_ || !source_->stepNext(true))
        StopDebugging();
    ShowCurrentInstruction();
    // Toggled after the action is shown: on a not-found action ShowCurrentInstruction may clear
    // playing_, and the toggle then lets play run on past it.
    playing_ = !playing_;
    setTimer(true);
}

void ReplayController::cmdPause_Click()
{
    if (animating_)
        return;
    // The timer is left running; its next tick finds playing_ false and only updates the buttons.
    playing_ = !playing_;
}

void ReplayController::cmdStop_Click()
{
    if (animating_)
        return;
    StopDebugging();
}

void ReplayController::PlayTimer_Timer()
{
    if (animating_)
        return;
    if (!playing_) {
        UpdateReplayButtons();
        return;
    }
    if (source_ && source_->stepNext(true)) {
        source_->stepNext(false);
        ShowCurrentInstruction();
        setTimer(true);
        UpdateReplayButtons();
        return;
    }
    // Reached at the end of the recording and also without a source, where the first tick after
    // play reports completion.
    playing_ = false;
    setTimer(false);
    view_.clearSelection();
    ReplayStatus complete;
    const QString note = source_ ? source_->recordNote() : QString();
    complete.message = note.isEmpty() ? QStringLiteral("Complete") : QStringLiteral("Complete. ") + note;
    complete.messageBold = true;
    complete.valueBold = valueBold_;
    view_.showStatus(complete);
    UpdateReplayButtons();
}

void ReplayController::mnuInvert_Click()
{
    inverted_ = !inverted_;
    view_.applyColors(inverted_);
}

void ReplayController::mnuIncreaseSpeed_Click()
{
    interval_ = increaseSpeed(interval_);
    view_.setTimer(timerEnabled_, interval_);
}

void ReplayController::mnuDecreaseSpeed_Click()
{
    interval_ = decreaseSpeed(interval_);
    view_.setTimer(timerEnabled_, interval_);
}
