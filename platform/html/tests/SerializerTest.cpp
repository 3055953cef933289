/*
 * Checks how a parsed page is written back to HTML and how elements map to places in both texts.
 * Literal input and output pairs pin the format; the same inputs, with fixtures defined elsewhere,
 * are then run through general properties: serializing a second time changes nothing, and an
 * element's span cuts its own outer HTML out of the page's serialization. The last tests turn to
 * the source side, where offsets must point into the text that the document reports as its source.
 */
#include <gtest/gtest.h>

#include "platform/html/tests/HtmlTestSupport.h"

using htmltest::body;
using htmltest::serialize;

namespace {

struct Golden {
    const char* input;
    const char* output;
    bool wholeDocument;  // output is the whole serialization, not the body
};

// The fixed-point test reads these inputs too, so an entry must satisfy more than its own output:
// its first serialization has to parse back to itself. Input such as "<div><form>b" fails that and
// has a test of its own.
const Golden kGoldens[] = {
    {"<br><img src=x.gif><input name=q><hr><wbr>", "<br><img src=\"x.gif\"><input name=\"q\"><hr><wbr>", false},
    {"<title>a<b>&amp;</title>", "<html><head><title>a&lt;b&gt;&amp;</title></head><body></body></html>", true},
    {"<script>if (a<b&&c) x='</scr'+'ipt>';</script>",
     "<html><head><script>if (a<b&&c) x='</scr'+'ipt>';</script></head><body></body></html>", true},
    {"<p>&nbsp;&lt;&gt;&amp;&quot;</p>", "<p>&nbsp;&lt;&gt;&amp;\"</p>", false},
    {"<p title='x\"y'>", "<p title=\"x&quot;y\"></p>", false},
    {"<select><option selected>a</select>", "<select><option selected=\"\">a</option></select>", false},
    {"<svg viewbox=\"0 0 1 1\"><clippath id=c></clippath><a xlink:href=\"#c\"></a><foreignobject></foreignobject></svg>",
     "<svg viewBox=\"0 0 1 1\"><clipPath id=\"c\"></clipPath><a xlink:href=\"#c\"></a><foreignObject></foreignObject></svg>",
     false},
    {"<pre>\n\nx</pre>", "<pre>\n\nx</pre>", false},
    {"<textarea>\nx</textarea>", "<textarea>x</textarea>", false},
    {"<table><form id=f><tr><td><input name=q>",
     "<table><form id=\"f\"></form><tbody><tr><td><input name=\"q\"></td></tr></tbody></table>", false},
    {"<template><p>x</p></template>", "<html><head><template><p>x</p></template></head><body></body></html>", true},
    {"<head><noscript><link rel=x></noscript></head>",
     "<html><head><noscript><link rel=\"x\"></noscript></head><body></body></html>", true},
    {"<a href=1><div><a href=2>x</a></div></a>", "<a href=\"1\"></a><div><a href=\"1\"></a><a href=\"2\">x</a></div>",
     false},
    {"<!DOCTYPE html><!--c--><p a=1 A=2 b='&amp;&nbsp;'>x", "<p a=\"1\" b=\"&amp;&nbsp;\">x</p>", false},
    {"<p><!--a-b--></p>", "<p><!--a-b--></p>", false},
    {"<dív id=u>x</dív>", "<dív id=\"u\">x</dív>", false},
    {"<style>a > b { x: '&amp;' }</style>",
     "<html><head><style>a > b { x: '&amp;' }</style></head><body></body></html>", true},
    {"<iframe><b>&amp;</b></iframe>", "<iframe><b>&amp;</b></iframe>", false},
};

}  // namespace

TEST(Serializer, Goldens)
{
    for (const Golden& g : kGoldens) {
        const QString in = QString::fromUtf8(g.input);
        EXPECT_EQ(g.wholeDocument ? serialize(in) : body(in), QString::fromUtf8(g.output)) << g.input;
    }
}

TEST(Serializer, EmptyAndOuterHtml)
{
    // Empty input still yields the three implied elements, so a caller gets a document element and
    // a body even from nothing.
    EXPECT_EQ(serialize(""), "<html><head></head><body></body></html>");
    const auto doc = htmltest::parse("<div id=a><p>x&amp;y</p></div>");
    const html::HtmlElement div = doc->all().tags(u"div").item(0);
    EXPECT_EQ(div.outerHTML(), "<div id=\"a\"><p>x&amp;y</p></div>");
    EXPECT_EQ(doc->documentElement().outerHTML(), doc->serialization());
}

// Fixtures that every structural property is checked on; also the seeds of
// the generated corpus of the robustness test.
extern const char* const kHtmlFixtures[];
// The array is declared without a bound, so a loop over it needs this count. Both declarations
// stand outside the unnamed namespace because inside it they would get internal linkage and not
// refer to the shared definitions.
extern const int kHtmlFixtureCount;

