// Transformations: tag cutting with its two errors, truncation, occurrence
// counts, and NormalizeText's line breaks taken out or made one blank, on a
// table of cases with their position maps, against the text stream's list of
// elements laid out in a line, on rows stored when every break was taken
// out, on slices of random markup and on a generated page, with events
// pumped.
#include <gtest/gtest.h>

#include <QObject>
#include <functional>
#include <memory>
#include <random>

#include "platform/html/HtmlDocument.h"
#include "platform/html/TextStream.h"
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

TEST(TransformationsTest, NormalizeTextMakesABreakOneBlankWhereABrowserShowsASpace)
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
        // Through inline tags to text on both sides: one blank, whichever
        // tags stand beside the run.
        {"x</a>\n<a href=\"/x\">y", "x</a> <a href=\"/x\">y"},
        {"x</span>\r\n<em>y", "x</span> <em>y"},
        {"x</B>\n<I>y", "x</B> <I>y"},
        {"foo<b>\n<i>bar", "foo<b> <i>bar"},
        {"<i>x</i>\n</b>y", "<i>x</i> </b>y"},
        {"<i>Manifesto</i>\n</b>.", "<i>Manifesto</i> </b>."},
        {"word\n<code>x", "word <code>x"},
        {"<code>x</code>\nword", "<code>x</code> word"},
        {"<Em>x</eM>\ny", "<Em>x</eM> y"},
        {"x\n<SPAN class=\"k\">y", "x <SPAN class=\"k\">y"},
        {"Run\n<a href=\"/x\">\nword\r\n</a>\nnext", "Run <a href=\"/x\">word </a>next"},
        // The elements the list lacked: acronym (nettle's manual), big, nobr,
        // del and ins, and custom elements.
        {"mode and\n<acronym>CTR</acronym>\nmode", "mode and <acronym>CTR</acronym> mode"},
        {"called\n<ACRONYM>AEAD</ACRONYM>.", "called <ACRONYM>AEAD</ACRONYM>."},
        {"a\n<big>B</big>\nc", "a <big>B</big> c"},
        {"no\n<nobr>line break</nobr>\nhere", "no <nobr>line break</nobr> here"},
        {"was\n<del>old</del>\n<ins>new</ins>\nprice", "was <del>old</del> <ins>new</ins> price"},
        {"see\n<my-note>this</my-note>\nnow", "see <my-note>this</my-note> now"},
        // Of several runs between the same two things only the first: the
        // others stand beside its blank.
        {"red<b>\n<i>\napple", "red<b> <i>apple"},
        {"x\n<b>\n</b>\ny", "x <b></b>y"},
        // A blank met through inline tags already shows.
        {"foo <b>\n<i>bar", "foo <b><i>bar"},
        {"foo<b>\n<i> bar", "foo<b><i> bar"},
        // An element drawn within the line counts as text: an image, a line
        // break, a field, and a box's start tag ahead and end tag behind; the
        // inside of a box's tags is no line.
        {"<img src=x>\n<img src=y>", "<img src=x> <img src=y>"},
        {"<img src=\"a.png\" alt=\"a > b\">\nword", "<img src=\"a.png\" alt=\"a > b\"> word"},
        {"word\n<embed src=x>", "word <embed src=x>"},
        {"line one<br>\nline two", "line one<br> line two"},
        {"line one<BR/>\r\nline two", "line one<BR/> line two"},
        {"line one\n<br>", "line one <br>"},
        {"<br>\n<b>", "<br><b>"},
        {"<a>one</a><br>\n<a>two</a>", "<a>one</a><br> <a>two</a>"},
        {"Name:\n<input name=q>\n<button>\nGo\n</button>\nnow", "Name: <input name=q> <button>Go</button> now"},
        {"pick\n<select>\n<option>a</option>\n</select>\none", "pick <select><option>a</option></select> one"},
        {"x\n<svg>\n<text>y</text>\n</svg>\nz", "x <svg><text>y</text></svg> z"},
        // Through a comment: it shows as nothing.
        {"word\n<!-- note -->\nword", "word <!-- note -->word"},
        {"word<!-- note -->\nword", "word<!-- note --> word"},
        {"text</p>\n<!-- c -->\n<p>text", "text</p><!-- c --><p>text"},
        {"word\n<!-- a --!>\nword", "word <!-- a --!>word"},
        {"<!-- a --!>\n<p>x", "<!-- a --!><p>x"},
        {"<!-->\nword", "<!-->word"},
        // The start or end of the text met first, or any other tag, or a
        // declaration: out.
        {"</b >\n<img src=x>", "</b ><img src=x>"},
        {"</b>\n<br>", "</b><br>"},
        {"word\n<code>", "word<code>"},
        {"<code>\nword", "<code>word"},
        {"<a href=\"/x\">\nword\r\n</a>", "<a href=\"/x\">word</a>"},
        {"</a>\n<!-- c -->", "</a><!-- c -->"},
        {"<!-- c -->\n<a>", "<!-- c --><a>"},
        {"<!DOCTYPE html>\n<html>", "<!DOCTYPE html><html>"},
        {"<tr class=\"item\">\n  <td class=\"sku\">", "<tr class=\"item\">  <td class=\"sku\">"},
        {"</td>\r\n<td>", "</td><td>"},
        {"</p>\n<p>", "</p><p>"},
        {"</b>\n</i>", "</b></i>"},
        {"</div>\n<span>", "</div><span>"},
        {"<b>\n<i>", "<b><i>"},
        {"<p><b>\n<i>text", "<p><b><i>text"},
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
        {"word\n<center>x", "word<center>x"},
        {"word\n<strongest>", "word<strongest>"},
        {"<!-- <b> -->\nword", "<!-- <b> -->word"},
        {"<!DOCTYPE html>\ntext", "<!DOCTYPE html>text"},
        {"<?xml version=\"1.0\"?>\ntext", "<?xml version=\"1.0\"?>text"},
        // Inside a tag or a comment, between two characters: one blank.
        {"<a\nhref=\"/x\">", "<a href=\"/x\">"},
        {"<td\r\nclass=\"c\">\n1", "<td class=\"c\">1"},
        {"<!-- one\ntwo -->", "<!-- one two -->"},
        // The text of script, style, title and textarea has no tag in it:
        // a "<" there opens nothing, a run is a blank between two of its
        // characters and out beside its tags; the element is judged from
        // outside like any other (script shows nothing, textarea is a box).
        {"<td>\n<script>\nvar m = a<b\n? 1 : 2;\n</script>\n</td>", "<td><script>var m = a<b ? 1 : 2;</script></td>"},
        {"Total:\n<script>document.write(a<b ? 1 : 2)\n</script>\nitems", "Total: <script>document.write(a<b ? 1 : 2)</script>items"},
        {"<SCRIPT>x = '<p>'\n</Script >\n<p>y", "<SCRIPT>x = '<p>'</Script ><p>y"},
        {"<style>\np a {}\nb {}\n</style>\ntext", "<style>p a {} b {}</style>text"},
        {"<title>a<b\nc</title>\n<p>", "<title>a<b c</title><p>"},
        {"say\n<textarea>\n<i>x</i>\ny\n</textarea>\nnow", "say <textarea><i>x</i> y</textarea> now"},
        {"<script src=\"a.js\"/>\n<p>x", "<script src=\"a.js\"/><p>x"},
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

