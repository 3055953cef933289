/*
 * Forwards each wait to the process's event pump.
 */
#include "shared/download/DownloadWaiter.h"

#include "platform/pump/EventPump.h"

void DownloadWaiter::pump()
{
    pump::EventPump::instance().pumpOnce();
}

void DownloadWaiter::sleepAndPump(int ms)
{
    pump::EventPump::instance().waitFor(ms);
}

bool DownloadWaiter::waitFor(int ms, const std::function<bool()>& p)
{
    return pump::EventPump::instance().waitFor(ms, p);
}

std::shared_ptr<DownloadWaiter> DownloadWaiter::shared()
{
    // Created at the first call; C++ runs this initialisation once, so later callers share the
    // object.
    static const auto instance = std::make_shared<DownloadWaiter>();
    return instance;
}
