#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "shared/model/TagSearcher.h"
#include "shared/model/TextSearch.h"

namespace {

// Every position the plain search finds from every start the table gives,
// compared with the searcher's, and the whole chain of occurrences (each
// search starting one unit after the last hit, overlaps included).
void expectSameAsPlainSearch(const QString& text, const QString& needle, const std::vector<qsizetype>& starts)
{
    const TagSearcher searcher(needle);
    for (qsizetype from : starts)
        ASSERT_EQ(searcher.indexIn(text, from), instrText(text, needle, from))
            << "needle '" << needle.toStdString() << "' from " << from << " in '" << text.toStdString() << "'";
    for (qsizetype a = instrText(text, needle), b = searcher.indexIn(text);; ) {
        ASSERT_EQ(b, a) << "needle '" << needle.toStdString() << "' in '" << text.toStdString() << "'";
        if (a < 0)
            break;
        a = instrText(text, needle, a + 1);
        b = searcher.indexIn(text, b + 1);
    }
}

TEST(TagSearcher, FindsWhatThePlainCaseInsensitiveSearchFinds)
{
    // Units whose case differs, some that fold onto ASCII letters (Kelvin
    // sign, long s), dotted and dotless i, final sigma, a letter without a
    // simple fold (sharp s), and surrogate pairs of a supplementary letter
    // with case (Deseret) and of an emoji.
    const QString alphabet = QStringLiteral("aAbBkKsStTdD<>/=\" \u00E9\u00C9\u03A3\u03C3\u03C2\u212A\u017F\u0130\u0131"
                                            "\u00DF\u2126\u03C9");
    const QString pairs[] = {QStringLiteral("\U00010400"), QStringLiteral("\U00010428"), QStringLiteral("\U0001F600")};
    std::mt19937 rng(20261212u);
    auto pick = [&rng](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    auto randomText = [&](int length) {
        QString out;
        while (out.size() < length) {
            if (pick(0, 15) == 0)
                out += pairs[pick(0, 2)];
            else
                out += alphabet[pick(0, int(alphabet.size()) - 1)];
        }
        return out;
    };
    auto flipCase = [&](QString s) {
        for (QChar& c : s)
            if (pick(0, 1))
                c = c.isUpper() ? c.toLower() : c.toUpper();
        return s;
    };
    for (int round = 0; round < 400; ++round) {
        const QString text = randomText(pick(0, round % 50 == 0 ? 3000 : 120));
        std::vector<QString> needles;
        for (int n = 0; n < 4 && !text.isEmpty(); ++n) {
            const qsizetype at = pick(0, int(text.size()) - 1);
            needles.push_back(flipCase(text.mid(at, pick(1, 20))));  // occurs, case changed
        }
        if (!text.isEmpty()) {
            needles.push_back(text.left(pick(1, 6)));   // at the text's start
            needles.push_back(text.right(pick(1, 6)));  // at its end
        }
        needles.push_back(randomText(pick(1, 4)));
        const std::vector<qsizetype> starts{-3, 0, 1, qsizetype(pick(0, 200)), text.size() - 1, text.size(),
                                            text.size() + 1};
        for (const QString& needle : needles)
            expectSameAsPlainSearch(text, needle, starts);
    }
}

TEST(TagSearcher, TagsThatOverlapAndEdgeCases)
{
    struct Case {
        QString text;
        QString needle;
    };
    const Case cases[] = {
        {QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaa"), QStringLiteral("AA")},
        {QStringLiteral("<td><TD><Td><tD>"), QStringLiteral("<td><td>")},
        {QStringLiteral("</td></td></TD>"), QStringLiteral("</td>")},
        {QStringLiteral("abcabcabcabcabcabcabcabcabcabcABC"), QStringLiteral("cabca")},
        {QStringLiteral("x<tr class=\"row\">y<TR CLASS=\"ROW\">"), QStringLiteral("<tr class=\"row\">")},
        {QStringLiteral("\u212Aelvin kelvin KELVIN"), QStringLiteral("kelvin")},
        {QStringLiteral("Stra\u00DFe STRASSE stra\u00DFe"), QStringLiteral("STRA\u00DFE")},
        {QStringLiteral("\u03A3\u03C3\u03C2 \u03C2\u03C3"), QStringLiteral("\u03C3\u03C3")},
        {QStringLiteral("\U00010400\U00010428 x\U00010400"), QStringLiteral("\U00010428")},  // delegated
        {QStringLiteral("\U00010400x\U00010428x"), QStringLiteral("x")},
        {QStringLiteral("a"), QStringLiteral("a")},
        {QStringLiteral("a"), QStringLiteral("ab")},
        {QString(), QStringLiteral("a")},
        {QStringLiteral("abc"), QString()},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        std::vector<qsizetype> starts;
        for (qsizetype from = -2; from <= c.text.size() + 2; ++from)
            starts.push_back(from);
        expectSameAsPlainSearch(c.text, c.needle, starts);
    }
}

TEST(TagSearcher, SetNeedleSearchesForTheNewNeedle)
{
    // One searcher moved from needle to needle, the way a field's tags change
    // between rows; an equal needle in another string keeps it as it was.
    const QString text = QStringLiteral("<tr><td>a</td><TD>b</TD></tr>");
    TagSearcher searcher;
    const QString needles[] = {QStringLiteral("<td>"), QStringLiteral("</td>"),
                               QStringLiteral("</") + QStringLiteral("td>"), QStringLiteral("<tr>"),
                               QString(), QStringLiteral("<td>")};
    for (const QString& needle : needles) {
        searcher.setNeedle(needle);
        EXPECT_EQ(searcher.needle(), needle);
        for (qsizetype from = 0; from <= text.size(); ++from)
            ASSERT_EQ(searcher.indexIn(text, from), instrText(text, needle, from))
                << "needle '" << needle.toStdString() << "' from " << from;
    }
}

}  // namespace