TEST(Serializer, FixedPointAndSpansOverFixtures)
{
    std::vector<QString> inputs;
    for (const Golden& g : kGoldens)
        inputs.push_back(QString::fromUtf8(g.input));
    for (int i = 0; i < kHtmlFixtureCount; ++i)
        inputs.push_back(QString::fromUtf8(kHtmlFixtures[i]));
    for (const QString& in : inputs) {
        const auto doc = htmltest::parse(in);
        const QString once = doc->serialization();
        // Only the first pass may normalize, for example by quoting attributes or adding a tbody.
        EXPECT_EQ(serialize(once), once) << qPrintable(in);
        EXPECT_EQ(htmltest::spanFault(*doc), QString()) << qPrintable(in);
        const auto all = doc->all();
        for (qint32 i = 0; i < all.length(); ++i) {
            const html::HtmlElement e = all.item(i);
            const html::SerialSpan sp = e.serialSpan();
            // The span is half-open, so its length is end minus start. A mismatch ends the whole
            // test, leaving later inputs unchecked, whereas the expectations above let the loop go
            // on.
            ASSERT_EQ(e.outerHTML(), once.mid(sp.start, sp.end - sp.start));
        }
    }
}

// A known divergence of gumbo 0.10.1 from the HTML parsing rules (and from
// browsers): text directly before </form> is put after the form. Both sides
// of the system parse with gumbo, so they still agree; this test notices a
// gumbo that mends it.
TEST(Serializer, GumboPutsTextBeforeFormEndAfterTheForm)
{
    EXPECT_EQ(body("<div>a<form>b</form>c</div>"), "<div>a<form></form>bc</div>");
    EXPECT_EQ(body("<form><input name=q>Search</form>"), "<form><input name=\"q\"></form>Search");
    // Closed by the end of the page, the form keeps its text; the
    // serialization then re-parses differently.
    const QString once = body("<div><form>b");
    EXPECT_EQ(once, "<div><form>b</form></div>");
    // The predicate is given the parse of the unclosed source, not of the serialization, in which
    // the form already has its end tag.
    EXPECT_TRUE(htmltest::hasImplicitlyClosedFormEndingInText(*htmltest::parse("<div><form>b")));
    EXPECT_EQ(body(once), "<div><form></form>b</div>");
}

TEST(Serializer, ImpliedElementsHaveNoSourceSpan)
{
    const auto doc = htmltest::parse("<table><tr><td>x</td></tr></table>");
    for (const char* tag : {"html", "head", "body", "tbody"}) {
        const html::HtmlElement e = doc->getElementsByTagName(QString::fromLatin1(tag)).item(0);
        ASSERT_FALSE(e.isNull()) << tag;
        // A start of -1 marks an element that has no tag in the source; check for it before
        // slicing the source text.
        EXPECT_EQ(e.sourceSpan().start, -1) << tag;
    }
    const html::HtmlElement td = doc->getElementsByTagName(u"td").item(0);
    // In this source the cell has start 11, startTagEnd 15, endTagStart 16 and end 21: both tags
    // are half-open ranges, and the content "x" lies between them at 15.
    const html::SourceSpan s = td.sourceSpan();
    EXPECT_EQ(doc->sourceText().mid(s.start, s.startTagEnd - s.start), "<td>");
    EXPECT_EQ(doc->sourceText().mid(s.endTagStart, s.end - s.endTagStart), "</td>");
}

TEST(Serializer, OffsetsFollowSourceTextAcrossNonAsciiAndCrLf)
{
    // Four-byte UTF-8 (a surrogate pair), CR LF and a lone surrogate.
    QString text = QStringLiteral("<p>\U0001F600\r\né</p>") + QChar(0xD800) + QStringLiteral("<b id=x>y</b>");
    const auto doc = html::HtmlDocument::parseText(text, {});
    // The lone surrogate becomes one replacement character, one unit for one unit, so nothing
    // after it shifts.
    EXPECT_EQ(doc->sourceText().count(QChar(QChar::ReplacementCharacter)), 1);
    const html::HtmlElement b = doc->getElementsByTagName(u"b").item(0);
    const html::SourceSpan s = b.sourceSpan();
    // Offsets count UTF-16 units. Before this tag the emoji, the accented letter and the
    // replacement character take 4, 2 and 3 bytes in UTF-8 but 2, 1 and 1 units, so an unconverted
    // byte offset would land at least five too far.
    EXPECT_EQ(doc->sourceText().mid(s.start, s.startTagEnd - s.start), "<b id=x>");
    const html::HtmlElement p = doc->getElementsByTagName(u"p").item(0);
    // In the text node CR LF has become a single LF.
    EXPECT_EQ(p.firstChild().data(), QStringLiteral("\U0001F600\né"));
}
