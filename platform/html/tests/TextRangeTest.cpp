// Text ranges over a parsed document: the stream's units and word stops,
// moves, comparisons, and the HTML a range covers in the serialization.
#include <gtest/gtest.h>


#include "platform/html/HtmlDocument.h"
#include "platform/html/TextRange.h"
#include "platform/html/TextStream.h"
#include "platform/runtime/Failure.h"
#include "shared/design/DesignErrors.h"
#include "shared/design/TagCalculator.h"
#include "shared/text/Transformations.h"
#include "tests/support/FailureOf.h"
#include "tests/support/Growth.h"

using html::EndPoints;
using html::HtmlDocument;
using html::TextRange;
using html::Unit;

namespace {

std::shared_ptr<const HtmlDocument> parse(const QString& text)
{
    return HtmlDocument::parseText(text, QStringLiteral("http://example.test/"));
}

TextRange whole(const std::shared_ptr<const HtmlDocument>& doc)
{
    TextRange range(doc, 0, 0);
    range.moveEnd(Unit::Character, 99999999);
    return range;
}

const QString kGolden = QStringLiteral(
    "<table><tr><td class=\"n\">Apple</td><td>1.20</td></tr><tr><td class=\"n\">Pear</td><td>0.90</td></tr>"
    "<tr><td class=\"n\">Fig</td><td>3.00</td></tr></table>");

// Pages with white-space runs, escapes, br, nested inline tags, pre, tables,
// script, non-ASCII and CJK text.
const QStringList& corpus()
{
    static const QStringList pages{
        kGolden,
        QStringLiteral("<html><head><title>T</title><script>var a = '<b>';</script></head><body>\n"
                       "  <p>Fish &amp; Chips   and\n  <b>bold <i>nested</i></b> text</p>\n"
                       "<pre>  two  spaces\n  kept</pre><p>a<br>b&nbsp;c</p>\n"
                       "<table><tr><td> x </td><td>y</td></tr></table>\n"
                       "<p>Grüße aus Köln, 中文字符 and more.</p><!-- note --><div>end</div></body></html>"),
        QStringLiteral("<html><body><ul><li>one</li><li>two words</li></ul><p>3.50 &lt;tag&gt; x</p>"
                       "<select><option>hidden</option></select><textarea>no</textarea>"
                       "<p>tail</p></body></html>"),
        // Line breaks beside the tags of the elements laid out in a line,
        // comments, script text, atoms and boxes.
        QStringLiteral("<html><body>\n<p>Counter\n<acronym>CTR</acronym>\nmode, called\n<acronym>AEAD</acronym>.</p>\n"
                       "<p>word\n<!-- note -->\nword, <del>old</del>\n<ins>new</ins>, a<br>\n<b>bold</b>\n<br>\nnext"
                       " <big>big</big>\n<nobr>no break</nobr></p>\n"
                       "<p>Total:\n<script>document.write(a<b ? 1 : 2)\n</script>\nitems <img src=x>\n<img src=y> end"
                       " <i>x</i>\n</b>y</p>\n<div>one <my-note>custom</my-note>\n<center>centred</center>\n"
                       "<search>found</search>\ntail</div>\n<p>A <a href=\"#\"><svg><path d=\"M0\"></path></svg>\nicon</a>"
                       " link, <select><option>o</option></select>\nand\n<button>\nGo\n</button>\nmore.</p>\n"
                       "</body></html>"),
    };
    return pages;
}

}  // namespace

TEST(TextRangeTest, StreamUnitsAndWords)
{
    struct Case {
        QString page;
        QString text;
        qint32 words;
    };
    const Case cases[] = {
        {"<p>a<br>b</p>", "ab", 2},
        {"<p>Fish &amp; Chips</p>", "Fish & Chips", 3},
        {"<p>  lots   of\n space </p>", "lots of space", 3},
        {"<div>x</div><div> y</div>", "xy", 2},
        {"<p>x<script>hidden</script>y</p>", "xy", 1},
        {"<pre>a  b</pre>", "a  b", 2},
    };
    for (const Case& c : cases) {
        const auto doc = parse(c.page);
        TextRange range = whole(doc);
        EXPECT_EQ(range.text(), c.text) << c.page.toStdString();
        const qint32 end = range.end();
        range.collapse(false);
        EXPECT_EQ(-range.move(Unit::Word, -999999999), c.words) << c.page.toStdString();
        EXPECT_EQ(range.start(), 0);
        EXPECT_EQ(range.move(Unit::Word, 999999999), c.words);
        EXPECT_EQ(range.start(), end);
    }
    // "&amp;" is one character, covering the whole escape.
    const auto doc = parse("<p>Fish &amp; Chips</p>");
    TextRange amp(doc, 5, 6);
    EXPECT_EQ(amp.text(), "&");
    EXPECT_EQ(amp.htmlText(), "&amp;");
}

