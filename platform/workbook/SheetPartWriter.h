// Writes a worksheet's cells as the <sheetData> of its part, either whole
// (a new part) or in the part the file already has for the sheet, which keeps
// everything the user made there: every element outside <sheetData> (column
// widths, panes, filters, merges, validation, conditional formats, the
// links to comments and drawings), each row's height and format, each cell's
// style, and each formula whose value is unchanged (with its stored result
// where Context::results keeps it, else without, for readers to compute
// again; an array formula stays an array). Rows and cells are written in the prefix of the part's
// <sheetData>. Rows the sheet no longer
// holds (Worksheet::sourceRow) and columns it took out (Worksheet::columnMap)
// take their references with them, as a spreadsheet program's own deletion
// does (ReferenceMover): the cells' formulas, array ranges, the ranges and
// rule formulas of merges, conditional formats (extLst too), validations,
// hyperlinks (their cells, and the places in the workbook they lead to, on
// any cut sheet) and the filter, the column formats and the comments follow
// what moved, shrink over what was removed, and go with a range of only
// removed rows or columns; each of those, and each formula a new value
// replaces, is said in the notes.
// Internal to the workbook layer (XlsxWriter); one call is linear in the
// part and the sheet.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/runtime/Export.h"
#include "platform/workbook/FormulaResults.h"
#include "platform/workbook/PackageEditor.h"
#include "platform/workbook/ReferenceMover.h"
#include "platform/workbook/Worksheet.h"
#include "platform/workbook/XlsxParts.h"
#include "platform/workbook/XlsxReader.h"

namespace wb {

class GM_EXPORT SheetPartWriter {
public:
    // What cells are written with: the shared-strings index of a text, and
    // the cell style of dates (-1: none), asked for when a date is written.
    struct Context {
        std::function<qsizetype(const QString&)> stringIndex;
        std::function<int()> dateStyle;
        bool date1904 = false;  // of the file the edited part came from
        QStringList sheetNames;  // the workbook's sheets in order, for references over several
        // The prefix the part's cell elements carry ("x:"; empty for the
        // default namespace): a row or cell written without it would fall
        // out of the worksheet namespace, and readers would skip it.
        QString prefix;
        // Every sheet's cut of the write (SheetPartWriter::changesOf over
        // the same part and sheet, so the edited sheet's own is among them),
        // so a formula moves once with all of them; nullptr: only the
        // edited sheet's own.
        const ReferenceMover* cuts = nullptr;
        // Which formulas of the file keep their stored results; nullptr:
        // none does.
        const FormulaResults* results = nullptr;
        // What a cell style of the file shows its numbers as; nullopt for
        // a style the file does not have. Unset: every style is taken as
        // it stands.
        std::function<std::optional<XlsxReader::FormatKind>(qsizetype)> styleKind;
        // The edited sheet's Tables as they stand after the write (0-based,
        // inclusive; rows added into them counted): a value added inside one
        // takes the number format of the cell above it, as a Table's new row
        // does. Empty: the sheet has none.
        struct Area {
            qsizetype top = 0, left = 0, bottom = 0, right = 0;
        };
        std::vector<Area> tables;
        // The folder a long part's bytes go to as they are written
        // (parts::PartBytes); empty: the system's temporary folder.
        QString partFolder;
    };

    // The style a part gives each column's cells that have none of their
    // own (<col min max style>: a whole column formatted), by 0-based
    // column. Outside input: a <col> without a style, or whose range or
    // style is no number, or whose range lies past the sheet's last
    // column, is left out; a range past it ends there. Ranges that overlap
    // (no spreadsheet writes them) give a column the last one starting at
    // or before it.
    class ColumnStyles {
    public:
        struct Range {
            qsizetype first, last;  // 0-based, first <= last
            QString style;
        };
        // Takes the <col> xml is on.
        void read(const parts::Xml& xml);
        // Sorted for at(); after the last read().
        void finish();
        // The ranges as they stand after the columns cut moved.
        ColumnStyles moved(const IndexCut& cut) const;
        // The style of a column; empty: none. After finish().
        QStringView at(qsizetype column) const;
        const std::vector<Range>& ranges() const { return ranges_; }

    private:
        std::vector<Range> ranges_;
    };

    // What writing the sheet into its part doc (as edited() will) changes,
    // in the part's own rows and columns: the rows and columns it loses or
    // moves, the cells whose value it writes anew (a value that differs
    // from the file's, a formula that gives way, a cell of a row added at
    // the end, which counts as a whole row changed), and the formulas that
    // stay, with their texts (a shared one as the cell holds it). A value
    // the same as the file's is a cell unchanged only when it is written
    // as the file held it; sharedString gives the base's shared string of
    // an index (nullopt: none). Raises as edited() does on a part it
    // cannot edit.
    struct Changes {
        SheetCut cut;
        std::vector<std::pair<qsizetype, qsizetype>> written;  // row, column
        std::vector<qsizetype> rows;                           // every cell changed
        struct Kept {
            qsizetype row, column;
            QString text;
            bool member = false;  // a cell of an array or data table but its first
        };
        std::vector<Kept> formulas;
    };

