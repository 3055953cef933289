// Reads .xlsx files into a Workbook: the workbook part and its
// relationships, shared strings (rich-text runs joined, phonetic runs left
// out), cell styles as far as they mark dates, and the worksheets. Bounded
// against hostile files: each archive entry is capped, rows and columns stay
// within Excel's limits, the cells of a workbook are capped, and any part with
// a DTD is refused. A shared string is held once: every cell that uses it
// shares that one text, so what a read holds is bounded by the file's parts
// (each within the entry cap), however many cells repeat a string. A formula
// without a cached result is held as formulaWithoutResult (its value for a
// reader is empty, see resolved); one with a result as that result. A row or
// cell element outside its cell data's namespace (a prefixed part whose rows
// lost the prefix) is refused: other readers see no such cell. Used by
// Workbook's reads only; its sharedStrings by XlsxWriter too, so a text
// written compares with the file's as a read takes it.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

#include "platform/runtime/Export.h"
#include "platform/workbook/Workbook.h"

namespace wb {

namespace parts {
class Archive;
}

class XlsxReader {
public:
    static Workbook read(const QString& path);
    // Reads as read() does, through the same bounds, holding of each sheet
    // whose rows come in order only its first row, given as many cells as
    // the sheet's widest row (so its columnCount is the whole sheet's), and
    // no row when the sheet holds no cell; firstRowsOnly lists by name, in
    // workbook order, those that hold a cell after their first row (the
    // others are held whole). A sheet whose part places a row's cells after
    // a later row's is held whole. The rows after a listed sheet's first
    // are only measured, and the shared strings parsed as far as the rows
    // held use them (the rest of their bytes is read, unparsed, within the
    // file's bounds): a value those rows cannot hold, or a fault in the
    // strings past those used, is refused by readRows, with read()'s
    // reason, rather than here. With no sheet listed, every string is read.
    static Workbook read(const QString& path, std::vector<QString>* firstRowsOnly);
    // A row of a sheet as read() holds it, with its 0-based index.
    using EachRow = std::function<void(qsizetype index, const Worksheet::Row& cells)>;
    // Gives each row of the worksheet sheet (its name compared without
    // case, the first of that name) of the file at path that holds a cell,
    // in order, one at a time, as read() holds it: the rows between hold
    // none. Raises as read() does, and when the file has no such worksheet.
    // False when the part places a row's cells after a later row's: the
    // rows given so far are not the sheet's, which only read() places.
    static bool readRows(const QString& path, const QString& sheet, const EachRow& each);

    // What a cell style shows its numbers as: a date (perhaps with a time
    // of day), only a time of day or a duration, a number format of its
    // own (digits, percent, fraction, scientific, currency), or neither
    // (General, text). A cell of either of the first two reads as a date.
    enum class FormatKind : char { None, Number, Date, Time };
    // The kind of number format id whose code (empty: none given, a
    // built-in id) is code: by its code's date and time tokens where it has
    // any (a year, day or month shows a date; hours, minutes, seconds,
    // AM/PM or an elapsed count alone a time), else by the built-in id.
    // One pass over the code, which the styles part bounds.
    GM_EXPORT static FormatKind formatKind(int id, const QString& code);
    // Of each cell style (<xf> of the styles' cellXfs, by index) of the
    // workbook in zip; empty when it has no styles.
    static std::vector<FormatKind> formatKinds(const parts::Archive& zip);

    // Decodes the _xHHHH_ escapes of cell text (_x005F_ stands for "_").
    static QString decodeEscapes(const QString& text);
    // A formula as a cell rows and columns away holds it: relative
    // references move, $-anchored parts, quoted texts and names stay; a
    // reference moved off the sheet becomes #REF!.
    static QString movedFormula(const QString& text, qsizetype rows, qsizetype columns);
    // The texts of a shared-strings part's entries in order, as cells read
    // them (data: the part, named part in the file at path; empty when
    // null). Raises on a part that cannot be read.
    static std::vector<QString> sharedStrings(const QByteArray& data, const QString& part, const QString& path);
};

}  // namespace wb
