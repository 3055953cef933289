// Finding a Selection Pane text in the page source and growing the tags
// that cut a field out of its row.
#include <gtest/gtest.h>

#include "shared/design/DesignErrors.h"
#include "shared/design/TagCalculator.h"
#include "tests/support/FailureOf.h"

namespace {

const QString kNotFoundText = QStringLiteral(
    "The selection contains data that is formatted inconsistently and could produce poor extraction results.  "
    "Try making a more granular selection or alternatively a expand the selection.");

}  // namespace

TEST(TagCalculatorTest, FindSelectionPlacesAndShortensSelections)
{
    struct Case {
        QString source;
        QString selection;
        qint32 inner;
        qint32 outerPos, outerLen, innerPos;
    };
    const Case cases[] = {
        {"xx<b>Price 10</b>yy", "<b>Price 10</b>", 3, 3, 15, 6},
        {"xx<b>Price 10</b>yy", "<B>PRICE 10</B>", 3, 3, 15, 6},
        {"<p><b>abc</b>def</p>", "<b>abc</b>def</i></u>", 3, 4, 13, 7},
        {"zz<span>abc</span>", "<div><span>abc</span>", 11, -2, 9, 9},
        // Found at 5, 5 tag characters dropped: found, though OuterSelPos is 0.
        {"abcd<span>abc</span>", "<div><span>abc</span>", 11, 0, 9, 11},
        {"x<ab y", "<abc", 1, 2, 3, 3},
    };
    for (const Case& c : cases) {
        QString selection = c.selection;
        const TagCalculator::Place place = TagCalculator().FindSelection(c.source, selection, c.inner);
        EXPECT_EQ(place.OuterSelPos, c.outerPos) << c.selection.toStdString();
        EXPECT_EQ(place.OuterSelLen, c.outerLen) << c.selection.toStdString();
        EXPECT_EQ(place.InnerSelPos, c.innerPos) << c.selection.toStdString();
        EXPECT_EQ(selection.size(), c.outerLen);
    }
}

TEST(TagCalculatorTest, FindSelectionFailuresCarryTheirSourcesAndTexts)
{
    struct Case {
        QString source;
        QString selection;
        qint32 inner;
        qint32 number;
        QString raisingSource;
        QString text;
    };
    const Case cases[] = {
        {"zz<span>abc</span>", "<div><span>abc</span>", 2, design::err::kSelectionNotFound,
         "TagCalculator.FindSelection", kNotFoundText},
        {"<i>ab</i><i>ab</i>", "<i>ab</i>", 0, design::err::kSelectionNotUnique, "FindSelection",
         "Please make a larger selection in the Browser or Source Window."},
        {"abc", "zzz", 0, design::err::kSelectionNotFound, "TagCalculator.FindSelection", kNotFoundText},
        // Cut to nothing: not found, never a count of "".
        {"abc", "</td>", 0, design::err::kSelectionNotFound, "TagCalculator.FindSelection", kNotFoundText},
        {"abc", "", 0, design::err::kSelectionNotFound, "FindSelection", "Please Make a selection."},
        // One case rule: É and é are the same letter for the count.
        {"xÉmile yémile", "émile", 0, design::err::kSelectionNotUnique, "FindSelection",
         "Please make a larger selection in the Browser or Source Window."},
    };
    for (const Case& c : cases) {
        QString selection = c.selection;
        const Failure f = raisedFailure([&] { TagCalculator().FindSelection(c.source, selection, c.inner); });
        EXPECT_EQ(f.number(), c.number) << c.selection.toStdString();
        // Through a labelled frame the report carries source and text.
        EXPECT_TRUE(f.source() == c.raisingSource || f.description().contains(c.raisingSource))
            << c.selection.toStdString();
        EXPECT_TRUE(f.description().contains(c.text)) << f.description().toStdString();
    }
}

TEST(TagCalculatorTest, CoreFailuresBuildNoReport)
{
    const qint64 before = TagCalculator::labelledFindFailures();
    const QString source = QString("<i>ab</i>").repeated(1000);
    for (int i = 0; i < 5000; ++i) {
        QString selection = QStringLiteral("<i>ab</i>");
        TagCalculator::Place place;
        EXPECT_EQ(TagCalculator::findSelectionCore(source, selection, 0, place), design::err::kSelectionNotUnique);
    }
    EXPECT_EQ(TagCalculator::labelledFindFailures(), before);
}

TEST(TagCalculatorTest, CalculateAttributeTagsGrowsShortestUniqueTags)
{
    struct Case {
        QString text;
        qint32 pos, len, prev, next, minStart, minEnd;
        QString start, end;
    };
    const Case cases[] = {
        {"ab:1|ab:7xy", 9, 1, 0, -1, 3, 2, "|ab:", "xy"},
        {"a-c-c!", 1, 3, 0, -1, 3, 2, "", "-c!"},
        {"1000x", 1, 2, 0, -1, 3, 2, "", "00x"},
    };
    for (const Case& c : cases) {
        const TagCalculator::Tags tags =
            TagCalculator().CalculateAttributeTags(c.text, c.pos, c.len, true, c.prev, c.next, c.minStart, c.minEnd);
        EXPECT_EQ(tags.StartTag, c.start) << c.text.toStdString();
        EXPECT_EQ(tags.EndTag, c.end) << c.text.toStdString();
    }
    const Failure f = raisedFailure(
        [] { TagCalculator().CalculateAttributeTags("xyzababab", 4, 4, true, 0, -1, 3, 2); });
    EXPECT_EQ(f.number(), design::err::kNoTag);
    EXPECT_TRUE(f.description().contains("GetUniqueTagAfterAttribute Method"));
}
