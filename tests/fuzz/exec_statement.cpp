// Stored-procedure call texts ("Exec usp_X 'a', 2"): parsed into a name and
// arguments, never run as SQL. A malformed text raises the provider error.
#include "platform/data/ExecParser.h"
#include "platform/runtime/Failure.h"
#include "tests/fuzz/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = FuzzEnvironment::text(data, size);
    db::ExecParser::isExec(input);
    try {
        db::ExecParser::parse(input);
    } catch (const Failure&) {
    }
    try {
        db::ExecParser::parse(QStringLiteral("Exec usp_Fuzz ") + input);
    } catch (const Failure&) {
    }
    return 0;
}
