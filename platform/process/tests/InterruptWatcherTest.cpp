/*
 * Raises real signals in the test process and checks who receives them: the newest watcher, then
 * the older one, then the plain handlers installed beforehand. Recorders collect what the watchers
 * emit while the pump runs, and a counter shows whether a plain handler was called.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "platform/process/InterruptWatcher.h"
#include "platform/pump/EventPump.h"

using process::InterruptWatcher;

namespace {

// Written from a signal handler, hence the volatile sig_atomic_t.
volatile std::sig_atomic_t g_plainHandlerCalls = 0;
extern "C" void plainHandler(int) { g_plainHandlerCalls = g_plainHandlerCalls + 1; }

struct Recorder {
    QList<int> seen;
    void listen(InterruptWatcher& w)
    {
        // The lambda keeps this, so a Recorder must not move or go away while its watcher can
        // still emit.
        QObject::connect(&w, &InterruptWatcher::interrupted, [this](int s) { seen << s; });
    }
};

bool waitForCount(const Recorder& r, int n)
{
    return pump::EventPump::instance().waitFor(5000, [&] { return r.seen.size() >= n; });
}

}  // namespace

TEST(InterruptWatcher, SignalsArriveThroughTheEventLoopAndOldHandlersComeBack)
{
    struct sigaction plain {}, before {}, beforeTerm {};
    plain.sa_handler = plainHandler;
    sigemptyset(&plain.sa_mask);
    ASSERT_EQ(::sigaction(SIGINT, &plain, &before), 0);
    ASSERT_EQ(::sigaction(SIGTERM, &plain, &beforeTerm), 0);
    g_plainHandlerCalls = 0;
    {
        InterruptWatcher watcher;
        Recorder r;
        r.listen(watcher);
        std::raise(SIGINT);
        EXPECT_TRUE(r.seen.isEmpty());  // never from inside the handler
        ASSERT_TRUE(waitForCount(r, 1));
        std::raise(SIGTERM);
        ASSERT_TRUE(waitForCount(r, 2));
        EXPECT_EQ(r.seen, (QList<int>{SIGINT, SIGTERM}));
        // Both signals were taken by the watcher, none by the handlers it replaced.
        EXPECT_EQ(g_plainHandlerCalls, 0);

        // The newest watcher receives them; the older one again once it goes.
        Recorder inner;
        {
            InterruptWatcher nested;
            inner.listen(nested);
            std::raise(SIGINT);
            ASSERT_TRUE(waitForCount(inner, 1));
        }
        std::raise(SIGINT);
        ASSERT_TRUE(waitForCount(r, 3));
        EXPECT_EQ(inner.seen.size(), 1);
    }
    std::raise(SIGINT);
    std::raise(SIGTERM);
    // The plain handler runs inside raise() itself, so no event loop is needed before counting.
    EXPECT_EQ(g_plainHandlerCalls, 2);
    ::sigaction(SIGINT, &before, nullptr);
    ::sigaction(SIGTERM, &beforeTerm, nullptr);
}
