// Writes a Workbook as an .xlsx file. Checks the whole model first, builds
// the new package in a temporary file next to the target, checks every
// library result (the close included), and only then renames the temporary
// file over the target; every failure removes the temporary file.
// Everything the write decides (each sheet's fate, the rows added, the
// references moved, the stored results kept) is decided first, without
// writing, by a WritePlan; the package is then written from that plan alone.
// Parts are handed on as they are made (parts::PartBytes): a sheet's rows
// and the string table go, past a buffer, to unnamed files of their own in
// the target's folder, which the archive reads when it is closed, so a
// write holds the cells it is given, not the parts it makes of them.
//
// The package is built on a base: the target itself when the workbook was
// read from it and it is unchanged since, otherwise an empty package that
// libxlsxwriter makes with the workbook's sheet names. Sheets kept as read
// keep their parts (and whatever those refer to) byte for byte but for
// stored formula results (below); changed
// sheets whose rows name their places in the base have their cells written
// into the base's part (SheetPartWriter), the rows they add first laid out
// as a spreadsheet program takes them (AddedRows: into the Table the sheet's
// data ends in, texts as numbers under the user's columns of numbers,
// Written::laidOut); every other sheet's part is
// written here from its cells, in place of the base's sheet of that name or
// added at the end (a base sheet's part written so is said in the notes with
// what it loses); base sheets the workbook no longer has are removed.
// Where edited sheets lost rows or columns, every reference to them moves
// with them in the whole package, once, with every sheet's cut known
// together (one ReferenceMover): the sheets' formulas (those written from
// the cells too), the links' places, the defined names (print ranges among
// them), the cut sheets' tables, comments and threaded comments, and the
// charts; each part is edited from the text
// the write holds for it so far, in one splice (TextSplice), and a part
// whose edits would overlap fails the write naming it; a reference that cannot follow
// (one over several sheets, a pivot table's source, a table's own column)
// fails the write before anything is written. The other sheets' Tables'
// column formulas follow the cuts too. A sheet renamed in place
// (Worksheet::fileName) keeps its part and position, and every reference to
// it names the new name: formulas, defined names, the Tables' column
// formulas, pivot caches' sources and the document properties' list of
// sheets. A data table on an edited sheet stays one, its range and input
// cells moved with the cells they name.
// Whenever a sheet is written, no stored formula result the write may have
// changed stays, formula by formula on every sheet (FormulaResults): a
// formula keeps its result while nothing it reads (cells, ranges, whole
// rows and columns, defined names, other formulas, transitively) was
// written, removed, moved into or added into, and loses it (its t too)
// otherwise, or on any write where its reach is unknown (a structured
// reference, another workbook, INDIRECT, OFFSET, a volatile function, a
// word that is no reference, defined name or Table); a Table named bare
// reads its range, the result range of SUMIF, AVERAGEIF and LOOKUP is read
// as stretched to the range they test, and the cells of an array formula
// or a data table go with it. Every change of every sheet is
// gathered before any formula is decided; the workbook part asks readers
// to compute every formula on load (calcPr fullCalcOnLoad). The base's shared strings keep the indices kept sheets use;
// the other entries are free for the written sheets' strings, so the table
// does not grow from write to write. The table is streamed from the base,
// never held: the decision reads its texts only as far as the edited sheets
// compare them, and the write copies its entries through, so it may be read
// twice, each read counted against the archive's budget (Workbook.h); a
// table that cannot be read to its end fails the write. The date style is found in, or added
// to, the base's styles once a date is written. Used by Workbook::write and Workbook::save only.
#pragma once

#include <QString>

#include "platform/workbook/Workbook.h"

namespace wb {

class XlsxWriter {
public:
    struct Written {
        QString path;  // canonical path of the file written
        Workbook::FileStamp stamp;
        QStringList notes;  // as Workbook::writeNotes says
        bool referencesMoved = false;  // as Workbook::referencesMoved says
        // The edited sheets whose rows the write laid out otherwise than it
        // was given them (AddedRows), by name, as the file now holds them.
        std::vector<std::pair<QString, Worksheet>> laidOut;
        qint64 keptAsText = 0;  // as Workbook::valuesKeptAsText says
        bool formulas = true;  // as Workbook::wroteFormulas says
    };
    static Written write(const Workbook& book, const QString& path, const Workbook::ReplaceHook& beforeReplace);

    // Workbook::resultsKept: the decision write() makes of the stored
    // formula results, read from the same WritePlan write() writes from;
    // nothing is written.
    static Workbook::ResultsKept resultsKept(const Workbook& book, const QString& path);

    // Cell text as it is written between tags: every character XML 1.0
    // cannot carry (controls but TAB and LF, U+FFFE, U+FFFF, lone
    // surrogates) and CR (which XML reading would turn into LF) as an
    // _xHHHH_ escape, and a literal "_x" and one to four hex digits that the
    // output goes on with '_' (a literal one or the next character's escape)
    // with the escaped underscore _x005F in front, so readers, lenient ones
    // too, decode each back to the text given. No XML escaping (& < >) is
    // done here.
    static QString escapeCellText(const QString& text);
};

}  // namespace wb
