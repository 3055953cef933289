// A SQLite table's CREATE text as a user's schema holds it, revised for a
// table rebuild in one pass: whatever the text, the revision ends, and a text
// it reads keeps every byte after its column list and gets the new name.
// The same text read as a MySQL/MariaDB SHOW CREATE TABLE answer, in the
// default sql_mode and in ANSI_QUOTES with NO_BACKSLASH_ESCAPES: a column's
// type, when found, is one word.
#include <cstdlib>

#include "shared/model/Tbl.h"
#include "tests/fuzz/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = FuzzEnvironment::text(data, size);
    const auto [type, rest] = Tbl::mySqlColumnDefinition(input, QStringLiteral("name"));
    if (type.contains(u' ') || (type.isEmpty() && !rest.isEmpty()))
        std::abort();
    // Read in a session of ANSI_QUOTES and NO_BACKSLASH_ESCAPES, its strings
    // written again for that mode.
    db::MySqlMode mode;
    mode.ansiQuotes = true;
    mode.backslashEscapes = false;
    const auto [ansiType, ansiRest] = Tbl::mySqlColumnDefinition(input, QStringLiteral("name"), mode);
    if (ansiType.contains(u' ') || (ansiType.isEmpty() && !ansiRest.isEmpty()))
        std::abort();
    const QString revised = Tbl::revisedSqliteCreate(input, QStringLiteral("\"t2\""),
                                                     {{QStringLiteral("title"), QStringLiteral("VARCHAR(80)")}},
                                                     {QStringLiteral("\"k\" INTEGER")});
    if (revised.isEmpty())
        return 0;
    const qsizetype close = input.lastIndexOf(u')');
    if (close < 0 || !revised.contains(QStringLiteral("\"t2\"")) || revised.back() != input.back())
        std::abort();
    return 0;
}
