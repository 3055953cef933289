// The backend of MySQL/MariaDB (QMYSQL), SQL Server (QODBC over FreeTDS) and
// generic ODBC (QODBC), over a QtSqlSession: MySQL backends of one database
// share one session, the others have one each. Every query is read to the
// end, copied and destroyed before a call returns, and the session's
// connection is removed when its last backend closes, so QtSql never sees a
// connection still in use.
#pragma once

#include <QString>
#include <memory>

#include "platform/data/ConnectionBackend.h"
#include "platform/data/QtSqlSession.h"
#include "platform/data/ReadOnlyStatement.h"

class QSqlQuery;

namespace db {

class QtSqlBackend : public ConnectionBackend {
public:
    // Opens the connection; driver failures raise -2147467259.
    explicit QtSqlBackend(StoreInfo info);
    ~QtSqlBackend() override;

    Dialect dialect() const override { return dialect_; }
    Recordset execute(const QString& sql, const std::vector<Variant>& params, CursorMode mode) override;
    WriteResult executeNonQuery(const QString& sql, const std::vector<Variant>& params) override;
    void beginSavepoint(const QString& name, int depth) override;
    void releaseSavepoint(const QString& name, int depth) override;
    void rollbackToSavepoint(const QString& name, int depth) override;
    std::vector<QString>& sessionSavepoints() override;
    // ReadOnlyScope: MySQL/MariaDB run inside a READ ONLY transaction, so
    // the server refuses every change, and a statement that would set or
    // change state past it (SET, GET_LOCK(), INTO OUTFILE...) is refused
    // before it is sent (ReadOnlyStatement); other ODBC stores run inside a
    // transaction. Both end in a rollback. Begin raises while the session
    // has a transaction of its own open.
    void beginReadOnly();
    void endReadOnly() noexcept;
    std::vector<ColumnInfo> columns(const QString& table) override;
    void close() override;
    bool isOpen() const override;

private:
    void run(QSqlQuery& q, const QString& sql, const std::vector<Variant>& params);
    // Raises kRefused for sql inside a read-only scope on MySQL/MariaDB
    // unless it is a read that changes no state.
    void refuseInReadOnly(const QString& sql);
    [[noreturn]] void raiseFrom(const class QSqlError& e);
    TableBinding bindingFor(const QString& sql, std::vector<FieldInfo>& fields);

    QSqlDatabase& db();  // 3704 when closed

    std::shared_ptr<QtSqlSession> session_;  // null once closed
    Dialect dialect_;
    bool readOnly_ = false;  // a read-only scope's transaction is open on the session
    ReadOnlyStatement::Mode readOnlyMode_;  // how the session reads a statement, asked when the scope began
};

}  // namespace db
