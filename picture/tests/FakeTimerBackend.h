// A timer service that never ticks by itself: it records starts and stops
// and fires ticks on demand, so pulse sequences take no time.
#pragma once

#include <QHash>
#include <functional>
#include <vector>

#include "picture/ITimerBackend.h"

class FakeTimerBackend : public ITimerBackend {
public:
    struct Start {
        int id;
        int ms;
    };
    int start(int ms, std::function<void(int id)> tick) override {
        if (refuse)
            return 0;
        const int id = ++lastId;
        starts.push_back({id, ms});
        running.insert(id, std::move(tick));
        return id;
    }
    void stop(int id) override {
        stops.push_back(id);
        running.remove(id);
    }
    // Delivers one tick of id, as the system would; false when id is not running.
    bool fire(int id) {
        auto it = running.find(id);
        if (it == running.end())
            return false;
        auto tick = *it;  // the tick may stop the timer
        tick(id);
        return true;
    }
    int lastRunningId() const { return starts.empty() ? 0 : starts.back().id; }

    bool refuse = false;
    int lastId = 0;
    std::vector<Start> starts;
    std::vector<int> stops;
    QHash<int, std::function<void(int)>> running;
};
