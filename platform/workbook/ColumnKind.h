// Gives the values a write adds under a user's column of numbers that
// column's kind, as a spreadsheet program stores the same text typed there:
// a text that reads as a plain number goes in as that number (and takes the
// number format of the cells above, SheetPartWriter); any other text stays
// text and is counted, so the write can say how many did. A column that holds
// text, and a sheet the write makes, keep every text. Used by XlsxWriter on
// the sheets it edits over the user's file; one pass over the sheet's cells.
//
// Outside input: the texts come from runs and statements, the cells from the
// user's file. A plain number is read in one pass over its text (a cell holds
// at most 32,767 UTF-16 units): blanks (U+0020) around it, an optional sign,
// decimal digits with at most one '.', at least one digit, an optional
// exponent (e or E, an optional sign, digits), in the C locale; its value
// must be finite and not lost to underflow. No grouping separators, percent,
// currency, dates, Booleans or accounting negatives: a spreadsheet program
// turns those into values with a format of their own, or reads them by the
// user's locale, so they stay text.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

#include "platform/runtime/Export.h"
#include "platform/workbook/Worksheet.h"

namespace wb {

class GM_EXPORT ColumnKind {
public:
    // The number a text reads as, as the header says; nullopt for any other.
    static std::optional<double> plainNumber(QStringView text);

    // What a write does to a sheet's added values: the texts that become
    // numbers, and per column the texts that stay text in a column of numbers.
    struct Plan {
        struct Number {
            qsizetype row, column;
            double value;
        };
        std::vector<Number> numbers;
        std::vector<std::pair<qsizetype, qsizetype>> texts;  // column, count; ascending columns
        bool empty() const { return numbers.empty() && texts.empty(); }
    };
    // A column is of numbers when the cells the user keeps under its header
    // (rows 1 on that the file holds, Worksheet::sourceRow) hold at least one
    // number and, but for empty cells and formulas without a result, nothing
    // else: numbers and formulas whose result is a number. The rows the
    // file does not hold are the ones added.
    static Plan plan(const Worksheet& sheet);
    // The sheet with the plan's numbers in place of their texts.
    static void apply(Worksheet& sheet, const Plan& plan);
    // One line for each column whose added values stayed text.
    static QStringList notes(const Worksheet& sheet, const Plan& plan);
};

}  // namespace wb
