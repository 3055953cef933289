// The query runner: one statement, one new connection, one recordset back.
// Read-only results are detached (the connection is closed before the call
// returns); editable results are bound to their base table and hold their
// connection until the caller releases them. "Exec usp_..." texts run the
// registered procedure with bound values. Used by the data-access classes of
// the rules database and by the editor's SQL tool with any connection string.
#pragma once

#include <QString>

#include "platform/data/Recordset.h"
#include "platform/runtime/Export.h"

class GM_EXPORT CDisconnRS {
public:
    // Runs SQLStatement on a new connection to RulesDBConnStr. A statement
    // without result columns gives a closed recordset. On a SQL Server
    // connection "SET DATEFORMAT mdy" runs first.
    db::Recordset RunQuery(const QString& SQLStatement, bool ReadOnly = true);

    QString RulesDBConnStr() const;
    void setRulesDBConnStr(const QString& vData);

private:
    QString rulesDBConnStr_;  // the connection string RunQuery opens
};
