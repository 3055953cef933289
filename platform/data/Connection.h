// A connection to any store a connection string names (see StoreResolver):
// the system's own server and SQLite files through sqlite3, MySQL/MariaDB
// through QMYSQL, SQL Server and generic ODBC through QODBC, workbooks through
// the workbook store that start-up registers. Statements take '?' parameters and
// results come back fully read. Move-only; the backend it opened stays alive
// while an editable recordset still holds it. One thread.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/data/ColumnInfo.h"
#include "platform/data/ConnectionBackend.h"
#include "platform/data/Recordset.h"
#include "platform/data/StoreInfo.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/Variant.h"

namespace db {

// How Connection::open(cnStr, options) opens a store.
struct OpenOptions {
    // Seconds a server store may take to accept a new connection; 0 = the
    // driver's default. File stores ignore it.
    int connectTimeoutSec = 0;
};

class GM_EXPORT Connection {
public:
    using BackendFactory = std::function<std::shared_ptr<ConnectionBackend>(const StoreInfo&)>;

    Connection();
    explicit Connection(const QString& cnStr);  // open(cnStr)
    ~Connection();
    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Resolves and opens cnStr (closing what was open). Raises the Access
    // error for Jet Access strings, "workbook store not available" for
    // workbook strings while no workbook backend is registered, an error
    // naming a missing own-server catalog, and driver failures (-2147467259,
    // source the reported provider, the driver's text).
    void open(const QString& cnStr);
    // The same with options. MySQL sessions are pooled per server, login and
    // database, so the time-out applies only when a new one is opened.
    void open(const QString& cnStr, const OpenOptions& options);
    bool isOpen() const;
    // Releases this connection's hold on the backend; editable recordsets
    // still holding it keep it open until they are released.
    void close();

    const QString& connectionString() const { return cnStr_; }
    const StoreInfo& storeInfo() const { return info_; }
    QString reportedProvider() const { return info_.reportedProvider; }
    StoreKind kind() const { return info_.kind; }
    Dialect dialect() const;  // 3704 when closed
    QString quoteIdentifier(const QString& name) const;
    // [x]]y] for SQL Server, `x``y` for MySQL, "x""y" for SQLite and ODBC.
    static QString quoteIdentifier(const QString& name, Dialect dialect);

    // 3704 when closed. ReadOnly results hold no connection; Editable results
    // are bound to their base table and hold the backend.
    Recordset execute(const QString& sql, const std::vector<Variant>& params = {},
                      CursorMode mode = CursorMode::ReadOnly);
    // Rows affected.
    qint64 executeNonQuery(const QString& sql, const std::vector<Variant>& params = {});
    WriteResult executeWrite(const QString& sql, const std::vector<Variant>& params = {});
    // Several statements without parameters (multi-statement text).
    void executeScript(const QString& sql);

    // The columns of a table in order, each with its defined size (long text
    // INT32_MAX; every column of a workbook sheet 32,767) and whether it is
    // numeric. A missing table raises (-2147217865 where the store can tell).
    std::vector<ColumnInfo> columns(const QString& table);
    // INSERT of the given columns with bound values; with no columns, a row of
    // defaults (DEFAULT VALUES, "() VALUES ()" on MySQL). Names are quoted for
    // the store's dialect.
    WriteResult insertRow(const QString& table, const std::vector<QString>& columns,
                          const std::vector<Variant>& values);
    static QString insertStatement(const QString& table, const std::vector<QString>& columns, Dialect dialect);

    // Nestable: each savepoint() is ended by exactly one release() (keep the
    // work) or rollbackTo() (undo it and end the savepoint). Savepoints belong
    // to the store's session, which connections to one output store share
    // (one SQLite handle per file, one QMYSQL connection per database, one
    // workbook per file): the session's outermost savepoint is its
    // transaction, and releasing it commits (a workbook store writes its
    // file). Nest them properly across connections of one session; a
    // savepoint already ended with an outer one releases as a no-op, and
    // cannot be rolled back (3219).
    void savepoint();
    void release();
    void rollbackTo();
    int savepointDepth() const { return int(savepoints_.size()); }
    // True while the session has a transaction open (begun by any of its connections).
    bool inTransaction() const;

    // The driver's native code of the last failed call (sqlite extended
    // result code, server error number); 0 when none.
    qint32 lastNativeError() const;
    const std::shared_ptr<ConnectionBackend>& backend() const { return backend_; }

    // Installs the factory for a kind (the workbook layer for ExcelWorkbook,
    // tests for a recording backend) and returns the previous one (empty when
    // the built-in backend was in place). An empty factory restores the built-in one.
    static BackendFactory registerBackend(StoreKind kind, BackendFactory factory);
    // The error for Jet Access strings, with the operation's source
    // ("Connection.Open", "Database.Create", "Database.Drop").
    static Failure accessUnavailable(const QString& source);
    // The error for workbook strings while no workbook backend is registered.
    static Failure workbookUnavailable(const QString& source);

private:
    void requireOpen() const;

    QString cnStr_;
    StoreInfo info_;
    std::shared_ptr<ConnectionBackend> backend_;
    std::vector<QString> savepoints_;  // names, innermost last
    // The text insertRow() built last: rows of one table repeat it. The text
    // depends only on these keys, so it never goes stale.
    struct InsertText {
        bool built = false;
        Dialect dialect{};
        QString table;
        std::vector<QString> columns;
        QString sql;
    } lastInsert_;
};

}  // namespace db
