// The in-memory workbook model behind workbook stores: ordered sheets of
// cells, read from and written to .xlsx files. Writing goes through a
// temporary file in the target's folder that replaces the target only once it
// is complete, so a failed write leaves the old file as it was. Reading is our
// own, bounded parser (entry size, sheet dimensions, cell count; DTDs refused).
// Value type; one thread.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/runtime/Export.h"
#include "platform/workbook/Worksheet.h"

namespace wb {

class WorkbookFileLock;
class FormulaResults;

class GM_EXPORT Workbook {
public:
    // Failures of reading and writing files (E_FAIL, as the old drivers
    // reported them); invalid arguments raise the runtime's 5.
    static constexpr qint32 kFileError = qint32(0x80004005u);
    // Excel's limits.
    static constexpr qsizetype kMaxRows = 1048576;
    static constexpr qsizetype kMaxColumns = 16384;
    static constexpr qsizetype kMaxCellText = 32767;  // UTF-16 units
    static constexpr qsizetype kMaxSheetName = 31;
    // Reader bounds: an archive entry expands to at most kMaxEntryBytes or,
    // when larger, kMaxExpansion times its compressed size (a worksheet of
    // every row the format allows is read whatever its size, and a
    // compressed bomb is refused by its ratio; spreadsheet parts compress
    // about ten to one); all entries read together to at most kMaxReadBytes
    // plus four times kMaxExpansion times the file's size (the part of a
    // sheet a write edits counts once, though the write reads it again a
    // few times, each read within the entry's bound: its rows are copied
    // through from the archive, never held); and the slots
    // the whole workbook allocates (sheets, rows up to the last one with a
    // cell, cells filled or skipped within a row) to kMaxCells.
    static constexpr qint64 kMaxEntryBytes = 64ll * 1024 * 1024;
    static constexpr qint64 kMaxExpansion = 100;
    static constexpr qint64 kMaxReadBytes = 4 * kMaxEntryBytes;
    static constexpr qint64 kMaxCells = 10'000'000;

