// data: addresses as the editor's read meets them: the address's bytes read
// into a page's bytes and media type, then parsed with that type. Never
// longer than the address; a failure is said, never raised.
#include <cstdlib>

#include "platform/html/HtmlDocument.h"
#include "platform/runtime/Failure.h"
#include "shared/webpage/DataAddress.h"
#include "tests/fuzz/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& address : {input, QByteArray("data:") + input}) {
        const DataAddress read = DataAddress::read(address);
        if (read.body.size() > address.size() || (!read.failure.isEmpty() && !read.body.isEmpty()))
            std::abort();
        if (!read.failure.isEmpty())
            continue;
        try {
            html::HtmlDocument::parse(read.body, read.contentType, QStringLiteral("data:"));
        } catch (const Failure&) {
            // A page past the parse's limits.
        }
    }
    return 0;
}
