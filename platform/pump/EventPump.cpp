#include "platform/pump/EventPump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>

namespace pump {

EventPump& EventPump::instance()
{
    static EventPump pump;
    return pump;
}

void EventPump::pumpOnce()
{
    if (!QCoreApplication::instance())
        return;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool EventPump::waitFor(int ms, std::function<bool()> predicate)
{
    Clock& c = clock();
    const qint64 start = c.now();
    for (;;) {
        if (predicate && predicate())
            return true;
        const qint64 elapsed = c.now() - start;
        if (elapsed >= ms)
            return false;
        blockOnEvents(static_cast<int>(std::min<qint64>(maxBlockMs_, ms - elapsed)));
    }
}

void EventPump::waitFor(int ms) { waitFor(ms, {}); }

void EventPump::setClock(Clock* clock) { clock_ = clock; }

Clock& EventPump::clock() const { return clock_ ? *clock_ : Clock::system(); }

void EventPump::setMaxBlockMs(int ms) { maxBlockMs_ = std::max(1, ms); }

void EventPump::blockOnEvents(int ms)
{
    QAbstractEventDispatcher* dispatcher = QCoreApplication::instance()
        ? QAbstractEventDispatcher::instance(QThread::currentThread())
        : nullptr;
    if (!dispatcher) {
        // No event loop to block on: the clock's sleep bounds the wait.
        clock().sleepFor(ms);
        return;
    }
    // A timer of our own bounds the block; a local one keeps nested waits
    // (a predicate or an event handler that waits again) independent.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(std::max(1, ms));
    QCoreApplication::sendPostedEvents();
    dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace pump
