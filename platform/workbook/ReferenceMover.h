// Moves the references of formulas and ranges when rows or columns of
// sheets are removed (or kept rows move), the way a spreadsheet program's own
// row and column deletion does: a reference to a cell that moved follows it,
// whether the formula holding it moved or not and whatever its $ anchors; a
// range shrinks to the rows and columns it keeps, but an end at the sheet's
// last row or column stays there; a reference keeps its form (two ends stay
// two ends); a reference with nothing left becomes #REF!. References to
// sheets not cut, texts in quotes, names, structured references ([...]) and
// other workbooks' references stay as they are.
//
// Outside input: formula texts and range lists come from a user's file.
// Every call is one pass over its text (each character is looked at a
// bounded number of times, each sheet-qualified reference compared with the
// cut sheets' names once each); any text is taken, and what is no reference is
// copied as it stands. A reference spanning several sheets (Sheet1:Sheet3!A1)
// that takes in a cut sheet stays where it is, as the spreadsheet program
// keeps it: only a row or column removed from or added inside the cells it
// names narrows or widens it. One that loses every cell it names on a cut
// sheet, or whose sheets cannot be told, is reported (Moved::unmovable, with
// the cut sheet in Moved::unmovableSheet) for the caller to refuse.
//
// Sheets the write renames (setRenames) are renamed in every reference that
// names them, quoted where the new name needs it; the cuts and the sheet
// list keep the names the formulas were written with.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

#include "platform/runtime/Export.h"

namespace wb {

// Where the rows (or the columns) of a sheet go: old index -> new index,
// -1 for one removed. Indices at or past the map's end move by the shift
// (minus the ones removed). Kept indices must keep their order.
class GM_EXPORT IndexCut {
public:
    IndexCut() = default;  // nothing moves
    // newOf[k]: where index k goes (-1: removed); past the end, k + tailShift.
    IndexCut(std::vector<qint32> newOf, qsizetype tailShift);
    // The cut that removes the indices marked in removed.
    static IndexCut removing(const std::vector<bool>& removed);

    bool identity() const { return identity_; }
    // False when the kept indices do not keep their order: no reference
    // can follow such a move.
    bool ordered() const { return ordered_; }
    qsizetype newIndex(qsizetype k) const
    {
        if (k < 0)
            return -1;
        if (k < qsizetype(newOf_.size()))
            return newOf_[size_t(k)];
        return k + tailShift_;
    }
    // The first and last kept index of a..b (a <= b); -1 when none.
    qsizetype firstKept(qsizetype a, qsizetype b) const;
    qsizetype lastKept(qsizetype a, qsizetype b) const;
    qsizetype removedCount() const { return removed_; }
    const std::vector<qint32>& newOf() const { return newOf_; }

private:
    std::vector<qint32> newOf_;
    std::vector<qint32> nextKept_, prevKept_;  // [k]: first kept >= k (size: none), last kept <= k (-1: none)
    qsizetype tailShift_ = 0;
    qsizetype removed_ = 0;
    bool identity_ = true;
    bool ordered_ = true;
};

// The rows and columns one sheet of a write loses or moves.
struct SheetCut {
    QString sheet;
    IndexCut rows, columns;
    bool identity() const { return rows.identity() && columns.identity(); }
};

// One mover holds every sheet's cut of a write, so each reference is moved
// once with all of them known: a formula on one cut sheet that names
// another follows both. Its home is the sheet whose unqualified references
// a call moves (the formula is on it): rows(), columns(), range() and the
// anchored formulas are the home's.
class GM_EXPORT ReferenceMover {
public:
    // sheet: the sheet whose rows and columns are cut, its home; sheets: the
    // workbook's sheet names in order (to tell whether a reference over
    // several sheets takes it in).
    ReferenceMover(QString sheet, IndexCut rows, IndexCut columns, QStringList sheets = {});
    // Several sheets' cuts (one each), at home on the first.
    ReferenceMover(std::vector<SheetCut> cuts, QStringList sheets);

