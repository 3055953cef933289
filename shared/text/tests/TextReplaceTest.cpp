#include <gtest/gtest.h>

#include <algorithm>

#include "shared/text/TextReplace.h"
#include "tests/support/Growth.h"

TEST(TextReplace, FindsWhatQStringReplaceFinds)
{
    const struct {
        QString text;
        QString find;
        QString with;
        Qt::CaseSensitivity cs;
    } cases[] = {
        {"aaaaa", "aa", "b", Qt::CaseSensitive},           // left to right, no overlap
        {"abab", "ab", "abab", Qt::CaseSensitive},          // what was put in is not searched
        {"xXx", "x", "yy", Qt::CaseInsensitive},
        {"xXx", "x", "yy", Qt::CaseSensitive},
        {"<P>a<p>b", "<P>", "\r\n\r\n", Qt::CaseInsensitive},
        {QString::fromUtf8("\u212A and k, \u017F and s, STRASSE"), "ks", "-", Qt::CaseInsensitive},
        {QString::fromUtf8("\u212Ai \u017Fs"), "k", "", Qt::CaseInsensitive},
        {QString::fromUtf8("\U0001D400\U0001D400"), QString::fromUtf8("\U0001D400"), "x", Qt::CaseSensitive},
        {"abc", "abcd", "x", Qt::CaseSensitive},
        {"", "a", "x", Qt::CaseInsensitive},
        {"a b  c   d", "  ", " ", Qt::CaseSensitive},
    };
    for (const auto& c : cases) {
        QString expected = c.text;
        expected.replace(c.find, c.with, c.cs);
        EXPECT_EQ(replaceAll(c.text, c.find, c.with, c.cs), expected) << c.text.toStdString();
    }
    // Unlike QString::replace, nothing is put in for an empty find.
    EXPECT_EQ(replaceAll("abc", u"", u"x"), "abc");
}

TEST(TextReplace, MillionsOfHitsGrowingOrShrinkingTheText)
{
    // Millions of hits. QString::replace moves the rest of the text for each
    // thousand of them, so its cost grows with their square: from 2 to 8
    // million units about 15 times.
    EXPECT_EQ(replaceAll(QString(4'000'000, u'x'), u"x", u"yy"), QString(8'000'000, u'y'));
    EXPECT_EQ(replaceAll(QString(4'000'000, u' '), u"  ", u" "), QString(2'000'000, u' '));
    const struct {
        const char* name;
        char16_t unit;
        const char16_t* find;
        const char16_t* with;
    } shapes[] = {{"growing", u'x', u"x", u"yy"}, {"shrinking", u' ', u"  ", u" "}};
    for (const auto& shape : shapes) {
        const QString pages[] = {QString(2'000'000, shape.unit), QString(8'000'000, shape.unit)};
        const auto page = [&](int scale) -> const QString& { return pages[scale == 1 ? 0 : 1]; };
        // The baseline reads the page and writes a text of the result's size once.
        const qsizetype ratioOut = QStringView(shape.with).size(), ratioIn = QStringView(shape.find).size();
        const testsupport::BaselinedGrowth growth = testsupport::growthOverBaselineAt(
            2'000'000, "characters", [&](int scale) { replaceAll(page(scale), shape.find, shape.with); },
            [&](int scale) {
                const QString& in = page(scale);
                QString out(in.size() * ratioOut / ratioIn, u'y');
                out[0] = QChar(char16_t(std::count(in.cbegin(), in.cend(), QChar(shape.unit)) & 0x7f));
            });
        EXPECT_TRUE(testsupport::isLinearOverBaseline(growth)) << shape.name;
    }
    // A long replacement of a short text that occurs once: room for what
    // the hits make, not for a hit at every place.
    const QString page = QString(4'000'000, u'a') + u'x';
    EXPECT_EQ(replaceAll(page, u"x", QString(100'000, u'y')).size(), 4'100'000);
}
