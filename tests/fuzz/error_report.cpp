// Argument values in error reports: the value block of a frame, with the
// XML re-indent for arguments named xml*. The report must stay linear in
// the value's size however the value nests.
#include <cstdlib>

#include "errors/ExceptionHandler.h"
#include "tests/fuzz/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = FuzzEnvironment::text(data, size);
    // As given, and as an XML value for the re-indent; the frame's line
    // without a report header, which would only cost time here.
    const VariantArray values{input, QStringLiteral("<") + input, qint32(size)};
    errors::ExceptionHandler::resetState();
    errors::ExceptionHandler::AddCallStackLine(QStringLiteral("CFuzz.Run"), QStringLiteral("text,xmlDoc,n"),
                                               Variant(values));
    const QString report = errors::ExceptionHandler::GetReport();
    errors::ExceptionHandler::resetState();
    // Two blocks of at most 72 characters a line (64 blanks of indent, the
    // block's 6, CR LF) per character of the value, and the frame's line.
    if (report.size() > 2 * 80 * (input.size() + 1) + 4096)
        std::abort();
    // A value of more than 40 characters always gets its block, even one
    // whose re-indent would be huge.
    if (input.size() + 1 > 40 && !report.contains(QStringLiteral("Value Of xmlDoc:")))
        std::abort();
    return 0;
}
