// The one table of the engine's case-insensitive matches, checked against
// the engine's own search (instrText, one search at a time: the reference)
// on text as rich as real pages, and on views cut inside a surrogate pair.
// Haystacks of 600 units and more take the engine's other search.
#include <gtest/gtest.h>

#include <climits>

#include "shared/design/FoldedMatches.h"
#include "shared/design/OccurCountTable.h"
#include "shared/model/TextSearch.h"
#include "tests/support/RichPageText.h"

namespace {

struct Seed {
    quint32 seed;
    bool astral;
};
const Seed kSeeds[] = {{63201, true}, {63202, true}, {63203, false}, {63204, true}, {63205, true}};

// A haystack of rich pieces, often repeated so that needles occur more than
// once, seen through a view that may cut a pair at either end; one in eight
// is over 500 units, where the engine searches another way.
QString haystackOf(testsupport::RichPageText& generator)
{
    QRandomGenerator& random = generator.random();
    QString text = generator.pieces(1 + int(random.bounded(6)));
    text += text.left(int(random.bounded(text.size() + 1))) + generator.pieces(int(random.bounded(3)));
    if (random.bounded(8) == 0) {
        while (text.size() <= 520)
            text += text + generator.piece();
    }
    const qint32 cut = qint32(random.bounded(3)) == 0 ? qint32(random.bounded(qMin<qsizetype>(3, text.size()))) : 0;
    return text.mid(cut);
}

// The longest needle tried on a haystack: the reference costs the haystack
// per place and length.
qint32 longestNeedle(const QString& text) { return text.size() > 500 ? 12 : qint32(text.size()); }

// The engine's search at one place (instrText: the reference), but for the
// one departure FoldedMatches makes on purpose: a needle of two units or
// more never opens inside a pair.
bool foundAt(QStringView text, QStringView needle, qsizetype at)
{
    if (needle.size() >= 2 && at > 0 && text[at].isLowSurrogate() && text[at - 1].isHighSurrogate())
        return false;
    return instrText(text, needle, at) == at;
}

qint32 occurrences(QStringView text, QStringView needle, qint32 cap)
{
    qint32 count = 0;
    for (qsizetype at = 0; at < text.size() && count <= cap; ++at)
        count += foundAt(text, needle, at) ? 1 : 0;
    return count;
}

qint32 firstPlace(QStringView text, QStringView needle)
{
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (foundAt(text, needle, at))
            return qint32(at);
    }
    return -1;
}

// check(generator, haystack) on 600 haystacks of each seed, until an assertion fails.
template <typename Check>
void forEachHaystack(Check check)
{
    for (const Seed& seed : kSeeds) {
        testsupport::RichPageText generator(seed.seed, seed.astral);
        for (int i = 0; i < 600 && !::testing::Test::HasFatalFailure(); ++i)
            check(generator, haystackOf(generator));
    }
}

std::string shown(QStringView text) { return testsupport::RichPageText::escaped(text); }

}  // namespace

TEST(FoldedMatchesTest, AgreementIsWhereTheEngineSearchFindsEachPrefix)
{
    forEachHaystack([](testsupport::RichPageText& generator, const QString& text) {
        QRandomGenerator& random = generator.random();
        const qint32 n = qint32(text.size());
        const qint32 from = qint32(random.bounded(n));
        const QString pattern =
            random.bounded(4) == 0
                ? generator.pieces(2).toUpper()
                : text.mid(from, 1 + qint32(random.bounded(qMin(n - from, longestNeedle(text)))));
        const std::vector<qint32> agreement = FoldedMatches::prefixAgreement(text, pattern);
        for (qint32 at = 0; at < n; ++at) {
            for (qint32 len = 1; len <= pattern.size(); ++len) {
                const bool found = foundAt(text, QStringView(pattern).left(len), at);
                ASSERT_EQ(len <= agreement[size_t(at)], found)
                    << shown(text) << " / " << shown(pattern) << " at " << at << " len " << len;
            }
        }
    });
}

TEST(FoldedMatchesTest, SuffixCountsAndFirstPlacesAreTheEngineSearch)
{
    forEachHaystack([](testsupport::RichPageText& generator, const QString& text) {
        QRandomGenerator& random = generator.random();
        const qint32 n = qint32(text.size());
        const qint32 end = 1 + qint32(random.bounded(n));
        const qint32 begin = qMax(0, end - qint32(random.bounded(longestNeedle(text))) - 1);
        const QString pattern = text.mid(begin, end - begin);
        if (pattern.isEmpty())
            return;
        const FoldedMatches::Suffixes table(text, pattern);
        const QString head = random.bounded(2) ? generator.piece() : text.mid(qint32(random.bounded(n)), 2);
        for (qint32 len = 1; len <= pattern.size(); ++len) {
            const QStringView needle = QStringView(pattern).right(len);
            ASSERT_EQ(table.count(len), occurrences(text, needle, INT_MAX - 1))
                << shown(text) << " / " << shown(needle);
            ASSERT_EQ(table.first(len), firstPlace(text, needle)) << shown(text) << " / " << shown(needle);
        }
        for (qint32 len = 0; len <= pattern.size(); ++len) {
            const QString needle = head + pattern.right(len);
            const qint32 withHead = table.countWithHead(head, len, 64);
            if (withHead >= 0) {
                ASSERT_EQ(withHead, occurrences(text, needle, 1)) << shown(text) << " / " << shown(needle);
            }
        }
    });
}