TEST(TextRangeTest, MovesAndComparisons)
{
    const auto doc = parse(corpus()[1]);
    TextRange range = whole(doc);
    const qint32 size = range.end();
    TextRange a(doc, 3, 10);
    TextRange b(doc, 5, 10);
    EXPECT_EQ(a.compareEndPoints(EndPoints::StartToStart, b), -1);
    EXPECT_EQ(a.compareEndPoints(EndPoints::EndToEnd, b), 0);
    EXPECT_EQ(b.compareEndPoints(EndPoints::StartToEnd, a), -1);
    EXPECT_EQ(a.compareEndPoints(EndPoints::EndToStart, b), 1);
    // moveEnd past the start collapses at the new end.
    TextRange c(doc, 10, 12);
    EXPECT_EQ(c.moveEnd(Unit::Character, -5), -5);
    EXPECT_EQ(c.start(), 7);
    EXPECT_EQ(c.end(), 7);
    // moveStart past the end drags it along.
    TextRange d(doc, 10, 12);
    d.moveStart(Unit::Character, 4);
    EXPECT_EQ(d.start(), 14);
    EXPECT_EQ(d.end(), 14);
    // Moves stop at the ends and report what they moved.
    TextRange e(doc, 2, 2);
    EXPECT_EQ(e.move(Unit::Character, -5), -2);
    EXPECT_EQ(e.move(Unit::Character, size + 5), size);
    EXPECT_EQ(TextRange(doc, 0, 0).htmlText(), "");
    EXPECT_EQ(failureNumber([] { TextRange().text(); }), 91);
}

TEST(TextRangeTest, HtmlTextWidensOverMarkup)
{
    const auto doc = parse(kGolden);
    const QString text = whole(doc).text();
    const qint32 start = qint32(text.indexOf("Pear"));
    const qint32 end = qint32(text.indexOf("0.90") + 4);
    EXPECT_EQ(TextRange(doc, start, end).htmlText(), "<tr><td class=\"n\">Pear</td><td>0.90</td></tr>");
}

// A range takes the start tags on its left only of elements that end inside
// it: the first row and the first cell get their own tags, not the table's.
TEST(TextRangeTest, HtmlTextLeavesOutTheStartTagsOfElementsAroundTheRange)
{
    const auto doc = parse(QStringLiteral("<html><body><h2>Prices</h2><table id=\"t\"><tr><td>Apple</td><td>1.20</td></tr>"
                                          "<tr><td>Pear</td><td>0.90</td></tr></table><p>Yabc common tail</p></body></html>"));
    const QString text = whole(doc).text();
    const struct {
        const char* from;
        const char* to;
        const char* html;
    } cases[] = {
        {"Apple", "1.20", "<tr><td>Apple</td><td>1.20</td></tr>"},
        {"Apple", "Apple", "<td>Apple</td>"},
        {"Pear", "0.90", "<tr><td>Pear</td><td>0.90</td></tr></tbody></table>"},
        {"Apple", "0.90", "<table id=\"t\"><tbody><tr><td>Apple</td><td>1.20</td></tr><tr><td>Pear</td><td>0.90</td></tr></tbody></table>"},
        {"common", "tail", "common tail</p></body></html>"},
    };
    for (const auto& c : cases) {
        const qint32 start = qint32(text.indexOf(QLatin1String(c.from)));
        const qint32 end = qint32(text.indexOf(QLatin1String(c.to), start) + qstrlen(c.to));
        EXPECT_EQ(TextRange(doc, start, end).htmlText(), QLatin1String(c.html)) << c.from << ".." << c.to;
    }
}

TEST(TextRangeTest, MeasureThenSelectIsIdentity)
{
    for (const QString& page : corpus()) {
        const auto doc = parse(page);
        TextRange probe = whole(doc);
        probe.collapse(false);
        const qint32 stops = -probe.move(Unit::Word, -999999999);
        for (qint32 s = 0; s <= stops; ++s) {
            for (qint32 l = 0; s + l <= stops; ++l) {
                // Select as the plug-in positions a word range.
                TextRange r(doc, 0, 0);
                r.move(Unit::Word, -99999999);
                r.moveEnd(Unit::Word, s + l);
                r.moveStart(Unit::Word, s);
                // Measure as the plug-in does.
                qint32 n = 0;
                while (r.compareEndPoints(EndPoints::StartToEnd, r) < 0) {
                    r.moveEnd(Unit::Word, -1);
                    ++n;
                }
                ASSERT_EQ(n, l) << page.toStdString() << " " << s << "+" << l;
                ASSERT_EQ(-r.move(Unit::Word, -999999999), s);
            }
        }
    }
}

