// A strict recogniser of the few T-SQL statement forms the packages' scripts
// use, turned into SQLite text for the rules database: table guards and
// drops, CREATE TABLE with a small type map, variable declarations and
// single-value assignments, and DELETE/SELECT built from names, a few
// operators, "?" markers and declared variables. Anything else is refused
// with kStatementNotSupported before any statement of its batch runs, so no
// text from outside can reach the database as SQL. Owner prefixes ([dbo].,
// dbo., a leading ".", and [<catalog>].[dbo]. for the connection's own
// catalog) are removed. One thread.
#pragma once

#include <QHash>
#include <QString>
#include <vector>

#include "platform/data/Connection.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/Variant.h"

namespace transform {

class GM_EXPORT TsqlAdapter {
public:
    // One translated statement. For an assignment, sql reads the column and
    // variable takes the last row's value; for a declaration sql is empty.
    struct Statement {
        enum class Kind { Run, Query, Declare, Assign } kind = Kind::Run;
        QString sql;
        QString variable;                // Declare, Assign: upper-cased name with "@"
        std::vector<QString> bindings;   // declared variables bound to the "?" of sql, in order
        int markers = 0;                 // "?" markers of the original text, in order before bindings
    };

    explicit TsqlAdapter(QString catalog);

    // Translates a whole batch; raises kStatementNotSupported naming the
    // first line of the offending text (at most 80 characters).
    std::vector<Statement> translateBatch(const QString& batch) const;

    // Translates and runs every GO batch of a script on conn, one batch at a
    // time, each translated whole before any of it runs. Variables live for
    // their batch.
    void run(db::Connection& conn, const QString& script) const;

    // A pump's source statement (a SELECT); *markers receives its "?" count.
    QString translateQuery(const QString& sql, int* markers) const;

    // A table named as "[dbo].[t]", "dbo.t", "[TallowindDB].[dbo].[t]", "t".
    QString objectName(const QString& name) const;

private:
    QString catalog_;
};

}  // namespace transform
