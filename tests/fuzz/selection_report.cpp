// A selection report of the editor's page bridge against the page it names:
// the first line is the report's JSON as the page sends it, the rest the
// page's bytes. The report is parsed, its points mapped onto the document's
// text stream, and stream ranges mapped back to page points; whatever the
// page and the report hold, bounded in work and stack.
#include "editor/browser/SelectionBridge.h"
#include "editor/browser/SelectionMapper.h"
#include "platform/html/HtmlDocument.h"
#include "platform/html/TextStream.h"
#include "platform/runtime/Failure.h"
#include "tests/fuzz/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
        const qsizetype newline = bytes.indexOf('\n');
        const QByteArray json = newline < 0 ? bytes : bytes.left(newline);
        const QByteArray page = newline < 0 ? QByteArray() : bytes.mid(newline + 1);
        const auto document = html::HtmlDocument::parse(page, QString(), QStringLiteral("http://fuzz.test/"));
        const SelectionMapper mapper(document);
        SelectionReport report;
        if (SelectionReport::fromJson(QString::fromUtf8(json), &report) && !report.empty) {
            qint32 start = 0;
            qint32 end = 0;
            if (mapper.toStream(report.anchor, report.focus, &start, &end) && (start < 0 || end < start))
                __builtin_trap();
        }
        const qint32 units = html::TextStream::of(document)->size();
        for (const auto& [from, to] : {std::pair{0, units}, std::pair{units / 2, units}, std::pair{units, units}}) {
            SelectionPoint a;
            SelectionPoint f;
            qint32 start = -1;
            qint32 end = -1;
            // What the editor sends the page comes back as the same range.
            if (mapper.toPoints(from, to, &a, &f) &&
                (!mapper.toStream(a, f, &start, &end) || start != from || end != to))
                __builtin_trap();
        }
    } catch (const Failure&) {
    }
    return 0;
}
