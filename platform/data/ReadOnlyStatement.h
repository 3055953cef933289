// Whether a MySQL/MariaDB statement text is one a read-only scope may send:
// a read (SELECT, WITH, VALUES, TABLE, SHOW, DESCRIBE, EXPLAIN, HELP, or one
// of those in parentheses) that stores nothing (no INTO, no :=), takes no
// lock (no FOR UPDATE/SHARE, LOCK IN SHARE MODE, GET_LOCK()...), moves no
// sequence and reaches no server file. The server's read-only transaction
// refuses row changes; this check refuses what that transaction lets
// through (SET, DO, FLUSH, KILL, HANDLER, INTO OUTFILE...). Conservative:
// anything it does not know to be such a read is refused. The text is
// tokenised as the server reads it (strings, quoted names, comments, and
// the code of executable comments /*! ... */); where the server's mode
// changes that reading (backslash escapes), it is read both ways. Linear in
// the text; no state, any thread.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

namespace db {

class GM_EXPORT ReadOnlyStatement {
public:
    // Empty when sql may run read-only; otherwise what in it is refused
    // ("SET", "INTO", "GET_LOCK()", "a second statement"...).
    static QString mySqlRefusal(const QString& sql);
};

}  // namespace db
