// A connection to any store a connection string names (see StoreResolver):
// the system's own server and SQLite files through sqlite3, MySQL/MariaDB
// through QMYSQL, SQL Server and generic ODBC through QODBC, workbooks through
// a backend the workbook layer registers. Statements take '?' parameters and
// results come back fully read. Move-only; the backend it opened stays alive
// while an editable recordset still holds it. One thread.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/data/ConnectionBackend.h"
#include "platform/data/Recordset.h"
#include "platform/data/StoreInfo.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/Variant.h"

namespace db {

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

    // Nestable: each savepoint() is ended by exactly one release() (keep the
    // work) or rollbackTo() (undo it and end the savepoint).
    void savepoint();
    void release();
    void rollbackTo();
    int savepointDepth() const { return int(savepoints_.size()); }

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
};

}  // namespace db
