#include <gtest/gtest.h>

#include "platform/workbook/ReferenceMover.h"
#include "tests/support/Growth.h"

using namespace wb;

namespace {

// Removes the given 1-based rows (or columns, by letter index + 1) of a
// sheet of `size`.
IndexCut cutting(std::initializer_list<int> gone, int size = 20)
{
    std::vector<bool> removed(size_t(size), false);
    for (int k : gone)
        removed[size_t(k - 1)] = true;
    return IndexCut::removing(removed);
}

}  // namespace

TEST(ReferenceMover, RowRemovalMovesEveryReferenceAsTheSpreadsheetDoes)
{
    // Rows 3 and 6 of "Items" removed.
    const ReferenceMover mover(QStringLiteral("Items"), cutting({3, 6}), IndexCut(), {"Items", "Notes", "Other"});
    struct Case {
        const char* formula;
        bool onItems;
        const char* moved;
    };
    const Case cases[] = {
        {"B4*10", true, "B3*10"},                      // a row that moved up, from a row that did not
        {"$B$4*10", true, "$B$3*10"},                  // anchors move too
        {"B2*10", true, "B2*10"},                      // above the cut
        {"B3*10", true, "#REF!*10"},                   // a removed cell
        {"SUM(B2:B11)", true, "SUM(B2:B9)"},           // a range shrinks
        {"SUM(B3:B3)", true, "SUM(#REF!)"},            // nothing left of it
        {"SUM(B3:B6)", true, "SUM(B3:B4)"},            // both ends removed: it keeps rows 4 and 5
        {"E5+D7", true, "E4+D5"},                      // a running total
        {"SUM(A:A)", true, "SUM(A:A)"},                // whole columns do not follow rows
        {"SUM(2:7)", true, "SUM(2:5)"},                // whole rows do
        {"Items!B4", false, "Items!B3"},               // another sheet's reference to the cut sheet
        {"'Items'!B4+items!$B$7", false, "'Items'!B3+items!$B$5"},
        {"B4", false, "B4"},                           // unqualified on another sheet: its own
        {"Notes!B4+B4", true, "Notes!B4+B3"},          // a reference to another sheet stays
        {"Items!B3", false, "#REF!"},
        {"\"B4\"&B4", true, "\"B4\"&B3"},              // text stays
        {"\"a\"\"B4\"&B4", true, "\"a\"\"B4\"&B3"},
        {"Table1[[#This Row],[B4]]+B4", true, "Table1[[#This Row],[B4]]+B3"},
        {"[1]Items!B4+B4", true, "[1]Items!B4+B3"},  // another workbook's sheet
        {"Rate*B4", true, "Rate*B3"},                  // a name stays
        {"LOG10(B4)", true, "LOG10(B3)"},              // a function that looks like a cell
        {"#REF!+B4", true, "#REF!+B3"},
        {"IF(B4>2.5,1E+3,0)", true, "IF(B3>2.5,1E+3,0)"},
        {"SUM(B2:B11 B4:C4)", true, "SUM(B2:B9 B3:C3)"},
        {"'It''s'!B4", false, "'It''s'!B4"},
        {"Notes:Other!B4", true, "Notes:Other!B4"},    // over sheets without the cut one
    };
    for (const Case& c : cases) {
        const auto m = mover.formula(QString::fromUtf8(c.formula), c.onItems);
        EXPECT_EQ(m.text, QString::fromUtf8(c.moved)) << c.formula;
        EXPECT_TRUE(m.unmovable.isEmpty()) << c.formula;
    }
    EXPECT_TRUE(mover.formula(u"B3*2", true).lost);
    EXPECT_TRUE(mover.formula(u"SUM(B2:B11)", true).shrunk);
    EXPECT_FALSE(mover.formula(u"B2*2", true).changed);
}

