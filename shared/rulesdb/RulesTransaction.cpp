#include "shared/rulesdb/RulesTransaction.h"

#include "platform/data/Connection.h"
#include "shared/rulesdb/modConnectionString.h"

namespace {
thread_local int t_rollbackDepth = 0;
}

RulesTransaction::RulesTransaction(Mode mode)
    : conn_(std::make_unique<db::Connection>(modConnectionString::GetCnStr())), mode_(mode)
{
    conn_->savepoint();
    if (mode_ == Mode::RollbackUnlessCommitted)
        ++t_rollbackDepth;
}

RulesTransaction::~RulesTransaction()
{
    if (ended_)
        return;
    if (mode_ == Mode::RollbackUnlessCommitted)
        --t_rollbackDepth;
    try {
        if (mode_ == Mode::CommitOnExit)
            conn_->release();
        else
            conn_->rollbackTo();
    } catch (...) {
        // A destructor must not raise; the session ends the savepoint when
        // its handle closes.
    }
}

void RulesTransaction::commit()
{
    if (ended_)
        return;
    ended_ = true;
    if (mode_ == Mode::RollbackUnlessCommitted)
        --t_rollbackDepth;
    conn_->release();
}

int RulesTransaction::rollbackDepth()
{
    return t_rollbackDepth;
}
