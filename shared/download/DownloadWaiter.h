// The one seam through which downloading and crawling let events run and
// wait: the default forwards every call to pump::EventPump::instance() and
// does nothing else, so a test can record the waits and cut the long limits
// short. AdvancedDownloadMgr, DownloadMgr and Crawler each take one; the
// default instance is shared. One thread.
#pragma once

#include <functional>
#include <memory>

#include "platform/runtime/Export.h"

class GM_EXPORT DownloadWaiter {
public:
    virtual ~DownloadWaiter() = default;
    // EventPump::pumpOnce.
    virtual void pump();
    // EventPump::waitFor(ms): events run for the whole time.
    virtual void sleepAndPump(int ms);
    // EventPump::waitFor(ms, p): true once p holds, false when ms have passed.
    virtual bool waitFor(int ms, const std::function<bool()>& p);

    // The shared default.
    static std::shared_ptr<DownloadWaiter> shared();
};
