// An address typed into the editor: read alone and against a static base
// (the input's first line, when it reads as one). Either it loads (a valid
// URL that reads again as itself; the shown form holds no password) or it is
// refused with a reason; never both, and never a raise.
#include <cstdlib>

#include "editor/shell/TypedAddress.h"
#include "platform/runtime/Failure.h"
#include "shared/http/HttpClient.h"
#include "tests/fuzz/FuzzEnvironment.h"

namespace {

void check(const TypedAddress& read)
{
    if (read.isEmpty())
        return;
    if (read.isReadable() != read.refusal().isEmpty())
        std::abort();
    if (!read.isReadable()) {
        if (!read.url().isEmpty())
            std::abort();
        return;
    }
    if (!read.url().isValid())
        std::abort();
    // The views read again what the address boxes hand them: the same address.
    if (!read.isLocal() && TypedAddress::read(read.address()).address() != read.address())
        std::abort();
    const QString password = read.url().password();
    if (!password.isEmpty() && QUrl(read.shown()).password() == password)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = FuzzEnvironment::text(data, size);
    const qsizetype split = input.indexOf(u'\n');
    check(TypedAddress::read(input));
    if (split < 0)
        return 0;
    HttpClient client;
    try {
        client.setStaticRelativeUrlString(input.left(split));
    } catch (const Failure&) {
        return 0;
    }
    check(TypedAddress::read(input.mid(split + 1), &client));
    return 0;
}
