// The animation timer: raises Pulse once per Interval milliseconds while
// Interval is above 0. Setting the value it already has keeps the running
// timer and its phase. Errors: 0x80043553 (no free place) and 0x80043554
// (no system timer), source "Flickerbox.WindowProc"; either way it ends
// stopped. Its destructor stops it.
#pragma once

#include <QObject>

#include "picture/TimerTable.h"
#include "platform/runtime/Export.h"

enum EErrorTimer { eeBaseTimer = 13650, eeTooManyTimers = 13651, eeCantCreateTimer = 13652 };

class GM_EXPORT cTimer : public QObject {
    Q_OBJECT
public:
    explicit cTimer(TimerTable& table = TimerTable::global());
    ~cTimer() override;

    qint32 Interval() const { return interval_; }
    void setInterval(qint32 v);  // throws Failure
    // Emits Pulse once, now, whether or not the timer runs.
    void TimerStart();
    qint32 ApiTimerId() const { return apiTimerId_; }
    void setApiTimerId(qint32 id) { apiTimerId_ = id; }

    [[noreturn]] static void RaiseTimerFault(qint32 e);

signals:
    void Pulse();

private:
    TimerTable& table_;
    qint32 interval_ = 0;    // 0 = stopped; never negative
    qint32 apiTimerId_ = 0;  // backend id of the running timer; 0 when none
};
