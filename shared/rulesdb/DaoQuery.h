// Bound statements and procedure calls of the rules tables' data-access
// classes. Like CDisconnRS.RunQuery, every call opens a new connection on the
// runner's (or the given) connection string and returns one recordset: detached when
// read-only, bound to its base table and holding the connection when
// editable. Values are always bound, never spliced into the statement text.
#pragma once

#include <QString>
#include <vector>

#include "platform/data/Recordset.h"
#include "platform/runtime/Variant.h"

class CDisconnRS;

class DaoQuery {
public:
    // One statement with '?' parameters. A statement without result columns
    // gives a closed recordset.
    static db::Recordset select(const CDisconnRS& runner, const QString& sql, const std::vector<Variant>& params,
                                bool ReadOnly = true);
    // The same on a connection string held apart from a runner (a class's
    // own property, or an option's value).
    static db::Recordset select(const QString& connStr, const QString& sql, const std::vector<Variant>& params,
                                bool ReadOnly = true);
    // A statement that changes rows; returns the rows affected.
    static qint64 execute(const CDisconnRS& runner, const QString& sql, const std::vector<Variant>& params);
    // A registered procedure of the rules database with its arguments.
    static db::Recordset call(const CDisconnRS& runner, const QString& procedure, const std::vector<Variant>& args,
                              bool ReadOnly = true);
};
