// The step-by-step replay of a test run's parser actions, apart from its
// window: stepping by action or row, timed play at eight speeds, pausing on
// not-found tags, colours and the status texts. A cursor animation is never
// re-entered: while it runs, the buttons are off and ticks do nothing.
#pragma once

#include <QRgb>
#include <optional>

#include "editor/testrun/IReplaySource.h"
#include "editor/testrun/IReplayView.h"

class ReplayController {
public:
    struct AnimationPlan {
        bool animate = false;
        qint32 step = 0;     // +1 or -1
        qint32 pauseMs = 0;  // 1 to 50
    };
    struct CursorMove {
        qint32 from = 0;
        qint32 to = 0;
    };

    // source may be null (a window without a recorder): nothing is shown.
    ReplayController(IReplaySource* source, IReplayView& view);

    void StopDebugging();
    void ShowCurrentInstruction();
    void UpdateReplayButtons();

    void cmdStepBack_Click();
    void cmdStepBackRow_Click();
    void cmdStepNext_Click();
    void cmdStepNextRow_Click();
    void cmdPlay_Click();
    void cmdPause_Click();
    void cmdStop_Click();
    void PlayTimer_Timer();
    void mnuInvert_Click();
    void mnuIncreaseSpeed_Click();
    void mnuDecreaseSpeed_Click();
    // The view ends an animation.
    void animationDone();
    // The window goes: no further step, no animation continues.
    void detach();

    bool playing() const { return playing_; }
    bool inverted() const { return inverted_; }
    bool animating() const { return animating_; }
    bool timerEnabled() const { return timerEnabled_; }
    qint32 interval() const { return interval_; }
    bool pauseOnError() const { return pauseOnError_; }
    void setPauseOnError(bool on) { pauseOnError_ = on; }

    static constexpr QRgb kGreen = 0xFF00FF00;  // row initialization string
    static constexpr QRgb kBlue = 0xFF0000FF;   // field value
    static constexpr QRgb kRed = 0xFFFF0000;    // start or end tag
    static qint32 increaseSpeed(qint32 intervalMs);
    static qint32 decreaseSpeed(qint32 intervalMs);
    static AnimationPlan animationPlan(qint32 from, qint32 to);
    // Where the cursor travels from the previous action to the current one;
    // none when the current kind does not move it.
    static std::optional<CursorMove> cursorPlan(const ReplayAction& previous, qint32 selectionStart,
                                                const ReplayAction& current);
    static ReplayStatus statusFor(const ReplayAction& action, bool valueBoldBefore);

private:
    void SetStatus(const ReplayAction& action);
    // After a step forward: animate when a step back is possible, then show.
    void moveThenShow(bool animateWhen);
    void setTimer(bool enabled);

    IReplaySource* source_;
    IReplayView& view_;
    bool playing_ = false;
    bool inverted_ = false;
    bool animating_ = false;
    bool timerEnabled_ = false;
    bool pauseOnError_ = true;
    bool valueBold_ = false;
    qint32 interval_ = 1000;
};
