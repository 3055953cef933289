// A write transaction on the session of a connection that takes the write
// lock at once: outside any savepoint it begins the handle's transaction
// with BEGIN IMMEDIATE (SQLite) and holds it as the session's outermost
// savepoint; inside one it is a nested savepoint. Either way the savepoints
// that data-access classes and packages take nest inside it. commit() keeps
// the work; destruction without commit rolls it back. One thread.
#pragma once

#include "platform/data/Connection.h"
#include "platform/runtime/Export.h"

namespace db {

class GM_EXPORT WriteTransaction {
public:
    explicit WriteTransaction(Connection& conn);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    void commit();
    void rollback();

private:
    Connection& conn_;
    bool began_ = false;  // this object issued BEGIN IMMEDIATE and ends it
    bool open_ = false;
};

}  // namespace db