    // Replaces the content with the .xlsx file at path. Raises kFileError
    // naming the file when it is missing, is no ZIP container (a legacy
    // binary workbook is named as such), holds a DTD or malformed XML, or
    // exceeds a bound. The content is unchanged after a failure.
    void read(const QString& path);
    // Reads as read() does, but holds of each sheet whose rows come in
    // order only its first row, as wide as its widest row (columnCount is
    // the whole sheet's; no row when it holds no cell): the names of those
    // that hold a row after their first go to firstRowsOnly, and their rows
    // are read with readRows. Their rows after the first are only measured
    // here: what read() refuses in their values, or in the shared strings
    // past those the rows held use, readRows refuses.
    void readFirstRows(const QString& path, std::vector<QString>* firstRowsOnly);
    // Gives each row of the worksheet named sheet (compared without case)
    // of the file at path that holds a cell, in order and one at a time,
    // with its 0-based index, as read() holds it (the rows between hold
    // none). Raises kFileError as read() does, and when there is no such
    // worksheet. False when the sheet's part gives a row after a later
    // one: the rows given then are not the sheet's, which only read()
    // places. The file's stamp is the caller's to check.
    using EachRow = std::function<void(qsizetype index, const Worksheet::Row& cells)>;
    static bool readRows(const QString& path, const QString& sheet, const EachRow& each);
    // Writes .xlsx content to path (following a symlink to its target).
    // Everything is checked before a byte is written: at least one sheet,
    // valid distinct names, Excel's row, column and text limits, finite
    // numbers, dates from 1900-01-01 on (or times of day on the zero date
    // 1899-12-30). Dates are written in the 1900 date system. Every
    // character a text can hold is written: those XML cannot carry as
    // _xHHHH_ escapes, which readers decode.
    //
    // Written over the very file the workbook was read from, unchanged since
    // (same identity, size and time), the file's package is kept: sheets
    // still kept as read (Worksheet::keptAsRead) are carried over part for
    // part with everything the user made in them, and so are the parts no
    // sheet owns (styles, other sheet kinds, names, properties); a changed
    // sheet that names its rows' places in the file (Worksheet::sourceRow)
    // has its cells written into its part, keeping the rest of the part and
    // each row's formats, cell styles and unchanged formulas; other changed
    // sheets are written from their cells, sheets the workbook no longer has
    // are removed, new ones are added at the end. No stored formula result
    // the write may have changed is left: a formula keeps its result only
    // while nothing it reads changed, on every sheet, and readers are asked
    // to compute every formula on load. Otherwise the file is written from
    // the cells alone.
    //
    // One writer per file at a time, and no write without the lock: a write
    // holds the file's WorkbookFileLock, taking it itself (waiting up to
    // WorkbookFileLock::waitMs) unless given the one its caller holds. A
    // file another program has open (its lock file beside it) is not
    // written, and neither is the file the workbook was read from once it
    // changed since: the write would lose what the other program made.
    void write(const QString& path) const;
    void write(const QString& path, const WorkbookFileLock& held) const;
    // Which stored formula results write(path) would keep, decided as the
    // write decides them (every sheet's changes known together), without
    // writing or locking anything: what a reader of the file would find if
    // the workbook were written now. Cells are named in the rows and columns
    // of the file's sheets as read. A file that is not the one the workbook
    // was read from, or that changed since, keeps no result; so does every
    // formula of a file the decision cannot read.
    class GM_EXPORT ResultsKept {
    public:
        // A cell whose stored value goes: a formula (text, without "="), or
        // a member, a cell of an array formula or data table but its first.
        struct Cell {
            qsizetype row, column;
            QString text;
            bool member;
        };
        // Whether the formula at that cell of the file's sheet keeps its
        // stored result; false for a cell no formula holds.
        bool keeps(const QString& sheet, qsizetype row, qsizetype column) const;
        // The cells of the file's sheet whose stored values go.
        const std::vector<Cell>& lost(const QString& sheet) const;
        // Whether any stored result of the file's sheet stays.
        bool keepsAny(const QString& sheet) const;

    private:
        friend class XlsxWriter;
        bool every_ = false;  // the write rewrites nothing: every result stays
        std::shared_ptr<const FormulaResults> results_;
        struct Sheet {
            std::vector<Cell> lost;
            qsizetype kept = 0;
        };
        QHash<QString, Sheet> sheets_;  // by lower-cased sheet name
    };
    ResultsKept resultsKept(const QString& path) const;

    // Writes as write() does and then takes the file written as the one the
    // workbook was read from: every sheet counts as kept as read, so the next
    // write carries them.
    void save(const QString& path);
    void save(const QString& path, const WorkbookFileLock& held);
    // What the last write or save could not keep of the file's sheets it
    // edited (a formula a changed value replaced, a merge over a removed
    // row, a part written anew from its cells and what that loses), one
    // line each for a person to read; at most a few lines a
    // sheet, the rest counted in its last line.
    const QStringList& writeNotes() const { return writeNotes_; }
    // Whether the last write or save moved references because rows or
    // columns of a sheet were removed (Worksheet::sourceRow, columnMap):
    // formulas in the file then read otherwise than the cells held here.
    bool referencesMoved() const { return referencesMoved_; }
    // Whether the last write or save wrote the cells as they were given.
    // Rows added to a sheet of the file are laid out as a spreadsheet
    // program would take them: into the Table the sheet's data ends in, and
    // a text that reads as a plain number under the user's column of numbers
    // as that number. A save takes the cells so laid out as the sheet's; a
    // caller holding the cells elsewhere reads the file again.
    bool writtenAsGiven() const { return writtenAsGiven_; }
    // How many values the rows the last write or save added kept as text
    // under a user's column of numbers or of dates (said in writeNotes).
    qint64 valuesKeptAsText() const { return keptAsText_; }
    // Whether the last write or save wrote beside the book's own cells a
    // formula of the file whose stored result it decided (kept or taken
    // out, on any sheet): false when it wrote no sheet, or when the file
    // holds no formula but those the book's cells give.
    bool wroteFormulas() const { return wroteFormulas_; }

