// Whether a MySQL/MariaDB statement text is one a read-only scope may send:
// a read (SELECT, WITH, VALUES, TABLE, SHOW, DESCRIBE, EXPLAIN, HELP, or one
// of those in parentheses) that stores nothing (no INTO, no :=), takes no
// lock (no FOR UPDATE/SHARE, LOCK IN SHARE MODE) and calls nothing that
// changes the session or the server. The server's read-only transaction
// refuses row changes; this check refuses what that transaction lets
// through (SET, DO, FLUSH, KILL, HANDLER, INTO OUTFILE...). It is an
// allow-list: what it cannot read is refused, named by the word it stopped
// at.
//
// The text is split into tokens as the server's own lexer splits it, in the
// session's sql_mode (Mode): a number ends where the server ends it (1.0INTO
// is 1.0 and INTO; 12INTO and 0x1FINTO are names, as a run of digits glued
// to letters is), strings take backslash escapes unless NO_BACKSLASH_ESCAPES
// and doubled quotes, "..." is a name under ANSI_QUOTES, a word right after
// a period is a name and never a keyword (t.update), and comments end where
// the server ends them (# and "-- " followed by a blank or control
// character run to a line feed only). Refused because they cannot be read
// the same way on every server: executable comments (/*! */, /*M! */),
// an unterminated string, name or comment, a number whose exponent has no
// digits (1.0e).
//
// Function calls: a function whose call changes the session or the server
// is refused, never run: the lock functions (GET_LOCK, RELEASE_LOCK,
// RELEASE_ALL_LOCKS), LAST_INSERT_ID with an argument (its value would
// outlive the scope; LAST_INSERT_ID() reads), NEXTVAL, SETVAL, NEXT VALUE
// FOR and Oracle mode's seq.NEXTVAL, UUID_SHORT (a server-wide counter),
// SLEEP and BENCHMARK (a scope sets no time limit, so any wait is beyond
// it), LOAD_FILE (a server file) and the replication waits. Every other call
// must name a function built into the server (as of MariaDB 10.11): a call
// of any other name, a qualified name (db.f()) or a quoted name is a stored
// function or a loadable one whose body the check cannot see, and is
// refused. A qualified name is one whatever stands around its period: a
// name, a period and then, after any blanks or comments, a word and "(" is
// a qualified call (d. f(), d . f (), `d`./**/f()). COUNT, SUM, NOW and the
// other names the server takes as a stored function's when a blank
// separates them from "(" are built-in only when glued to it, unless the
// session reads IGNORE_SPACE.
//
// Besides the reads above, ANALYZE [FORMAT=...] SELECT/WITH (which runs the
// read and reports its plan) and CHECKSUM TABLE pass; ANALYZE TABLE, which
// stores statistics, does not.
//
// Linear in the text; no state, any thread.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

namespace db {

// How a MySQL/MariaDB session's sql_mode changes the reading of a text.
struct MySqlMode {
    bool backslashEscapes = true;  // false under NO_BACKSLASH_ESCAPES
    bool ansiQuotes = false;       // ANSI_QUOTES: "..." is a name, not a string
    bool ignoreSpace = false;      // IGNORE_SPACE: a built-in's name followed by blanks and "(" is still its call
};

class GM_EXPORT ReadOnlyStatement {
public:
    using Mode = MySqlMode;
    // The Mode of a session whose @@sql_mode is sqlMode (the server's
    // comma-separated list, combination modes already expanded).
    static Mode modeOf(const QString& sqlMode);

    // Empty when sql may run read-only; otherwise what in it is refused
    // ("SET", "INTO", "GET_LOCK()", "a second statement"...).
    static QString mySqlRefusal(const QString& sql, Mode mode = {});
};

}  // namespace db
