// One savepoint on the rules database for the life of the object. It holds a
// connection on the rules connection string, so this thread's shared handle
// (and with it the savepoint) stays open while the data-access objects run
// their statements: each of them opens its own connection on the same
// string and so on the same handle, and their own savepoints nest inside
// this one. Without commit() the destructor rolls the work back; in the
// mode CommitOnExit every exit keeps it.
//
// A commit that fails, in commit() or on exit, is never silent: the work is
// rolled back (the session is left with no half-ended transaction) and the
// store's failure is raised through the error module like any failed write.
// Only when the object is left because another failure is already on its way
// out does the destructor keep quiet, so that failure is the one reported;
// the lost commit then goes to the trace file. Hold it as a local variable
// only: its destructor may raise. One thread.
#pragma once

#include <memory>

#include "platform/runtime/Export.h"

namespace db {
class Connection;
}

class GM_EXPORT RulesTransaction {
public:
    enum class Mode { RollbackUnlessCommitted, CommitOnExit };

    explicit RulesTransaction(Mode mode = Mode::RollbackUnlessCommitted);
    ~RulesTransaction() noexcept(false);
    RulesTransaction(const RulesTransaction&) = delete;
    RulesTransaction& operator=(const RulesTransaction&) = delete;

    // Keeps the work and ends the savepoint; later calls do nothing. A
    // failing commit rolls the work back and raises.
    void commit();

    // How many transactions that can still roll back are open on this thread.
    static int rollbackDepth();

private:
    // Ends the savepoint keeping the work; quiet: trace a failure instead of raising it.
    void finishCommit(bool quiet);

    std::unique_ptr<db::Connection> conn_;
    Mode mode_;
    bool ended_ = false;
    int uncaughtAtStart_;  // std::uncaught_exceptions() when the object was made
};
