#include "platform/workbook/AddedRows.h"

#include "platform/runtime/Failure.h"
#include "platform/workbook/ColumnKind.h"
#include "platform/workbook/SheetPartWriter.h"
#include "platform/workbook/XlsxReader.h"

namespace wb {

namespace {

// The kind of number format each column of the part carries (the style of
// its <col>, as a spreadsheet gives a whole column formatted), by 0-based
// column. The part is read as a stream up to its cell data, never whole.
std::vector<XlsxReader::FormatKind> columnFormats(const parts::Archive& base, const QString& part)
{
    std::vector<XlsxReader::FormatKind> columns;
    const std::vector<XlsxReader::FormatKind> styles = XlsxReader::formatKinds(base);
    if (styles.empty())
        return columns;
    SheetPartWriter::ColumnStyles ranges;
    if (const std::unique_ptr<QIODevice> data = base.stream(part)) {
        parts::Xml xml(data.get(), part, base.path());
        while (xml.next()) {
            if (xml.isStart(QLatin1StringView("sheetData")))
                break;
            if (xml.isStart(QLatin1StringView("col")))
                ranges.read(xml);
        }
        ranges.finish();
    }
    for (const SheetPartWriter::ColumnStyles::Range& r : ranges.ranges()) {
        const qsizetype style = r.style.toLongLong();
        if (size_t(style) >= styles.size())
            continue;
        if (size_t(r.last) >= columns.size())
            columns.resize(size_t(r.last) + 1, XlsxReader::FormatKind::None);
        for (qsizetype c = r.first; c <= r.last; ++c)
            columns[size_t(c)] = styles[size_t(style)];
    }
    return columns;
}

}  // namespace

bool AddedRows::takesAsGiven(const Worksheet& sheet, const parts::Archive& base, const QString& part)
{
    try {
        return TableRows::tablesOf(base, part).empty()
               && ColumnKind::takesAddedAsGiven(sheet, columnFormats(base, part));
    } catch (const Failure&) {
        return false;
    }
}

bool AddedRows::addsRows(const Worksheet& sheet)
{
    if (!sheet.namesSourceRows())
        return false;
    for (qsizetype r = 1; r < sheet.allRowCount(); ++r)
        if (sheet.sourceRow(r) < 0)
            return true;
    return false;
}

AddedRows::Prepared AddedRows::prepare(const Worksheet& sheet, const parts::Archive& base, const QString& part)
{
    Prepared out;
    // A sheet whose rows are still streamed adds none, or adds them as they
    // are given (WritePlan holds them otherwise): nothing to lay out.
    if (sheet.streamedRows())
        return out;
    // Only rows the file does not hold are added ones.
    bool any = false;
    for (qsizetype r = 1; r < sheet.rowCount() && !any && sheet.namesSourceRows(); ++r)
        any = sheet.sourceRow(r) < 0;
    if (!any)
        return out;
    const TableRows::Plan tables = TableRows::plan(sheet, TableRows::tablesOf(base, part));
    if (!tables.empty()) {
        out.sheet = sheet;
        TableRows::apply(*out.sheet, tables);
        out.growths = tables.growths;
    }
    out.notes << tables.notes;
    const Worksheet& current = out.sheet ? *out.sheet : sheet;
    const ColumnKind::Plan kinds = ColumnKind::plan(current, [&] { return columnFormats(base, part); });
    if (!kinds.empty()) {
        out.notes << ColumnKind::notes(current, kinds);
        out.keptAsText = kinds.textCount();
        // A date is a date whatever else the write holds.
        if (!kinds.numbers.empty() || !kinds.dates.empty()) {
            if (!out.sheet)
                out.sheet = sheet;
            ColumnKind::apply(*out.sheet, kinds);
        }
    }
    return out;
}

}  // namespace wb
