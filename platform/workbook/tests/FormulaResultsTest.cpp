// Which stored results a write keeps, formula by formula: what each formula
// reads (cells, ranges, whole rows and columns, names, other formulas, on
// its own sheet or another) against what the write changed, and the
// planning linear in the formulas on shapes built to make it quadratic.
#include <gtest/gtest.h>

#include "platform/workbook/FormulaResults.h"
#include "tests/support/Growth.h"

using namespace wb;

namespace {

const QStringList kSheets{QStringLiteral("Items"), QStringLiteral("Notes"), QStringLiteral("Bob's")};

// Items rows 3 and 6 (0-based 2 and 5) removed.
SheetCut itemsCut()
{
    std::vector<bool> removed(20, false);
    removed[2] = removed[5] = true;
    return SheetCut{QStringLiteral("Items"), IndexCut::removing(removed), IndexCut()};
}

}  // namespace

TEST(FormulaResultsReach, EachFormulaKeepsItsResultExactlyWhileNothingItReadsChanged)
{
    // The changes: Items loses rows 3 and 6; Items!B10 and Bob's!C2 are
    // written. Each formula sits on Notes!A1 (unqualified references are
    // Notes') or, with onItems, on Items!H15.
    struct Case {
        const char* formula;
        bool onItems;
        bool keeps;
    };
    const Case cases[] = {
        {"Items!B2*2", false, true},                // above the removed rows
        {"Items!B4+Items!B5", false, true},         // moved with its cells
        {"Items!B3", false, false},                 // a removed cell
        {"SUM(Items!B2:B5)", false, false},         // a range over a removed row
        {"SUM(Items!B7:B9)", false, true},          // below them, moved whole
        {"SUM(Items!B7:B10)", false, false},        // a written cell inside
        {"SUM(Items!A10:A12)", false, true},        // beside the written cell
        {"SUM(Items!B:B)", false, false},           // a whole column takes every row
        {"SUM(Items!C:C)", false, false},           // ... and the removed ones
        {"SUM(Items!7:9)", false, true},            // whole rows that only moved
        {"SUM(Items!10:10)", false, false},         // a whole row with a written cell
        {"ROWS(Items!B7:B1048576)", false, false},  // to the sheet's end: it spans more
        {"'Bob''s'!C2", false, false},
        {"'Bob''s'!C3+'Bob''s'!D2", false, true},
        {"Notes!B1+A2", false, true},  // a sheet nothing changed
        {"B2", true, true},            // on Items, unqualified: Items' own
        {"B3", true, false},
        {"SUM(B7:B10)", true, false},
        {"\"Items!B3\"&A2", false, true},           // a text is no reference
        {"LOG10(A2)", false, true},                 // a function named like a cell
        {"INDIRECT(\"A2\")", false, false},         // reach not known
        {"OFFSET(A2,1,1)", false, false},
        {"NOW()+A2", false, false},
        {"_xlfn.RANDARRAY(2)", false, false},
        {"ROW()", false, false},  // positions moved
        {"COLUMN(Notes!A1)", false, false},
        {"[1]Items!B2", false, false},        // another workbook
        {"SUM(Items:Notes!A1)", false, false},  // several sheets
        {"SUM(Table1[Qty])", false, false},   // a structured reference
        {"SUM(A2:INDEX(B:B,3))", false, false},  // a range joined from what is no reference
        {"Nine!A1", false, false},            // a sheet the workbook lacks
        {"Top*2", false, true},               // names over kept cells
        {"Low*2", false, false},              // a name over a removed row
        {"Twice+1", false, false},            // a name reading that name
        {"Mine", false, true},                // Notes' own name over its A3
        {"Loose", false, false},              // a name with a relative part
        {"Items!H20+1", false, false},        // a formula reading a formula that lost its result
        {"Items!H21+1", false, true},         // ... and one that kept it
        // A word that is no reference, function, defined name or Table:
        // its reach is not known.
        {"Nobody*2", false, false},
        {"1.5E+3+A2", false, true},           // a number with its exponent
        {"IF(TRUE,A2,FALSE)", false, true},   // literals
        {"_xlfn.LET(_xlpm.v,A2,_xlpm.v*2)", false, true},  // a LET's own name
        // A Table named bare reads its range (and the row below it, which
        // an added row joins).
        {"COUNT(Sales)", false, false},       // over Items' removed rows
        {"SUM(Quiet)*2", false, true},        // on Notes, nothing changed
        {"VLOOKUP(\"x\",Quiet,2,FALSE())", false, true},
        {"SUM(Under)", false, false},          // the row below it changed
        // The range SUMIF, AVERAGEIF and LOOKUP take their results from is
        // stretched to the size of the range tested; LOOKUP's result
        // vector of one row is read along its row, as LibreOffice reads it.
        {"SUMIF('Bob''s'!A1:A5,\">1\",'Bob''s'!C1)", false, false},
        {"SUMIF('Bob''s'!A2:A5,\">1\",'Bob''s'!C3)", false, true},   // C3:C6
        {"SUMIF('Bob''s'!A1:A5,\">1\")", false, true},
        {"AVERAGEIF('Bob''s'!A1:A3,\"x\",'Bob''s'!C1)", false, false},
        {"A2+AVERAGEIF('Bob''s'!A1:B3,\"x\",'Bob''s'!B1)", false, false},  // B1:C3
        {"LOOKUP(1,'Bob''s'!A1:A3,'Bob''s'!C1)", false, true},    // C1:E1
        {"LOOKUP(1,'Bob''s'!A1:A3,'Bob''s'!A2)", false, false},   // A2:C2
        {"LOOKUP(1,'Bob''s'!A1:A3,'Bob''s'!C1:C2)", false, false},
        {"LOOKUP(1,'Bob''s'!A3:A5,'Bob''s'!C3)", false, true},
        {"SUMIFS('Bob''s'!C1,'Bob''s'!A1:A5,\">1\")", false, true},  // no stretching
        {"SUM(A2,SUMIF('Bob''s'!A1:A5,\">1\",'Bob''s'!C1))", false, false},
        {"SUMIF(Mine,\">1\",'Bob''s'!C3)", false, false},  // a size not known
        {"SUMIF({1,2},1,A2)", false, false},
        // A defined name called (a LAMBDA's) reads what it reads.
        {"Dbl(2)", false, false},
        {"Tw(2)+1", false, true},
    };
    for (const Case& c : cases) {
        wb::FormulaResults results(kSheets);
        results.cut(itemsCut());
        results.cellWritten(0, 9, 1);
        results.cellWritten(2, 1, 2);
        results.name(QStringLiteral("Top"), QString(), QStringLiteral("SUM(Items!$B$1:$B$2)"));
        results.name(QStringLiteral("Low"), QString(), QStringLiteral("Items!$B$6"));
        results.name(QStringLiteral("Twice"), QString(), QStringLiteral("Low*2"));
        results.name(QStringLiteral("Mine"), QStringLiteral("Notes"), QStringLiteral("$A$3"));
        results.name(QStringLiteral("Loose"), QString(), QStringLiteral("Items!B2"));
        results.name(QStringLiteral("Dbl"), QString(), QStringLiteral("_xlfn.LAMBDA(_xlpm.x,_xlpm.x*Items!$B$10)"));
        results.name(QStringLiteral("Tw"), QString(), QStringLiteral("_xlfn.LAMBDA(_xlpm.x,_xlpm.x*Notes!$A$3)"));
        results.table(QStringLiteral("Sales"), 0, 0, 9, 0, 2);
        results.table(QStringLiteral("Quiet"), 1, 4, 7, 0, 1);
        results.table(QStringLiteral("Under"), 2, 0, 0, 2, 3);  // Bob's C1:D1, over C2 written
        results.formula(0, 19, 7, QStringLiteral("SUM(B1:B3)"));
        results.formula(0, 20, 7, QStringLiteral("B1*2"));
        const int sheet = c.onItems ? 0 : 1;
        const qsizetype row = c.onItems ? 14 : 0, column = c.onItems ? 7 : 0;
        results.formula(sheet, row, column, QString::fromLatin1(c.formula));
        results.decide();
        EXPECT_EQ(results.keeps(sheet, row, column), c.keeps) << c.formula;
    }
}

