// The one place where waiting code lets pending events run. pumpOnce()
// processes what is pending; waitFor() blocks on events (never spins) until a
// predicate holds or a limit on the injected Clock passes. Lives on the
// thread of the Qt event loop; the limits and the clock are injectable so
// tests run in milliseconds.
//
// Delivery sources (the HTTP transport's completions) queue their items and
// call deliveryPending(); the items are then handed out by deliverPending(),
// which runs only from event processing on this thread, never from inside
// the code that queued them.
#pragma once

#include <functional>
#include <vector>

#include "platform/runtime/Clock.h"
#include "platform/runtime/Export.h"

class QObject;

namespace pump {

// A queue of items that must reach their receivers from the event loop.
struct GM_EXPORT DeliverySource {
    virtual ~DeliverySource() = default;
    // Takes one item off the queue and delivers it; false when the queue was empty.
    virtual bool deliverOne() = 0;
};

class GM_EXPORT EventPump {
public:
    // One per thread; needs a QCoreApplication.
    static EventPump& instance();

    // Delivers the posted events and what the sources queued, without
    // waiting. The dispatcher (sockets, timers, window-system events) is
    // polled only when minProcessIntervalMs() has passed on the steady wall
    // clock since it was last polled: engines yield several times per row,
    // and a poll per yield costs more than the work between yields.
    void pumpOnce();
    // True as soon as the predicate holds (checked after every delivery, before
    // the first wait and after every batch of events); false once ms have
    // passed on the clock.
    bool waitFor(int ms, std::function<bool()> predicate);
    // Lets events run until ms have passed on the clock.
    void waitFor(int ms);

    // nullptr restores the system clock. The clock must outlive its use.
    void setClock(Clock* clock);
    Clock& clock() const;
    // The longest single block on events between two readings of the clock
    // (default 100 ms).
    void setMaxBlockMs(int ms);
    int maxBlockMs() const { return maxBlockMs_; }
    // The shortest gap between two dispatcher polls of pumpOnce() (default
    // 10 ms); 0 polls on every call.
    void setMinProcessIntervalMs(int ms);
    int minProcessIntervalMs() const { return minProcessIntervalMs_; }

    // Sources register for their lifetime; a source removes itself before it ends.
    void addSource(DeliverySource* source);
    void removeSource(DeliverySource* source);
    // A source queued something: posts one (coalesced) event whose handling
    // runs deliverPending(), so any event processing of the thread delivers.
    void deliveryPending();
    // Delivers until every source is empty. One item at a time, so a
    // receiver that pumps again neither loses nor repeats items; a failure
    // of one delivery goes to the error module's top-level entry and the
    // next item follows.
    void deliverPending();

private:
    EventPump() = default;
    ~EventPump();
    void blockOnEvents(int ms);

    Clock* clock_ = nullptr;  // nullptr: Clock::system()
    int maxBlockMs_ = 100;
    int minProcessIntervalMs_ = 10;
    // Steady wall-clock nanoseconds of pumpOnce()'s last dispatcher poll; the
    // injected Clock is not used, as a test clock that stands still would
    // stop polling for good.
    qint64 lastProcessedNs_ = 0;
    bool processedOnce_ = false;
    int coarseSkips_ = 0;  // calls decided on the coarse clock since the precise one was read
    std::vector<DeliverySource*> sources_;  // in registration order
    QObject* poster_ = nullptr;             // receives the coalesced delivery event; created on first use
    bool deliveryPosted_ = false;           // a delivery event is in the queue and not yet handled
};

}  // namespace pump
