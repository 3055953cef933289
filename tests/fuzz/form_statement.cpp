// Form submit statements: the address text with its embedded variable list,
// loaded into a form and sent back out as a query string; the same text as a
// query string. A malformed statement raises the statement error.
#include <cstdlib>

#include "platform/runtime/Failure.h"
#include "shared/http/WebForm.h"
#include "tests/fuzz/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = FuzzEnvironment::text(data, size);
    WebForm form;
    form.AddFormVariable(QStringLiteral("kept"), QStringLiteral("1"));
    try {
        form.LoadFormVariablesFromXML(input, size % 2 == 1);
        form.GetFormVariables();
    } catch (const Failure&) {
        // A failure of the statement is the statement's error, reported
        // through the error module's frames.
    }
    try {
        form.LoadFormVariablesFromQueryString(input, true);
        form.GetFormVariables();
    } catch (const Failure&) {
    }
    return 0;
}
