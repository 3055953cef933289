// The HTML document layer: the first byte picks one of a few Content-Types
// (or none), the rest is the page. It is decoded with that Content-Type and
// without, parsed, serialized and walked through every collection,
// property, form owner and element path, as the layer's robustness test does.
#include "platform/html/ParseTestSeam.h"
#include "platform/html/tests/HtmlExercise.h"
#include "platform/runtime/Failure.h"
#include "tests/fuzz/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // Many inputs here are built to be refused for gumbo's time, and each is
    // parsed twice: refused at half a second, they show all that a refusal
    // at a page's whole limit (seconds) shows.
    static const html::ScopedParseTimeLimit shortLimit(500'000'000 * html::ParseLimits::kSanitizerSlowdown);
    const QString contentType = htmltest::exerciseContentType(data[0]);
    const QByteArray page(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    try {
        htmltest::exerciseHtml(page, contentType);
    } catch (const Failure&) {
    }
    if (!contentType.isEmpty()) {
        try {
            htmltest::exerciseHtml(page, QString());
        } catch (const Failure&) {
        }
    }
    return 0;
}
