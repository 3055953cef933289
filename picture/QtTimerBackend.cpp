/*
 * Runs each timer as a heap-allocated QTimer kept in a hash under its id.
 */
#include "picture/QtTimerBackend.h"

QtTimerBackend::~QtTimerBackend()
{
    for (QTimer* t : std::as_const(timers_))
        delete t;
}

int QtTimerBackend::start(int ms, std::function<void(int id)> tick)
{
    if (ms < 1)
        return 0;
    int id = lastId_;
    do {
        // After the largest int the ids restart at 1, because 0 tells the caller that no timer
        // started.
        id = id == std::numeric_limits<int>::max() ? 1 : id + 1;
    } while (timers_.contains(id));
    lastId_ = id;
    auto* timer = new QTimer;
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(ms);
    QObject::connect(timer, &QTimer::timeout, [tick = std::move(tick), id] { tick(id); });
    timers_.insert(id, timer);
    timer->start();
    return id;
}

void QtTimerBackend::stop(int id)
{
    if (QTimer* t = timers_.take(id)) {
        t->stop();
        // Deletion waits for the event loop, since a tick may stop its own timer while the handler
        // still runs.
        t->deleteLater();
    }
}