TEST(OccurCountTableTest, CountsEqualTheEngineSearchOnRichText)
{
    forEachHaystack([](testsupport::RichPageText& generator, const QString& text) {
        QRandomGenerator& random = generator.random();
        const qint32 start = qint32(random.bounded(text.size()));
        const OccurCountTable table(text, start);
        for (qint32 length = 1; start + length <= text.size() && length <= longestNeedle(text); ++length) {
            const qint32 cap = qint32(random.bounded(6)) - 1;
            const QStringView needle = QStringView(text).mid(start, length);
            ASSERT_EQ(table.count(length, cap), occurrences(text, needle, cap < 0 ? INT_MAX - 1 : cap))
                << shown(text) << " / " << shown(needle);
        }
    });
}

namespace {

// The engine's first place and its next from the place after it (the
// reference firstTwo answers in one pass).
FoldedMatches::Places engineFirstTwo(QStringView text, QStringView needle)
{
    FoldedMatches::Places places;
    places.first = qint32(instrText(text, needle));
    if (places.first >= 0)
        places.second = qint32(instrText(text, needle, places.first + 1));
    return places;
}

void expectEngineFirstTwo(QStringView text, QStringView needle)
{
    const FoldedMatches::Places expected = engineFirstTwo(text, needle);
    const FoldedMatches::Places places = FoldedMatches::firstTwo(text, needle);
    ASSERT_EQ(places.first, expected.first) << shown(text) << " / " << shown(needle);
    ASSERT_EQ(places.second, expected.second) << shown(text) << " / " << shown(needle);
    ASSERT_EQ(FoldedMatches::firstTwo(text, needle, 1).first, expected.first) << shown(text) << " / " << shown(needle);
}

}  // namespace

// Rich haystacks, half of them grown past 500 units (where the one pass
// answers, not the engine's search), and needles cut anywhere from them (in
// a pair too), changed in one unit, or in another case.
TEST(FoldedMatchesTest, FirstTwoPlacesAreTheEngineSearch)
{
    forEachHaystack([](testsupport::RichPageText& generator, const QString& base) {
        QRandomGenerator& random = generator.random();
        QString text = base;
        while (random.bounded(2) && text.size() <= 500)
            text += base + generator.piece();
        const qint32 n = qint32(text.size());
        const qint32 from = qint32(random.bounded(n));
        const qint32 longest = random.bounded(4) == 0 ? n - from : qMin(n - from, 80);
        QString needle = text.mid(from, qint32(random.bounded(longest + 1)));
        switch (random.bounded(5)) {
        case 0:
            needle = needle.toUpper();
            break;
        case 1:
            if (!needle.isEmpty())
                needle[qint32(random.bounded(needle.size()))] = u'x';
            break;
        case 2:
            needle = generator.pieces(2);
            break;
        default:
            break;
        }
        expectEngineFirstTwo(text, needle);
    });
}

// Pages that repeat a row, where a long needle agrees with the page for
// most of its length at every row before it differs: found once, twice
// (overlapping), or not at all, in any case, with letters beyond the basic
// plane that fold as a pair.
TEST(FoldedMatchesTest, FirstTwoPlacesOnRepeatedRowsAreTheEngineSearch)
{
    // A letter with a case pair and one without, each a pair of units.
    const QString row = QStringLiteral("<p>row \U00010400x\U0001F600</p>\n");
    const QString rows = row.repeated(200);
    struct Case {
        const char* name;
        QString text;
        QString needle;
    };
    const Case cases[] = {
        {"rows then an end", rows + "<p>end</p>", row.repeated(40) + "<p>end"},
        {"an end the page lacks", rows, row.repeated(40) + "<p>end"},
        {"a head the page lacks", rows, "<b>" + row.repeated(40)},
        {"rows in another case", rows, row.toUpper().repeated(40)},
        {"letters folded the other way", rows,
         QString(row).replace(QStringLiteral("\U00010400"), QStringLiteral("\U00010428")).repeated(3)},
        {"a needle opening inside a pair", rows, rows.mid(11, 300)},
        {"one row in another", rows.left(3000) + "<p>odd</p>\n" + rows.mid(3000), row.repeated(2) + "<p>odd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectEngineFirstTwo(c.text, c.needle);
    }
}
