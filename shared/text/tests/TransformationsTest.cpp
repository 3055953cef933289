// Transformations: tag cutting with its two errors, truncation, occurrence
// counts, and NormalizeText's line breaks taken out or made one blank, on a
// table of cases with their position maps, on rows stored when every break
// was taken out, on slices of random markup and on a generated page, with
// events pumped.
#include <gtest/gtest.h>

#include <QObject>
#include <functional>
#include <memory>
#include <random>

#include "platform/runtime/Dictionary.h"
#include "platform/runtime/Failure.h"
#include "shared/text/Transformations.h"
#include "shared/text/tests/NaiveReplace.h"
#include "shared/text/tests/FrameCheck.h"

namespace {

using textcheck::expectFailure;

const QString kCrLf = QStringLiteral("\r\n");
const QChar kLeftQuote(0x201C);
const QChar kRightQuote(0x201D);
const QString kTagSource = QStringLiteral("GetStringBetweenTagsAndTruncate Function");

TEST(TransformationsTest, StringBetweenTagsIsCutAndTextAdvancesToEndTag)
{
    QString text = "x[B]bold[/b]rest";
    const Variant result = Transformations().GetStringBetweenTagsAndTruncate("[b]", "[/b]", text);
    const auto dict = std::dynamic_pointer_cast<Dictionary>(result.toObject());
    ASSERT_TRUE(dict);
    EXPECT_EQ(dict->keys(), (VariantArray{"StringBetweenTags", "Text"}));
    EXPECT_EQ(dict->value("StringBetweenTags").toString(), "bold");
    EXPECT_EQ(dict->value("Text").toString(), "[/b]rest");
    EXPECT_EQ(text, "[/b]rest");

    QString adjacent = "[b][/b]";
    const Variant empty = Transformations().GetStringBetweenTagsAndTruncate("[b]", "[/b]", adjacent);
    EXPECT_EQ(std::dynamic_pointer_cast<Dictionary>(empty.toObject())->value("StringBetweenTags").toString(), "");
}

TEST(TransformationsTest, MissingTagsRaiseAndLeaveTextUnchanged)
{
    const QString label = "Transformations.GetStringBetweenTagsAndTruncate(StartTag,EndTag,Text)";
    QString endFirst = "a[/b]b[b]c";
    expectFailure([&] { Transformations().GetStringBetweenTagsAndTruncate("[b]", "[/b]", endFirst); },
                  -2147220474, label, "End Tag [/b] Does not exist in text.", kTagSource);
    EXPECT_EQ(endFirst, "a[/b]b[b]c");

    QString noStart = "a[/b]";
    expectFailure([&] { Transformations().GetStringBetweenTagsAndTruncate("[b]", "[/b]", noStart); },
                  -2147220484, label, "Start Tag [b] Does not exist in text.", kTagSource);
    EXPECT_EQ(noStart, "a[/b]");
}

TEST(TransformationsTest, TruncateAfterStringKeepsTextAfterMarker)
{
    QString text = "x ID=42";
    EXPECT_EQ(Transformations().TruncateAfterString("id=", text), "42");
    EXPECT_EQ(text, "42");

    QString absent = "x y";
    EXPECT_EQ(Transformations().TruncateAfterString("id=", absent), "x y");
    EXPECT_EQ(absent, "x y");
}

TEST(TransformationsTest, GetFindCountStopsOnceCountExceedsMax)
{
    struct Case {
        const char* text;
        const char* search;
        qint32 maxCount;
        qint32 expected;
    };
    const Case cases[] = {
        {"abcABC", "abc", -1, 2}, {"abcABC", "abc", 1, 2}, {"abc", "abc", 2, 1},
        {"aaa", "aa", -1, 2},     {"", "a", -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Transformations().GetFindCount(c.text, c.search, c.maxCount), c.expected)
            << c.text << " " << c.search << " " << c.maxCount;
    }
    EXPECT_EQ(Transformations().CountCRLF("a\r\nb\rc\nd"), 1);
}

// Each case with its position map: a kept unit maps to itself, a run taken
// out to the unit after it, a run made a blank to the blank.
void expectPositionsFollowTheRuns(const QString& text, const QString& normalized, const std::vector<qint32>& at)
{
    ASSERT_EQ(at.size(), size_t(text.size()) + 1) << text.toStdString();
    EXPECT_EQ(at.back(), normalized.size()) << text.toStdString();
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') {
            const QChar kept = c.unicode() == 0x201C || c.unicode() == 0x201D ? QChar(u'"') : c;
            EXPECT_EQ(normalized[at[size_t(i)]], kept) << text.toStdString() << " at " << i;
            if (i + 1 < text.size() && text[i + 1] != u'\r' && text[i + 1] != u'\n') {
                EXPECT_EQ(at[size_t(i) + 1], at[size_t(i)] + 1) << text.toStdString() << " at " << i;
            }
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && (text[end] == u'\r' || text[end] == u'\n'))
            ++end;
        for (qsizetype k = i; k < end; ++k)
            EXPECT_EQ(at[size_t(k)], at[size_t(i)]) << text.toStdString() << " at " << k;
        const bool blank = at[size_t(end)] == at[size_t(i)] + 1;
        if (blank) {
            EXPECT_EQ(normalized[at[size_t(i)]], u' ') << text.toStdString() << " at " << i;
        } else {
            EXPECT_EQ(at[size_t(end)], at[size_t(i)]) << text.toStdString() << " at " << i;
        }
        i = end;
    }
}

