// The cleanse rewriters against the repeated search they replace, and their
// cost on pages built to make that search start over at every removal.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <functional>

#include "shared/design/CleanseRewriters.h"
#include "shared/model/TextSearch.h"
#include "shared/text/TextReplace.h"
#include "tests/support/Growth.h"

namespace {

// Removal as a search from the start after every cut: the reference for
// what removeTags must give, on texts small enough for it.
QString removeTagsBySearchingAgain(QString text, const QString& startTag, const QString& endTag)
{
    if (startTag.isEmpty() || endTag.isEmpty())
        return text;
    qsizetype s = instrText(text, startTag);
    qsizetype e = instrText(text, endTag);
    while (s >= 0 && e >= 0 && s < e) {
        text.remove(s, e - s + endTag.size());
        s = instrText(text, startTag);
        e = instrText(text, endTag);
    }
    return text;
}

// A random text of the tags' characters in either case and a few others,
// where tags are found, overlap and join across removals often.
QString randomText(QRandomGenerator& random, const QString& alphabet, int most)
{
    QString text;
    const int length = int(random.bounded(most + 1));
    for (int i = 0; i < length; ++i) {
        const qsizetype at = qsizetype(random.bounded(int(alphabet.size())));
        // A surrogate pair stays whole or is split on purpose: both occur.
        text.append(alphabet[at]);
    }
    return text;
}

QString alphabetOf(const QString& a, const QString& b)
{
    return a + b + a.toUpper() + b.toLower() + QStringLiteral("x ");
}

struct TagPair {
    QString start;
    QString end;
};

const TagPair kTagPairs[] = {
    {"<Object", "</Object>"},
    {"<ob", "</ob>"},
    {"ab", "b"},           // the end tag ends every start tag
    {"b", "ab"},           // the start tag ends every end tag
    {"aa", "aa"},          // the same tag: never removed
    {"a", "aa"},
    {"aba", "ba"},         // tags that overlap themselves
    {"abab", "bab"},
    {"\u00e9a", "\u00c9>"},  // case folding beyond ASCII
    {QString::fromUtf8("\xF0\x9F\x98\x80" "a"), QString::fromUtf8("a\xF0\x9F\x98\x80")},  // surrogate pairs
    {"x", ""},
};

}  // namespace

TEST(CleanseRewriters, RemoveTagsGivesWhatSearchingFromTheStartGave)
{
    QRandomGenerator random(20261213);
    for (const TagPair& tags : kTagPairs) {
        const QString alphabet = alphabetOf(tags.start, tags.end);
        for (int i = 0; i < 4000; ++i) {
            const QString text = randomText(random, alphabet, 48);
            ASSERT_EQ(cleanse::removeTags(text, tags.start, tags.end),
                      removeTagsBySearchingAgain(text, tags.start, tags.end))
                << "tags " << tags.start.toStdString() << " " << tags.end.toStdString() << " on "
                << text.toStdString();
        }
    }
    // Seams by hand: a tag that only the removal joins is removed in turn;
    // an end tag before every start tag stops the removals.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"<Obj<object></object>ect>x</object>y", "y"},
        {"a<object>b</obj<object></object>ect>c", "aect>c"},
        {"x</obj<object>1</object>ect>", "x</object>"},
        {"</object><object>x</object>", "</object><object>x</object>"},
        {"<object>a</object><object>b", "<object>b"},
        {"<OBJECT classid=1><param></OBJECT>", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cleanse::removeTags(c.text, u"<Object", u"</Object>"), QString(c.expected)) << c.text;
}

TEST(CleanseRewriters, TheCleansesReplaceWhatQStringReplaceReplaced)
{
    QRandomGenerator random(7);
    const TagPair pairs[] = {{"OnError=", "OnEror="}, {"x", "yy"}, {"aa", "a"}, {"ab", ""}, {"\u00e9", "E"}};
    for (const TagPair& p : pairs) {
        const QString alphabet = alphabetOf(p.start, p.end);
        for (int i = 0; i < 2000; ++i) {
            const QString text = randomText(random, alphabet, 40);
            ASSERT_EQ(replaceAll(text, p.start, p.end, Qt::CaseInsensitive),
                      QString(text).replace(p.start, p.end, Qt::CaseInsensitive))
                << text.toStdString();
        }
    }
    EXPECT_EQ(replaceAll("abc", u"", u"x", Qt::CaseInsensitive), "abc");
}

TEST(CleanseRewriters, EveryRewriterIsOnePassOnPagesBuiltToRepeatItsWork)
{
    // Half a page of prose, then the markup a rewriter removes or replaces:
    // at 1 MB a search from the start after every removal took most of a
    // minute. A replacement that moves the rest of the page per thousand
    // matches costs their square too, but only past megabytes of hits does
    // that outweigh the search: x to yy runs at 2 and 8 million units,
    // where it grew 12 times. The onerror attributes are too sparse for that
    // at any size a test affords (6 times from 2 to 8 million units): that
    // row checks the result only.
    const auto page = [](qsizetype size, const QString& unit) {
        QString prose = QStringLiteral("Plain words of an ordinary paragraph. ").repeated(size / 2 / 38 + 1);
        prose.truncate(size / 2);
        return prose + unit.repeated(size / 2 / unit.size());
    };
    const qsizetype removals = 256 * 1024;
    const struct {
        const char* name;
        qsizetype n;
        bool timed;
        QString unit;
        std::function<QString(const QString&)> rewrite;
        QString replacedUnit;  // the unit as the rewrite leaves it
    } shapes[] = {
        {"object pairs", removals, true, "<object></object>",
         [](const QString& t) { return cleanse::removeTags(t, u"<Object", u"</Object>"); }, ""},
        {"objects with parameters", removals, true,
         "<object classid=\"clsid:1\"><param name=a value=b><embed src=m.swf></object>",
         [](const QString& t) { return cleanse::removeTags(t, u"<Object", u"</Object>"); }, ""},
        {"onerror attributes", removals, false, "<img OnError=x>",
         [](const QString& t) { return replaceAll(t, u"OnError=", u"OnEror=", Qt::CaseInsensitive); },
         "<img OnEror=x>"},
        {"a replacement longer than its text", 2'000'000, true, "x",
         [](const QString& t) { return replaceAll(t, u"x", u"yy", Qt::CaseInsensitive); }, "yy"},
    };
    for (const auto& shape : shapes) {
        const qsizetype n = shape.n;
        const QString pages[] = {page(n, shape.unit), page(4 * n, shape.unit)};
        const auto expected = [&](int i, qsizetype size) {
            return pages[i].left(size / 2) + shape.replacedUnit.repeated(size / 2 / shape.unit.size());
        };
        ASSERT_TRUE(shape.rewrite(pages[0]) == expected(0, n)) << shape.name;
        ASSERT_TRUE(shape.rewrite(pages[1]) == expected(1, 4 * n)) << shape.name;
        if (!shape.timed)
            continue;
        // Megabytes at the larger size: against a pass over the same text,
        // back to back, which meets the same caches.
        const testsupport::BaselinedGrowth growth = testsupport::timedGrowthOverBaseline(
            n, "characters",
            [&](qint64 size) {
                const QString text = page(size, shape.unit);
                return testsupport::StepAndBaseline{[&, text] { shape.rewrite(text); },
                                                    [text] { testsupport::passOver(text); }};
            },
            {.mostSize = 4 * n});
        EXPECT_TRUE(testsupport::isLinearOverBaseline(growth)) << shape.name;
    }
}