    // The same cuts at home on sheet (whose cut is none when it has none).
    ReferenceMover homedAt(const QString& sheet) const;
    // The same cuts but sheet's (at home where this one is).
    ReferenceMover without(const QString& sheet) const;

    const QString& sheet() const { return home_.sheet; }
    // Nothing moves, on any sheet.
    bool identity() const;
    // The home's rows and columns stay where they are.
    bool homeIdentity() const { return home_.identity(); }
    const IndexCut& rows() const { return home_.rows; }
    const IndexCut& columns() const { return home_.columns; }
    const std::vector<SheetCut>& cuts() const { return cuts_; }
    // The cut of sheet; nullptr when it has none.
    const SheetCut* cutOf(QStringView sheet) const;
    // Old name -> new name of each sheet renamed; references to the old
    // names name the new ones. Makes the mover no identity.
    void setRenames(std::vector<std::pair<QString, QString>> renames) { renames_ = std::move(renames); }
    // The new name of sheet when it is renamed; nullptr otherwise.
    const QString* renamed(QStringView sheet) const;
    const std::vector<std::pair<QString, QString>>& renames() const { return renames_; }
    // A sheet qualifier for a reference ("Sheet1!", "'My sheet'!",
    // "Jan:Mar!"): quoted where a name is no plain word or reads as a cell.
    static QString qualifier(const QString& first, const QString& last = QString());

    struct Moved {
        QString text;
        bool changed = false;
        bool lost = false;     // a reference became #REF!
        bool shrunk = false;   // a range lost rows or columns
        QString unmovable;     // the first reference that cannot be moved; empty: none
        QString unmovableSheet;  // the cut sheet it cannot follow
        bool touched = false;  // a reference names a cut sheet (moved or not)
    };
    // A formula (without its leading '='). onCutSheet: unqualified
    // references are the cut sheet's (the formula is on it, or is a name
    // local to it).
    Moved formula(QStringView text, bool onCutSheet) const;
    // The same, its unqualified references homeSheet's as though the mover
    // were at home there (a name local to that sheet); empty homeSheet: as
    // onCutSheet false. No copy of the cuts is made, as homedAt would.
    Moved formula(QStringView text, QStringView homeSheet) const;
    // A formula anchored at a cell (a conditional format's rule, a
    // validation's formula: relative parts count from the first cell of
    // its ranges), moved from the anchor (oldRow, oldColumn) to the new
    // anchor, the first cell the ranges keep, which was at (keptRow,
    // keptColumn) before the cut.
    Moved anchoredFormula(QStringView text, qsizetype oldRow, qsizetype oldColumn, qsizetype keptRow,
                          qsizetype keptColumn) const;
    // One range on the cut sheet ("A1", "A1:B3", "A:C", "2:4", $ allowed,
    // no sheet name): moved; empty when nothing of it is left.
    QString range(QStringView text, bool* shrunk = nullptr) const;
    // A blank-separated list of ranges (sqref): each moved, those with
    // nothing left dropped (*lost set); empty when none is left.
    QString rangeList(QStringView text, bool* shrunk = nullptr, bool* lost = nullptr) const;

    // The first cell of a range list as (row, column), 0-based; false when
    // it has none.
    static bool firstCell(QStringView text, qsizetype* row, qsizetype* column);

    // The reference at t[i] without its sheet ("A1", "$A$1:B3", "A:C",
    // "2:4"), read as a formula reads it: its rows and columns, 0-based and
    // ascending (a whole column takes every row, a whole row every column),
    // and whether every part of it is $-anchored. Its length; 0 when there
    // is none there.
    struct Area {
        qsizetype row1 = 0, column1 = 0, row2 = 0, column2 = 0;
        bool anchored = false;
    };
    static qsizetype areaAt(QStringView t, qsizetype i, Area* area);

private:
    SheetCut home_;
    std::vector<SheetCut> cuts_;  // those that move something
    QStringList sheets_;
    std::vector<std::pair<QString, QString>> renames_;
};

}  // namespace wb