TEST(TransformationsTest, NormalizeTextMakesABreakOneBlankOnlyInsideALineOfInlineContent)
{
    const QString cyrillic = QStringLiteral("\u0434\u043E\u043C \u0414\u041E\u041C");
    const QString cjk = QStringLiteral("\u4E2D\u6587");
    struct Case {
        QString text;
        QString expected;
    };
    const Case cases[] = {
        // Between words, whatever the run is made of: one blank.
        {"red\r\napple", "red apple"},
        {"red\rapple", "red apple"},
        {"red\napple", "red apple"},
        {"a\r\nb\rc\nd", "a b c d"},
        {"a\n\nb", "a b"},
        {"a" + kCrLf.repeated(4) + "b", "a b"},
        {"a\n\r\r\nb", "a b"},
        // Beside a blank or a tab (indentation), and at the start and end: out.
        {"a \r\n b", "a  b"},
        {"a\n  b", "a  b"},
        {"a\t\nb", "a\tb"},
        {"a\n\tb", "a\tb"},
        {"\r\nab\n", "ab"},
        {"\n\n", ""},
        // Between two tags: out, unless an inline element ends before it and
        // one starts after it.
        {"<tr class=\"item\">\n  <td class=\"sku\">", "<tr class=\"item\">  <td class=\"sku\">"},
        {"</td>\r\n<td>", "</td><td>"},
        {"</p>\n<p>", "</p><p>"},
        {"</a>\n<a href=\"/x\">", "</a> <a href=\"/x\">"},
        {"</span>\r\n<em>", "</span> <em>"},
        {"</B>\n<I>", "</B> <I>"},
        {"</b >\n<img src=x>", "</b > <img src=x>"},
        {"</b>\n<br>", "</b> <br>"},
        {"<br>\n<b>", "<br><b>"},
        {"</b>\n</i>", "</b></i>"},
        {"</div>\n<span>", "</div><span>"},
        {"<b>\n<i>", "<b><i>"},
        {"<img src=x>\n<img src=y>", "<img src=x><img src=y>"},
        {"</em>\n<embed>", "</em><embed>"},
        {"</a>\n<!-- c -->", "</a><!-- c -->"},
        {"<!-- c -->\n<a>", "<!-- c --><a>"},
        {"<!DOCTYPE html>\n<html>", "<!DOCTYPE html><html>"},
        // Between text and an inline element's tag, either way round: one blank.
        {"word\n<code>", "word <code>"},
        {"<code>\nword", "<code> word"},
        {"</b>\ntext", "</b> text"},
        {"word\n</a>", "word </a>"},
        {"<a href=\"/x\">\nword\r\n</a>", "<a href=\"/x\"> word </a>"},
        {"<A HREF=\"/x\">\nWord\n</A>\nnext", "<A HREF=\"/x\"> Word </A> next"},
        {"<Em>x</eM>\ny", "<Em>x</eM> y"},
        {"x\n<SPAN class=\"k\">", "x <SPAN class=\"k\">"},
        {"line one<br>\nline two", "line one<br> line two"},
        {"line one<BR/>\r\nline two", "line one<BR/> line two"},
        {"line one\n<br>", "line one <br>"},
        {"<img src=\"a.png\" alt=\"a > b\">\nword", "<img src=\"a.png\" alt=\"a > b\"> word"},
        // Between text and any other tag, a comment or a declaration: out.
        {"<p>\ntext", "<p>text"},
        {"text\n</p>", "text</p>"},
        {"text\n</td>", "text</td>"},
        {"<td>\n12\n</td>", "<td>12</td>"},
        {"<td class=\"qty\">\r\n3\r\n</td>", "<td class=\"qty\">3</td>"},
        {"</div>\ntext", "</div>text"},
        {"text\n<div class=\"x\">", "text<div class=\"x\">"},
        {"<P>\nText\r\n</P>", "<P>Text</P>"},
        {"<LI>\nitem\n</Li>", "<LI>item</Li>"},
        {"<p title=\"a > b\">\nword", "<p title=\"a > b\">word"},
        {"word\n<embed src=x>", "word<embed src=x>"},
        {"word\n<strongest>", "word<strongest>"},
        {"word\n<!-- c -->", "word<!-- c -->"},
        {"<!-- <b> -->\nword", "<!-- <b> -->word"},
        {"<!DOCTYPE html>\ntext", "<!DOCTYPE html>text"},
        {"<?xml version=\"1.0\"?>\ntext", "<?xml version=\"1.0\"?>text"},
        // Inside a tag or a comment, between two characters: one blank.
        {"<a\nhref=\"/x\">", "<a href=\"/x\">"},
        {"<td\r\nclass=\"c\">\n1", "<td class=\"c\">1"},
        {"<!-- one\ntwo -->", "<!-- one two -->"},
        // A "<" or ">" that opens or closes no tag is text.
        {"a\n< b", "a < b"},
        {"1 <\n2", "1 < 2"},
        {"x->\ny", "x-> y"},
        // Inside <pre> the same rule holds.
        {"<pre>x\n  y\r\nz</pre>", "<pre>x  y z</pre>"},
        {QString(kLeftQuote) + "x" + kRightQuote + " \"y\"", "\"x\" \"y\""},
        {QString(kLeftQuote) + "x\n" + kRightQuote, "\"x \""},
        {"", ""},
        {cyrillic + "\r\n" + cjk, cyrillic + " " + cjk},
        {cjk + "\n" + cjk, cjk + " " + cjk},
    };
    for (const Case& c : cases) {
        std::vector<qint32> at;
        const QString normalized = Transformations().NormalizeText(c.text, &at);
        EXPECT_EQ(normalized, c.expected) << c.text.toStdString();
        expectPositionsFollowTheRuns(c.text, normalized, at);
    }
}

