/*
 * Supplies the default behaviour a backend inherits when it only implements execute(),
 * executeNonQuery(), dialect() and the open state. Column descriptions come from an empty SELECT,
 * and savepoints become statements in the store's dialect, where depth 0 stands for the whole
 * transaction. The savepoint methods keep no list themselves: the caller passes the depth and
 * maintains sessionSavepoints().
 */
#include "platform/data/ConnectionBackend.h"

#include "platform/data/Connection.h"
#include "platform/data/DataErrors.h"
#include "platform/runtime/Failure.h"

namespace db {

ConnectionBackend::ConnectionBackend(StoreInfo info) : info_(std::move(info)) {}

ConnectionBackend::~ConnectionBackend() = default;

// Hands over the whole text in one call, so a backend whose driver takes a single statement per
// call has to override this.
void ConnectionBackend::executeScript(const QString& sql)
{
    executeNonQuery(sql, {});
}

std::vector<ColumnInfo> ConnectionBackend::columns(const QString& table)
{
    // The condition is false for every row, so no data is read, yet the result still describes its
    // fields.
    const Recordset rs = execute(QStringLiteral("SELECT * FROM ") + Connection::quoteIdentifier(table, dialect())
                                     + QStringLiteral(" WHERE 1 = 0"),
                                 {}, CursorMode::ReadOnly);
    std::vector<ColumnInfo> out;
    for (const FieldInfo& f : rs.fields()) {
        ColumnInfo c;
        c.name = f.name;
        c.type = f.type;
        // Long text gets the unlimited size whatever the driver reports, which makes cutsText()
        // false for it.
        c.definedSize = f.type == qint32(FieldType::LongVarChar) ? ColumnInfo::kUnlimited : f.definedSize;
        c.numeric = f.type == qint32(FieldType::SmallInt) || f.type == qint32(FieldType::Integer)
                    || f.type == qint32(FieldType::Double);
        // Only the two text types are measured. Everything else gets Never, so fitted() leaves its
        // values whole.
        c.unit = f.type == qint32(FieldType::VarChar) || f.type == qint32(FieldType::LongVarChar) ? SizeUnit::Utf16Units
                                                                                                  : SizeUnit::Never;
        out.push_back(c);
    }
    return out;
}

// The name goes into the SQL unquoted, so it must be a plain identifier such as gm_sp_7. At depth
// 0 SQL Server and MySQL start a transaction and ignore the name, while SQLite's outermost
// SAVEPOINT opens one by itself.
void ConnectionBackend::beginSavepoint(const QString& name, int depth)
{
    switch (dialect()) {
    case Dialect::SqlServer:
        executeNonQuery(depth == 0 ? QStringLiteral("BEGIN TRANSACTION")
                                   : QStringLiteral("SAVE TRANSACTION ") + name, {});
        return;
    case Dialect::MySql:
        if (depth == 0) {
            executeNonQuery(QStringLiteral("START TRANSACTION"), {});
            return;
        }
        break;
    default:
        break;
    }
    executeNonQuery(QStringLiteral("SAVEPOINT ") + name, {});
}

// The depth must match the one given at the start: 0 commits the transaction, and a larger one
// keeps the work inside it, still open to an outer rollback.
void ConnectionBackend::releaseSavepoint(const QString& name, int depth)
{
    switch (dialect()) {
    case Dialect::SqlServer:
        if (depth == 0)
            executeNonQuery(QStringLiteral("COMMIT TRANSACTION"), {});
        return;  // an inner SQL Server savepoint needs no release
    case Dialect::MySql:
        if (depth == 0) {
            executeNonQuery(QStringLiteral("COMMIT"), {});
            return;
        }
        break;
    default:
        break;
    }
    executeNonQuery(QStringLiteral("RELEASE SAVEPOINT ") + name, {});
}

// On SQL Server the name decides the reach: with it, only work since that savepoint is undone and
// the transaction goes on; without it, at depth 0, the whole transaction ends.
void ConnectionBackend::rollbackToSavepoint(const QString& name, int depth)
{
    switch (dialect()) {
    case Dialect::SqlServer:
        executeNonQuery(depth == 0 ? QStringLiteral("ROLLBACK TRANSACTION")
                                   : QStringLiteral("ROLLBACK TRANSACTION ") + name, {});
        return;
    case Dialect::MySql:
        if (depth == 0) {
            executeNonQuery(QStringLiteral("ROLLBACK"), {});
            return;
        }
        break;
    default:
        break;
    }
    // Rolling back keeps the savepoint open; releasing it ends it (and, at
    // the outermost level, the now empty transaction).
    executeNonQuery(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name, {});
    executeNonQuery(QStringLiteral("RELEASE SAVEPOINT ") + name, {});
}

void ConnectionBackend::raiseDriverError(const QString& text, qint32 native)
{
    // Stored before the throw, so whoever catches the failure can still read the code through
    // Connection::lastNativeError().
    nativeError_ = native;
    throw Failure(err::kDriver, info_.reportedProvider, text);
}

}  // namespace db
