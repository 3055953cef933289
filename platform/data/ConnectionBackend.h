// The interface behind Connection: one open session with a store. Backends
// exist for SQLite files (sqlite3 C API), MySQL/MariaDB and ODBC (QtSql);
// further ones (the workbook layer, recording backends in tests) register a
// factory with Connection::registerBackend. A backend returns fully read
// results and leaves no statement open when a call returns. Shared between
// the Connection that opened it and the editable recordsets it produced.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "platform/data/ColumnInfo.h"
#include "platform/data/Recordset.h"
#include "platform/data/StoreInfo.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/Variant.h"

namespace db {

enum class CursorMode { ReadOnly, Editable };
enum class Dialect { SqlServer, MySql, Sqlite, Odbc };

struct GM_EXPORT WriteResult {
    qint64 rowsAffected = 0;
    Variant lastInsertId;  // Empty when the store gives none
};

class GM_EXPORT ConnectionBackend : public std::enable_shared_from_this<ConnectionBackend> {
public:
    explicit ConnectionBackend(StoreInfo info);
    virtual ~ConnectionBackend();
    ConnectionBackend(const ConnectionBackend&) = delete;
    ConnectionBackend& operator=(const ConnectionBackend&) = delete;

    const StoreInfo& storeInfo() const { return info_; }
    virtual Dialect dialect() const = 0;

    // Runs one statement with '?' parameters. A statement without result
    // columns returns a closed recordset. Editable: the result is bound to its
    // one base table (Recordset::bind), or the call raises when it has none.
    virtual Recordset execute(const QString& sql, const std::vector<Variant>& params, CursorMode mode) = 0;
    virtual WriteResult executeNonQuery(const QString& sql, const std::vector<Variant>& params) = 0;
    // Several statements without parameters or results, in order.
    virtual void executeScript(const QString& sql);

    // The columns of table in order (see ColumnInfo). The default reads the
    // result description of an empty SELECT; a missing table raises.
    virtual std::vector<ColumnInfo> columns(const QString& table);

    // Nestable savepoints by name. The defaults issue SAVEPOINT / RELEASE
    // SAVEPOINT / ROLLBACK TO SAVEPOINT (MySQL opens a transaction at the
    // outermost level; SQL Server uses BEGIN/SAVE/COMMIT/ROLLBACK TRANSACTION).
    // depth counts the savepoints already open on the session, so depth 0 is
    // the session's transaction.
    virtual void beginSavepoint(const QString& name, int depth);
    virtual void releaseSavepoint(const QString& name, int depth);
    virtual void rollbackToSavepoint(const QString& name, int depth);
    // The savepoints open on this backend's session, outermost first.
    // Backends that share one session (the SQLite handle of a file, the QMYSQL
    // connection of a database, the workbook of a file) share one list, so a
    // transaction belongs to the session, whichever connection began it.
    virtual std::vector<QString>& sessionSavepoints() { return savepoints_; }

    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // The driver's own code of the last failed call (0 after a success).
    qint32 nativeError() const { return nativeError_; }

protected:
    void setNativeError(qint32 code) { nativeError_ = code; }
    // Records native and throws Failure(-2147467259, reported provider, text).
    [[noreturn]] void raiseDriverError(const QString& text, qint32 native);

private:
    StoreInfo info_;
    qint32 nativeError_ = 0;
    std::vector<QString> savepoints_;  // the session's, for backends that share none
};

}  // namespace db
