// The stored procedures of the rules database as C++ functions: each has a
// name, typed parameters and a body that runs bound statements on the
// caller's connection. Calls arrive either as "Exec usp_x 'a', 7" text (parsed
// by ExecParser, values converted by the declared types) or directly with
// values. One process-wide registry; procedures are registered at start-up.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "platform/data/Connection.h"
#include "platform/data/ExecParser.h"
#include "platform/data/Recordset.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/Variant.h"

namespace db {

enum class ParamType { Text, Int, Double, Date, Bool };

struct GM_EXPORT ProcedureParam {
    QString name;  // for messages, e.g. "@job_id"
    ParamType type = ParamType::Text;
};

struct GM_EXPORT Procedure {
    using Body = std::function<Recordset(Connection& conn, const std::vector<Variant>& args, CursorMode mode)>;
    QString name;
    std::vector<ProcedureParam> params;
    // args hold one value per parameter, converted to its type (Null stays Null).
    // A procedure that only changes data returns a closed Recordset.
    Body body;
};

class GM_EXPORT ProcedureRegistry {
public:
    static ProcedureRegistry& instance();

    // Registers p, replacing a procedure of the same name (no case); returns
    // the one replaced, so a test can put it back.
    std::optional<Procedure> add(Procedure p);
    void remove(const QString& name);
    bool contains(const QString& name) const;
    std::optional<Procedure> find(const QString& name) const;

    // Direct, bound form. Raises -2147217900 naming the procedure when it is
    // unknown, the argument count differs or a value does not convert.
    Recordset call(Connection& conn, const QString& name, const std::vector<Variant>& args,
                   CursorMode mode = CursorMode::ReadOnly) const;
    // "Exec ..." text: parsed, converted by the declared types and called.
    Recordset exec(Connection& conn, const QString& execText, CursorMode mode = CursorMode::ReadOnly) const;

    // Conversions used by both forms. Dates accept "mm-dd-yyyy hh:mm:ss",
    // "mm-dd-yyyy", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd" (also with 'T'),
    // trimmed; numbers use the C locale.
    static bool convertText(const QString& text, ParamType type, Variant* out);
    static bool convertValue(const Variant& value, ParamType type, Variant* out);

private:
    ProcedureRegistry() = default;
    std::map<QString, Procedure> procs_;  // key: name folded to lower case
};

}  // namespace db