TEST(ReferenceMover, ColumnRemovalMovesReferencesLeftAndRangesNarrow)
{
    // Column C removed.
    const ReferenceMover mover(QStringLiteral("Items"), IndexCut(), cutting({3}), {"Items"});
    const std::pair<const char*, const char*> cases[] = {
        {"D2*B2", "C2*B2"},  {"C2", "#REF!"},          {"SUM(A2:E2)", "SUM(A2:D2)"}, {"SUM(C:D)", "SUM(C:C)"},
        {"SUM(C:C)", "SUM(#REF!)"}, {"SUM(2:3)", "SUM(2:3)"}, {"$E$1", "$D$1"},
    };
    for (const auto& [formula, moved] : cases)
        EXPECT_EQ(mover.formula(QString::fromUtf8(formula), true).text, QString::fromUtf8(moved)) << formula;
}

TEST(ReferenceMover, EndsAtTheSheetsEdgeAndTwoEndedReferencesKeepWhatTheUserWrote)
{
    // Row 3 (first mover) or column C (second) of "Items" removed: a range to
    // the sheet's last row or column still reaches it, and a reference
    // written with two ends keeps both.
    const ReferenceMover rows(QStringLiteral("Items"), cutting({3}), IndexCut(), {"Items"});
    const ReferenceMover columns(QStringLiteral("Items"), IndexCut(), cutting({3}), {"Items"});
    struct Case {
        const ReferenceMover* mover;
        const char* formula;
        const char* moved;
    };
    const Case cases[] = {
        {&rows, "ROWS(B$100:$C$1048576)", "ROWS(B$99:$C$1048576)"},
        {&rows, "SUM(B5:B1048576)", "SUM(B4:B1048576)"},
        {&rows, "SUM(3:1048576)", "SUM(3:1048576)"},
        {&rows, "SUM(1:1048576)", "SUM(1:1048576)"},
        {&rows, "$B$167:B167", "$B$166:B166"},          // one cell, two ends: both move
        {&rows, "SUM(B$2:B2)", "SUM(B$2:B2)"},          // a running total on an untouched row
        {&rows, "SUM(B$2:B4)", "SUM(B$2:B3)"},
        {&rows, "SUM(B3:B3)", "SUM(#REF!)"},
        {&columns, "COLUMNS(C:XFD)", "COLUMNS(C:XFD)"},
        {&columns, "SUM(D1:XFD1)", "SUM(C1:XFD1)"},
        {&columns, "SUM($A$1:$XFD$1048576)", "SUM($A$1:$XFD$1048576)"},
        {&columns, "D4:D4", "C4:C4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.mover->formula(QString::fromUtf8(c.formula), true).text, QString::fromUtf8(c.moved)) << c.formula;
    EXPECT_EQ(rows.range(u"B100:B1048576"), QStringLiteral("B99:B1048576"));
    EXPECT_EQ(rows.range(u"B5:B5"), QStringLiteral("B4:B4"));
}

TEST(ReferenceMover, SeveralSheetsCutTogetherMoveEachReferenceByItsOwnSheet)
{
    // Row 3 of "Items", row 5 of "Other" and row 3 of "Bob's" removed in
    // one write.
    const QStringList sheets{"Items", "Other", "Bob's", "Summary"};
    const ReferenceMover all({SheetCut{"Items", cutting({3}), IndexCut()}, SheetCut{"Other", cutting({5}), IndexCut()},
                              SheetCut{"Bob's", cutting({3}), IndexCut()}},
                             sheets);
    struct Case {
        const char* home;  // the sheet the formula is on
        const char* formula;
        const char* moved;
    };
    const Case cases[] = {
        {"Summary", "SUM(Items!$B$2:$B$10)+SUM(Other!$B$2:$B$10)", "SUM(Items!$B$2:$B$9)+SUM(Other!$B$2:$B$9)"},
        {"Summary", "B6+Items!B4+Other!B6", "B6+Items!B3+Other!B5"},
        {"Other", "B6+Items!B4", "B5+Items!B3"},
        {"Items", "B6+Other!B6+Other!B5", "B5+Other!B5+#REF!"},
        {"Summary", "'Bob''s'!B4*2+'Bob''s'!B3", "'Bob''s'!B3*2+#REF!"},
        {"Summary", "Summary!B4+'Summary'!B4", "Summary!B4+'Summary'!B4"},
    };
    for (const Case& c : cases) {
        const ReferenceMover::Moved m = all.homedAt(QString::fromUtf8(c.home)).formula(QString::fromUtf8(c.formula), true);
        EXPECT_EQ(m.text, QString::fromUtf8(c.moved)) << c.home << ": " << c.formula;
    }
    // Touched: a reference names a cut sheet, even where nothing of it moved.
    EXPECT_TRUE(all.formula(u"'Bob''s'!B2*2", false).touched);
    EXPECT_FALSE(all.formula(u"'Bob''s'!B2*2", false).changed);
    EXPECT_FALSE(all.formula(u"Summary!B9+B9", false).touched);
    // A sheet's own cut left out: its references stay for the sheet to move.
    EXPECT_EQ(all.without(QStringLiteral("Items")).formula(u"Items!B4+Other!B6", false).text,
              QStringLiteral("Items!B4+Other!B5"));
    // Over sheets that take in cut ones: unmovable where one of them loses
    // every cell it names, and that sheet is named.
    const ReferenceMover::Moved lost = all.formula(u"SUM(Other:Summary!B5)", false);
    EXPECT_EQ(lost.unmovable, QStringLiteral("Other:Summary!B5"));
    EXPECT_EQ(lost.unmovableSheet, QStringLiteral("Other"));
    EXPECT_TRUE(all.formula(u"SUM(Other:Summary!B2)", false).unmovable.isEmpty());
}

TEST(ReferenceMover, AReferenceOverSeveralSheetsStaysWhereItIsAndLosesOnlyWhatTheCutTakes)
{
    // As LibreOffice keeps Items:Other!… when rows of Mid, a sheet inside
    // it, are removed or added: it stays where it is; a row removed inside
    // it narrows it, one added inside widens it, and a cell it names that
    // is removed is #REF! there (refused here).
    const QStringList sheets{"Summary", "Items", "Mid", "Other"};
    std::vector<qint32> pushedFrom3(20), pushedFrom1(20);  // a row added above row 3, above row 1
    for (qint32 k = 0; k < 20; ++k) {
        pushedFrom3[size_t(k)] = k < 2 ? k : k + 1;
        pushedFrom1[size_t(k)] = k + 1;
    }
    const ReferenceMover row3(QStringLiteral("Mid"), cutting({3}), IndexCut(), sheets);
    const ReferenceMover row1(QStringLiteral("Mid"), cutting({1}), IndexCut(), sheets);
    const ReferenceMover added3(QStringLiteral("Mid"), IndexCut(pushedFrom3, 1), IndexCut(), sheets);
    const ReferenceMover added1(QStringLiteral("Mid"), IndexCut(pushedFrom1, 1), IndexCut(), sheets);
    const ReferenceMover column2(QStringLiteral("Mid"), IndexCut(), cutting({2}), sheets);
    struct Case {
        const ReferenceMover* mover;
        const char* formula;
        const char* moved;  // null: refused, naming Mid
    };
    const Case cases[] = {
        {&row3, "SUM(Items:Other!B2)", "SUM(Items:Other!B2)"},
        {&row3, "SUM(Items:Other!B5)", "SUM(Items:Other!B5)"},  // below the cut: not moved
        {&row3, "SUM(Items:Other!B2:B6)", "SUM(Items:Other!B2:B5)"},
        {&row3, "SUM(Items:Other!B3:B4)", "SUM(Items:Other!B3:B3)"},
        {&row3, "SUM(Items:Other!B6:B2)", "SUM(Items:Other!B5:B2)"},
        {&row3, "SUM(Items:Other!B2:B1048576)", "SUM(Items:Other!B2:B1048576)"},
        {&row3, "SUM(Items:Other!B:B)+SUM(Other:Mid!2:4)", "SUM(Items:Other!B:B)+SUM(Other:Mid!2:3)"},
        {&row3, "SUM('Items:Mid'!B2:B6)", "SUM('Items:Mid'!B2:B5)"},
        {&row3, "SUM(Items:Other!B3)", nullptr},
        {&row3, "SUM('Items:Mid'!B3:B3)", nullptr},
        {&row3, "SUM(Items:Unknown!B2)", nullptr},  // its sheets cannot be told
        {&row3, "SUM(Summary:Items!B3)", "SUM(Summary:Items!B3)"},  // Mid is not in it
        {&row1, "SUM(Items:Other!B2:B6)+Items:Other!B3", "SUM(Items:Other!B2:B6)+Items:Other!B3"},
        {&added3, "SUM(Items:Other!B2:B6)+SUM(Items:Other!B5)", "SUM(Items:Other!B2:B7)+SUM(Items:Other!B5)"},
        {&added1, "SUM(Items:Other!B2:B6)", "SUM(Items:Other!B2:B6)"},
        {&column2, "SUM(Items:Other!A1:C1)+Items:Other!A1", "SUM(Items:Other!A1:B1)+Items:Other!A1"},
        {&column2, "Items:Other!B1", nullptr},
    };
    for (const Case& c : cases) {
        const ReferenceMover::Moved m = c.mover->formula(QString::fromUtf8(c.formula), false);
        if (c.moved) {
            EXPECT_EQ(m.text, QString::fromUtf8(c.moved)) << c.formula;
            EXPECT_TRUE(m.unmovable.isEmpty()) << c.formula;
        } else {
            EXPECT_FALSE(m.unmovable.isEmpty()) << c.formula;
            EXPECT_EQ(m.unmovableSheet, QStringLiteral("Mid")) << c.formula;
        }
    }
}

TEST(ReferenceMover, ARenamedSheetIsRenamedInEveryReferenceToIt)
{
    ReferenceMover mover(std::vector<SheetCut>{}, {"Summary", "Items", "Other"});
    mover.setRenames({{"Items", "Goods"}, {"Other", "My Other"}});
    EXPECT_FALSE(mover.identity());
    struct Case {
        const char* formula;
        const char* renamed;
    };
    const Case cases[] = {
        {"Items!B2*2", "Goods!B2*2"},
        {"'Items'!B2+items!$B$3", "Goods!B2+Goods!$B$3"},
        // Over several sheets from a plain name the last is quoted on its
        // own; each name quoted on its own is read too.
        {"SUM(Items:Other!B2)", "SUM(Goods:'My Other'!B2)"},
        {"SUM('Items':'Other'!B2)", "SUM(Goods:'My Other'!B2)"},
        {"SUM(Summary:'Other'!B2)", "SUM(Summary:'My Other'!B2)"},
        {"SUM('Summary':Items!B2)", "SUM(Summary:Goods!B2)"},
        {"SUM('Items:Other'!B2)", "SUM(Goods:'My Other'!B2)"},
        {"SUM(Other:Summary!B2)", "SUM('My Other:Summary'!B2)"},
        {"SUM(Summary:Items!B2:B9)", "SUM(Summary:Goods!B2:B9)"},
        {"Other!A1&\"Items!B2\"", "'My Other'!A1&\"Items!B2\""},  // a text stays
        {"[1]Items!B2+Items!Rate", "[1]Items!B2+Goods!Rate"},     // another workbook's; a sheet's name
        {"Summary!B2+B2+ItemsTotal", "Summary!B2+B2+ItemsTotal"},
    };
    for (const Case& c : cases) {
        const ReferenceMover::Moved m = mover.formula(QString::fromUtf8(c.formula), false);
        EXPECT_EQ(m.text, QString::fromUtf8(c.renamed)) << c.formula;
        EXPECT_FALSE(m.lost);
    }
    // Renamed and cut in one write: the cut is known by the old name.
    ReferenceMover both(QStringLiteral("Items"), cutting({2}), IndexCut(), {"Summary", "Items", "Other"});
    both.setRenames({{"Items", "Goods"}});
    EXPECT_EQ(both.formula(u"Items!B4+B4", true).text, QStringLiteral("Goods!B3+B3"));
    EXPECT_EQ(both.formula(u"Items!B2", false).text, QStringLiteral("#REF!"));

    // Quoted where the name is no plain word or reads as something else.
    const char* const quoted[][2] = {
        {"Goods", "Goods!"},   {"Goods_2.b", "Goods_2.b!"}, {"My Goods", "'My Goods'!"}, {"It's", "'It''s'!"},
        {"A1", "'A1'!"},       {"xfd9", "'xfd9'!"},         {"R2C3", "'R2C3'!"},         {"C", "'C'!"},
        {"TRUE", "'TRUE'!"},   {"1st", "'1st'!"},           {"Ärger", "'Ärger'!"},       {"XFE1", "XFE1!"},
    };
    for (const auto& [name, written] : quoted)
        EXPECT_EQ(ReferenceMover::qualifier(QString::fromUtf8(name)), QString::fromUtf8(written)) << name;
}

TEST(ReferenceMover, RangeListsShrinkAndLoseRangesWithNothingLeft)
{
    const ReferenceMover mover(QStringLiteral("S"), cutting({3, 4}), IndexCut());
    bool shrunk = false, lost = false;
    EXPECT_EQ(mover.rangeList(u"A2:D11 F3:F4 G5", &shrunk, &lost), QStringLiteral("A2:D9 G3"));
    EXPECT_TRUE(shrunk);
    EXPECT_TRUE(lost);
    qsizetype row = -1, column = -1;
    ASSERT_TRUE(ReferenceMover::firstCell(u"B4:D9 A1", &row, &column));
    EXPECT_EQ(row, 3);
    EXPECT_EQ(column, 1);
}

TEST(ReferenceMover, AnchoredRuleKeepsPointingAtItsOwnRow)
{
    // A rule over A2:D11 reading $B2 (its own row); rows 2 and 5 removed:
    // the first kept row (3) becomes row 2 and the rule still reads its own row.
    const ReferenceMover mover(QStringLiteral("S"), cutting({2, 5}), IndexCut());
    EXPECT_EQ(mover.anchoredFormula(u"$B2>2.5", 1, 0, 2, 0).text, QStringLiteral("$B2>2.5"));
    // Anchor kept: a rule reading two rows down follows its rows.
    EXPECT_EQ(mover.anchoredFormula(u"$B4>2.5", 2, 0, 2, 0).text, QStringLiteral("$B3>2.5"));
}

TEST(ReferenceMover, HostileTextIsCopiedAsItStands)
{
    const ReferenceMover mover(QStringLiteral("S"), cutting({1}), IndexCut());
    for (const char* text : {"'", "\"", "[", "[[[", "'S", "S!", "A:", ":1", "$", "$$A$$1", "#", "XFE1+A1048577",
                             "A0", "'S'!", "S:T!", "AAAA1", "[1]", "'a''"})
        EXPECT_EQ(mover.formula(QString::fromUtf8(text), true).text, QString::fromUtf8(text)) << text;
}

TEST(ReferenceMover, MovingIsLinearInTheReferences)
{
    // One long formula of references into a sheet with every third row
    // removed: each reference is looked up, never searched for. The
    // baseline passes over the same text once.
    std::vector<bool> removed(1000, false);
    for (size_t k = 0; k < removed.size(); k += 3)
        removed[k] = true;
    const ReferenceMover mover(QStringLiteral("Items"), IndexCut::removing(removed), IndexCut());
    const testsupport::BaselinedGrowth growth = testsupport::timedGrowthOverBaseline(
        2000, "references",
        [&](qint64 size) {
            QString f;
            for (qint64 i = 0; i < size; ++i)
                f += QStringLiteral("Items!B%1+'Items'!$C$%2:D%3+\"t\"+").arg(i % 900 + 2).arg(i % 50 + 1).arg(i % 700 + 60);
            f += u'1';
            return testsupport::StepAndBaseline{[&mover, f] { EXPECT_TRUE(mover.formula(f, false).changed); },
                                                [f] { testsupport::passOver(f); }};
        },
        {.mostSize = 64 * 2000});
    EXPECT_TRUE(testsupport::isLinearOverBaseline(growth));
}
