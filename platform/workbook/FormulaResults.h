// Which stored formula results one write of a workbook keeps. A formula
// keeps its result while nothing it reads changed: no cell, range, whole row
// or column, defined name or other formula it reads (transitively) was
// written, removed, moved into or added into; every other formula loses its
// result, on every sheet. A formula whose reach no reading of its text can
// know (INDIRECT, OFFSET, volatile functions, other workbooks, references
// over several sheets, structured references, a range joined from what is
// no reference, a word that is no reference, function, defined name or
// Table) loses it on any write. A Table named bare reads its range; the
// range SUMIF, AVERAGEIF and LOOKUP take their results from is read as
// stretched to the size of the range they test. When in doubt a result goes: readers
// compute it again. Used by XlsxWriter: it names the write's changes and the
// formulas in the base's rows and columns, then calls decide() and asks
// keeps() for each formula it writes or keeps.
//
// Outside input: formula and name texts from a user's file, each read once
// in one pass. Planning is linear in formulas, names and references but for
// the log factor of the interval index: a reference spanning at most
// kNarrowColumns columns is indexed per column, a wider one counts as
// reading every column of its rows (more results go, none stays wrongly).
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <map>
#include <memory>
#include <vector>

#include "platform/workbook/ReferenceMover.h"

namespace wb {

class FormulaResults {
public:
    static constexpr qsizetype kNarrowColumns = 16;

    // sheets: the base workbook's sheet names in order.
    explicit FormulaResults(const QStringList& sheets);
    ~FormulaResults();
    FormulaResults(const FormulaResults&) = delete;
    FormulaResults& operator=(const FormulaResults&) = delete;

    // The index of a base sheet (without case); -1 for none.
    int sheetIndex(QStringView sheet) const;
    // The name of the base sheet at index.
    const QString& sheetName(int index) const;

    // Changes, in the base's rows and columns. Every cell of the sheet
    // changed (added, dropped, written from its cells):
    void sheetChanged(QStringView sheet);
    // Rows and columns removed or moved (rows added above others push them
    // down: the gap they open counts as changed):
    void cut(const SheetCut& cut);
    // Every cell of a row changed (a row added there); sheet as sheetIndex
    // gives it, -1 for none:
    void rowChanged(int sheet, qsizetype row);
    // One cell written with another value:
    void cellWritten(int sheet, qsizetype row, qsizetype column);

    // A defined name: its text and, for a name local to a sheet, that sheet.
    void name(const QString& name, const QString& localSheet, const QString& text);
    // A Table: its name and range (0-based, inclusive) on a base sheet.
    void table(const QString& name, int sheet, qsizetype row1, qsizetype row2, qsizetype column1, qsizetype column2);
    // A formula cell whose formula stays (text without "="): its result
    // stays when decide() finds nothing it reads changed. member: a cell of
    // an array formula or a data table other than its first, whose value is
    // the formula's (text).
    void formula(int sheet, qsizetype row, qsizetype column, const QString& text, bool member = false);

    // Decides every formula named so far; call once, after every change,
    // name and formula is known.
    void decide();
    // Whether the formula at that cell keeps its stored result; false for a
    // cell no formula() named.
    bool keeps(int sheet, qsizetype row, qsizetype column) const;
    // What decide() found on each sheet (by index): the cells named by
    // formula() that lose their results, with their texts, and how many
    // keep theirs; one pass over the formulas.
    struct Lost {
        qsizetype row, column;
        QString text;
        bool member;
    };
    struct Outcome {
        std::vector<Lost> lost;
        qsizetype kept = 0;
    };
    std::vector<Outcome> outcomeBySheet() const;

    // What the cells of a data table (<f t="dataTable" ref= r1= r2=>) read,
    // as a formula's text on their sheet: their range ref with the row
    // above and the column left of it (the formulas computed and the values
    // put in) and the input cells; a text of unknown reach when a range
    // cannot be read.
    static QString dataTableReach(QStringView ref, QStringView r1, QStringView r2);

    // The other cells of a sheet's array formulas, as a part is read in
    // row order: each array's first cell (its master) names its range, and
    // every other cell in that range is a cell of the same formula, whose
    // stored value goes with the master's. Ranges of one sheet do not
    // overlap; a lookup is O(log n) in the arrays met.
    class Arrays {
    public:
        void master(qsizetype row, qsizetype column, QStringView ref, const QString& text);
        // The text of the array formula holding (row, column) other than
        // at its master; nullptr when none does.
        const QString* at(qsizetype row, qsizetype column);

    private:
        struct Range {
            qsizetype row1, row2, column2;
            QString text;
        };
        std::map<qsizetype, Range> byFirstColumn_;
    };

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace wb
