// MySQL/MariaDB statement texts judged for a read-only scope: tokenised
// (strings, quoted names, comments, executable comments) and never run.
#include "platform/data/ReadOnlyStatement.h"
#include "tests/fuzz/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = FuzzEnvironment::text(data, size);
    db::ReadOnlyStatement::mySqlRefusal(input);
    db::ReadOnlyStatement::mySqlRefusal(QStringLiteral("SELECT ") + input);
    return 0;
}
