#include "platform/runtime/Clock.h"

#include <chrono>
#include <thread>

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

}  // namespace

Clock& Clock::system() {
    static SteadyClock clock;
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
