// What the replay controller asks of its window: reload and colour the
// source text, highlight one action, show the status bars and the buttons,
// run the cursor animation and drive the play timer. Offsets are 0-based
// positions in the recorded source text.
#pragma once

#include <QRgb>
#include <QString>

struct ReplayStatus {
    QString message;
    QString dataset;
    QString field;
    bool messageBold = false;
    QString value;
    bool valueBold = false;
};

struct ReplayButtons {
    bool stepBackRow = false;
    bool stepBack = false;
    bool play = false;
    bool pause = false;
    bool stop = false;
    bool stepNext = false;
    bool stepNextRow = false;
};

class IReplayView {
public:
    virtual ~IReplayView() = default;
    // The whole source in 8-point text of the plain colour, caret at 1.
    virtual void resetText(const QString& source) = 0;
    // Every character in the plain colour (white on black when inverted);
    // font sizes stay.
    virtual void applyColors(bool inverted) = 0;
    // The action's text in colour, 12 points, bold.
    virtual void highlight(qint32 offset, qint32 length, QRgb colour) = 0;
    virtual void showStatus(const ReplayStatus& status) = 0;
    virtual void showButtons(const ReplayButtons& buttons) = 0;
    virtual qint32 selectionStart() const = 0;
    virtual void clearSelection() = 0;
    // Walks the one-character cursor from one offset to another, one step
    // per pauseMs; calls the controller's animationDone() at the end.
    virtual void animate(qint32 from, qint32 to, qint32 step, qint32 pauseMs) = 0;
    virtual void setTimer(bool enabled, qint32 intervalMs) = 0;
};
