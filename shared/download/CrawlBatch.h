// The rules-database rows of a crawl, written in bounded batches. A batch's
// transaction begins at its first write, so no write lock is taken while
// nothing waits to be written, and commits at the first check after it holds
// the rows of kMaxPages pages or is kMaxHoldMs old on the batch's clock.
// Checks come at every row of the download loop, at every read of a page's
// links, and from CrawlBatch::Waiter on every wait of the download engine:
// before it blocks and at least every EventPump block (100 ms), and around
// every throttle slice. So
//   - a kill or crash loses the rows of one batch at most: fewer than
//     kMaxPages pages, saved within about the last kMaxHoldMs;
//   - another writer of the rules database (the editor, an import, a second
//     runner) waits about kMaxHoldMs for its turn at most, also while the
//     crawl waits on the network, instead of a whole round.
// Commits never run inside a download's completion (its row write swallows
// failures): a completion only counts its page, and a failed commit rolls the
// batch back and raises the store's failure out of the crawl. Every way out
// of the crawl commits what is pending, as RulesTransaction's CommitOnExit.
// Hold it as a local variable: its destructor may raise. One thread.
#pragma once

#include <memory>

#include "platform/runtime/Export.h"
#include "shared/download/DownloadWaiter.h"

class Clock;
class RulesTransaction;

class GM_EXPORT CrawlBatch {
public:
    // Pages whose rows one batch holds at most.
    static constexpr int kMaxPages = 200;
    // Milliseconds, on the clock, from a batch's first write to its commit.
    static constexpr qint64 kMaxHoldMs = 1000;

    // The clock must outlive the batch.
    explicit CrawlBatch(Clock& clock);
    ~CrawlBatch() noexcept(false);
    CrawlBatch(const CrawlBatch&) = delete;
    CrawlBatch& operator=(const CrawlBatch&) = delete;

    // Before a write: begins the batch's transaction when none is open.
    void beforeWrite();
    // After the write of pages' rows: counts them (no commit here).
    void afterWrite(int pages = 1);
    // Commits when a bound is reached.
    void commitIfDue();
    // Commits what is pending now; nothing when no batch is open.
    void commit();
    bool isOpen() const { return tx_ != nullptr; }

    // The waits of a crawl's download engine: forwards to the crawl's waiter
    // and checks the batch on every wait. A pump only forwards, as it also
    // runs inside completions.
    class Waiter : public DownloadWaiter {
    public:
        Waiter(std::shared_ptr<DownloadWaiter> inner, CrawlBatch& batch);
        void pump() override;
        void sleepAndPump(int ms) override;
        bool waitFor(int ms, const std::function<bool()>& p) override;

    private:
        std::shared_ptr<DownloadWaiter> inner_;
        CrawlBatch& batch_;
    };

private:
    Clock& clock_;
    std::unique_ptr<RulesTransaction> tx_;  // the open batch; null between batches
    int pages_ = 0;                         // pages written in the open batch
    qint64 beganMs_ = 0;                    // clock time of the open batch's first write
    int uncaughtAtStart_;                   // std::uncaught_exceptions() when made
};
