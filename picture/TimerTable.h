// The table of running animation timers: 100 places, each empty or naming
// the cTimer whose system timer runs; the high-water mark of places ever
// taken bounds every scan. Ticks enter through ApiTimerCallback, so a timer
// that holds no place never pulses. Places are non-owning: a cTimer leaves
// its place before it ends. One thread only.
#pragma once

#include <QtGlobal>
#include <array>

#include "platform/runtime/Export.h"

class cTimer;
struct ITimerBackend;

class GM_EXPORT TimerTable {
public:
    static constexpr int Capacity = 100;

    explicit TimerTable(ITimerBackend& backend);
    // The module's table, over a QtTimerBackend; lives until the process ends.
    static TimerTable& global();

    qint16 highWater() const { return highWater_; }
    int placeOf(const cTimer& t) const;  // 1-based; 0 = no place
    ITimerBackend& backend() const { return backend_; }

    // Starts t's system timer at its Interval and records t. False when the
    // backend refused (t's id is then 0); raises 13651 when no place is free,
    // after stopping the timer it had started.
    bool RegisterApiTimer(cTimer& t);
    // Stops the system timer of the first place with t's id and frees it.
    bool UnregisterApiTimer(cTimer& t);
    void ApiTimerCallback(int id);
    // Drops every place naming t without touching its system timer.
    void forget(const cTimer& t);

private:
    ITimerBackend& backend_;
    std::array<cTimer*, Capacity> places_{};  // index place-1
    qint16 highWater_ = 0;
};
