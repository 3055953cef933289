// The production timer service: one precise, periodic QTimer per started
// timer, owned by this object until it is stopped.
#pragma once

#include <QHash>
#include <QTimer>

#include "picture/ITimerBackend.h"
#include "platform/runtime/Export.h"

class GM_EXPORT QtTimerBackend final : public ITimerBackend {
public:
    QtTimerBackend() = default;
    ~QtTimerBackend() override;
    int start(int ms, std::function<void(int id)> tick) override;
    void stop(int id) override;
    // The running QTimer of an id; nullptr when the id is not running.
    QTimer* timer(int id) const { return timers_.value(id, nullptr); }

private:
    int lastId_ = 0;
    QHash<int, QTimer*> timers_;
};
