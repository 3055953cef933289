// Places the rows a write adds to a sheet whose data ends in a Table
// (xl/tables/tableN.xml), or whose data is a Table with something of the
// user's below it, inside that Table, as a person adding rows to the Table
// does: they go above its totals row, which moves down with whatever stands
// below; the Table's range and its filter's grow over them; its calculated
// columns are filled in them where the row gives no value. Structured references, SUBTOTAL over the
// Table and other sheets' formulas then count the new rows. Used by
// XlsxWriter on the sheets it edits over the user's file (AddedRows); the
// rows' references follow through the write's own row map.
//
// Outside input: the Table parts come from the user's file, read through the
// workbook layer's XML stream (DTDs refused, entry size capped). A Table whose
// range cannot be read, or whose rows are not where its range says, is left
// as it is.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/workbook/Worksheet.h"
#include "platform/workbook/XlsxParts.h"

namespace wb {

class TableRows {
public:
    // A Table of a sheet as its part describes it (0-based, inclusive).
    struct Table {
        QString part, name;
        qsizetype top = 0, left = 0, bottom = 0, right = 0;
        qsizetype headerRows = 1, totalsRows = 0;
        // Column offset in the Table -> its calculated column's formula.
        std::vector<std::pair<qsizetype, QString>> calculated;
    };
    // The Tables of the worksheet part sheetPart of base.
    static std::vector<Table> tablesOf(const parts::Archive& base, const QString& sheetPart);

    // A Table's new extent after the write.
    struct Growth {
        QString part, name;
        QString ref, filterRef;
        qsizetype added = 0;
    };
    struct Plan {
        // The sheet's rows in their new order (indices of the sheet given);
        // empty: they keep theirs.
        std::vector<qsizetype> order;
        struct Fill {
            qsizetype row, column;  // in the new order
            QString formula;
        };
        std::vector<Fill> fills;
        std::vector<Growth> growths;
        QStringList notes;
        bool empty() const { return growths.empty(); }
    };
    // The rows the file does not hold (Worksheet::sourceRow) that follow the
    // last row the file holds go into the Table that row ends, or else into
    // the Table whose header is the sheet's first row, the rows below it
    // moving down; rows no Table takes are said in the notes when the
    // sheet has one.
    static Plan plan(const Worksheet& sheet, const std::vector<Table>& tables);
    static void apply(Worksheet& sheet, const Plan& plan);

    // The Table part doc with the Table's range and its filter's set to the
    // growth's.
    static QByteArray grown(const QString& doc, const QString& part, const QString& path, const Growth& growth);
};

}  // namespace wb
