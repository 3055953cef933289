/*
 * Checks how text is turned into coloured ranges, first for a single rule and then for a
 * collection of rules. spans() applies one rule, and ranges() strips the colours so positions can
 * be compared alone. The collection tests install a query callback before calling LoadAll, so rule
 * rows come from memory; colorSpans then lets rules added later paint over earlier ones.
 */
#include <gtest/gtest.h>

#include "editor/shell/HiLiter.h"
#include "editor/shell/HiLiters.h"

namespace {

HiLiter rule(const QString& start, const QString& end, bool include = false, qint32 color = 0x0000FF)
{
    HiLiter h;
    h.StartTag = start;
    h.EndTag = end;
    h.IncludeTags = include;
    h.Color = color;
    h.Enabled = true;
    return h;
}

std::vector<std::pair<qsizetype, qsizetype>> ranges(const std::vector<ColorSpan>& spans)
{
    std::vector<std::pair<qsizetype, qsizetype>> out;
    for (const auto& s : spans)
        out.emplace_back(s.start, s.length);
    return out;
}

using Ranges = std::vector<std::pair<qsizetype, qsizetype>>;

// Positions are zero-based. In the first text the tag at index 0 is passed over, and <B> at 9
// opens a span whose content is 12 to 13, hence {12, 2}. With tags included the span runs from 9
// to 14: three units of start tag, two of content and one of the end tag, so 6.
TEST(HiLiter, SpansFollowTheSearchRules)
{
    struct Case {
        const char* name;
        QString text;
        HiLiter h;
        Ranges expected;
    };
    // The pad puts the second start tag across the boundary: 9 units of prefix plus 7990 place its
    // first character at 7999 and the next at 8000. Changing either length moves it off the
    // boundary.
    const QString pad(7990, QLatin1Char('x'));
    const Case cases[] = {
        // The first search starts at index 1, and tags match without case.
        {"index0 skipped", "<b>x</b> <B>yy</b>", rule("<b>", "</b>"), {{12, 2}}},
        {"include tags: one end-tag character", "<b>x</b> <B>yy</b>", rule("<b>", "</b>", true), {{9, 6}}},
        {"same tags chain", "a\"b\"c\"d\"", rule("\"", "\""), {{2, 1}, {4, 1}, {6, 1}}},
        {"no end tag ends the rule", " <i>a</i> <i>b", rule("<i>", "</i>"), {{4, 1}}},
        {"start tag inside a span", " <i>a <i>b</i>", rule("<i>", "</i>"), {{4, 6}}},
        {"pair straddling 8000 ends the rule", " <i>a</i>" + pad + "<i>b</i>", rule("<i>", "</i>"), {{4, 1}}},
        {"empty start tag", " <i>a</i>", rule("", "</i>"), {}},
        {"empty end tag", " <i>a</i>", rule("<i>", ""), {}},
        {"one-character end tag wholly coloured", " (a)", rule("(", ")", true), {{1, 3}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ranges(c.h.spans(c.text)), c.expected) << c.name;
}

TEST(HiLiter, ColorRefIsBlueGreenRed)
{
    // The low byte is red, so 0x0000FF gives pure red and 0xFF0000 pure blue.
    EXPECT_EQ(HiLiter::fromColorRef(0x0000FF), qRgb(255, 0, 0));
    EXPECT_EQ(HiLiter::fromColorRef(0xFF0000), qRgb(0, 0, 255));
    EXPECT_EQ(HiLiter::fromColorRef(0x00FF00), qRgb(0, 255, 0));
}

TEST(HiLiters, LaterRuleWinsAndDisabledRulesAreSkipped)
{
    HiLiters all;
    all.setQuery([](const QString&) { return db::Recordset(); });
    all.Add(std::make_shared<HiLiter>(rule("<", ">", true, 0x0000FF)));   // red tags
    all.Add(std::make_shared<HiLiter>(rule("\"", "\"", false, 0xFF0000)));  // blue values
    auto off = std::make_shared<HiLiter>(rule("a", "f", false, 0x00FF00));
    // Left enabled, this rule would match from a at 2 to f at 7 and colour 3 to 6, which would
    // change the spans expected below.
    off->Enabled = false;
    all.Add(off);
    const QString text = QStringLiteral(" <a href=\"x\">");
    const auto spans = all.colorSpans(text);
    ASSERT_EQ(spans.size(), 3u);
    // Red covers 1 to 12 and blue only the x at 10. Blue was added later, so it cuts the red range
    // into 1 to 9 and 11 to 12.
    EXPECT_EQ(ranges(spans), (Ranges{{1, 9}, {10, 1}, {11, 2}}));
    EXPECT_EQ(spans[1].color, qRgb(0, 0, 255));
    EXPECT_EQ(spans[0].color, qRgb(255, 0, 0));
}

TEST(HiLiters, LoadAllQueriesOncePerTypeAndAppends)
{
    HiLiters all;
    QStringList queried;
    all.setQuery([&](const QString& type) {
        queried << type;
        using db::FieldInfo;
        using db::FieldType;
        std::vector<FieldInfo> fields = {
            FieldInfo::make("highlight_id", FieldType::Integer), FieldInfo::make("doc_type", FieldType::VarChar),
            FieldInfo::make("start_tag", FieldType::VarChar), FieldInfo::make("end_tag", FieldType::VarChar),
            FieldInfo::make("color", FieldType::Integer), FieldInfo::make("enabled", FieldType::Boolean),
            FieldInfo::make("include_tags", FieldType::Boolean), FieldInfo::make("step", FieldType::Integer),
            FieldInfo::make("display_name", FieldType::VarChar), FieldInfo::make("description", FieldType::VarChar)};
        return db::Recordset::fromRows(
            fields, {{Variant(qint32(1)), Variant(type), Variant("<"), Variant(">"), Variant(qint32(255)),
                      Variant(true), Variant(true), Variant(qint32(2)), Variant("Tags"), Variant::null()}});
    });
    all.LoadAll(QStringLiteral("HTML"));
    all.LoadAll(QStringLiteral("HTML"));
    all.LoadAll(QStringLiteral("TEXT"));
    // The repeated HTML call must neither query again nor add a second copy of the rule.
    EXPECT_EQ(queried, (QStringList{"HTML", "TEXT"}));
    ASSERT_EQ(all.Count(), 2);
    EXPECT_EQ(all.Item(Variant(qint32(1)))->DocType, QStringLiteral("HTML"));
    // Both rows carry highlight_id 1, so the second rule is reached by its one-based position, not
    // by that id.
    EXPECT_EQ(all.Item(Variant(qint32(2)))->DocType, QStringLiteral("TEXT"));
    EXPECT_EQ(all.Item(Variant(qint32(1)))->Color, 255);
    EXPECT_TRUE(all.Item(Variant(qint32(1)))->IncludeTags);
    EXPECT_EQ(all.Item(Variant(qint32(1)))->Description, QString());  // NULL leaves the start value
}

TEST(HiLiters, LoadAllWithEmptyTypeOnNewCollectionLoadsNothing)
{
    HiLiters all;
    int queries = 0;
    all.setQuery([&](const QString&) { ++queries; return db::Recordset(); });
    all.LoadAll(QString());
    EXPECT_EQ(queries, 0);
    EXPECT_EQ(all.Count(), 0);
}

}  // namespace
