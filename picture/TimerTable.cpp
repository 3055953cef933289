/*
 * Links backend ticks to cTimer objects. Registering starts a system timer, stores its id in the
 * cTimer and takes the first empty place; each tick then comes back with that id, which is matched
 * against the placed timers to find the one to pulse.
 */
#include "picture/TimerTable.h"

#include "picture/QtTimerBackend.h"
#include "picture/cTimer.h"

TimerTable::TimerTable(ITimerBackend& backend) : backend_(backend) {}

TimerTable& TimerTable::global()
{
    // Never destroyed: running QTimers must not outlive the application object.
    static TimerTable* table = new TimerTable(*new QtTimerBackend);
    return *table;
}

int TimerTable::placeOf(const cTimer& t) const
{
    for (int i = 0; i < Capacity; ++i) {
        if (places_[size_t(i)] == &t)
            return i + 1;
    }
    return 0;
}

bool TimerTable::RegisterApiTimer(cTimer& t)
{
    const int id = backend_.start(t.Interval(), [this](int tickId) { ApiTimerCallback(tickId); });
    t.setApiTimerId(id);
    if (id == 0)
        return false;
    for (int i = 0; i < Capacity; ++i) {
        if (!places_[size_t(i)]) {
            places_[size_t(i)] = &t;
            // The mark is not lowered when places are freed: after places 1 to 3 were used, scans
            // still cover all three.
            if (i + 1 > highWater_)
                highWater_ = qint16(i + 1);
            return true;
        }
    }
    backend_.stop(id);
    t.setApiTimerId(0);
    cTimer::RaiseTimerFault(eeTooManyTimers);
}

bool TimerTable::UnregisterApiTimer(cTimer& t)
{
    const qint16 high = highWater_;
    for (int i = 0; i < high; ++i) {
        cTimer* placed = places_[size_t(i)];
        if (placed && placed->ApiTimerId() == t.ApiTimerId()) {
            backend_.stop(t.ApiTimerId());
            places_[size_t(i)] = nullptr;
            return true;
        }
    }
    return false;
}

void TimerTable::ApiTimerCallback(int id)
{
    const qint16 high = highWater_;
    for (int i = 0; i < high; ++i) {
        cTimer* placed = places_[size_t(i)];
        if (placed && placed->ApiTimerId() == id) {
            placed->TimerStart();
            // Nothing is touched after the pulse, because its handlers may change the table or
            // delete the timer.
            return;
        }
    }
}

void TimerTable::forget(const cTimer& t)
{
    // Matches the address rather than the id, so it also works when the timer's id has changed.
    for (auto& place : places_) {
        if (place == &t)
            place = nullptr;
    }
}
