// The injectable clock of every bounded wait (log retries, regex pass budget,
// EventPump). The system clock reads a steady millisecond counter; a
// TestClock moves only when the test sets or advances it, when code sleeps
// on it, or by a fixed step per read if the test asks for one.
#pragma once

#include <QtGlobal>

#include "platform/runtime/Export.h"

class GM_EXPORT Clock {
public:
    virtual ~Clock();
    virtual qint64 now() = 0;  // steady milliseconds, arbitrary origin
    virtual void sleepFor(qint64 ms) = 0;

    // The process-wide steady clock.
    static Clock& system();
    // The calling thread's CPU time: a budget measured on it counts work done,
    // not time spent waiting for a core on a loaded machine. Sleeping on it
    // sleeps in steady time.
    static Clock& threadCpu();
};

class GM_EXPORT TestClock : public Clock {
public:
    explicit TestClock(qint64 start = 0) : now_(start) {}
    qint64 now() override;
    void sleepFor(qint64 ms) override;  // advances the time by ms, returns at once

    void set(qint64 ms) { now_ = ms; }
    void advance(qint64 ms) { now_ += ms; }
    void setStepPerRead(qint64 ms) { step_ = ms; }
    qint64 sleptTotal() const { return slept_; }

private:
    qint64 now_;
    qint64 step_ = 0;   // added after every now()
    qint64 slept_ = 0;  // sum of sleepFor() arguments
};
