// Argument values in error reports: the value block of a frame, with the
// XML re-indent for arguments named xml*. The report must stay linear in
// the value's size however the value nests.
#include <cstdlib>

#include "errors/ExceptionHandler.h"
#include "platform/runtime/Failure.h"
#include "tests/fuzz/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = FuzzEnvironment::text(data, size);
    // As given, and as an XML value for the re-indent.
    const VariantArray values{input, QStringLiteral("<") + input, qint32(size)};
    QString report;
    try {
        errors::ExceptionHandler::HandleError(Failure(1234, QStringLiteral("Fuzz"), QStringLiteral("boom")), true,
                                              false, QStringLiteral("CFuzz.Run(text,xmlDoc,n)"), Variant(values));
    } catch (const Failure& raised) {
        report = raised.description();
    }
    errors::ExceptionHandler::resetState();
    // Two blocks of at most 72 characters a line (64 blanks of indent, the
    // block's 6, CR LF) per character of the value, and a header.
    if (report.size() > 2 * 80 * (input.size() + 1) + 64 * 1024)
        std::abort();
    return 0;
}
