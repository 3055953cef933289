/*
 * Replays recorded actions over a text and checks what the user would see, at three levels. The
 * rule tests call static functions of ReplayController with plain values. The control tests put a
 * controller between a FakeSource, which holds the actions and the position, and a RecordingView,
 * which stores what it is told to show; they make the timer ticks themselves by calling
 * PlayTimer_Timer. The window tests give the same source to a real ReplayPanel and read its text
 * box, labels and buttons. Control and window tests call StopDebugging before they play or step.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include "editor/testrun/ReplayController.h"
#include "editor/testrun/ReplayPanel.h"
#include "tests/support/editor/TopLevelRecorder.h"

namespace {

// A recorder with the step rules of the real one over a fixed action list.
class FakeSource : public IReplaySource {
public:
    FakeSource(QString text, std::vector<ReplayAction> actions) : text_(std::move(text)), actions_(std::move(actions)) {}
    QString sourceText() const override { return text_; }
    // Sets 1 whatever the list holds; with no actions the position then names nothing and
    // current() answers nullopt.
    void stepFirst() override { pos_ = 1; }
    bool stepNext(bool isTest) override
    {
        // With three actions, position 3 is refused and stays 3; with none, 1 >= 0 is refused as
        // well.
        if (pos_ >= count())
            return false;
        // With isTest set the call only asks whether the step is possible: the answer is the same,
        // but the position must not move.
        if (!isTest)
            ++pos_;
        return true;
    }
    bool stepBack(bool isTest) override
    {
        if (pos_ <= 1)
            return false;
        if (!isTest)
            --pos_;
        return true;
    }
    bool stepNextRow(bool isTest) override
    {
        // Starts after the current action, so standing on a kind 0 action does not find itself.
        // With kinds 0, 2, 1 and position 1 there is no later one and the answer is false.
        for (int i = pos_ + 1; i <= count(); ++i)
            if (actions_[size_t(i - 1)].kind == 0) {
                if (!isTest)
                    pos_ = i;
                return true;
            }
        return false;
    }
    bool stepBackRow(bool isTest) override
    {
        int seen = 0;
        // Takes the second kind 0 action strictly before the position. With kinds 0, 2, 0, 1 and
        // position 4 it meets action 3 first and settles on action 1; from position 3 it meets
        // only action 1 and answers false.
        for (int i = pos_ - 1; i >= 1; --i)
            if (actions_[size_t(i - 1)].kind == 0 && ++seen == 2) {
                if (!isTest)
                    pos_ = i;
                return true;
            }
        return false;
    }
    std::optional<ReplayAction> current() const override
    {
        // The position is 1 even for an empty list, so the index below would run past the vector
        // without this test.
        if (actions_.empty())
            return std::nullopt;
        return actions_[size_t(pos_ - 1)];
    }
    int position() const { return pos_; }

private:
    int count() const { return int(actions_.size()); }
    QString text_;
    std::vector<ReplayAction> actions_;
    // Counts from 1: action n sits at index n - 1.
    int pos_ = 1;
};

// The token is as many letters v as the length says, so a test can predict the status value from
// the length alone.
ReplayAction action(qint32 kind, qint32 start, qint32 length, const QString& message = "m")
{
    ReplayAction a;
    a.kind = kind;
    a.startIndex = start;
    a.length = length;
    a.tokenValue = QString(length, 'v');
    a.message = message;
    a.entityName = "E";
    a.attribName = "A";
    return a;
}

// Records what the controller shows.
class RecordingView : public IReplayView {
public:
    // The offset counts from 0, unlike an action's startIndex, which counts from 1.
    struct Highlight {
        qint32 offset, length;
        QRgb colour;
    };
    // Forgets the highlights recorded so far, so their number is the number since the last reset.
    void resetText(const QString&) override { highlights.clear(); ++resets; }
    void applyColors(bool inv) override { inverted = inv; }
    void highlight(qint32 offset, qint32 length, QRgb colour) override { highlights.push_back({offset, length, colour}); }
    void showStatus(const ReplayStatus& s) override { status = s; }
    void showButtons(const ReplayButtons& b) override { buttons = b; }
    qint32 selectionStart() const override { return 1; }
    void clearSelection() override {}
    void animate(qint32, qint32, qint32, qint32) override { ++animations; }
    // Keeps the request instead of starting a clock; no tick comes unless a test makes it.
    void setTimer(bool enabled, qint32 interval) override
    {
        timerOn = enabled;
        timerInterval = interval;
    }

    std::vector<Highlight> highlights;
    ReplayStatus status;
    ReplayButtons buttons;
    bool inverted = false, timerOn = false;
    int resets = 0, animations = 0, timerInterval = 0;
};

// Twenty different characters, so a highlight one place off would cover other text.
const QString kText = "0123456789ABCDEFGHIJ";
std::vector<ReplayAction> threeActions()
{
    // The ranges touch without overlapping: counted from 0 they cover characters 0 to 3, 4 to 6
    // and 7 to 8, the bounds the window test loops over.
    return {action(0, 1, 4), action(2, 5, 3), action(1, 8, 2)};
}

}  // namespace

// A higher speed is a shorter interval: increasing goes one place down the list, 250 to 100, and
// decreasing one place up, 250 to 500.
TEST(ReplayRules, SpeedLadderBothWays)
{
    const int ladder[] = {1, 100, 250, 500, 1000, 2000, 4000, 8000};
    for (int i = 0; i < 8; ++i) {
        // The ends hold: max(0, -1) keeps 1 at 1, and min(7, 8) in the next line keeps 8000 at
        // 8000.
        EXPECT_EQ(ReplayController::increaseSpeed(ladder[i]), ladder[std::max(0, i - 1)]) << ladder[i];
        EXPECT_EQ(ReplayController::decreaseSpeed(ladder[i]), ladder[std::min(7, i + 1)]) << ladder[i];
    }
    // An interval that is not in the list goes to 1000 in either direction.
    EXPECT_EQ(ReplayController::increaseSpeed(777), 1000);
    EXPECT_EQ(ReplayController::decreaseSpeed(777), 1000);
}

// The expected pauses fit 1000 divided by the distance, halves rounded to the even number and the
// result held between 1 and 50: 1000/48 = 20.83 gives 21, 1000/80 = 12.5 gives 12, 1000/10 gives
// 50 and 1000/2000 gives 1. The step carries the direction. A distance of 10000 is still animated,
// 10001 and 0 are not.
TEST(ReplayRules, AnimationPlan)
{
    const struct {
        int from, to;
        bool animate;
        int step, pause;
    } cases[] = {{0, 400, true, 1, 2},   {0, 80, true, 1, 12},    {0, 10, true, 1, 50}, {0, 2000, true, 1, 1},
                 {0, 10000, true, 1, 1}, {400, 0, true, -1, 2},   {5, 5, false, 0, 0},  {0, 10001, false, 0, 0},
                 {0, 3, true, 1, 50},    {0, 16, true, 1, 50},    {0, 48, true, 1, 21}};
    for (const auto& c : cases) {
        const auto plan = ReplayController::animationPlan(c.from, c.to);
        EXPECT_EQ(plan.animate, c.animate) << c.from << "," << c.to;
        // Step and pause are compared only where there is an animation to use them.
        if (c.animate) {
            EXPECT_EQ(plan.step, c.step) << c.from << "," << c.to;
            EXPECT_EQ(plan.pauseMs, c.pause) << c.from << "," << c.to;
        }
    }
}

// The arguments are the previous action, the start of the selection and the action to go to. The
// first two give where the cursor sets out, the last where it arrives and whether it moves at all.
TEST(ReplayRules, CursorPlanFollowsThePreviousKind)
{
    const ReplayAction tagAt50 = action(2, 50, 3);
    // Kinds 1, 2, 4 start after their text; 0 and 3 at the selection; others at 0, which takes the selection.
    EXPECT_EQ(ReplayController::cursorPlan(action(1, 10, 5), 7, tagAt50)->from, 15);
    EXPECT_EQ(ReplayController::cursorPlan(action(2, 10, 5), 7, tagAt50)->from, 15);
    EXPECT_EQ(ReplayController::cursorPlan(action(4, 10, 5), 7, tagAt50)->from, 15);
    EXPECT_EQ(ReplayController::cursorPlan(action(0, 10, 5), 7, tagAt50)->from, 7);
    EXPECT_EQ(ReplayController::cursorPlan(action(3, 10, 5), 7, tagAt50)->from, 7);
    EXPECT_EQ(ReplayController::cursorPlan(action(5, -1, 5), 7, tagAt50)->from, 7);
    // Start plus length is 0 + 1 = 1 here, which is too small to be used, so the selection's 9 is
    // taken.
    EXPECT_EQ(ReplayController::cursorPlan(action(1, 0, 1), 9, tagAt50)->from, 9);  // a start of 1 or less
    EXPECT_EQ(ReplayController::cursorPlan(action(1, 10, 5), 7, tagAt50)->to, 50);
    // The kind of the action to go to decides whether there is a plan: 0, 2 and 3 have one, 1, 4,
    // 5 and 6 do not.
    for (int kind : {0, 2, 3})
        EXPECT_TRUE(ReplayController::cursorPlan(action(1, 10, 5), 7, action(kind, 50, 3)).has_value()) << kind;
    for (int kind : {1, 4, 5, 6})
        EXPECT_FALSE(ReplayController::cursorPlan(action(1, 10, 5), 7, action(kind, 50, 3)).has_value()) << kind;
}

TEST(ReplayRules, StatusTexts)
{
    // These two kinds have no place in the text, their start is -1, so the message itself must
    // name the tag, in bold.
    for (int kind : {5, 6}) {
        ReplayAction a = action(kind, -1, 0, "Tag missing");
        a.tokenValue = "<b>";
        const ReplayStatus s = ReplayController::statusFor(a, false);
        EXPECT_EQ(s.message, "Tag missing  Tag: <b>");
        EXPECT_TRUE(s.messageBold);
    }
    for (int kind = 0; kind <= 6; ++kind) {
        const ReplayStatus s = ReplayController::statusFor(action(kind, 1, 1), false);
        EXPECT_EQ(s.dataset, "Dataset: E  ");
        EXPECT_EQ(s.field, "Column Name: A  ");
    }
    // A token of 109 characters passes whole; at 110 it is cut to its first 107 and three dots
    // follow.
    ReplayAction filtered = action(4, 1, 109);
    EXPECT_EQ(ReplayController::statusFor(filtered, false).value, "Field Output: " + QString(109, 'v'));
    EXPECT_TRUE(ReplayController::statusFor(filtered, false).valueBold);
    filtered.tokenValue = QString(107, 'v') + "xyz";
    EXPECT_EQ(ReplayController::statusFor(filtered, false).value, "Field Output: " + QString(107, 'v') + "...");
    EXPECT_EQ(ReplayController::statusFor(action(1, 1, 1), true).value, "");
    EXPECT_TRUE(ReplayController::statusFor(action(1, 1, 1), true).valueBold);  // the font stays
}

// Play and Stop stay available without any action, only the step buttons are off. The click starts
// the timer, and the end is noticed at the first tick.
TEST(ReplayControl, NoActionsPlaysToCompleteAtOnce)
{
    FakeSource source(kText, {});
    RecordingView view;
    ReplayController c(&source, view);
    c.StopDebugging();
    EXPECT_FALSE(view.buttons.stepBack || view.buttons.stepBackRow || view.buttons.stepNext || view.buttons.stepNextRow);
    EXPECT_TRUE(view.buttons.stop);
    EXPECT_TRUE(view.buttons.play);
    c.cmdPlay_Click();
    EXPECT_TRUE(view.timerOn);
    EXPECT_FALSE(view.buttons.pause);  // Pause follows at the next tick
    c.PlayTimer_Timer();
    EXPECT_EQ(view.status.message, "Complete");
    EXPECT_TRUE(view.status.messageBold);
    EXPECT_FALSE(view.timerOn);
    EXPECT_FALSE(c.playing());
}

TEST(ReplayControl, HighlightsOffsetsAndPauseOnError)
{
    // The kinds come in the order 0, 1, 4, 5, 2, 6, 3, so one run meets highlighted, unhighlighted
    // and not-found actions.
    FakeSource source(kText, {action(0, 1, 4), action(1, 0, 2), action(4, 3, 2), action(5, -1, 0), action(2, 6, 1),
                              action(6, -1, 0), action(3, 9, 2)});
    RecordingView view;
    ReplayController c(&source, view);
    c.StopDebugging();
    c.cmdPlay_Click();  // shows action 1
    ASSERT_EQ(view.highlights.size(), 1u);
    EXPECT_EQ(view.highlights[0].offset, 0);
    EXPECT_EQ(view.highlights[0].colour, ReplayController::kGreen);
    c.PlayTimer_Timer();  // FieldValue at StartIndex 0
    // A start of 0 gives offset 0, the same as a start of 1 does, and not -1.
    EXPECT_EQ(view.highlights.back().offset, 0);
    EXPECT_EQ(view.highlights.back().colour, ReplayController::kBlue);
    c.PlayTimer_Timer();  // filtered value: no highlight
    EXPECT_EQ(view.highlights.size(), 2u);
    c.PlayTimer_Timer();  // start tag not found: pauses
    EXPECT_EQ(view.highlights.size(), 2u);
    // The test has not touched the setting yet, so pausing on an error is how a controller starts
    // out.
    EXPECT_FALSE(c.playing());
    EXPECT_EQ(source.position(), 4);
    c.PlayTimer_Timer();  // not playing: no step
    EXPECT_EQ(source.position(), 4);

    c.setPauseOnError(false);
    // Play goes on from position 4: from action 1 the next tick would have shown blue, not red.
    c.cmdPlay_Click();
    c.PlayTimer_Timer();  // start tag, red
    EXPECT_EQ(view.highlights.back().colour, ReplayController::kRed);
    c.PlayTimer_Timer();  // end tag not found: play goes on
    EXPECT_TRUE(c.playing());
    c.PlayTimer_Timer();
    c.PlayTimer_Timer();  // at the end
    EXPECT_EQ(view.status.message, "Complete");
    // Play at the end starts again at action 1.
    const int resets = view.resets;
    c.cmdPlay_Click();
    // The reset empties the recorded highlights, so the single one counted below belongs to the
    // new run.
    EXPECT_EQ(view.resets, resets + 1);
    EXPECT_EQ(source.position(), 1);
    ASSERT_EQ(view.highlights.size(), 1u);
    EXPECT_EQ(view.highlights[0].colour, ReplayController::kGreen);

    c.mnuIncreaseSpeed_Click();
    // 500 follows 1000 in the speed list, so the interval was 1000 until this click.
    EXPECT_EQ(view.timerInterval, 500);
    c.mnuInvert_Click();
    EXPECT_TRUE(view.inverted);
}

namespace {

// The position counts from 0 and must name a character the document has, since the cursor is set
// one place further.
QTextCharFormat formatAt(QTextEdit* box, int position)
{
    QTextCursor c(box->document());
    c.setPosition(position + 1);  // the format of the character before the cursor
    return c.charFormat();
}

QPushButton* button(QWidget& w, const char* name)
{
    return w.findChild<QPushButton*>(name);
}

// Runs the event loop until the cursor animation is over and returns false after five seconds. A
// step is ignored while an animation runs, so a test has to settle before the next one.
bool settle(ReplayPanel& panel)
{
    return QTest::qWaitFor([&] { return !panel.controller().animating(); }, 5000);
}

}  // namespace

TEST(ReplayWindow, StepsHighlightInTheKindsColours)
{
    TopLevelRecorder top;
    auto* source = new FakeSource(kText, threeActions());
    ReplayPanel panel{std::unique_ptr<IReplaySource>(source)};
    panel.show();
    panel.controller().StopDebugging();
    // Stopping leaves the source on action 1 without showing it, so two steps show actions 2 and 3
    // and the first four characters keep their plain look.
    QTest::mouseClick(button(panel, "cmdStepNext"), Qt::LeftButton);
    ASSERT_TRUE(settle(panel));
    QTest::mouseClick(button(panel, "cmdStepNext"), Qt::LeftButton);
    ASSERT_TRUE(settle(panel));
    QTextEdit* box = panel.textBox();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(formatAt(box, i).foreground().color(), QColor(Qt::black)) << i;
        EXPECT_EQ(formatAt(box, i).fontPointSize(), 8) << i;
    }
    for (int i = 4; i <= 6; ++i) {
        EXPECT_EQ(formatAt(box, i).foreground().color(), QColor(255, 0, 0)) << i;
        EXPECT_EQ(formatAt(box, i).fontPointSize(), 12) << i;
        EXPECT_EQ(formatAt(box, i).fontWeight(), QFont::Bold) << i;
    }
    for (int i = 7; i <= 8; ++i)
        EXPECT_EQ(formatAt(box, i).foreground().color(), QColor(0, 0, 255)) << i;
    EXPECT_FALSE(button(panel, "cmdStepNext")->isEnabled());
    EXPECT_TRUE(button(panel, "cmdStepBack")->isEnabled());
    EXPECT_EQ(panel.findChild<QLabel*>("Dataset")->text(), "Dataset: E  ");
    EXPECT_EQ(panel.findChild<QLabel*>("Field")->text(), "Column Name: A  ");

    // Invert: every character white on black, the highlighted size kept.
    panel.controller().mnuInvert_Click();
    // Character 5 belongs to action 2 and was red and enlarged: inverting replaces the colour and
    // leaves the size.
    EXPECT_EQ(formatAt(box, 5).foreground().color(), QColor(Qt::white));
    EXPECT_EQ(formatAt(box, 5).fontPointSize(), 12);
    EXPECT_EQ(box->palette().color(QPalette::Base), QColor(Qt::black));
    panel.controller().mnuInvert_Click();

    // Play at the end restarts and highlights action 1 green.
    QTest::mouseClick(button(panel, "cmdPlay"), Qt::LeftButton);
    EXPECT_EQ(formatAt(box, 0).foreground().color(), QColor(0, 255, 0));
    // Character 4 was enlarged by an earlier step; being back at 8 shows that the restart cleared
    // the old formats.
    EXPECT_EQ(formatAt(box, 4).fontPointSize(), 8);
    EXPECT_TRUE(top.reports().isEmpty());
}

// The source counts CR and LF as two characters, the text box holds one break for the pair. Start
// 5 is source offset 4, the letter a, but box position 2; used without conversion it would select
// the wrong letters.
TEST(ReplayWindow, CrLfPairsDoNotShiftTheHighlight)
{
    const QString text = "\r\n\r\nabcdefghij";
    auto* source = new FakeSource(text, {action(0, 1, 2), action(2, 5, 3)});
    ReplayPanel panel{std::unique_ptr<IReplaySource>(source)};
    panel.show();
    panel.controller().StopDebugging();
    panel.controller().cmdStepNext_Click();
    ASSERT_TRUE(settle(panel));
    QTextCursor c = panel.textBox()->textCursor();
    EXPECT_EQ(c.selectedText(), "abc");
    // Source offset 6 is the letter c, box position 4; the two conversions must undo each other.
    EXPECT_EQ(panel.toSourceOffset(panel.toBoxPosition(6)), 6);
}

TEST(ReplayWindow, ALongAnimationBlocksStepsAndEndsWithTheWindow)
{
    TopLevelRecorder top;
    // The panel owns the source. The raw pointer is kept to read the position and must not be used
    // after the panel is deleted. The move to 4000 is below the limit of 10000, so it is animated,
    // and at one millisecond a step it outlasts the waits of 30 ms.
    auto* source = new FakeSource(QString(5000, 'x'), {action(0, 1, 2), action(2, 4000, 3), action(1, 4500, 2)});
    auto* panel = new ReplayPanel{std::unique_ptr<IReplaySource>(source)};
    QPointer<ReplayPanel> alive = panel;
    panel->show();
    panel->controller().StopDebugging();
    panel->controller().cmdStepNext_Click();
    ASSERT_TRUE(panel->controller().animating());
    QTest::qWait(30);
    for (const char* name : {"cmdStepBackRow", "cmdStepBack", "cmdPlay", "cmdPause", "cmdStop", "cmdStepNext",
                             "cmdStepNextRow"})
        EXPECT_FALSE(button(*panel, name)->isEnabled()) << name;
    panel->controller().setPauseOnError(false);
    // Neither the tick nor the step gets through during the animation: the position stays at 2,
    // where the first step put it.
    panel->controller().PlayTimer_Timer();
    panel->controller().cmdStepNext_Click();
    EXPECT_EQ(source->position(), 2);
    // Deleted in the middle of the animation. The wait after it lets leftover events run, which
    // would show up if they still reached for the window.
    delete panel;
    QTest::qWait(30);
    EXPECT_FALSE(alive);
    EXPECT_TRUE(top.reports().isEmpty());
}
