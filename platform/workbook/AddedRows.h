// Prepares the rows a write adds to a sheet of the user's file, before its
// part is edited: they go into the Table the sheet's data ends in
// (TableRows), and the texts among them that read as plain numbers under the
// user's columns of numbers become numbers (ColumnKind). The sheet given is
// left as it is; a copy carries the changes, made only when there are some.
// Used by XlsxWriter for each sheet it edits over the user's file.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "platform/workbook/TableRows.h"
#include "platform/workbook/Worksheet.h"
#include "platform/workbook/XlsxParts.h"

namespace wb {

class AddedRows {
public:
    struct Prepared {
        std::optional<Worksheet> sheet;  // the sheet to write; none: the one given
        std::vector<TableRows::Growth> growths;
        QStringList notes;
        qint64 keptAsText = 0;  // values that stayed text under a column of numbers or dates
    };
    // sheet, whose part in base is part.
    static Prepared prepare(const Worksheet& sheet, const parts::Archive& base, const QString& part);
    // Whether rows added to sheet, whose part in base is part, go in as they
    // are given whatever they hold: the part has no Table, and the values
    // take no kind of the user's columns (ColumnKind::takesAddedAsGiven). A
    // part that cannot be read says no.
    static bool takesAsGiven(const Worksheet& sheet, const parts::Archive& base, const QString& part);
    // Whether sheet adds rows to the file's: one after the header, held or
    // streamed, that no file row is the source of. Reads no row.
    static bool addsRows(const Worksheet& sheet);
};

}  // namespace wb
