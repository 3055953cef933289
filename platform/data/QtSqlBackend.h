// The backend of MySQL/MariaDB (QMYSQL), SQL Server (QODBC over FreeTDS) and
// generic ODBC (QODBC). Each backend owns one QtSql connection under a unique
// name; every query is read to the end, copied and destroyed before a call
// returns, and the connection is removed when the backend closes, so QtSql
// never sees a connection still in use.
#pragma once

#include <QSqlDatabase>
#include <QString>

#include "platform/data/ConnectionBackend.h"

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
    void close() override;
    bool isOpen() const override;

private:
    void run(QSqlQuery& q, const QString& sql, const std::vector<Variant>& params);
    [[noreturn]] void raiseFrom(const class QSqlError& e);
    TableBinding bindingFor(const QString& sql, std::vector<FieldInfo>& fields);

    QString name_;        // the unique QtSql connection name
    QSqlDatabase db_;
    Dialect dialect_;
    int bytesPerChar_ = 1;  // MySQL: maximum bytes per character of the result charset
};

}  // namespace db
