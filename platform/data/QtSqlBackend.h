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
    // MySQL/MariaDB: raises, before anything is sent, a statement that
    // cannot fit the server's max_allowed_packet (the session's own limit):
    // the server would end the connection, and with it the transaction
    // open on it. The bytes counted are a lower bound of what the statement
    // takes on the wire (its text and the command byte; or its bound
    // values, UTF-8 as the driver sends them, and the execute's header), so
    // a statement refused here is one the server refuses. Kept, with an
    // upper bound (every value's length prefix and type as large as they
    // come), for the server's own refusal (raiseFrom): a connection the
    // server ends on a statement that may be past its limit is that
    // statement's size, said as error 1153 with the server's own words.
    void refuseOversizeStatement(const QString& sql, const std::vector<Variant>& params);
    // The sentence that says the server's limit, the statement's size
    // (from least to most bytes) and how to raise the limit.
    QString packetLimitSaid(qint64 least, qint64 most) const;
    TableBinding bindingFor(const QString& sql, std::vector<FieldInfo>& fields);

    QSqlDatabase& db();  // 3704 when closed

    std::shared_ptr<QtSqlSession> session_;  // null once closed
    Dialect dialect_;
    bool readOnly_ = false;  // a read-only scope's transaction is open on the session
    ReadOnlyStatement::Mode readOnlyMode_;  // how the session reads a statement, asked when the scope began
    qint64 statementLeast_ = 0;  // refuseOversizeStatement's bounds for the statement running
    qint64 statementMost_ = 0;
};

}  // namespace db
