// The value of the test-run progress bar, kept apart from the bar: a bar
// resets when its maximum drops below its value, so the window sets range
// and value together from here. Sums are 64-bit and clamped to [0, max].
#pragma once

#include <QString>
#include <QtGlobal>

// The status line: a text of up to 30 characters whole, a longer one as its
// first 27 characters and "...".
QString statusDisplay(const QString& text);

class ProgressModel {
public:
    // One progress event: the maximum becomes progressMax and the value grows
    // by changeAmount, never beyond the maximum.
    void change(qint32 changeAmount, qint32 progressMax);
    qint32 value() const { return value_; }
    qint32 maximum() const { return maximum_; }

private:
    qint32 value_ = 0;
    qint32 maximum_ = 100;
};
