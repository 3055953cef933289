/*
 * Runs bound statements and registered procedures for the rules tables, each on a connection that
 * is local to the call. The runner overload of select just hands its connection string to the
 * other overload, and ReadOnly is turned into a cursor mode in one place, modeOf.
 */
#include "shared/rulesdb/DaoQuery.h"

#include "platform/data/Connection.h"
#include "platform/data/ProcedureRegistry.h"
#include "shared/rulesdb/CDisconnRS.h"

namespace {

db::CursorMode modeOf(bool readOnly) { return readOnly ? db::CursorMode::ReadOnly : db::CursorMode::Editable; }

}  // namespace

db::Recordset DaoQuery::select(const CDisconnRS& runner, const QString& sql, const std::vector<Variant>& params,
                               bool ReadOnly)
{
    return select(runner.RulesDBConnStr(), sql, params, ReadOnly);
}

db::Recordset DaoQuery::select(const QString& connStr, const QString& sql, const std::vector<Variant>& params,
                               bool ReadOnly)
{
    db::Connection conn(connStr);
    // An editable result keeps the backend alive after the connection closes.
    return conn.execute(sql, params, modeOf(ReadOnly));
}

qint64 DaoQuery::execute(const CDisconnRS& runner, const QString& sql, const std::vector<Variant>& params)
{
    db::Connection conn(runner.RulesDBConnStr());
    return conn.executeNonQuery(sql, params);
}

// The procedure is looked up by name in the process-wide registry and runs on the connection
// opened here, with the cursor mode chosen as for select.
db::Recordset DaoQuery::call(const CDisconnRS& runner, const QString& procedure, const std::vector<Variant>& args,
                             bool ReadOnly)
{
    db::Connection conn(runner.RulesDBConnStr());
    return db::ProcedureRegistry::instance().call(conn, procedure, args, modeOf(ReadOnly));
}