// The page text and the text stream read one list of elements laid out in a
// line: a run before an element's start tag is a blank exactly where the
// stream keeps the blank before the element's text, and out where the
// stream breaks there as at a block.
TEST(TransformationsTest, NormalizeTextBreaksAtTheElementsTheTextStreamBreaksAt)
{
    const char* const names[] = {"span", "acronym", "big", "nobr", "del", "ins", "font", "tt", "blink",
                                 "strike", "ruby", "output", "my-note", "marquee", "center", "div", "dialog",
                                 "hgroup", "search", "summary", "strongest", "section", "address"};
    for (const char* name : names) {
        const QString tag = QString::fromLatin1(name);
        const auto document = html::HtmlDocument::parseText(
            "<div>one <" + tag + ">two</" + tag + "> three</div>", QStringLiteral("http://example.test/"));
        const QString streamText = html::TextStream::of(document)->text();
        const bool streamInline = streamText == "one two three";
        EXPECT_TRUE(streamInline || streamText == "onetwothree") << name << ": " << streamText.toStdString();
        EXPECT_EQ(streamInline, !html::isBlockElement(tag)) << name;
        const QString text = "one\n<" + tag + ">two</" + tag + ">\nthree";
        const QString expected = streamInline ? "one <" + tag + ">two</" + tag + "> three"
                                              : "one<" + tag + ">two</" + tag + ">three";
        EXPECT_EQ(Transformations().NormalizeText(text), expected) << name;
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
// ends between tokens normalises to the text at its place in the whole
// page's normalisation, which is how a selection is found in the page, when
// its first and last tokens other than breaks are no inline tag or comment:
// the slice cannot see through those to what the whole sees beyond them.
TEST(TransformationsTest, NormalizeTextOfASliceStandsAtItsPlaceInTheWhole)
{
    // Inline tags and comments, looked through; then everything else.
    const QStringList seeThrough = {"<b>", "</b>", "<i>", "</i>", "<a href=\"/x\">", "</a>", "<!-- c -->",
                                    "<SPAN class=\"k\">", "</SPAN>", "<acronym>", "</acronym>", "<!-- a --!>",
                                    "<script>x = a<b;\n</script>"};
    const QStringList others = {"<td class=\"c\">", "</td>", "<br>", "<p>", "</p>", "<BR/>", "<img alt=\"a > b\">",
                                "<input>", "<button>", "</button>", "<center>", "word", "\u0436\u0443\u043A", "\u4E2D",
                                " ", "\t", "\r\n", "\r", "\n", "\n\n", "\u201C", "\u201D"};
    const QStringList tokens = seeThrough + others;
    const auto isBreak = [](const QString& token) { return token.startsWith(u'\r') || token.startsWith(u'\n'); };
    std::mt19937 rng(7031);
    const auto pick = [&rng](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    for (int round = 0; round < 4000; ++round) {
        QList<qsizetype> bounds = {0};
        QList<int> picked;
        QString text;
        for (int n = pick(0, 16); n > 0; --n) {
            picked.append(pick(0, int(tokens.size()) - 1));
            text += tokens[picked.back()];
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
        int from = pick(0, int(picked.size()));
        int to = pick(0, int(picked.size()));
        while (from < to && isBreak(tokens[picked[from]]))
            ++from;
        int last = to;
        while (last > from && isBreak(tokens[picked[last - 1]]))
            --last;
        if (from >= last || picked[from] < seeThrough.size() || picked[last - 1] < seeThrough.size())
            continue;
        const QString slice = Transformations().NormalizeText(text.mid(bounds[from], bounds[to] - bounds[from]));
        ASSERT_EQ(whole.mid(at[size_t(bounds[from])], slice.size()), slice)
            << "round " << round << " [" << text.mid(bounds[from], bounds[to] - bounds[from]).toStdString()
            << "] of [" << text.toStdString() << "]";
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
