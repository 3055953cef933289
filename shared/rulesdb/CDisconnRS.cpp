#include "shared/rulesdb/CDisconnRS.h"

#include "errors/ExceptionHandler.h"
#include "platform/data/Connection.h"
#include "platform/data/ExecParser.h"
#include "platform/data/ProcedureRegistry.h"

namespace {

// "Exec" texts name the rules database's procedures, which are registered C++
// functions over SQLite stores. On a server the text is the server's own
// business and passes through as written.
bool runsRegisteredProcedure(const db::Connection& conn, const QString& sql)
{
    const db::StoreKind kind = conn.kind();
    return (kind == db::StoreKind::OwnServer || kind == db::StoreKind::SqliteFile) && db::ExecParser::isExec(sql);
}

}  // namespace

db::Recordset CDisconnRS::RunQuery(const QString& SQLStatement, bool ReadOnly)
{
    GM_TRY
    {
        db::Connection conn(rulesDBConnStr_);
        // Date-times in statement texts are written month-day-year; only a
        // real SQL Server reads them by a date format setting.
        if (conn.kind() == db::StoreKind::SqlServer)
            conn.executeNonQuery(QStringLiteral("SET DATEFORMAT mdy"));
        const db::CursorMode mode = ReadOnly ? db::CursorMode::ReadOnly : db::CursorMode::Editable;
        db::Recordset rs;
        if (runsRegisteredProcedure(conn, SQLStatement))
            rs = db::ProcedureRegistry::instance().exec(conn, SQLStatement, mode);
        else
            rs = conn.execute(SQLStatement, {}, mode);
        // An editable result keeps the backend alive on its own.
        conn.close();
        return rs;
    }
    GM_CATCH("CDisconnRS.RunQuery(SQLStatement,ReadOnly)", SQLStatement, ReadOnly)
}

QString CDisconnRS::RulesDBConnStr() const { return rulesDBConnStr_; }

void CDisconnRS::setRulesDBConnStr(const QString& vData) { rulesDBConnStr_ = vData; }
