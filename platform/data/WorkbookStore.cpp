/*
 * Runs the SQLite backend's operations under the control of a workbook session. The three
 * statement methods hand the session the header mode and the SQL text, and the base class does the
 * work inside the callback. The step hooks and savepoints go to the session alone. Once close has
 * dropped session_, whatever goes through session() raises kObjectClosed.
 */
#include "platform/data/WorkbookStore.h"

#include <sqlite3.h>

#include "platform/data/DataErrors.h"
#include "platform/data/SqliteHandle.h"
#include "platform/data/WorkbookSession.h"

namespace db {

std::shared_ptr<ConnectionBackend> WorkbookStore::open(const StoreInfo& info)
{
    return std::make_shared<WorkbookStore>(info, WorkbookSession::acquire(info));
}

// The base is initialised before the member, so session->handle() is read before session is moved
// from.
WorkbookStore::WorkbookStore(StoreInfo info, std::shared_ptr<WorkbookSession> session)
    : SqliteBackend(std::move(info), session->handle()), session_(std::move(session))
{
}

WorkbookStore::~WorkbookStore() = default;

WorkbookSession& WorkbookStore::session()
{
    if (!session_)
        raiseDataError(err::kObjectClosed, storeInfo().reportedProvider);
    return *session_;
}

Recordset WorkbookStore::execute(const QString& sql, const std::vector<Variant>& params, CursorMode mode)
{
    Recordset result;
    // The qualified call is needed: a plain execute would come back here through virtual dispatch.
    session().runStatement(storeInfo().headerRow, sql, [&] { result = SqliteBackend::execute(sql, params, mode); });
    return result;
}

WriteResult WorkbookStore::executeNonQuery(const QString& sql, const std::vector<Variant>& params)
{
    WriteResult result;
    session().runStatement(storeInfo().headerRow, sql, [&] { result = SqliteBackend::executeNonQuery(sql, params); });
    return result;
}

void WorkbookStore::executeScript(const QString& sql)
{
    session().runStatement(storeInfo().headerRow, sql, [&] { SqliteBackend::executeScript(sql); });
}

void WorkbookStore::beforeStep(sqlite3_stmt* st)
{
    session().decideReads(st);
}

void WorkbookStore::afterStep(sqlite3_stmt* st)
{
    session().afterStatement(st, isRowChange(st) && !sqlite3_stmt_readonly(st));
}

std::vector<bool> WorkbookStore::columnsReadNull(sqlite3_stmt* st)
{
    return session().resultColumnsReadNull(st);
}

std::vector<ColumnInfo> WorkbookStore::columns(const QString& table)
{
    std::vector<ColumnInfo> out = SqliteBackend::columns(table);
    // Numbers and dates are reported as text columns too, whatever type the base class found.
    for (ColumnInfo& c : out) {
        c.type = qint32(FieldType::VarChar);
        c.definedSize = kDefinedSize;
        c.numeric = false;
        c.unit = SizeUnit::Utf16Units;
    }
    return out;
}

void WorkbookStore::beginSavepoint(const QString& name, int depth)
{
    session().beginSavepoint(name, depth);
}

void WorkbookStore::releaseSavepoint(const QString& name, int depth)
{
    session().releaseSavepoint(name, depth);
}

void WorkbookStore::rollbackToSavepoint(const QString& name, int depth)
{
    session().rollbackToSavepoint(name, depth);
}

void WorkbookStore::close()
{
    // The base closes while the session that supplied its handle is still held; the reset after it
    // may drop the last owner.
    SqliteBackend::close();
    session_.reset();
}

bool WorkbookStore::isOpen() const
{
    return session_ && SqliteBackend::isOpen();
}

}  // namespace db
