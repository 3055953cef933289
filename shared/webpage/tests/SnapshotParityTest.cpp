/*
 * Checks that a page built from a PageSnapshot, plain facts about a document, reads the same as a
 * page built from the document itself. The facts come from a parsed document through fromDom or
 * from JSON through fromJson, and LoadFromSnapshot turns them into forms, frames and links. Anchor
 * facts made for a whole document are also compared with those made from each anchor's own markup,
 * on fixed and on generated pages. Those two tests share the tally g_readAsXml, which each must
 * reset before use. A last test bounds the time and memory that facts and links take on deeply
 * nested pages.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <cstdio>
#include <malloc.h>

#include "platform/html/HtmlDocument.h"
#include "shared/uri/Uri.h"
#include "shared/uri/UriList.h"
#include "shared/uri/UriListItem.h"
#include "shared/webpage/Frames.h"
#include "shared/webpage/PageSnapshot.h"
#include "shared/webpage/ResponseWebForms.h"
#include "shared/webpage/WebCtrls.h"
#include "shared/webpage/WebPage.h"
#include "tests/support/FailureOf.h"
#include "tests/support/Growth.h"

#include "DocumentWalk.h"

namespace {

// Writes each link as its address followed by its source address in angle brackets. A null list
// gives the same empty text as an empty one, so a comparison through this function does not tell
// them apart.
QString linksOf(const std::shared_ptr<UriList>& list)
{
    QStringList out;
    if (list)
        for (const auto& item : list->Items())
            out << item->url() + u'<' + item->SrcUrl() + u'>';
    return out.join(u' ');
}

// Everything a caller reads of a page, as one text, so two pages compare in one line.
QString describe(WebPage& page)
{
    QStringList out;
    out << QStringLiteral("url ") + page.url()->ToString()->ToString();
    // Only the address of a frame is compared, since a page made from facts holds no fetched frame
    // documents.
    for (const auto& frame : *page.Frames())
        out << QStringLiteral("frame ") + frame->url()->ToString()->ToString();
    for (const auto& form : *page.Forms()) {
        out << QStringLiteral("form %1|%2|%3|%4|%5")
                   .arg(form->Id(), form->Method(), form->Action(), form->ElementPath(), form->ToString());
        for (const auto& c : *form->Controls()) {
            QStringList options;
            const auto dict = c->Options();
            // Reads the options by position, so their order counts in the comparison, and so does
            // the way duplicate keys were settled.
            for (qint32 i = 0; i < dict->count(); ++i)
                options << dict->keyAt(i).toString() + u'=' + dict->itemAt(i).toString();
            // The first call fills %1 to %3 in one pass, the length then takes the lowest marker
            // left, %4, and the last call fills the rest. Changing the order of the calls would
            // shift the values.
            out << QStringLiteral("  ctrl %1|%2|%3|%4|%5|%6|%7")
                       .arg(c->GetCtrlTypeAsString(), c->Id(), c->Value())
                       .arg(c->MaxLength())
                       .arg(options.join(u';'), c->ElementPath(), c->ToString());
        }
    }
    out << QStringLiteral("http ") + linksOf(page.HttpLinks());
    out << QStringLiteral("email ") + linksOf(page.EmailLinks());
    out << QStringLiteral("other ") + linksOf(page.OtherLinks());
    return out.join(u'\n');
}

TEST(PageSnapshot, APageFromTheFactsOfADocumentReadsAsThePageFromTheDocument)
{
    const struct {
        const char* name;
        const char* markup;
        // The address that relative links in the markup resolve against. The two fixtures with
        // frames use a file folder that is not expected to exist, so their frames need no network
        // and bring no document into either page.
        const char* address;
    } fixtures[] = {
        {"two forms",
         "<form id=f1 action=/search.asp><input name=q value=abc maxlength=12><input type=hidden name=t>"
         "<input type=submit></form><form name=login method=POST action='/login.asp?x=1'><input name=user>"
         "<input type=password name=pw><textarea name=ta id=tx>text</textarea></form>",
         "http://h/d/p.htm"},
        {"unknown input type", "<form><input type=email name=e maxlength=-3><input type=COLOR name=c value=#fff>"
                               "<button name=b type=foo value=1>b</button><button type=RESET name=r></button></form>",
         "http://h/d/p.htm"},
        {"selects with duplicate keys",
         "<form><select name=s><option value=1>One<option value=1 selected>Uno<option>Two</select>"
         "<select name=m multiple><option selected>a<option value=b selected>B</select><select name=e></select></form>",
         "http://h/d/p.htm"},
        {"a nested image button",
         "<form action=go.asp><div><input type=image name=go src=g.gif><input name=q></div><input type=IMAGE name=x>"
         "</form><form><input type=image name=alone></form>",
         "http://h/d/p.htm"},
        {"a form in a table", "<table><form action=/t.asp><tr><td><input name=a></td></tr></form></table>"
                              "<input name=outside form=nowhere>",
         "http://h/d/p.htm"},
        {"a frameset", "<html><frameset><frame src=a.htm><frame src='/b/c.htm'></frameset></html>",
         "file:///gm-no-such-folder/fs.htm"},
        {"iframes", "<p><iframe src=one.htm></iframe><iframe></iframe><a href=x.htm>x</a></p>",
         "file:///gm-no-such-folder/if.htm"},
        {"the anchor table",
         "<a name=x>no href</a><a href=\"\">self</a><a href=\"/R&amp;D/x.htm\"><img src=a.gif></a>"
         "<a data-href=\"/t\" href=\"/r\"><br></a><a href=/a>link text</a><a href=/a>again</a>"
         "<a href='mailto:%20u@h.com?subject=x'>m</a><a href='mailto:a?b@h.com'>m</a><a href='mailto:@?x'>m</a>"
         "<a href='mailto://\\u@h'>m</a><a href=ftp://h/f>f</a><a href='javascript:go()'>j</a><a href=news:x>n</a>"
         "<a href='file:///C:/docs/a.htm?x=1'>f</a>",
         "http://h/d/p.htm"},
    };
    for (const auto& f : fixtures) {
        const auto doc = html::HtmlDocument::parseText(QString::fromUtf8(f.markup), QString::fromLatin1(f.address));
        auto fromDom = std::make_shared<WebPage>();
        fromDom->LoadFromDOM(doc);
        auto fromFacts = std::make_shared<WebPage>();
        // Both pages come from the same parsed document, so a difference between them can only
        // come from the way through the snapshot.
        fromFacts->LoadFromSnapshot(PageSnapshot::fromDom(*doc));
        // Compared as std::string, which gtest prints as readable text when the two differ.
        EXPECT_EQ(describe(*fromFacts).toStdString(), describe(*fromDom).toStdString()) << f.name;
        EXPECT_EQ(fromFacts->ToString(), fromDom->ToString()) << f.name;
    }
}

TEST(PageSnapshot, FramesKeepTheirAddressOnlyAndLiveValuesWin)
{
    auto doc = html::HtmlDocument::parseText(
        "<form action=/s.asp><input name=q value=abc><select name=c><option selected>One<option>Two</select></form>"
        "<iframe src=a.htm></iframe>",
        "http://h.example/p.htm");
    // The facts are changed after they are taken, so from here on they disagree with the document,
    // which still says abc and One. The page must follow the facts.
    PageSnapshot facts = PageSnapshot::fromDom(*doc);
    // What the user typed and picked in the live page.
    facts.forms[0].elements[0].value = QStringLiteral("typed");
    // Both flags change, because this select allows a single choice: One has to be given up for
    // Two to be the value.
    facts.forms[0].elements[1].options[0].selected = false;
    facts.forms[0].elements[1].options[1].selected = true;
    auto page = std::make_shared<WebPage>();
    page->LoadFromSnapshot(facts);
    ASSERT_EQ(page->Frames()->Count(), 1);
    // The frame source a.htm is resolved against the address of the page.
    EXPECT_EQ(page->Frames()->Item(Variant(1))->url()->ToString()->ToString(), QStringLiteral("http://h.example/a.htm"));
    EXPECT_EQ(page->Frames()->Item(Variant(1))->Forms()->Count(), 0);  // not fetched
    const auto form = page->Forms()->Item(1);
    EXPECT_EQ(form->Controls()->Item(1)->Value(), QStringLiteral("typed"));
    // The options have no value attribute, so the text of the chosen one serves as its value.
    EXPECT_EQ(form->Controls()->Item(2)->Value(), QStringLiteral("Two"));
    EXPECT_TRUE(form->BuildQueryTemplate().endsWith("?q=typed&c=Two"));
}

TEST(PageSnapshot, FromJsonReadsTheReportedFactsAndRefusesAnythingElse)
{
    // Null and empty text mean different things here: a null action or href says the attribute is
    // absent and is read as nullopt, while an empty id is present but blank.
    const QByteArray json = R"({"url":"http://h/p.htm","contentType":"text/html","html":"<html></html>",
      "forms":[{"id":"","name":"login","action":null,"method":"post","outerHTML":"<form name=\"login\"></form>",
                "elementPath":"HTML/BODY/FORM","elementsLength":1,
                "elements":[{"tagName":"select","type":null,"name":"c","maxLength":null,"id":"","multiple":false,
                             "value":"2","options":[{"value":"1","text":"One","selected":false},
                                                    {"value":"2","text":"Two","selected":true}],
                             "outerHTML":"<select name=\"c\"></select>","elementPath":"HTML/BODY/FORM/SELECT"}],
                "imageInputs":[]}],
      "frameSrcs":["f.htm"],"anchors":[{"outerHTML":"<a href=\"x.htm\">x</a>","href":"x.htm"},
                                       {"outerHTML":"<a>y</a>","href":null}]})";
    const PageSnapshot s = PageSnapshot::fromJson(json);
    EXPECT_TRUE(s.isHtml());
    ASSERT_EQ(s.forms.size(), 1);
    EXPECT_EQ(s.forms[0].nameAttr, std::optional<QString>("login"));
    EXPECT_EQ(s.forms[0].actionAttr, std::nullopt);
    ASSERT_EQ(s.forms[0].elements.size(), 1);
    // The JSON says select in lower case; the tag name is stored in upper case.
    EXPECT_EQ(s.forms[0].elements[0].tagName, QStringLiteral("SELECT"));
    EXPECT_EQ(s.forms[0].elements[0].options.size(), 2);
    EXPECT_EQ(s.frameSrcs, QStringList{"f.htm"});
    ASSERT_EQ(s.anchors.size(), 2);
    // The expected facts are the reported href, that the markup reads as XML, and the href this
    // reading gives. The two addresses agree here, as the value holds nothing that XML would
    // change.
    EXPECT_EQ(s.anchors[0], (AnchorFacts{QStringLiteral("x.htm"), true, QStringLiteral("x.htm")}));
    EXPECT_EQ(s.anchors[1].href, std::nullopt);
    auto page = std::make_shared<WebPage>();
    page->LoadFromSnapshot(s);
    const auto form = page->Forms()->Item(1);
    // The id is blank, so the form goes by its name. In the same way the method post is given in
    // upper case, and the absent action becomes the address of the page.
    EXPECT_EQ(form->Id(), QStringLiteral("login"));
    EXPECT_EQ(form->Method(), QStringLiteral("POST"));
    EXPECT_EQ(form->Action(), QStringLiteral("http://h/p.htm"));
    EXPECT_EQ(form->ToString(), QStringLiteral("<form name=\"login\"></form>"));
    EXPECT_EQ(form->Controls()->Item(1)->Value(), QStringLiteral("2"));
    // The second anchor has no href and so makes no link.
    EXPECT_EQ(page->HttpLinks()->Count(), 1);

    // The inputs go wrong at different points: no text, text that is not JSON, an array at the
    // root, a url of the wrong type, members left out, and a number where a form should be. All
    // must raise the same number, so a caller has one failure to handle.
    for (const char* bad : {"", "not json", "[]", "{\"url\":1}", "{\"url\":\"u\",\"contentType\":\"text/html\"}",
                            R"({"url":"u","contentType":"c","html":"","forms":[1],"frameSrcs":[],"anchors":[]})"}) {
        const Failure f = raisedFailure([&] { PageSnapshot::fromJson(QByteArray(bad)); });
        EXPECT_EQ(f.number(), 5) << bad;
    }
    PageSnapshot typed;
    typed.contentType = QStringLiteral("text/plain");
    EXPECT_FALSE(typed.isHtml());
    // The content type is compared without regard to case, and XHTML counts as HTML.
    typed.contentType = QStringLiteral("application/XHTML+xml");
    EXPECT_TRUE(typed.isHtml());
}

}  // namespace

namespace {

// What each anchor's facts were made from before: its whole outerHTML read
// by XmlDom, one anchor at a time.
QList<AnchorFacts> anchorsOneByOne(const html::HtmlDocument& doc)
{
    // Writes out each anchor with all it holds, so an anchor nested in others is read again for
    // every one around it. That suits the small fixtures here, not large pages. The result is in
    // document order, which lets the caller pair entries by index.
    QList<AnchorFacts> out;
    const html::HtmlCollection anchors = doc.all().htmlTags(u"A");
    for (qint32 i = 0; i < anchors.length(); ++i)
        out << anchorFacts(anchors.item(i).outerHTML(), anchors.item(i).getAttribute(u"href"));
    return out;
}

// How many anchors read as XML and how many not, over the calls.
int g_readAsXml[2] = {0, 0};

// Makes the facts of one page both ways and compares them pair by pair. The overload of
// anchorFacts that takes a document is the one under test; the one that takes an anchor's markup
// gives the expected values.
void expectSameAnchors(const QString& markup)
{
    const auto doc = html::HtmlDocument::parseText(markup, QStringLiteral("http://h/d/p.htm"));
    const QList<AnchorFacts> expected = anchorsOneByOne(*doc);
    const QList<AnchorFacts> facts = anchorFacts(*doc);
    // Must come before the loop, which indexes both lists by the size of one. A failure here
    // leaves only this helper, and the calling test goes on with its next page.
    ASSERT_EQ(facts.size(), expected.size()) << markup.toStdString();
    for (qsizetype i = 0; i < facts.size(); ++i) {
        EXPECT_EQ(facts[i], expected[i]) << i << " of " << markup.toStdString() << "\n"
                                         << expected[i].xml << " " << facts[i].xml;
        // Counts by the expected value, so the tally shows what the pages contain and does not
        // depend on the result being tested.
        ++g_readAsXml[expected[i].xml ? 1 : 0];
    }
}

}  // namespace

// Whether an anchor's markup reads as XML is told for all anchors in one
// pass over the page, piece by piece; each fixture holds one thing that
// decides it, inside the anchor or around it.
TEST(PageSnapshot, AnchorsReadAsXmlAsTheirOwnMarkupDoes)
{
    // HTML allows much that XML refuses: XML has no nbsp entity of its own, wants img and br
    // closed, forbids two hyphens inside a comment and needs a namespace prefix to be declared.
    // Most lines put anchors that differ in one such point next to each other, so a decision that
    // leaks from one anchor into the next shows up.
    const char* const fixtures[] = {
        "<a href=x>plain</a><a href='a\nb\tc'>white space</a><a href='a\r\nb&#13;c'>line ends</a>",
        "<a href=x>no&nbsp;break</a><a href='x&nbsp;y'>in the value</a><a href=x title='a<b'>lt</a>",
        "<a href=x><img src=i.gif></a><a href=x><br></a><a href=x><p>block</p></a>",
        "<a href=x><!-- a -- b --></a><a href=x><!-- ok - --></a><a href=x><!--x--></a><a href=x><!----></a>",
        "<a href=x><script>if (a<b && c) {}</script></a><a href=x><script>var s = '<b>x</b>';</script></a>"
        "<a href=x><style>p > b {}</style></a><a href=x><script>]]></script></a>",
        "<a href=x><o:p>office</o:p></a><div xmlns:o='urn:o'><a href=x><o:p>declared above</o:p></a></div>"
        "<a href=x xmlns:o='urn:o'><o:p>declared here</o:p></a><a href=x o:title=t>attr</a>",
        "<a href=x xmlns:o=''><o:p>empty uri</o:p></a><a href=x xmlns='urn:d'>default</a>"
        "<a href=x xml:lang=en>xml prefix</a><a href=x a:b:c=1>two colons</a>",
        "<a href=x><svg><a xlink:href='#c'><circle/></a></svg></a><a href=x><svg viewBox='0 0 1 1'></svg></a>",
        "<a href=x><math><mi>x</mi></math></a><a href=x><tag\"quote>odd name</tag\"quote></a>",
        "<a href=x>&#1;control</a><a href=x>&#xFFFE;nonchar</a><a href=x>\xF0\x9F\x98\x80 emoji</a><a href=x>\x0C form feed</a>",
        "<a href=x data-1=a>digit attr</a><a href=x _u=1 a.b=2 a-b=3>names</a><a href=x 1a=b>leading digit</a>",
        "<a href=x><template><p>in a template</p></template></a><a href=x><textarea>\ntext</textarea></a>",
        "<a href=x><xmp><b>raw</b></xmp></a><a href=x><xmp></xmp><xmp></xmp></a><a href=x><noembed>&</noembed></a>",
        "<a href=x><plaintext></plaintext><plaintext>raw to the end</a>",
        "<a href=\"\">empty</a><a name=n>no href</a><A HREF=Up>upper</A><a href=x><a href=y>nested</a></a>",
        "<a href='a\"b'>quote</a><a href=x title='\"'>quoted title</a><a href=x>a ]]> b</a>",
        "<a href=a xmlns:xlink=urn:u xlink:href=b>later prefixed href</a><a xlink:href=b href=a xmlns:xlink=urn:u>"
        "earlier</a><a href=a o:href=b xmlns:o=urn:o>other prefix</a><a href=a xml:href=b>xml prefix</a>",
    };
    // The generated test uses the same tally, so it starts from zero whichever of the two ran
    // first.
    g_readAsXml[0] = g_readAsXml[1] = 0;
    for (const char* f : fixtures)
        expectSameAnchors(QString::fromUtf8(f));
    // Both outcomes are well represented, so the table tells them apart.
    EXPECT_GT(g_readAsXml[0], 15);
    EXPECT_GT(g_readAsXml[1], 15);
    // Elements nested past the XML reader's bound, and just within it.
    for (int deep : {254, 255, 256, 257}) {
        // The anchor counts as a level, so 254 spans make a depth of 255. The line break in the
        // href matters too: an XML reader turns it into a space, so the address read as XML
        // differs from the attribute.
        expectSameAnchors(QStringLiteral("<a href='x\ny'>") + QStringLiteral("<span>").repeated(deep) +
                          QStringLiteral("</a>"));
        // Here svg adds one more level, so 254 g elements make a depth of 256 and the bound is met
        // at a different count than with the spans.
        expectSameAnchors(QStringLiteral("<a href=x><svg>") + QStringLiteral("<g>").repeated(deep) +
                          QStringLiteral("</svg></a>"));
    }
}

TEST(PageSnapshot, GeneratedAnchorsReadAsXmlAsTheirOwnMarkupDoes)
{
    // The fixed seed gives the same pages on every run, so a failure can be repeated.
    QRandomGenerator random(5911);
    g_readAsXml[0] = g_readAsXml[1] = 0;
    // Start and end tags are separate pieces. Joined at random they leave tags unclosed, crossed
    // or stray, and the parser has to repair them, which moves anchors into places a written
    // fixture would hardly cover.
    const char* const pieces[] = {
        "<a href=x>", "<a href='a\nb'>", "</a>", "<span>", "</span>", "<img src=i>", "t", "&nbsp;", "&amp;", "<!-- c -->",
        "<!-- c -- d -->", "<script>a<b</script>", "<script>x</script>", "<svg>", "</svg>", "<o:p>", "</o:p>",
        "<div xmlns:o=urn:o>", "</div>", "<p>", "<table><tr><td>", "</table>", "<svg><a xlink:href=#x>", "<math>",
        "\xF0\x9F\x98\x80", "&#xFFFE;", "<b x:y=1>", "</b>", "<template>", "</template>", "<br>",
        "<a href=x xmlns:xlink=urn:u xlink:href=y>", "<a xlink:href=y href=x xmlns:xlink=urn:u>"};
    for (int round = 0; round < 400; ++round) {
        QString markup;
        // The upper limit of bounded is excluded, so a page has 5 to 44 pieces.
        const int count = 5 + int(random.bounded(40));
        for (int i = 0; i < count; ++i)
            markup += QString::fromUtf8(pieces[random.bounded(int(std::size(pieces)))]);
        expectSameAnchors(markup);
    }
    // Guards the generator itself: if nearly all anchors fell on one side, equal results would
    // prove little.
    EXPECT_GT(g_readAsXml[0], 100);
    EXPECT_GT(g_readAsXml[1], 100);
}

// An anchor with both href and a prefixed href gives the link the markup
// read as XML gives: the later of the two.
TEST(PageSnapshot, AnAnchorsXmlHrefIsTheOneItsMarkupReadAsXmlGives)
{
    const auto doc = html::HtmlDocument::parseText(
        QStringLiteral("<a href=\"a\" xmlns:xlink=\"urn:u\" xlink:href=\"b\">x</a>"), QStringLiteral("http://h/d/p.htm"));
    const QList<AnchorFacts> facts = anchorFacts(*doc);
    ASSERT_EQ(facts.size(), 1);
    EXPECT_TRUE(facts[0].xml);
    EXPECT_EQ(facts[0].xmlHref, std::optional<QString>(QStringLiteral("b")));
    // Ties the literal above to the slow reading, so the expected b is also what the anchor's own
    // markup gives.
    EXPECT_EQ(facts[0], anchorsOneByOne(*doc)[0]);
}

// The page's own anchors and image buttons are HTML elements: an svg "a" or
// "input" is neither a link, nor an anchor of the facts, nor a control.
TEST(PageSnapshot, AnchorsAndImageButtonsAreHtmlElementsOnly)
{
    // Inside svg and math the parser makes elements of those namespaces, even where the tag is
    // called a or input. The names match the HTML ones, so a search by name alone would take in
    // all of them.
    const auto doc = html::HtmlDocument::parseText(
        "<a href=one.htm>1</a><svg><a href=svg.htm><text>s</text></a><input type=image name=s></svg>"
        "<form action=f.asp><input name=q><svg><input type=image name=inSvg></svg><input type=image name=go></form>"
        "<math><a href=math.htm>m</a></math>",
        QStringLiteral("http://h/d/p.htm"));
    const PageSnapshot facts = PageSnapshot::fromDom(*doc);
    ASSERT_EQ(facts.anchors.size(), 1);
    EXPECT_EQ(facts.anchors[0].href, std::optional<QString>("one.htm"));
    ASSERT_EQ(facts.forms.size(), 1);
    ASSERT_EQ(facts.forms[0].imageInputs.size(), 1);
    EXPECT_EQ(facts.forms[0].imageInputs[0].nameAttr, std::optional<QString>("go"));
    auto page = std::make_shared<WebPage>();
    page->LoadFromDOM(doc);
    // One link is left of the three anchors, with the page as its source.
    EXPECT_EQ(linksOf(page->HttpLinks()), QStringLiteral("http://h/d/one.htm<http://h/d/p.htm>"));
    QStringList controls;
    for (const auto& c : *page->Forms()->Item(1)->Controls())
        controls << c->Id();
    // inSvg is missing although it stands inside the form, while go, an HTML image button, is
    // listed after q.
    EXPECT_EQ(controls, (QStringList{"q", "go"}));
    // Every element by name still finds them all.
    EXPECT_EQ(doc->getElementsByTagName(u"a").length(), 3);
}

// `<svg>` then `<a href=x>` over and over nests every anchor in the one
// before it, so each anchor's markup held all those after it: the facts
// of 131 KB took 2 GB and failed, the links of 64 KB 7 s. Now the facts
// and the links cost what the page is, in time and in bytes held.
TEST(PageSnapshot, AnchorsNestedInSvgCostWhatThePageIs)
{
    const struct {
        const char* name;
        QByteArray unit;
        bool anchors;  // else image buttons in a form
        bool htmlAnchor;  // the unit holds an HTML anchor
    } shapes[] = {
        {"svg-nested anchors", "<svg><a href=x>", true, false},
        {"svg-nested anchors, white space in href", "<svg><a href='x\ny'>", true, false},
        {"image inputs in svg", "<svg><input type=image name=i>", false, false},
        // HTML anchors nest too, each in a cell of the one before.
        {"table-nested anchors, white space in href", "<a href='x\ny'><table><td>", true, true},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        // Puts one HTML anchor or an open form in front of the repeated unit. The division drops
        // the remainder, so the page exceeds the asked size by no more than that leading tag.
        const auto pageOf = [&](qint64 bytes) {
            return (shape.anchors ? QByteArray("<a href=top>t</a>") : QByteArray("<form>")) +
                   shape.unit.repeated(bytes / shape.unit.size());
        };
        const auto parsed = [](const QByteArray& markup) {
            return html::HtmlDocument::parse(markup, QStringLiteral("text/html"), QStringLiteral("http://h/p.htm"));
        };
        for (qsizetype kib : {128, 512}) {
            const QByteArray markup = pageOf(kib * 1024);
            const auto doc = parsed(markup);
            // A page that failed to load could pass the limits below simply by holding less, so
            // the load has to succeed first.
            ASSERT_TRUE(doc->loadResult().failure.isEmpty()) << kib;
            // Bytes the allocator has handed out and not had back, mapped
            // blocks included.
            const auto heldNow = [] {
                const struct mallinfo2 m = mallinfo2();
                return m.uordblks + m.hblkhd;
            };
            const size_t heldBefore = heldNow();
            // The clock is read right around the call, which keeps parsing out of the figure.
            const qint64 start = testsupport::threadCpuNanos();
            const PageSnapshot facts = PageSnapshot::fromDom(*doc);
            const qint64 factsNanos = testsupport::threadCpuNanos() - start;
            // Taken while the facts are alive and before the page is built, so it covers what the
            // snapshot keeps, not memory it used on the way and gave back.
            const size_t held = heldNow() - heldBefore;
            auto page = std::make_shared<WebPage>();
            const qint64 linksStart = testsupport::threadCpuNanos();
            page->LoadFromDOM(doc);
            const qint64 linksNanos = testsupport::threadCpuNanos() - linksStart;
            // Two seconds, in nanoseconds. This is a wide bound against runaway cost; the growth
            // check further down is the finer one.
            EXPECT_LT(factsNanos, 2'000'000'000) << kib;
            EXPECT_LT(linksNanos, 2'000'000'000) << kib;
            std::printf("%s %lld KiB: facts %.1f ms, links %.1f ms, %zu bytes held\n", shape.name,
                        static_cast<long long>(kib), double(factsNanos) / 1e6, double(linksNanos) / 1e6, held);
            // The markup once, and a few words per element.
            EXPECT_LT(held, size_t(markup.size()) * 64) << kib;
            if (shape.htmlAnchor) {
                // One leading anchor and one per unit. The unit is 25 bytes long, so 128 KiB holds
                // 5242 of them and the facts list 5243 anchors.
                EXPECT_EQ(facts.anchors.size(), 1 + kib * 1024 / shape.unit.size());
                EXPECT_FALSE(facts.anchors[1].xml);  // nested past the XML reader's bound
                // The innermost anchor holds only a table with one empty cell, so its own markup
                // is shallow and reads as XML, however deep it sits in the page. Depth is counted
                // from the anchor, not from the top of the page.
                EXPECT_TRUE(facts.anchors.back().xml);
            } else if (shape.anchors) {
                ASSERT_EQ(facts.anchors.size(), 1);  // the one HTML anchor
                EXPECT_EQ(page->HttpLinks()->Count(), 1);
            } else {
                ASSERT_EQ(facts.forms.size(), 1);
                // The form is an HTML element and is listed, but its inputs belong to svg and so
                // are no image buttons of it.
                EXPECT_TRUE(facts.forms[0].imageInputs.isEmpty());
            }
        }
        // 4x the page: about 4x the work (each anchor's copy made it 16x),
        // the facts and the links together, against a plain walk of the
        // same parsed document measured back to back with them: the nested
        // document's nodes outgrow a cache between the two sizes on some
        // machines, and the walk meets that cache as they do.
        const testsupport::BaselinedGrowth growth = testsupport::timedGrowthOverBaseline(
            128 * 1024, "bytes",
            [&](qint64 bytes) {
                // Parsing is done here, before the steps are returned, so neither of them includes
                // it.
                const auto doc = parsed(pageOf(bytes));
                // Both steps capture the same document by value and so work on the same nodes
                // after this function has returned. The baseline checks that its walk counted
                // something, which also keeps the walk from being an unused result.
                return testsupport::StepAndBaseline{[doc] {
                                                        PageSnapshot::fromDom(*doc);
                                                        std::make_shared<WebPage>()->LoadFromDOM(doc);
                                                    },
                                                    [doc] { EXPECT_GT(webpage_test::walked(*doc), 0); }};
            },
            {.mostSize = 256 * 1024, .runs = 5});
        EXPECT_TRUE(testsupport::isLinearOverBaseline(growth));
    }
}
