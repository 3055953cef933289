#include "platform/runtime/Clock.h"

#include <chrono>
#include <thread>

#include <time.h>

Clock::~Clock() = default;

namespace {

class SteadyClock final : public Clock {
public:
    qint64 now() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void sleepFor(qint64 ms) override {
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

// Reading a thread's CPU time is a system call, while the steady clock is
// read in user space; a budget checked once per match call must stay cheap,
// so the CPU time is sampled at most once per steady millisecond and the last
// sample is given in between (at most one millisecond behind).
class ThreadCpuClock final : public Clock {
public:
    qint64 now() override {
        thread_local qint64 sampledAt = -1;
        thread_local qint64 sample = 0;
        const qint64 steady = steady_.now();
        if (steady != sampledAt) {
            timespec ts{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
            sample = qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
            sampledAt = steady;
        }
        return sample;
    }
    void sleepFor(qint64 ms) override { steady_.sleepFor(ms); }

private:
    SteadyClock steady_;
};

}  // namespace

Clock& Clock::system() {
    static SteadyClock clock;
    return clock;
}

Clock& Clock::threadCpu() {
    static ThreadCpuClock clock;
    return clock;
}

qint64 TestClock::now() {
    const qint64 t = now_;
    now_ += step_;
    return t;
}

void TestClock::sleepFor(qint64 ms) {
    if (ms <= 0)
        return;
    now_ += ms;
    slept_ += ms;
}
