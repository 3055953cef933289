// Connection strings as users and archives write them: parsed, rendered back
// byte for byte, edited, and classified by the store resolver (which never
// opens anything).
#include <cstdlib>

#include "platform/data/ConnectionString.h"
#include "platform/data/StoreResolver.h"
#include "platform/runtime/Failure.h"
#include "tests/fuzz/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = FuzzEnvironment::text(data, size);
    try {
        db::ConnectionString cs = db::ConnectionString::parse(input);
        if (cs.render() != input)
            std::abort();  // untouched entries must render byte for byte
        for (const auto& entry : cs.entries())
            cs.get(entry.name);
        cs.set(QStringLiteral("Password"), input.left(16));
        cs.remove(QStringLiteral("Provider"));
        db::ConnectionString::parse(cs.render());
    } catch (const Failure&) {
    }
    try {
        db::StoreResolver::resolve(input);
    } catch (const Failure&) {
    }
    return 0;
}
