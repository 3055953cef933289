/*
 * Ties a savepoint to the object's lifetime: the constructor sets it, and commit() or the
 * destructor ends it, with ended_ making whichever comes second do nothing. Both ways of keeping
 * the work go through finishCommit(). A per-thread counter follows the objects that can still roll
 * back.
 */
#include "shared/rulesdb/RulesTransaction.h"

#include <exception>

#include "errors/ExceptionHandler.h"
#include "platform/data/Connection.h"
#include "shared/rulesdb/modConnectionString.h"
#include "shared/text/DictionaryUtils.h"

namespace {
// Counts RollbackUnlessCommitted objects only; two nested ones give 2.
thread_local int t_rollbackDepth = 0;
}

RulesTransaction::RulesTransaction(Mode mode)
    : conn_(std::make_unique<db::Connection>(modConnectionString::GetCnStr())),
      mode_(mode),
      uncaughtAtStart_(std::uncaught_exceptions())
{
    conn_->savepoint();
    // Counted after savepoint() succeeds: if that throws, no destructor runs to take the count
    // back.
    if (mode_ == Mode::RollbackUnlessCommitted)
        ++t_rollbackDepth;
}

RulesTransaction::~RulesTransaction() noexcept(false)
{
    if (ended_)
        return;
    if (mode_ == Mode::CommitOnExit) {
        // Compared with the count at construction, not with zero: an object made while another
        // exception unwinds (1 then, 1 now) still raises its own failure.
        finishCommit(std::uncaught_exceptions() > uncaughtAtStart_);
        return;
    }
    ended_ = true;
    --t_rollbackDepth;
    // A destructor must not raise for a rollback; the session ends the
    // savepoint when its handle closes.
    errors::ignoreFailure([this] { conn_->rollbackTo(); });
}

void RulesTransaction::commit()
{
    if (ended_)
        return;
    finishCommit(false);
}

void RulesTransaction::finishCommit(bool quiet)
{
    // Set before release(), so the destructor does nothing more after a commit that raised.
    ended_ = true;
    if (mode_ == Mode::RollbackUnlessCommitted)
        --t_rollbackDepth;
    try {
        conn_->release();
    } catch (...) {
        // A failed COMMIT leaves the transaction open: end it, so the next
        // statement of this thread does not run inside it.
        errors::ignoreFailure([this] { conn_->rollbackTo(); });
        if (!quiet)
            errors::rethrowWithFrame("RulesTransaction.commit", errors::argValues());
        const Failure lost = errors::currentExceptionAsFailure(QStringLiteral("RulesTransaction.commit"));
        DictionaryUtils::Trace(QStringLiteral("Error ") + QString::number(lost.number()) + QStringLiteral(" (")
                                   + lost.source() + QStringLiteral("): ") + lost.description()
                                   + QStringLiteral(" - the rules written since the last commit were not kept."),
                               QStringLiteral("RulesTransaction"));
    }
}

int RulesTransaction::rollbackDepth()
{
    return t_rollbackDepth;
}
