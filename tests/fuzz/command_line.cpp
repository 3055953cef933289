// The editor's command line: the tokenizer over the whole text, then the
// switch walk over the tokens. Every token list must have at least one element.
#include <cstdlib>

#include "editor/shell/CmdLineParser.h"
#include "editor/shell/StartArguments.h"
#include "platform/runtime/Failure.h"
#include "tests/fuzz/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = FuzzEnvironment::text(data, size);
    try {
        QStringList tokens;
        CmdLineParser::CL_Get(tokens, input);
        if (tokens.isEmpty())
            std::abort();
        StartArguments::parse(tokens);
    } catch (const Failure&) {
    }
    return 0;
}
