/*
 * Keeps the interval and the table registration in step: a change of interval removes the old
 * system timer before a new one is registered, and a failed registration resets both fields before
 * the error leaves.
 */
#include "picture/cTimer.h"

#include "platform/runtime/Failure.h"

cTimer::cTimer(TimerTable& table) : table_(table) {}

cTimer::~cTimer()
{
    // An exception must not escape a destructor; forget then clears any place still naming this
    // object.
    try {
        setInterval(0);
    } catch (...) {
    }
    table_.forget(*this);
}

void cTimer::setInterval(qint32 v)
{
    if (v < 1) {
        if (interval_ > 0) {
            interval_ = 0;
            table_.UnregisterApiTimer(*this);
        }
        return;
    }
    if (v == interval_)
        return;
    // Must precede registration, which overwrites the id the table uses to find the old timer.
    if (interval_ != 0)
        table_.UnregisterApiTimer(*this);
    interval_ = v;
    bool registered = false;
    try {
        registered = table_.RegisterApiTimer(*this);
    } catch (const Failure&) {
        interval_ = 0;
        apiTimerId_ = 0;
        throw;
    }
    if (!registered) {
        apiTimerId_ = 0;
        interval_ = 0;
        RaiseTimerFault(eeCantCreateTimer);
    }
}

void cTimer::TimerStart()
{
    emit Pulse();
}

void cTimer::RaiseTimerFault(qint32 e)
{
    if (e <= 1000)
        throw Failure(e, QString(), QString());
    QString description;
    if (e == eeCantCreateTimer)
        description = QStringLiteral("Can't create system timer");
    else if (e == eeTooManyTimers)
        description = QStringLiteral("No more than 10 timers allowed per class");
    throw Failure(qint32(quint32(e) | 0x80040000u), QStringLiteral("Flickerbox.WindowProc"), description);
}