TEST(FormulaResultsReach, ChangesSpreadThroughChainsRangesOfFormulasAndOtherSheets)
{
    // Items: A holds values, B2 =A2, B<r> =B<r-1>+A<r> down to row 30, C2
    // =SUM(B$2:B2) filled down (each reads every formula above it), Notes!A1
    // =Items!B10 and Notes!A2 =SUM(Items!C2:C5). A15 is written: every
    // formula from row 15 down loses its result, and nothing above it.
    wb::FormulaResults results(kSheets);
    results.cellWritten(0, 14, 0);
    for (int r = 1; r < 30; ++r) {
        results.formula(0, r, 1, r == 1 ? QStringLiteral("A2") : QStringLiteral("B%1+A%2").arg(r).arg(r + 1));
        results.formula(0, r, 2, QStringLiteral("SUM(B$2:B%1)").arg(r + 1));
    }
    results.formula(1, 0, 0, QStringLiteral("Items!B10"));
    results.formula(1, 1, 0, QStringLiteral("SUM(Items!C2:C5)"));
    results.formula(1, 2, 0, QStringLiteral("Items!C29*A1"));
    results.decide();
    for (int r = 1; r < 30; ++r) {
        EXPECT_EQ(results.keeps(0, r, 1), r < 14) << "B" << r + 1;
        EXPECT_EQ(results.keeps(0, r, 2), r < 14) << "C" << r + 1;
    }
    EXPECT_TRUE(results.keeps(1, 0, 0));
    EXPECT_TRUE(results.keeps(1, 1, 0));
    EXPECT_FALSE(results.keeps(1, 2, 0));
    EXPECT_FALSE(results.keeps(1, 5, 5));  // no formula was named there
}

