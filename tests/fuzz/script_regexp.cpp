// The script regular-expression layer with user patterns: the first line is
// the pattern, the second the replacement, the rest the subject; the first
// byte's low bits choose IgnoreCase and Global. Match, depth and time limits
// raise 28 and a bad pattern 5017 instead of hanging or crashing.
#include "platform/regexp/ScriptRegExp.h"
#include "platform/runtime/Failure.h"
#include "tests/fuzz/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    const QString input = FuzzEnvironment::text(data + 1, size - 1);
    const QStringList parts = input.split(u'\n');
    ScriptRegExp re;
    re.setPattern(parts.value(0));
    re.setIgnoreCase(flags & 1);
    re.setGlobal(flags & 2);
    const QString subject = parts.mid(2).join(u'\n');
    try {
        re.Test(subject);
        re.Execute(subject);
        re.Replace(subject, parts.value(1));
    } catch (const Failure&) {
    }
    return 0;
}
