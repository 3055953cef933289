// The one place where waiting code lets pending events run. pumpOnce()
// processes what is pending; waitFor() blocks on events (never spins) until a
// predicate holds or a limit on the injected Clock passes. Lives on the
// thread of the Qt event loop; the limits and the clock are injectable so
// tests run in milliseconds.
#pragma once

#include <functional>

#include "platform/runtime/Clock.h"
#include "platform/runtime/Export.h"

namespace pump {

class GM_EXPORT EventPump {
public:
    static EventPump& instance();

    // Processes the events that are pending now, without waiting.
    void pumpOnce();
    // True as soon as the predicate holds (checked before the first wait and
    // after every batch of events); false once ms have passed on the clock.
    bool waitFor(int ms, std::function<bool()> predicate);
    // Lets events run until ms have passed on the clock.
    void waitFor(int ms);

    // nullptr restores the system clock. The clock must outlive its use.
    void setClock(Clock* clock);
    Clock& clock() const;
    // The longest single block on events between two checks (default 50 ms).
    void setMaxBlockMs(int ms);
    int maxBlockMs() const { return maxBlockMs_; }

private:
    EventPump() = default;
    void blockOnEvents(int ms);

    Clock* clock_ = nullptr;  // nullptr: Clock::system()
    int maxBlockMs_ = 50;
};

}  // namespace pump
