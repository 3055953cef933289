// MySQL/MariaDB statement texts judged for a read-only scope, in each way a
// session's sql_mode reads them: tokenised (numbers, strings, quoted names,
// comments) and never run. Besides not crashing, a text that passes must
// stay readable to its end: the same text followed by a line feed and
// INTO @v is refused (no string, name or comment is left open).
#include <cstdlib>

#include "platform/data/ReadOnlyStatement.h"
#include "tests/fuzz/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = FuzzEnvironment::text(data, size);
    const db::ReadOnlyStatement::Mode modes[] = {{true, false}, {false, false}, {true, true}, {false, true},
                                                  {true, false, true}, {false, true, true}};
    for (const auto& mode : modes) {
        for (const QString& sql : {input, QStringLiteral("SELECT ") + input}) {
            if (db::ReadOnlyStatement::mySqlRefusal(sql, mode).isEmpty() &&
                db::ReadOnlyStatement::mySqlRefusal(sql + QStringLiteral("\nINTO @v"), mode).isEmpty())
                std::abort();
        }
    }
    return 0;
}
