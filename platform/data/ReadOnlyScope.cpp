/*
 * Puts the connection's SQLite or server backend into read-only mode for the scope's lifetime and
 * ends that mode on destruction, holding a shared reference so both calls reach the same backend.
 */
#include "platform/data/ReadOnlyScope.h"

#include "platform/data/Connection.h"
#include "platform/data/DataErrors.h"
#include "platform/data/QtSqlBackend.h"
#include "platform/data/SqliteBackend.h"
#include "platform/runtime/Failure.h"

namespace db {

ReadOnlyScope::ReadOnlyScope(Connection& conn) : backend_(conn.backend())
{
    if (!backend_)
        raiseDataError(err::kObjectClosed, QStringLiteral("Connection.ReadOnly"));
    // Workbook stores are SQLite backends over their working copy.
    if (auto* sqlite = dynamic_cast<SqliteBackend*>(backend_.get())) {
        sqlite->beginReadOnly();
    } else if (auto* server = dynamic_cast<QtSqlBackend*>(backend_.get())) {
        server->beginReadOnly();
    } else {
        // Copied before the reset, which may destroy the backend that holds the store info.
        const QString provider = backend_->storeInfo().reportedProvider;
        backend_.reset();
        throw Failure(kRefused, provider, QStringLiteral("This store cannot run a statement read-only."));
    }
}

// Runs only if the constructor finished, so a begin that throws gets no matching end call.
ReadOnlyScope::~ReadOnlyScope()
{
    if (auto* sqlite = dynamic_cast<SqliteBackend*>(backend_.get()))
        sqlite->endReadOnly();
    else if (auto* server = dynamic_cast<QtSqlBackend*>(backend_.get()))
        server->endReadOnly();
}

}  // namespace db