// A range of words ends after the blank before its next word. Where that
// blank is a line break before an end tag, whether the page text shows it
// depends on what follows the end tag: the range's HTML ends at the break
// and takes in no end tag, so its page text is the page's at its place.
TEST(TextRangeTest, HtmlTextTakesInNoMarkupBeyondALineBreakBlankAtItsEdge)
{
    const auto doc = parse(QStringLiteral("<p>Run <a href=\"#m\">make\n</a>now\n<b>\nthen</b> stop</p>"));
    const QString text = whole(doc).text();
    ASSERT_EQ(text, "Run make now then stop");
    TextRange make(doc, 0, 0);
    make.move(Unit::Word, 1);
    make.moveEnd(Unit::Word, 1);
    EXPECT_EQ(make.text(), "make ");
    EXPECT_EQ(make.htmlText(), "make\n");
    TextRange chars(doc, make.start(), make.end() - 1);
    EXPECT_EQ(chars.htmlText(), "make");
    TextRange makeNow(doc, make.start(), make.end() + 3);
    EXPECT_EQ(makeNow.htmlText(), "<a href=\"#m\">make\n</a>now");
    // Inside the range such a blank changes nothing: the end tag after the
    // range's last word is taken in.
    TextRange then(doc, qint32(text.indexOf("now")), qint32(text.indexOf("then") + 4));
    EXPECT_EQ(then.htmlText(), "now\n<b>\nthen</b>");
}

TEST(TextRangeTest, HtmlTextIsLinearInTheMarkupItTakesIn)
{
    // A range from a blank of line breaks that ends in a space, after a
    // comment: its HTML takes in the comment, and the blank's run is read
    // once, not once for each character of the comment.
    const auto page = [](qsizetype n) {
        return "<p>alpha<!--" + QString(n / 2, u'x') + "-->" + QString(n / 2, u'\n') + " the fox</p>";
    };
    const std::shared_ptr<const HtmlDocument> docs[] = {parse(page(64 * 1024)), parse(page(256 * 1024))};
    for (const auto& doc : docs) {
        const TextRange range(doc, 5, 99999999);
        ASSERT_EQ(range.text(), " the fox");
        const QString html = range.htmlText();
        EXPECT_TRUE(html.startsWith("<!--xxx")) << html.left(16).toStdString();
        EXPECT_TRUE(html.contains("\n the fox")) << html.right(16).toStdString();
    }
    // Against a pass over the page's markup, back to back, which meets the
    // same caches.
    const testsupport::BaselinedGrowth growth = testsupport::timedGrowthOverBaseline(
        64 * 1024, "characters",
        [&](qint64 n) {
            const auto doc = parse(page(n));
            return testsupport::StepAndBaseline{[doc] { TextRange(doc, 5, 99999999).htmlText(); },
                                                [doc] { testsupport::passOver(doc->sourceText()); }};
        },
        {.mostSize = 256 * 1024});
    EXPECT_TRUE(testsupport::isLinearOverBaseline(growth));
    EXPECT_LT(testsupport::bestNanos([&] { TextRange(docs[1], 5, 99999999).htmlText(); }), 500'000'000);
}

// From every unit, ranges of up to 19 words and of up to 19 characters (a
// range of words ends after the blank before its next word).
TEST(TextRangeTest, HtmlTextIsFoundAtItsPlace)
{
    for (const QString& page : corpus()) {
        const auto doc = parse(page);
        const QString& r = doc->serialization();
        std::vector<qint32> at;
        const QString source = Transformations().NormalizeText(r, &at);
        const qint32 size = whole(doc).end();
        for (qint32 i = 0; i < (size + 1) * 40; ++i) {
            TextRange range(doc, 0, 0);
            range.move(Unit::Character, i / 40);
            if (i % 40 < 20)
                range.moveEnd(Unit::Word, i % 20);
            else
                range.moveEnd(Unit::Character, i % 20);
            const QString html = range.htmlText();
            if (html.isEmpty())
                continue;
            QString selection = Transformations().NormalizeText(html);
            if (selection.isEmpty())
                continue;  // a lone line break between two words
            TagCalculator::Place place;
            const qint32 number = TagCalculator::findSelectionCore(source, selection, 0, place);
            ASSERT_NE(number, design::err::kSelectionNotFound) << html.toStdString();
            if (number == 0) {
                // Its place: where the slice's first unit other than a line
                // break stands in the normalised R.
                qsizetype first = range.sourceBegin();
                while (first < r.size() && (r[first] == u'\r' || r[first] == u'\n'))
                    ++first;
                ASSERT_EQ(place.OuterSelPos, at[size_t(first)] + 1) << html.toStdString();
            }
        }
    }
}

TEST(TextRangeTest, TemplateTextIsAFixedPoint)
{
    for (const QString& page : corpus()) {
        const QString t = Transformations().NormalizeText(parse(page)->serialization());
        EXPECT_EQ(Transformations().NormalizeText(parse(t)->serialization()), t);
    }
}
