#include "platform/pump/EventPump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <ctime>

#include "errors/ExceptionHandler.h"

namespace pump {

namespace {

const QEvent::Type kDeliveryEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Lives on the pump's thread; its one event type runs the pump's delivery.
class DeliveryPoster final : public QObject {
public:
    explicit DeliveryPoster(std::function<void()> onDelivery) : onDelivery_(std::move(onDelivery)) {}

    bool event(QEvent* e) override
    {
        if (e->type() != kDeliveryEvent)
            return QObject::event(e);
        onDelivery_();
        return true;
    }

private:
    std::function<void()> onDelivery_;
};

qint64 clockNs(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// How far the coarse monotonic clock may lag the precise one: its
// resolution (one tick); -1 where it is not available.
qint64 coarseLagNs()
{
    static const qint64 lag = [] {
        timespec ts{};
        if (clock_getres(CLOCK_MONOTONIC_COARSE, &ts) != 0)
            return qint64(-1);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }();
    return lag;
}

}  // namespace

EventPump& EventPump::instance()
{
    // Never destroyed: sources and the poster may still be referenced while
    // the thread's other objects are torn down.
    thread_local EventPump* pump = new EventPump;
    return *pump;
}

EventPump::~EventPump() = default;

void EventPump::pumpOnce()
{
    if (QCoreApplication::instance()) {
        // Posted events (queued calls, deliveries) always run, so what was
        // pending before the call has run when it returns.
        QCoreApplication::sendPostedEvents();
        const qint64 interval = qint64(minProcessIntervalMs_) * 1000000;
        // Engines yield several times per row, mostly with nothing due: the
        // coarse clock costs far less to read and lags the precise one by at
        // most its resolution, so while it shows less than the interval
        // (with twice that margin) the interval cannot have passed. Every
        // 64th call reads the precise clock anyway, as a tickless CPU may
        // leave the coarse clock standing.
        const qint64 lag = coarseLagNs();
        bool check = !processedOnce_ || lag < 0 || ++coarseSkips_ >= 64;
        if (!check)
            check = clockNs(CLOCK_MONOTONIC_COARSE) + 2 * lag >= lastProcessedNs_ + interval;
        if (check) {
            coarseSkips_ = 0;
            // The precise clock of the same family, so both readings compare.
            const qint64 now = clockNs(CLOCK_MONOTONIC);
            if (!processedOnce_ || now - lastProcessedNs_ >= interval) {
                processedOnce_ = true;
                lastProcessedNs_ = now;
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            }
        }
    }
    deliverPending();
}

bool EventPump::waitFor(int ms, std::function<bool()> predicate)
{
    Clock& c = clock();
    const qint64 start = c.now();
    for (;;) {
        deliverPending();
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

void EventPump::setMinProcessIntervalMs(int ms) { minProcessIntervalMs_ = std::max(0, ms); }

void EventPump::addSource(DeliverySource* source)
{
    if (source && std::find(sources_.begin(), sources_.end(), source) == sources_.end())
        sources_.push_back(source);
}

void EventPump::removeSource(DeliverySource* source)
{
    sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

void EventPump::deliveryPending()
{
    if (deliveryPosted_ || !QCoreApplication::instance())
        return;
    if (!poster_) {
        poster_ = new DeliveryPoster([this] {
            deliveryPosted_ = false;
            deliverPending();
        });
    }
    deliveryPosted_ = true;
    QCoreApplication::postEvent(poster_, new QEvent(kDeliveryEvent));
}

void EventPump::deliverPending()
{
    // Re-read the source list after every item: a delivery may add or remove
    // sources, or pump (and so deliver) again itself.
    for (;;) {
        bool delivered = false;
        for (size_t i = 0; i < sources_.size(); ++i) {
            DeliverySource* source = sources_[i];
            bool took = false;
            try {
                took = source->deliverOne();
            } catch (...) {
                errors::reportTopLevel("EventPump.deliverPending", errors::argValues());
                took = true;
            }
            if (took) {
                delivered = true;
                break;
            }
        }
        if (!delivered)
            return;
    }
}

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