    // A part's reading from doc, its text or its bytes (parts::PartText):
    // the places of its elements and of its rows, a few words a row, and
    // what a row's cells take from the cells before it (shared formulas,
    // arrays); a pass (changesOf, edited) reads each row's cells again from
    // doc as it comes to the row, through the same code. changesOf and
    // edited over the same doc take the same reading. Holds doc (sharing
    // its text or bytes) and places in it, so it goes only with the doc it
    // was read from. Raises failRead on a part that is no well-formed XML.
    struct Parsed;
    static std::shared_ptr<const Parsed> parse(const parts::PartText& doc, const QString& part, const QString& path);
    // The same reading of the part streamed from base, whose bytes are
    // never held whole: read as they are parsed, and again from the archive
    // as a pass comes to the rows (PartText::streamed, put in *doc for
    // edited), each pass checked to read the bytes read first. nullptr when
    // the part's bytes do not read as plain UTF-8: it is read as its text.
    // Raises as parse does, and failRead where the part cannot be read.
    static std::shared_ptr<const Parsed> parse(const parts::Archive& base, const QString& part, parts::PartText* doc);
    // The same reading holding every cell of the part (tens of bytes a
    // cell): what parse is tested against.
    static std::shared_ptr<const Parsed> parseWhole(const parts::PartText& doc, const QString& part, const QString& path);
    // The changes above, over parsed, the reading of the part's text.
    static Changes changesOf(const Worksheet& sheet, const Parsed& parsed, const QString& part, const QString& path,
                             const std::function<std::optional<QString>(qsizetype)>& sharedString, bool date1904);

    // A formula's result as the file stored it: the cell's t ("" for
    // none) and the text of its <v>.
    struct StoredResult {
        QStringView type, text;
    };
    // Appends one cell: value at ref, with style ("" for none; a date
    // without one takes the date style) and, when formula is not empty, that
    // formula (arrayRef: the range of an array formula) over the value as its
    // cached result, or over stored where it is given; an empty value writes
    // the formula without a result, for readers to compute. A formula of the
    // model whose result is its own text with "=" (as a formula read without
    // a result holds it) is written without a result too, never with its
    // text as a string result. Nothing is appended for an empty cell without
    // style or formula. dataTable, when given, is the attributes of a data
    // table's <f> (its range and input cells), written in place of the
    // formula's text, which then only says the cell holds a formula.
    static void appendCell(QString& out, QStringView column, QStringView row, QStringView style, const CellValue& value,
                           const Context& context, QStringView formula = {}, QStringView arrayRef = {},
                           const StoredResult* stored = nullptr, QStringView dataTable = {});

    // The part doc (the file's part of sheet, named part in the file at
    // path) with its <sheetData> and <dimension> written from sheet's cells,
    // each row keeping what the file row it names (Worksheet::sourceRow)
    // held, as the header says. Appends to notes what could not be kept.
    struct Edited {
        parts::PartBytes part;
        // Where each file row went (-1: removed); empty when none moved.
        // Rows below the last the file held values in move up by
        // removedRows (negative: down, by rows added into a Table above).
        std::vector<qint32> rowMap;
        qsizetype removedRows = 0;
        // Where each file column went; identity when none moved.
        IndexCut columns;
        // Every reference to the sheet moves with its rows and columns
        // (ReferenceMover, this sheet's cut alone); empty when none moved.
        std::optional<ReferenceMover> mover;
        // The first reference that cannot follow the cut (a reference over
        // several sheets); the write must not go on with it.
        QString unmovable;
        bool moved() const { return !rowMap.empty() || !columns.identity(); }
        // -1 for a removed row.
        qsizetype newRow(qsizetype fileRow) const
        {
            if (fileRow < qsizetype(rowMap.size()))
                return rowMap[size_t(fileRow)];
            return fileRow - removedRows;
        }
    };
    static Edited edited(const Worksheet& sheet, const QString& doc, const QString& part, const QString& path,
                         const Context& context, QStringList& notes);
    // As above, over parsed, the reading of doc (parse), its text or its
    // bytes: a part edited over its bytes is never decoded whole, and is
    // written as the same part edited over its text would be.
    static Edited edited(const Worksheet& sheet, const parts::PartText& doc, const Parsed& parsed, const QString& part,
                         const QString& path, const Context& context, QStringList& notes);
    // The sheet's comments part doc with each comment on the cell its row
    // moved to; those on removed rows go, said in the notes. threaded: the
    // part of threaded comments (<threadedComment ref=…>, a reply on the
    // same cell as the comment it answers), whose legacy copies say what goes.
    static QByteArray movedComments(const Worksheet& sheet, const QString& doc, const QString& part, const QString& path,
                                    const Edited& edit, QStringList& notes, bool threaded = false);
    // The sheet's legacy drawing (VML, which the comments' boxes live in)
    // with each note's row moved as its comment was; those on removed rows go.
    static QByteArray movedNoteShapes(const QByteArray& vml, const Edited& edit);
    // The part doc (a worksheet's, not the cut one) with every formula
    // reference to the cut sheet moved; *changed says whether any moved,
    // *unmovable names the first that cannot. Notes say what was lost.
    static QByteArray movedReferences(const QString& doc, const QString& part, const QString& path,
                                      const ReferenceMover& mover, const QString& sheetName, bool* changed,
                                      QString* unmovable, QStringList& notes);

    // Lines a sheet adds to the notes at most; the last one counts the rest.
    static constexpr int kMaxNotesPerSheet = 20;
};

// The shortest text that reads back as d.
QString numberText(double d);

}  // namespace wb
