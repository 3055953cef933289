// The "Step-by-Step Replay" tab of the result window: the recorded page
// source with the current action highlighted, the action and value status
// bars, the seven step and play buttons, "Pause on possible errors." and the
// options menu. The logic lives in ReplayController; this widget draws it.
// Source offsets are mapped onto the text box, which keeps a CR LF pair as
// one position.
#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "editor/testrun/DebuggerReplaySource.h"
#include "editor/testrun/IReplayView.h"
#include "editor/testrun/ReplayController.h"

class DPageDebugger;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QTextEdit;
class QTimer;

class ReplayPanel : public QWidget, public IReplayView {
    Q_OBJECT
public:
    // source: the recorder adapter, or null for a window without a recorder.
    explicit ReplayPanel(std::unique_ptr<IReplaySource> source, QWidget* parent = nullptr);
    ~ReplayPanel() override;

    ReplayController& controller() { return controller_; }
    QTextEdit* textBox() const { return rtbDebugger_; }
    QMenu* optionsMenu() const { return mnuDebuggerOptions_; }
    // Every step and play button off (a window whose load failed).
    void disableAll();

    // The text box position of a source offset, and back.
    qint32 toBoxPosition(qint32 sourceOffset) const;
    qint32 toSourceOffset(qint32 boxPosition) const;

    void resetText(const QString& source) override;
    void applyColors(bool inverted) override;
    void highlight(qint32 offset, qint32 length, QRgb colour) override;
    void showStatus(const ReplayStatus& status) override;
    void showButtons(const ReplayButtons& buttons) override;
    qint32 selectionStart() const override;
    void clearSelection() override;
    void animate(qint32 from, qint32 to, qint32 step, qint32 pauseMs) override;
    void setTimer(bool enabled, qint32 intervalMs) override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void selectSource(qint32 offset, qint32 length);
    void animationTick();
    void guarded(const char* label, void (ReplayController::*op)());

    std::unique_ptr<IReplaySource> source_;
    ReplayController controller_;
    std::vector<qint32> droppedCrs_;  // source offsets of the CR of each CR LF pair, ascending
    QTextEdit* rtbDebugger_;
    QLabel* message_;
    QLabel* dataset_;
    QLabel* field_;
    QLabel* value_;
    QPushButton* cmdStepBackRow_;
    QPushButton* cmdStepBack_;
    QPushButton* cmdPlay_;
    QPushButton* cmdPause_;
    QPushButton* cmdStop_;
    QPushButton* cmdStepNext_;
    QPushButton* cmdStepNextRow_;
    QCheckBox* chkPauseOnError_;
    QTimer* playTimer_;
    QTimer* animator_;
    QMenu* mnuDebuggerOptions_;
    qint32 animPos_ = 0;
    qint32 animTo_ = 0;
    qint32 animStep_ = 0;
};