// The map of a cell laid out one part a line, and of a link in a sentence.
TEST(TransformationsTest, NormalizeTextMapsTakenOutRunsToTheUnitAfterAndBlanksToTheBlank)
{
    std::vector<qint32> at;
    EXPECT_EQ(Transformations().NormalizeText("<td>\n12\r\n</td>", &at), "<td>12</td>");
    EXPECT_EQ(at, (std::vector<qint32>{0, 1, 2, 3, 4, 4, 5, 6, 6, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(Transformations().NormalizeText("a\n<b>c</b>\r\nd", &at), "a <b>c</b> d");
    EXPECT_EQ(at, (std::vector<qint32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 11, 12}));
}

// A row laid out one tag a line with indentation reads as it read when
// every break was taken out, so row starts and tags stored then still match.
TEST(TransformationsTest, NormalizeTextKeepsTheTagsOfIndentedRowsAsBreaksTakenOutMadeThem)
{
    const QString row = "<tr class=\"item\">\r\n  <td class=\"sku\">A-1</td>\r\n  <td class=\"name\">Red\r\n"
                        "apple</td>\r\n  <td><b>1</b>\r\n<i>kg</i></td>\r\n</tr>\r\n";
    const QString normalized = Transformations().NormalizeText(row.repeated(3));
    const QString old = naive::breaksTakenOut(row.repeated(3));
    for (const QString& stored : {QStringLiteral("<tr class=\"item\">  <td class=\"sku\">"),
                                  QStringLiteral("</td>  <td class=\"name\">"), QStringLiteral("</td></tr><tr class=\"item\">")}) {
        ASSERT_TRUE(old.contains(stored)) << stored.toStdString();
        EXPECT_EQ(normalized.count(stored), 3 - int(stored.startsWith("</td></tr>"))) << stored.toStdString();
    }
    // What the old text glued together now stands apart.
    EXPECT_TRUE(old.contains("Redapple"));
    EXPECT_TRUE(normalized.contains("<td class=\"name\">Red apple</td>"));
    EXPECT_TRUE(old.contains("<b>1</b><i>kg</i>"));
    EXPECT_TRUE(normalized.contains("<b>1</b> <i>kg</i>"));
}

// Random markup of tags, words, blanks and break runs: no break is left,
// the positions map every kept unit to itself, and a slice that starts and
// ends between tokens (as a selection's markup does) normalises to the text
// at its place in the whole page's normalisation, which is how a selection
// is found in the page.
TEST(TransformationsTest, NormalizeTextOfASliceStandsAtItsPlaceInTheWhole)
{
    const QStringList tokens = {"<td class=\"c\">", "</td>", "<b>", "</b>", "<i>", "</i>", "<a href=\"/x\">",
                                "</a>", "<br>", "<!-- c -->", "<p>", "</p>", "<SPAN class=\"k\">", "</SPAN>",
                                "<BR/>", "<img alt=\"a > b\">", "word", "\u0436\u0443\u043A", "\u4E2D", " ",
                                "\t", "\r\n", "\r", "\n", "\n\n", "\u201C", "\u201D"};
    std::mt19937 rng(7031);
    const auto pick = [&rng](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    for (int round = 0; round < 2000; ++round) {
        QList<qsizetype> bounds = {0};
        QString text;
        for (int n = pick(0, 16); n > 0; --n) {
            text += tokens[pick(0, int(tokens.size()) - 1)];
            bounds.append(text.size());
        }
        std::vector<qint32> at;
        const QString whole = Transformations().NormalizeText(text, &at);
        ASSERT_FALSE(whole.contains(u'\r') || whole.contains(u'\n')) << text.toStdString();
        ASSERT_EQ(at.size(), size_t(text.size()) + 1);
        ASSERT_EQ(at.back(), whole.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            ASSERT_LE(at[size_t(i)], at[size_t(i) + 1]);
            const QChar c = text[i];
            if (c != u'\r' && c != u'\n') {
                ASSERT_EQ(whole[at[size_t(i)]], c.unicode() == 0x201C || c.unicode() == 0x201D ? QChar(u'"') : c);
            }
        }
        const qsizetype from = bounds[pick(0, int(bounds.size()) - 1)];
        const qsizetype to = bounds[pick(0, int(bounds.size()) - 1)];
        if (from >= to)
            continue;
        qsizetype first = from;
        while (first < to && (text[first] == u'\r' || text[first] == u'\n'))
            ++first;
        const QString slice = Transformations().NormalizeText(text.mid(from, to - from));
        ASSERT_EQ(whole.mid(at[size_t(first)], slice.size()), slice)
            << "round " << round << " [" << text.mid(from, to - from).toStdString() << "] of ["
            << text.toStdString() << "]";
    }
}

TEST(TransformationsTest, NormalizeTextOfGeneratedPageMakesEachRunBetweenWordsOneBlank)
{
    const QStringList breaks = {kCrLf, kCrLf.repeated(2), kCrLf.repeated(3), kCrLf.repeated(4),
                                "\n", "\n\n", "\r", "\r\r", "\n\n\n", "\r\n\r"};
    std::mt19937 rng(99);
    QString page;
    QString expected;
    while (page.size() < 64 * 1024) {
        const int wordLength = std::uniform_int_distribution<int>(1, 9)(rng);
        for (int i = 0; i < wordLength; ++i) {
            const QChar c(u'a' + std::uniform_int_distribution<int>(0, 25)(rng));
            page += c;
            expected += c;
        }
        switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
        case 0:
            page += breaks[std::uniform_int_distribution<int>(0, int(breaks.size()) - 1)(rng)];
            expected += u' ';
            break;
        case 1:
            page += QString(kLeftQuote) + QStringLiteral("\u0436") + kRightQuote;
            expected += QStringLiteral("\"\u0436\"");
            break;
        default:
            page += ' ';
            expected += u' ';
        }
    }
    page += QStringLiteral("end");
    expected += QStringLiteral("end");
    EXPECT_EQ(Transformations().NormalizeText(page), expected);
}

TEST(TransformationsTest, NormalizeTextLetsPendingEventsRun)
{
    QObject receiver;
    bool delivered = false;
    QMetaObject::invokeMethod(&receiver, [&] { delivered = true; }, Qt::QueuedConnection);
    EXPECT_FALSE(delivered);
    Transformations().NormalizeText("a\r\nb");
    EXPECT_TRUE(delivered);
}

}  // namespace
