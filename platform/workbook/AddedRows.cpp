#include "platform/workbook/AddedRows.h"

#include "platform/workbook/ColumnKind.h"
#include "platform/workbook/XlsxReader.h"

namespace wb {

namespace {

// The kind of number format each column of the part carries (the style of
// its <col>, as a spreadsheet gives a whole column formatted), by 0-based
// column. The part is read up to its cell data.
std::vector<XlsxReader::FormatKind> columnFormats(const parts::Archive& base, const QString& part)
{
    std::vector<XlsxReader::FormatKind> columns;
    const std::vector<XlsxReader::FormatKind> styles = XlsxReader::formatKinds(base);
    if (styles.empty())
        return columns;
    const QByteArray data = base.entry(part);
    if (data.isNull())
        return columns;
    parts::Xml xml(data, part, base.path());
    while (xml.next()) {
        if (xml.isStart(QLatin1StringView("sheetData")))
            break;
        if (!xml.isStart(QLatin1StringView("col")))
            continue;
        bool ok1 = false, ok2 = false, ok3 = false;
        const qsizetype min = xml.attribute(QLatin1StringView("min")).toLongLong(&ok1);
        const qsizetype max = xml.attribute(QLatin1StringView("max")).toLongLong(&ok2);
        const qsizetype style = xml.attribute(QLatin1StringView("style")).toLongLong(&ok3);
        if (!ok1 || !ok2 || !ok3 || min < 1 || max < min || style < 0 || size_t(style) >= styles.size())
            continue;
        const qsizetype last = std::min<qsizetype>(max, Workbook::kMaxColumns);
        if (size_t(last) > columns.size())
            columns.resize(size_t(last), XlsxReader::FormatKind::None);
        for (qsizetype c = min - 1; c < last; ++c)
            columns[size_t(c)] = styles[size_t(style)];
    }
    return columns;
}

}  // namespace

AddedRows::Prepared AddedRows::prepare(const Worksheet& sheet, const parts::Archive& base, const QString& part)
{
    Prepared out;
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
        if (!kinds.numbers.empty()) {
            if (!out.sheet)
                out.sheet = sheet;
            ColumnKind::apply(*out.sheet, kinds);
        }
    }
    return out;
}

}  // namespace wb
