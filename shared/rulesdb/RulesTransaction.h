// One savepoint on the rules database for the life of the object. It holds a
// connection on the rules connection string, so this thread's shared handle
// (and with it the savepoint) stays open while the data-access objects run
// their statements: each of them opens its own connection on the same
// string and so on the same handle, and their own savepoints nest inside
// this one. Without commit() the destructor rolls the work back; in the
// mode CommitOnExit every exit keeps it. One thread.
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
    ~RulesTransaction();
    RulesTransaction(const RulesTransaction&) = delete;
    RulesTransaction& operator=(const RulesTransaction&) = delete;

    // Keeps the work and ends the savepoint; later calls do nothing.
    void commit();

    // How many transactions that can still roll back are open on this thread.
    static int rollbackDepth();

private:
    std::unique_ptr<db::Connection> conn_;
    Mode mode_;
    bool ended_ = false;
};