TEST(FormulaResultsReach, DecidingIsLinearInTheFormulas)
{
    // n rows of formulas built to make the decision quadratic: C<r>
    // =SUM(C$1:C<r-1>)+B<r> reads every formula above it, D<r> =D<r-1>+1 is
    // a chain as long as the sheet, E<r> reads its whole row across 26
    // columns (wide, so every column of the row counts), F<r> reads a name
    // over all of C, G<r> a SUMIF whose result range G$1 stretches over
    // every G above it, H<r> a Table over A:D. B2 and D1 are written: every formula loses its result,
    // each found through the one before it. The baseline names the same
    // formulas to a planner without deciding: the same texts and nodes.
    const auto fill = [](wb::FormulaResults& results, int n) {
        results.name(QStringLiteral("AllC"), QString(), QStringLiteral("SUM(Items!$C$1:$C$%1)").arg(n));
        for (int r = 1; r < n; ++r) {
            results.formula(0, r, 2, QStringLiteral("SUM(C$1:C%1)+B%2").arg(r).arg(r + 1));
            results.formula(0, r, 3, QStringLiteral("D%1+1").arg(r));
            results.formula(0, r, 4, QStringLiteral("SUM(A%1:Z%1)").arg(r + 1));
            results.formula(0, r, 5, QStringLiteral("AllC+%1").arg(r));
            // Its result range stretched over every formula of G above it.
            results.formula(0, r, 6, QStringLiteral("SUMIF(A$1:A%1,\">0\",G$1)").arg(r));
            results.formula(0, r, 7, QStringLiteral("COUNT(Whole)+%1").arg(r));
        }
        results.table(QStringLiteral("Whole"), 0, 0, n - 1, 0, 3);
        results.cellWritten(0, 1, 1);
        results.cellWritten(0, 0, 3);
    };
    const auto step = [&](int scale) {
        wb::FormulaResults results(kSheets);
        fill(results, 16000 * scale);
        const qint64 start = testsupport::threadCpuNanos();
        results.decide();
        const qint64 spent = testsupport::threadCpuNanos() - start;
        EXPECT_FALSE(results.keeps(0, 16000 * scale - 1, 3));
        return spent;
    };
    const auto baseline = [&](int scale) {
        const qint64 start = testsupport::threadCpuNanos();
        wb::FormulaResults results(kSheets);
        fill(results, 16000 * scale);
        return testsupport::threadCpuNanos() - start;
    };
    EXPECT_TRUE(testsupport::isLinearOverBaseline(testsupport::growthOverBaselineAt(64000, "formulas", step, baseline, 5)));
}
