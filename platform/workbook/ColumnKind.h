// Gives the values a write adds under a user's column of numbers or of dates
// that column's kind, as a spreadsheet program stores the same text typed
// there: under numbers a text that reads as a plain number goes in as that
// number, under dates one that is an ISO date (yyyy-mm-dd) as that date (each
// taking the number format of the cell above inside a Table or under a
// formatted column, else its column's, SheetPartWriter); any other text stays text and is counted, so the write can say how many did. The
// column's kind is the user's: the numbers or dates among the cells the file
// holds, whatever other texts an earlier write left there, so every write of
// the same values stores the same kinds. A column where the user keeps no
// number and no date (empty, or only texts) but gave a number or date format
// (the whole column formatted) is of that kind, whatever texts sit in it. A column whose cells keep a number as text, one without numbers,
// dates or such a format, and a sheet the write makes keep every text. Used by XlsxWriter on the sheets it edits over the user's
// file; one pass over the sheet's cells.
//
// Outside input: the texts come from runs and statements, the cells from the
// user's file. A plain number is read in one pass over its text (a cell holds
// at most 32,767 UTF-16 units): blanks (U+0020) around it, an optional sign,
// decimal digits with at most one '.', at least one digit, an optional
// exponent (e or E, an optional sign, digits), in the C locale; its value
// must be finite and not lost to underflow, and no digit of the text may be
// lost: no leading zero ("007") and at most 15 significant digits (an ID of
// 16 or more stays text whole). No grouping separators, percent,
// currency, dates, Booleans or accounting negatives: a spreadsheet program
// turns those into values with a format of their own, or reads them by the
// user's locale, so they stay text.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>
#include <vector>

#include "platform/runtime/Export.h"
#include "platform/workbook/Worksheet.h"
#include "platform/workbook/XlsxReader.h"

namespace wb {

class GM_EXPORT ColumnKind {
public:
    // The significant digits a number keeps whole, read back.
    static constexpr qsizetype kMaxDigits = 15;
    // The number a text reads as, as the header says; nullopt for any other.
    static std::optional<double> plainNumber(QStringView text);
    // The date (UTC) of an ISO date text, yyyy-mm-dd from 1900 on, perhaps
    // with a time of day (hh:mm or hh:mm:ss, after a blank or T); nullopt
    // for any other text or a day no calendar has.
    static std::optional<QDateTime> isoDate(QStringView text);

    // What a write does to a sheet's added values: the texts that become
    // numbers, and per column the texts that stay text in a column of numbers.
    struct Plan {
        struct Number {
            qsizetype row, column;
            double value;
        };
        struct Date {
            qsizetype row, column;
            QDateTime value;
        };
        struct Texts {
            qsizetype column, count;
            bool ofDates;  // the column is of dates, not numbers
        };
        std::vector<Number> numbers;
        std::vector<Date> dates;
        std::vector<Texts> texts;  // ascending columns
        bool empty() const { return numbers.empty() && dates.empty() && texts.empty(); }
        // The values that stayed text, in every column.
        qint64 textCount() const
        {
            qint64 n = 0;
            for (const Texts& t : texts)
                n += t.count;
            return n;
        }
    };
    // A column is of numbers when the cells the user keeps under its header
    // (rows 1 on that the file holds, Worksheet::sourceRow) hold at least one
    // number (or formula whose result is a number), of dates when they hold
    // a date and no number; either way none of them may be a text that reads
    // as a plain number. The rows the file does not hold are the ones added.
    // A column whose kept cells hold no number and no date (empty, or
    // texts only) takes the kind of its number format: columnFormats gives
    // each column's (0-based; None past its end), asked only when such a
    // column has texts added.
    using ColumnFormats = std::function<std::vector<XlsxReader::FormatKind>()>;
    static Plan plan(const Worksheet& sheet, const ColumnFormats& columnFormats = {});
    // Whether every value added below the rows of sheet the file holds goes
    // in as it is given, whatever it is: no column of those rows (rows 1 on)
    // is of numbers or dates, and no column's format (formats: by column, as
    // columnFormats gives them) shows numbers, dates or times.
    static bool takesAddedAsGiven(const Worksheet& sheet, const std::vector<XlsxReader::FormatKind>& formats);
    // The sheet with the plan's numbers in place of their texts.
    static void apply(Worksheet& sheet, const Plan& plan);
    // One line for each column whose added values stayed text.
    static QStringList notes(const Worksheet& sheet, const Plan& plan);
};

}  // namespace wb
