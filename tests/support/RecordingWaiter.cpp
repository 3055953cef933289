/*
 * Logs each call before pumping events, so the log keeps the time asked for even where the real
 * wait is cut, as 600000 to 2000.
 */
#include "tests/support/RecordingWaiter.h"

#include "platform/pump/EventPump.h"

void RecordingWaiter::pump()
{
    log_ << QStringLiteral("pump");
    pump::EventPump::instance().pumpOnce();
}

void RecordingWaiter::sleepAndPump(int ms)
{
    log_ << QStringLiteral("sleep %1").arg(ms);
    pump::EventPump::instance().pumpOnce();
}

bool RecordingWaiter::waitFor(int ms, const std::function<bool()>& p)
{
    log_ << QStringLiteral("wait %1").arg(ms);
    return pump::EventPump::instance().waitFor(qMin(ms, waitLimitMs_), p);
}
