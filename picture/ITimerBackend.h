// The system timer service under cTimer: periodic timers identified by a
// non-zero id, ticking on the thread that started them.
#pragma once

#include <functional>

struct ITimerBackend {
    virtual ~ITimerBackend() = default;
    // Starts a periodic timer; returns its id, or 0 when none can be made.
    virtual int start(int ms, std::function<void(int id)> tick) = 0;
    virtual void stop(int id) = 0;
};
