#include "shared/download/CrawlBatch.h"

#include <exception>

#include "platform/runtime/Clock.h"
#include "shared/rulesdb/RulesTransaction.h"

CrawlBatch::CrawlBatch(Clock& clock) : clock_(clock), uncaughtAtStart_(std::uncaught_exceptions()) {}

CrawlBatch::~CrawlBatch() noexcept(false)
{
    // Leaving on a failure, the transaction commits on its own (quietly:
    // the failure on its way out is the one reported).
    if (tx_ && std::uncaught_exceptions() <= uncaughtAtStart_)
        commit();
}

void CrawlBatch::beforeWrite()
{
    if (tx_)
        return;
    tx_ = std::make_unique<RulesTransaction>(RulesTransaction::Mode::CommitOnExit);
    pages_ = 0;
    beganMs_ = clock_.now();
}

void CrawlBatch::afterWrite(int pages)
{
    if (tx_)
        pages_ += pages;
}

void CrawlBatch::commitIfDue()
{
    if (tx_ && (pages_ >= kMaxPages || clock_.now() - beganMs_ >= kMaxHoldMs))
        commit();
}

void CrawlBatch::commit()
{
    if (!tx_)
        return;
    // Taken out first: a failing commit has ended the transaction (rolled
    // back) when the local goes.
    const std::unique_ptr<RulesTransaction> tx = std::move(tx_);
    pages_ = 0;
    tx->commit();
}

CrawlBatch::Waiter::Waiter(std::shared_ptr<DownloadWaiter> inner, CrawlBatch& batch)
    : inner_(std::move(inner)), batch_(batch)
{
}

void CrawlBatch::Waiter::pump()
{
    inner_->pump();
}

void CrawlBatch::Waiter::sleepAndPump(int ms)
{
    batch_.commitIfDue();
    inner_->sleepAndPump(ms);
    batch_.commitIfDue();
}

bool CrawlBatch::Waiter::waitFor(int ms, const std::function<bool()>& p)
{
    // The predicate runs before the first block and after every batch of
    // events, from the wait itself, never inside a completion.
    return inner_->waitFor(ms, [&] {
        batch_.commitIfDue();
        return p();
    });
}
