#include "platform/workbook/AddedRows.h"

#include "platform/workbook/ColumnKind.h"

namespace wb {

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
    const ColumnKind::Plan kinds = ColumnKind::plan(current);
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