    // Whether name, a file beside the workbook file workbookName, is a
    // temporary file a write of it makes (and a write interrupted leaves).
    static bool isWritersTemporary(const QString& name, const QString& workbookName);
    // The start of the name of every temporary file a write to target makes
    // beside it; a random suffix completes it.
    static QString temporaryPrefix(const QString& folder, const QString& targetName);

    // Takes other's file as the one this workbook was read from, so that a
    // workbook assembled from a read one (its sheets copied and marked kept
    // as read) is written over that file carrying those sheets.
    void keepSourceOf(const Workbook& other)
    {
        sourcePath_ = other.sourcePath_;
        sourceStamp_ = other.sourceStamp_;
    }

    // A file's identity and version, as write() compares them.
    struct FileStamp {
        bool exists = false;
        quint64 device = 0, inode = 0;
        qint64 size = 0, modifiedNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp stampOf(const QString& path);
    // The file read (canonical path) and its stamp then; empty when none.
    const QString& sourcePath() const { return sourcePath_; }
    const FileStamp& sourceStamp() const { return sourceStamp_; }

    int sheetCount() const { return int(sheets_.size()); }
    // 0-based; raises 9 when out of range.
    Worksheet& sheet(int index);
    const Worksheet& sheet(int index) const;
    // The sheet of that name, compared without case; nullptr when none.
    Worksheet* findSheet(const QString& name);
    const Worksheet* findSheet(const QString& name) const;
    // Appends an empty sheet. Raises 5 for an invalid name (isValidSheetName)
    // or one already used (without case).
    Worksheet& addSheet(const QString& name);

    // True when the file read counts dates from 1904-01-01.
    bool date1904() const { return date1904_; }

    // 1 to 31 UTF-16 units, none of []:*?/\ nor a character XML cannot
    // hold (controls, U+FFFE, U+FFFF, a lone surrogate), not beginning or
    // ending with '.
    static bool isValidSheetName(const QString& name);

    // Excel serial dates. The 1900 system counts days from 1899-12-30 from
    // serial 61 (1900-03-01) on; below that Excel counts a phantom
    // 1900-02-29 (serial 60, read as 1900-02-28), so serials 1 to 59 are
    // 1900-01-01 to 1900-02-28, and serials below 1 are times of day on the
    // zero date 1899-12-30. The 1904 system counts days from 1904-01-01.
    // Milliseconds are rounded; the result is invalid beyond 9999-12-31.
    static QDateTime fromSerial(double serial, bool date1904);
    // The inverse; nullopt for a date Excel cannot hold in that system.
    static std::optional<double> toSerial(const QDateTime& dateTime, bool date1904);

    // Called by write() after the temporary file is complete and before it
    // replaces the target; a hook that throws makes the write fail. Tests
    // inject failures here. Returns the previous hook.
    using ReplaceHook = std::function<void(const QString& temporaryPath)>;
    static ReplaceHook setBeforeReplaceHook(ReplaceHook hook);

private:
    friend class XlsxReader;
    friend class XlsxWriter;
    // Adds a sheet without checking its name (names read from a file).
    Worksheet& appendSheet(const QString& name);

    std::deque<Worksheet> sheets_;  // in workbook order; a deque keeps references stable
    bool date1904_ = false;
    QString sourcePath_;
    FileStamp sourceStamp_;
    mutable QStringList writeNotes_;  // of the last write; write() is const to its callers
    mutable bool referencesMoved_ = false;  // by the last write
    mutable bool writtenAsGiven_ = true;   // by the last write
    mutable qint64 keptAsText_ = 0;        // by the last write
    mutable bool wroteFormulas_ = true;    // by the last write
};

}  // namespace wb
