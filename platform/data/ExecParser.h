// Parses the procedure-call text "Exec <name> <arguments>" that callers pass
// instead of SQL: the name, then arguments separated by commas (blanks around
// them allowed), each a quoted text ('...' with '' inside) or an unquoted
// number. The text is never run as SQL; the values are bound by the procedure.
#pragma once

#include <QString>
#include <vector>

#include "platform/runtime/Export.h"

namespace db {

struct GM_EXPORT ExecArgument {
    QString text;   // the quoted text unquoted, or the number as written
    bool quoted = false;
};

struct GM_EXPORT ExecCall {
    QString procedure;
    std::vector<ExecArgument> arguments;
};

class GM_EXPORT ExecParser {
public:
    // True when sql (after leading blanks) starts with the word "Exec" in any case.
    static bool isExec(const QString& sql);
    // Raises -2147217900 with a description naming the procedure (or the
    // text, when no name could be read) for malformed text.
    static ExecCall parse(const QString& sql);
};

}  // namespace db
