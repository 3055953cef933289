// Growth check of the steps a page takes: how the time of each step grows
// when its page grows from n bytes to 4n. A step linear in the page shows a
// ratio t(4n)/t(n) near 4, a quadratic one near 16; anything well above 4
// (say 6 or more) is superlinear on that shape. Each step runs on ordinary
// pages and on shapes built to break it:
//   - the cleanses before the parse (CHTMLPlugin::CleanseDocument on a file:
//     OBJECTS, DEFAULT, REPLACE, REMOVETAGS, REGEXREPLACE), decode and file
//     writes included;
//   - the HTML layer's own work: HtmlDocument::parse's processor time less
//     gumbo's part (lastParseCost), HtmlElement::disabled over every option,
//     and the element paths;
//   - the text stream (what TextStream::of builds for a parsed document),
//     and a range's HTML over a long run of markup;
//   - the page text (Transformations::NormalizeText of the serialization);
//   - decoding (html::decodeDocument);
//   - the extraction's row-start search (Entity::GetOccurCount), a field cut
//     with its column filter (Attrib::Extract) and the filters themselves,
//     the EMAIL type's pattern on ordinary addresses and on long runs of
//     words joined by dots or hyphens with no "@" at their end;
//   - the design time through the plug-in: a field's start tag and end tag
//     inferred (CHTMLPlugin::AddAttribute, the tags of a first field whose
//     window runs from the first row to the text's end) and the widening
//     of a selection that stands twice (CHTMLPlugin::AddEntity);
//   - a parsed page's facts (PageSnapshot::fromDom: forms, image buttons,
//     anchors and whether each anchor's markup reads as XML) and its links
//     (WebPage::LoadFromDOM's link lists);
//   - the skip-map search of a dataset's rows (Entity::FindBestSkipMap on
//     every row): linear in the rows, and 2^k steps per row for k optional
//     fields, k at most Entity::kMaxSearchedOptionalFields (16).
// Times are the processor time of this thread (CLOCK_THREAD_CPUTIME_ID);
// one measurement is the best of up to five runs (fewer once the runs have
// taken three seconds; a short step runs until it has taken a second, up to
// 200 times). What a step needs but does not do itself (the
// parse before the text stream, the page's text before a filter) is
// prepared once per size and not counted. A case whose preparation and
// single run at n take over half a second, or that is refused at n, is
// measured at a smaller n (halved until it fits, noted in the table), so a
// quadratic step keeps its 4n run to a few seconds and the whole bench
// stays usable. Build in Release and run by hand:
//   bench_growth [--n_kib=256]      (or GLENMARROW_GROWTH_N_KIB=256)
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <malloc.h>

#include "bench/BenchApp.h"
#include "platform/html/Decoded.h"
#include "platform/html/ElementPath.h"
#include "platform/html/HtmlDocument.h"
#include "platform/html/ParseTestSeam.h"
#include "platform/html/TextStream.h"
#include "platform/html/tests/DenseMarkup.h"
#include "shared/design/CHTMLPlugin.h"
#include "shared/design/DocHandle.h"
#include "shared/design/UI_Attributes.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entity.h"
#include "shared/rulesdb/Settings.h"
#include "shared/model/Attrib.h"
#include "shared/model/Attributes.h"
#include "shared/model/Entity.h"
#include "shared/text/TextFilter.h"
#include "shared/webpage/PageSnapshot.h"
#include "shared/webpage/WebPage.h"
#include "shared/text/Transformations.h"
#include "tests/support/FakeBrowser.h"
#include "tests/support/FakeDoc.h"
#include "tests/support/FakePane.h"
#include "tests/support/Growth.h"
#include "tests/support/RulesDbFixture.h"

namespace {

// ---- Pages ----

const char* const kWords[] = {"price", "the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog",
                              "order", "item", "value", "shipping", "today", "catalogue", "number"};
constexpr int kWordCount = int(std::size(kWords));

QByteArray words(qint64 from, int count)
{
    QByteArray s;
    for (int w = 0; w < count; ++w) {
        if (w)
            s += ' ';
        s += kWords[(from + w * 7) % kWordCount];
    }
    return s;
}

// head, then unit(0), unit(1)... until at least bytes, then tail.
QByteArray repeatTo(qint64 bytes, QByteArray head, const std::function<QByteArray(qint64)>& unit,
                    const char* tail = "</body></html>\n")
{
    head.reserve(bytes + 4096);
    for (qint64 i = 0; head.size() < bytes; ++i)
        head += unit(i);
    return head + tail;
}

const char kHead[] = "<!DOCTYPE html><html><head><title>Growth</title></head><body>\n";

// Paragraphs with links, tables of names and prices, lists and images.
QByteArray ordinaryPage(qint64 bytes)
{
    return repeatTo(bytes, kHead, [](qint64 i) -> QByteArray {
        const QByteArray n = QByteArray::number(i);
        switch (i % 4) {
        case 0:
            return "<p>" + words(i, 12) + " <a href=\"/item.asp?id=" + n + "&amp;cat=3\">" + words(i + 3, 2) +
                   "</a>.</p>\n";
        case 1: {
            QByteArray t = "<table class=list>\n";
            for (int r = 0; r < 4; ++r)
                t += "<tr><td class=name>" + words(i + r, 3) + "</td><td class=price>" + n + ".9" +
                     QByteArray::number(r) + "</td></tr>\n";
            return t + "</table>\n";
        }
        case 2:
            return "<ul><li>" + words(i, 4) + "<li>" + words(i + 5, 5) + "</ul>\n";
        default:
            return "<div><img src=\"/img/" + n + ".gif\" alt=\"photo\" width=120><br>" + words(i, 6) + "</div>\n";
        }
    });
}

// Half the bytes prose, the rest unit repeated.
QByteArray proseThen(qint64 bytes, const std::function<QByteArray(qint64)>& unit)
{
    QByteArray page = repeatTo(bytes / 2, QByteArray(kHead) + "<p>", [](qint64 i) { return words(i, 10) + ". "; },
                               "</p>\n");
    return repeatTo(bytes, page, unit);
}

QByteArray objectPairs(qint64 bytes)
{
    return proseThen(bytes, [](qint64) { return QByteArray("<object></object>"); });
}

QByteArray objectMarkup(qint64 bytes)
{
    return proseThen(bytes, [](qint64 i) {
        const QByteArray movie = "/m/" + QByteArray::number(i) + ".swf";
        return "<object classid=\"clsid:D27CDB6E-AE6D\" width=400 height=300>"
               "<param name=\"movie\" value=\"" + movie + "\"><param name=\"quality\" value=\"high\">"
               "<embed src=\"" + movie + "\" width=400 height=300></object>\n";
    });
}

QByteArray onErrorImages(qint64 bytes)
{
    return repeatTo(bytes, kHead, [](qint64 i) {
        return "<img src=\"/i/" + QByteArray::number(i) + ".gif\" onerror=\"this.src='/x.gif'\">\n";
    });
}

QByteArray italicPairs(qint64 bytes)
{
    return proseThen(bytes, [](qint64 i) { return "<i>" + QByteArray(kWords[i % kWordCount]) + "</i> "; });
}

// A select whose optgroup (or the select itself) carries a 32nd of the
// bytes in attributes, then options for the rest. gumbo compares each
// attribute of a tag with those before it: with more, its own time at 4n
// nears the parse's limit, a single run fills the case's time, and what is
// left of the parse for us is lost in the noise of that one run.
QByteArray optionsPage(qint64 bytes, bool namesLikeDisabled, bool onSelect)
{
    QByteArray attrs;
    for (qint64 i = 0; attrs.size() < bytes / 32; ++i) {
        // Names as long as "disabled" that share its first four letters.
        attrs += namesLikeDisabled ? " disa" + QByteArray::number(36 * 36 * 36 + i % (35 * 36 * 36 * 36), 36)
                                   : " a" + QByteArray::number(i);
        attrs += "=1";
    }
    QByteArray head = QByteArray(kHead) + "<form><select name=s" + (onSelect ? attrs : QByteArray()) +
                      "><optgroup label=g" + (onSelect ? QByteArray() : attrs) + ">\n";
    return repeatTo(bytes, head, [](qint64 i) {
        return "<option value=" + QByteArray::number(i) + ">item " + QByteArray::number(i) + "\n";
    }, "</optgroup></select></form></body></html>\n");
}

// Upper-case tags, unquoted values, fonts in cells, misnested b and i,
// paragraphs never closed.
QByteArray oldStyle(qint64 bytes)
{
    return repeatTo(bytes, "<HTML><BODY BGCOLOR=#FFFFFF><CENTER><TABLE WIDTH=600 BORDER=0>\n", [](qint64 i) {
        return "<TR><TD BGCOLOR=#EEEEEE><FONT FACE=Arial SIZE=2><B><I>" + words(i, 3) + "</B></I></FONT>"
               "<TD ALIGN=right>$" + QByteArray::number(i) + ".95<P>" + words(i + 1, 4) + "\n";
    }, "</TABLE></CENTER></BODY></HTML>\n");
}

// Spans never closed: the tree is as deep as the page is long.
QByteArray nestedSpans(qint64 bytes)
{
    return repeatTo(bytes, kHead, [](qint64 i) { return "<span>" + QByteArray(kWords[i % kWordCount]) + ' '; });
}

QByteArray thaiPage(qint64 bytes, bool blanks)
{
    static const QByteArray phrase = QStringLiteral("ภาษาไทยเป็นภาษาที่สวยงาม").toUtf8();  // 24 characters
    return repeatTo(bytes, QByteArray(kHead) + "<p>", [blanks](qint64 i) {
        return blanks && i % 4 == 3 ? phrase + ' ' : phrase;
    }, "</p></body></html>\n");
}

// One paragraph of a unit repeated without a blank after a letter: flags
// (regional-indicator pairs) or punctuation, characters of no script of
// their own that the word finder reads in pieces.
QByteArray runPage(qint64 bytes, const QByteArray& unit, const QByteArray& first = "x")
{
    return repeatTo(bytes, QByteArray(kHead) + "<p>" + first, [unit](qint64) { return unit; }, "</p></body></html>\n");
}

// A Thai letter, then one mark repeated: a cluster far longer than a piece
// the word finder reads, in a run it segments by dictionary.
QByteArray markRun(qint64 bytes)
{
    return runPage(bytes, QStringLiteral("\u0E01").toUtf8(), QStringLiteral("\u0E31").toUtf8());
}

// A Thai word, then a table of numbers written without a letter: one run of
// Thai to the word finder.
QByteArray thaiThenNumbers(qint64 bytes)
{
    return runPage(bytes, QStringLiteral("ไทย").toUtf8(), "12, ");
}

// A word, a comment of half the page, half the page of line breaks ending
// in one blank, then words that stand again after them: a range that starts
// at that blank takes the comment into its HTML.
QByteArray commentThenBreaks(qint64 bytes)
{
    return QByteArray(kHead) + "<p>alpha<!--" + QByteArray(bytes / 2, 'x') + "-->" + QByteArray(bytes / 2, '\n') +
           " the quick fox</p><p>the quick fox</p></body></html>\n";
}

QByteArray prosePage(qint64 bytes)
{
    return repeatTo(bytes, kHead, [](qint64 i) { return "<p>" + words(i, 14) + ", " + words(i + 2, 9) + ".</p>\n"; });
}

// A dense kind of markup (DenseMarkup.h) inside a page's head and body tags.
QByteArray densePage(size_t kind, qint64 bytes)
{
    return kHead + htmltest::densePage(kind, bytes).markup + "</body></html>\n";
}

QByteArray denseCells(qint64 bytes) { return densePage(2, bytes); }
QByteArray denseParagraphs(qint64 bytes) { return densePage(5, bytes); }

// Words between runs of 2,000 blanks and line breaks.
QByteArray blankRuns(qint64 bytes)
{
    return repeatTo(bytes, QByteArray(kHead) + "<pre>", [](qint64 i) {
        return QByteArray(kWords[i % kWordCount]) + QByteArray(1000, ' ') + QByteArray(500, '\n') +
               QByteArray(500, ' ');
    }, "</pre></body></html>\n");
}

// Line breaks between inline tags with no text between them.
QByteArray breaksAmongInlineTags(qint64 bytes)
{
    return repeatTo(bytes, QByteArray(kHead) + "<p>red", [](qint64 i) {
        return i % 2 ? QByteArray("\n<b>\n") : QByteArray("\r\n</b>\n<i>\n</i>");
    }, "apple</p></body></html>\n");
}

// Prose full of "<" that no ">" follows.
QByteArray lessThans(qint64 bytes)
{
    return repeatTo(bytes, QByteArray(kHead) + "<p>", [](qint64 i) {
        return "a < " + QByteArray::number(i) + " and " + words(i, 3) + " ";
    }, "</p></body></html>\n");
}

// Near-matches of the row start "<td class=price>": same first and last
// characters, one letter off.
QByteArray nearMatches(qint64 bytes)
{
    return repeatTo(bytes, QByteArray(kHead) + "<table><tr>", [](qint64 i) {
        return "<td class=prize>" + QByteArray::number(i % 100) + "</td><td class=pride>x</td>";
    }, "</tr></table></body></html>\n");
}

// Entities one after another, a thousand to each 4 KiB.
QByteArray entities(qint64 bytes)
{
    return repeatTo(bytes, QByteArray(kHead) + "<p>", [](qint64) { return QByteArray("&lt;"); }, "</p></body></html>\n");
}

// Addresses in prose, as a contact page lists them.
QByteArray addresses(qint64 bytes)
{
    return repeatTo(bytes, "<html><body>", [](qint64 i) {
        return QByteArray("<p>Write to ") + words(i, 2).replace(' ', '.') + "@mail-" + QByteArray::number(i % 9) +
               ".example.com or to desk" + QByteArray::number(i) + "@host.org today.</p>\n";
    });
}

// One line of words joined by `joint`, then a line feed and "@": every start
// in the line reaches its end before the missing "@".
QByteArray joinedRun(qint64 bytes, char joint)
{
    QByteArray run;
    run.reserve(bytes + 2);
    while (run.size() < bytes - 2) {
        run += 'a';
        run += joint;
    }
    return "<body>" + run + "\n@</body>";
}

// `<svg>` then `<a href=x>` over and over: every anchor is nested in the one
// before it (svg anchors nest), none of them an HTML anchor.
QByteArray svgNestedAnchors(qint64 bytes)
{
    return repeatTo(bytes, QByteArray(kHead) + "<a href=top>top</a>", [](qint64) { return QByteArray("<svg><a href=x>"); });
}

// HTML anchors nested in a cell of the one before, a line break in each href.
QByteArray tableNestedAnchors(qint64 bytes)
{
    return repeatTo(bytes, kHead, [](qint64) { return QByteArray("<a href='x\ny'><table><td>"); });
}

// A form of image buttons in svg (no controls of the form).
QByteArray svgImageInputs(qint64 bytes)
{
    return repeatTo(bytes, QByteArray(kHead) + "<form>", [](qint64) { return QByteArray("<svg><input type=image name=i>"); });
}

// A list of rows "<tr><td>item N</td>", 26 bytes each.
QByteArray itemRows(qint64 bytes)
{
    QByteArray page;
    page.reserve(bytes + 64);
    for (qint64 i = 0; page.size() < bytes; ++i)
        page += "<tr><td>item " + QByteArray::number(i % 1000000).rightJustified(6, '0') + "</td>\n";
    return page;
}

QByteArray invalidUtf8AtEnd(qint64 bytes) { return ordinaryPage(bytes) + "caf\xE9"; }

QByteArray metaCharset(qint64 bytes)
{
    QByteArray page = ordinaryPage(bytes);
    return page.insert(page.indexOf("<head>") + 6, "<meta charset=windows-1252>");
}

// Rows all alike after a heading: a field in the last row.
QByteArray identicalRows(qint64 bytes)
{
    return repeatTo(bytes, QByteArray(kHead) + "<p>Prices</p><table>\n", [](qint64) {
        return QByteArray("<tr><td class=\"n\">Apple</td><td>1.20</td></tr>\n");
    }, "</table><p>end</p></body></html>\n");
}

// A heading, then one run of a character: a field of the run's first units.
QByteArray dashRun(qint64 bytes)
{
    return QByteArray(kHead) + "<p>Totals</p><pre>" + QByteArray(bytes, '-') + "</pre></body></html>\n";
}

QByteArray ababRun(qint64 bytes)
{
    QByteArray run;
    run.reserve(bytes);
    while (run.size() < bytes)
        run += "ab";
    return QByteArray(kHead) + "<p>Code</p><p>" + run + "</p></body></html>\n";
}

// The same paragraph twice: a selection from three quarters in to just
// before the end stands twice for more than the widening's 5,000 characters.
QByteArray doubledParagraph(qint64 bytes)
{
    QByteArray paragraph;
    for (qint64 i = 0; paragraph.size() < bytes / 2; ++i)
        paragraph += words(i, 10) + ". ";
    return QByteArray(kHead) + "<p>" + paragraph + "</p><p>" + paragraph + "</p></body></html>\n";
}

// ---- Steps ----

QString text(const QByteArray& page) { return QString::fromUtf8(page); }

// A step prepared on a page: each call runs it once and gives the
// nanoseconds of the timed part, or -1 when the step refused the page.
using Run = std::function<qint64()>;
// Prepares a step on a page: what is not timed is done here, once per size.
using Step = std::function<Run(const QByteArray&)>;

const Run kRefused = [] { return qint64(-1); };

template <class F>
qint64 timed(F&& f)
{
    const qint64 started = testsupport::threadCpuNanos();
    f();
    return testsupport::threadCpuNanos() - started;
}

Step cleanse(const QString& method, const QString& parameters)
{
    return [method, parameters](const QByteArray& page) -> Run {
        static QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("page.htm"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(page) != page.size())
            return kRefused;
        file.close();
        return [method, parameters, path] {
            auto plugin = CHTMLPlugin::create();  // a fresh working copy each run
            const qint64 t = timed([&] { plugin->CleanseDocument(path, method, parameters); });
            return plugin->workingCopyPath().isEmpty() ? -1 : t;
        };
    };
}

Run ownParse(const QByteArray& page)
{
    return [page] {
        std::shared_ptr<html::HtmlDocument> doc;
        const qint64 total = timed([&] { doc = html::HtmlDocument::parse(page, {}, {}); });
        if (!doc->loadResult().failure.isEmpty())
            return qint64(-1);
        return total - html::lastParseCost().cpuNanos;
    };
}

// A complete parse of page, null when it was refused.
std::shared_ptr<const html::HtmlDocument> parsed(const QByteArray& page)
{
    auto doc = html::HtmlDocument::parse(page, {}, {});
    return doc->loadResult().failure.isEmpty() ? doc : nullptr;
}

Run optionsDisabled(const QByteArray& page)
{
    const auto doc = parsed(page);
    const html::HtmlCollection options = doc ? doc->getElementsByTagName(u"option") : html::HtmlCollection();
    if (options.length() == 0)
        return kRefused;
    return [doc, options] {
        qint32 disabled = 0;
        const qint64 t = timed([&] {
            for (qint32 i = 0; i < options.length(); ++i)
                disabled += options.item(i).disabled() ? 1 : 0;
        });
        benchmark::DoNotOptimize(disabled);
        return t;
    };
}

// HtmlDocument::elementPaths and TextStream::of build these once per
// document; each run builds them afresh on the same document.
Run elementPaths(const QByteArray& page)
{
    const auto doc = parsed(page);
    if (!doc)
        return kRefused;
    return [doc] { return timed([&] { const html::ElementPathTable table(doc); }); };
}

Run textStream(const QByteArray& page)
{
    const auto doc = parsed(page);
    if (!doc)
        return kRefused;
    return [doc] {
        return timed([&] {
            const html::TextStream stream(*doc);
            benchmark::DoNotOptimize(stream.wordStops().size());
        });
    };
}

// The HTML of the range from the blank after the first word to the end.
Run rangeHtml(const QByteArray& page)
{
    const auto doc = parsed(page);
    if (!doc)
        return kRefused;
    html::TextStream::of(doc);  // built once per document, not timed here
    return [doc] {
        return timed([&] {
            const html::TextRange range(doc, 5, 1 << 30);
            benchmark::DoNotOptimize(range.htmlText().size());
        });
    };
}

Run pageText(const QByteArray& page)
{
    const auto doc = parsed(page);
    if (!doc)
        return kRefused;
    return [serialization = doc->serialization()] {
        return timed([&] { benchmark::DoNotOptimize(Transformations().NormalizeText(serialization).size()); });
    };
}

Run decoding(const QByteArray& page)
{
    return [page] { return timed([&] { benchmark::DoNotOptimize(html::decodeDocument(page).text.size()); }); };
}

Run rowStarts(const QByteArray& page)
{
    std::shared_ptr<Entity> entity = Entity::create();
    entity->setInitString(QStringLiteral("<td class=price>"));
    return [entity, t = text(page)] { return timed([&] { benchmark::DoNotOptimize(entity->GetOccurCount(t)); }); };
}

// The field from <body> to </body> cut and filtered as columnType.
Step fieldCut(const QString& columnType)
{
    return [columnType](const QByteArray& page) -> Run {
        std::shared_ptr<Attrib> field = Attrib::create();
        field->setStartTag(QStringLiteral("<body>"));
        field->setEndTag(QStringLiteral("</body>"));
        field->setColumnType(columnType);
        return [field, page = text(page)] {
            QString t = page;  // the cut leaves the rest in t
            try {
                const qint64 ns = timed([&] { benchmark::DoNotOptimize(field->Extract(t).size()); });
                return field->lastStatus().failed() ? qint64(-1) : ns;
            } catch (...) {
                return qint64(-1);  // past the filter's limits
            }
        };
    };
}

Step filter(QString (TextFilter::*f)(const QString&) const)
{
    return [f](const QByteArray& page) -> Run {
        return [f, t = text(page)] {
            try {
                return timed([&] { benchmark::DoNotOptimize((TextFilter().*f)(t).size()); });
            } catch (...) {
                return qint64(-1);  // past the expression's limits
            }
        };
    };
}

// The plug-in showing a page in a fake browser and Selection Pane, with a
// template folder for its datapage.
struct Design {
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    FakeBrowser browser{log};
    FakePane pane{log};
    std::shared_ptr<CHTMLPlugin> plugin = CHTMLPlugin::create();
    std::shared_ptr<DocHandle> document;
    QTemporaryDir templates;

    explicit Design(const QByteArray& page)
    {
        Settings().PutOption(QStringLiteral("TemplatePath"), Variant(templates.path()), Settings::DataType::Str);
        UI_DataPage::setSubstituteDocFactory([] { return std::make_shared<FakeDoc>(FakeDoc::Fields{}); });
        document = DocHandle::fromBytes(page, QStringLiteral("text/html"), QStringLiteral("http://bench.test/"));
        browser.setDocument(document);
        plugin->setActiveDocument(document);
        plugin->setBrowserCtrl(&browser);
        plugin->setSelectedRTB(&pane);
        plugin->SourceText();
        plugin->AddDataPage();
    }
    QString streamText() const
    {
        html::TextRange all(document->model(), 0, 0);
        all.moveEnd(html::Unit::Character, 1 << 30);
        return all.text();
    }
    // The user selects [start, end) of the page's text.
    void select(qint32 start, qint32 end) { browser.userSelects(html::TextRange(document->model(), start, end)); }
};

// Field > Add in a dataset whose rows start at the text's first character:
// the field is the first, so its window runs from there to the text's end.
// select makes the browser selection and the field's place in the pane.
Step addField(std::function<void(Design&)> select)
{
    return [select](const QByteArray& page) -> Run {
        auto design = std::make_shared<Design>(page);
        select(*design);
        return [design] {
            auto dataset = UI_Entity::create();
            dataset->setstartPos(1);
            design->plugin->setActiveEnt(dataset);
            try {
                const qint64 t = timed([&] { design->plugin->AddAttribute(); });
                return dataset->Attributes()->Count() == 1 ? t : qint64(-1);
            } catch (...) {
                return qint64(-1);
            }
        };
    };
}

Run pageFacts(const QByteArray& page)
{
    const auto doc = parsed(page);
    if (!doc)
        return kRefused;
    return [doc] { return timed([&] { benchmark::DoNotOptimize(PageSnapshot::fromDom(*doc).anchors.size()); }); };
}

Run pageLinks(const QByteArray& page)
{
    const auto doc = parsed(page);
    if (!doc)
        return kRefused;
    return [doc] {
        auto webPage = std::make_shared<WebPage>();
        return timed([&] { webPage->LoadFromDOM(doc, QStringLiteral("http://h/p.htm")); });
    };
}

// A dataset of rows "<tr>": the field "item" between <td> and </td>, then
// `optional` optional fields whose tags the rows hold when `present`.
Step skipMaps(int optional, bool present)
{
    return [optional, present](const QByteArray& page) -> Run {
        std::shared_ptr<Entity> entity = Entity::create();
        entity->setInitString(QStringLiteral("<tr>"));
        auto add = [&](const QString& start, const QString& end, bool isOptional) {
            const qint16 step = qint16(entity->Attributes()->Count() + 1);
            auto f = entity->Attributes()->Add(Attrib::create(), {}, step);
            f->setStartTag(start);
            f->setEndTag(end);
            f->setStep(step);
            f->setIsOptional(isOptional);
        };
        add(QStringLiteral("<td>"), QStringLiteral("</td>"), false);
        for (int i = 0; i < optional; ++i)
            add(present ? QStringLiteral("item") : QStringLiteral("<o%1>").arg(i),
                present ? QStringLiteral("</td>") : QStringLiteral("</o%1>").arg(i), true);
        return [entity, t = text(page)] {
            return timed([&] {
                // Every row, as the run cuts them: from each row start on.
                for (qsizetype at = t.indexOf(QLatin1String("<tr>")); at >= 0; at = t.indexOf(QLatin1String("<tr>"), at + 1))
                    benchmark::DoNotOptimize(entity->FindBestSkipMap(TextSlice(t, at, t.size() - at)).size());
            });
        };
    };
}

// The last row from its cell `first` to its cell `field`, selected as one;
// the field in the pane.
std::function<void(Design&)> lastRow(const QString& first, const QString& field)
{
    return [first, field](Design& d) {
        const QString text = d.streamText();
        const qint32 row = qint32(text.lastIndexOf(first));
        d.select(row, qint32(text.indexOf(field, row)) + qint32(field.size()));
        d.pane.userSelects(qint32(d.pane.Text().lastIndexOf(field)), qint32(field.size()));
    };
}

// The run's first four units.
const auto runStart = [](Design& d) {
    const QString text = d.streamText();
    const qint32 run = qint32(text.indexOf(QStringLiteral("Totals"))) >= 0
                           ? qint32(text.indexOf(u'-'))
                           : qint32(text.indexOf(QStringLiteral("abab")));
    d.select(run - 2, run + 4);
    d.pane.userSelects(qint32(d.pane.Text().size()) - 4, 4);
};

// Dataset > Add on a selection that stands twice: no place within 5,000
// characters is unique, so the dataset gets no start (the add fails as it
// always did, once the widening has tried them all).
Run addDataset(const QByteArray& page)
{
    auto design = std::make_shared<Design>(page);
    const QString text = design->streamText();
    design->select(qint32(text.indexOf(u' ', text.size() * 3 / 4)) + 1, qint32(text.lastIndexOf(u' ', text.size() - 6)));
    return [design] {
        return timed([&] {
            try {
                design->plugin->AddEntity(2);
            } catch (...) {
            }
        });
    };
}

// Dataset > Add on the first "the quick fox" after the comment and the
// line breaks: the widening's first try starts at the blank before it.
Run addDatasetAfterBreaks(const QByteArray& page)
{
    auto design = std::make_shared<Design>(page);
    const QString text = design->streamText();
    const qint32 start = qint32(text.indexOf(QStringLiteral("the quick fox")));
    design->select(start, start + 13);
    return [design] {
        return timed([&] {
            try {
                design->plugin->AddEntity(2);
            } catch (...) {
            }
        });
    };
}

struct Case {
    const char* step;
    const char* shape;
    QByteArray (*page)(qint64 bytes);
    Step prepare;
};

std::vector<Case> cases()
{
    return {
        {"cleanse OBJECTS", "prose, then <object></object> pairs", objectPairs, cleanse("OBJECTS", {})},
        {"cleanse OBJECTS", "prose, then <object><param><embed>", objectMarkup, cleanse("OBJECTS", {})},
        {"cleanse OBJECTS", "ordinary page", ordinaryPage, cleanse("OBJECTS", {})},
        {"cleanse DEFAULT", "images with onerror=", onErrorImages, cleanse("DEFAULT", {})},
        {"cleanse DEFAULT", "ordinary page", ordinaryPage, cleanse("DEFAULT", {})},
        {"cleanse REPLACE x,yy", "x repeated", [](qint64 b) { return QByteArray(b, 'x'); }, cleanse("REPLACE", "x,yy")},
        {"cleanse REMOVETAGS <i>,</i>", "prose, then <i>word</i> pairs", italicPairs, cleanse("REMOVETAGS", "<i>,</i>")},
        {"cleanse REGEXREPLACE \\s+, ", "ordinary page", ordinaryPage, cleanse("REGEXREPLACE", "\\s+, ")},
        {"parse, own part", "optgroup attributes, then options", [](qint64 b) { return optionsPage(b, false, false); },
         ownParse},
        {"parse, own part", "optgroup attrs named disa????, options",
         [](qint64 b) { return optionsPage(b, true, false); }, ownParse},
        {"parse, own part", "select attributes, then options", [](qint64 b) { return optionsPage(b, false, true); },
         ownParse},
        {"parse, own part", "ordinary page", ordinaryPage, ownParse},
        {"parse, own part", "dense list-items", [](qint64 b) { return densePage(0, b); }, ownParse},
        {"parse, own part", "dense open-cells", [](qint64 b) { return densePage(1, b); }, ownParse},
        {"parse, own part", "dense closed-cells", [](qint64 b) { return densePage(2, b); }, ownParse},
        {"parse, own part", "dense spans", [](qint64 b) { return densePage(3, b); }, ownParse},
        {"parse, own part", "dense classed-cells", [](qint64 b) { return densePage(4, b); }, ownParse},
        {"parse, own part", "dense paragraphs", [](qint64 b) { return densePage(5, b); }, ownParse},
        {"parse, own part", "old-style markup", oldStyle, ownParse},
        {"parse, own part", "spans never closed (deep tree)", nestedSpans, ownParse},
        {"option.disabled, all", "optgroup attributes, then options",
         [](qint64 b) { return optionsPage(b, false, false); }, optionsDisabled},
        {"option.disabled, all", "optgroup attrs named disa????, options",
         [](qint64 b) { return optionsPage(b, true, false); }, optionsDisabled},
        {"element paths", "ordinary page", ordinaryPage, elementPaths},
        {"element paths", "spans never closed (deep tree)", nestedSpans, elementPaths},
        {"text stream", "one Thai paragraph, no blanks", [](qint64 b) { return thaiPage(b, false); }, textStream},
        {"text stream", "Thai, a blank every 96 characters", [](qint64 b) { return thaiPage(b, true); }, textStream},
        {"text stream", "English prose", prosePage, textStream},
        {"text stream", "flags after a letter, no blank",
         [](qint64 b) { return runPage(b, QStringLiteral("🇹🇭").toUtf8()); }, textStream},
        {"text stream", "punctuation after a letter, no blank", [](qint64 b) { return runPage(b, ".,:;-"); },
         textStream},
        {"text stream", "a Thai letter, then marks", markRun, textStream},
        {"text stream", "a Thai word, then \"12, \" repeated", thaiThenNumbers, textStream},
        {"text stream", "dense table", denseCells, textStream},
        {"text stream", "spans never closed (deep tree)", nestedSpans, textStream},
        {"range HTML", "a comment, then breaks ending in a blank", commentThenBreaks, rangeHtml},
        {"page text", "ordinary page", ordinaryPage, pageText},
        {"page text", "runs of 2,000 blanks and breaks", blankRuns, pageText},
        {"page text", "breaks among inline tags", breaksAmongInlineTags, pageText},
        {"page text", "dense paragraphs", denseParagraphs, pageText},
        {"decoding", "ordinary page, UTF-8", ordinaryPage, decoding},
        {"decoding", "invalid UTF-8 at the end", invalidUtf8AtEnd, decoding},
        {"decoding", "<meta charset=windows-1252>", metaCharset, decoding},
        {"row starts", "ordinary page", ordinaryPage, rowStarts},
        {"row starts", "near-matches of the row start", nearMatches, rowStarts},
        {"field FORMATTEDTEXT", "ordinary page", ordinaryPage, fieldCut("FORMATTEDTEXT")},
        {"field FORMATTEDTEXT", "dense paragraphs", denseParagraphs, fieldCut("FORMATTEDTEXT")},
        {"field FORMATTEDTEXT", "runs of 2,000 blanks and breaks", blankRuns, fieldCut("FORMATTEDTEXT")},
        {"field FORMATTEDTEXT", "'<' with no '>'", lessThans, fieldCut("FORMATTEDTEXT")},
        {"field TEXTONLY", "ordinary page", ordinaryPage, fieldCut("TEXTONLY")},
        {"field TEXTONLY", "'<' with no '>'", lessThans, fieldCut("TEXTONLY")},
        {"field TEXTONLY", "&lt; repeated", entities, fieldCut("TEXTONLY")},
        {"filter RemoveHtmlComments", "ordinary page", ordinaryPage, filter(&TextFilter::RemoveHtmlComments)},
        {"filter RemoveHtmlComments", "'<' with no '>'", lessThans, filter(&TextFilter::RemoveHtmlComments)},
        {"filter GetNumbers", "ordinary page", ordinaryPage, filter(&TextFilter::GetNumbers)},
        {"start tag, Field > Add", "a field in the last of identical rows", identicalRows, addField(lastRow("Apple", "1.20"))},
        {"start tag, Field > Add", "ordinary page", ordinaryPage, addField(lastRow(".93", ".93"))},
        {"end tag, Field > Add", "a last field in <pre> of dashes", dashRun, addField(runStart)},
        {"end tag, Field > Add", "a last field in abab...", ababRun, addField(runStart)},
        {"widening, Dataset > Add", "the same paragraph twice", doubledParagraph, addDataset},
        {"widening, Dataset > Add", "a comment, then breaks ending in a blank", commentThenBreaks,
         addDatasetAfterBreaks},
        {"field EMAIL", "ordinary page", ordinaryPage, fieldCut("EMAIL")},
        {"field EMAIL", "addresses in prose", addresses, fieldCut("EMAIL")},
        {"field EMAIL", "a.a.a. then a line feed and @", [](qint64 b) { return joinedRun(b, '.'); },
         fieldCut("EMAIL")},
        {"field EMAIL", "a-a-a- then a line feed and @", [](qint64 b) { return joinedRun(b, '-'); },
         fieldCut("EMAIL")},
        {"page facts", "ordinary page", ordinaryPage, pageFacts},
        {"page facts", "<svg><a href=x> repeated", svgNestedAnchors, pageFacts},
        {"page facts", "<a href='x\\ny'><table><td> repeated", tableNestedAnchors, pageFacts},
        {"page facts", "<svg><input type=image> in a form", svgImageInputs, pageFacts},
        {"links", "ordinary page", ordinaryPage, pageLinks},
        {"links", "<svg><a href=x> repeated", svgNestedAnchors, pageLinks},
        {"links", "<a href='x\\ny'><table><td> repeated", tableNestedAnchors, pageLinks},
        {"skip-map search", "16 optional fields absent", itemRows, skipMaps(16, false)},
        {"skip-map search", "8 optional fields absent", itemRows, skipMaps(8, false)},
        {"skip-map search", "16 optional fields present", itemRows, skipMaps(16, true)},
    };
}

// ---- Measuring ----

constexpr qint64 kFitNanos = 500'000'000;   // one run at n at most this long
constexpr qint64 kRepsNanos = 3'000'000'000;  // stop repeating past this
constexpr int kReps = 5;
// A step of a few milliseconds is repeated until its runs have taken this
// long (at most kMostReps runs): its best of five is still the noise of a
// shared machine.
constexpr qint64 kShortStepNanos = 1'000'000'000;
constexpr int kMostReps = 200;
constexpr qint64 kMinBytes = 16 * 1024;

// The best of the runs, -1 when the step refused the page.
qint64 best(const Run& run)
{
    qint64 least = -1;
    qint64 spent = 0;
    for (int r = 0; (r < kReps || spent < kShortStepNanos) && r < kMostReps && spent < kRepsNanos; ++r) {
        const qint64 started = testsupport::threadCpuNanos();
        const qint64 t = run();
        spent += testsupport::threadCpuNanos() - started;
        if (t < 0)
            return -1;
        if (least < 0 || t < least)
            least = t;
    }
    return least;
}

// --n_kib=N taken out of argv; 0 when absent.
qint64 takeSizeOption(int& argc, char** argv)
{
    qint64 kib = 0;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--n_kib=", 8) == 0)
            kib = std::atoll(argv[i] + 8);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return kib;
}

}  // namespace

int main(int argc, char** argv)
{
    qint64 kib = takeSizeOption(argc, argv);
    if (kib == 0)
        kib = qEnvironmentVariableIntValue("GLENMARROW_GROWTH_N_KIB");
    if (kib == 0)
        kib = 256;
    if (kib < 16 || kib > 64 * 1024) {
        std::fprintf(stderr, "--n_kib must lie from 16 to 65536\n");
        return 2;
    }
    // Every block comes from the heap, and freed ones stay there for the next
    // run: on a virtual machine the first touch of fresh pages can cost more
    // than the step itself, and large blocks would be mapped anew each run,
    // from one size on, which shows as growth that is none of the step's.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    BenchApp bench(argc, argv);
    if (!bench.started())
        return 1;
    // A temporary data root (the cleanses write their copies under its Temp
    // folder) with the rules database a new dataset reads its defaults from.
    RulesDbFixture rules;

    std::printf("n = %lld KiB; times are this thread's processor time, best of %d runs or more\n",
                static_cast<long long>(kib), kReps);
    std::printf("%-28s %-42s %8s %11s %11s %7s\n", "step", "shape", "n KiB", "t(n) ms", "t(4n) ms", "ratio");
    for (const Case& c : cases()) {
        qint64 n = kib * 1024;
        // A case too slow at n, or refused there, is measured at a smaller n.
        Run run;
        for (;;) {
            const qint64 started = testsupport::threadCpuNanos();
            run = c.prepare(c.page(n));
            const qint64 once = run();
            if ((once >= 0 && testsupport::threadCpuNanos() - started <= kFitNanos) || n / 2 < kMinBytes)
                break;
            n /= 2;
        }
        const qint64 t1 = best(run);
        const qint64 t4 = t1 < 0 ? -1 : best(c.prepare(c.page(4 * n)));
        const bool lowered = n != kib * 1024;
        const auto ms = [](qint64 t) {
            char text[32] = "refused";
            if (t >= 0)
                std::snprintf(text, sizeof text, "%.2f", double(t) / 1e6);
            return std::string(text);
        };
        std::printf("%-28s %-42s %8lld %11s %11s", c.step, c.shape, static_cast<long long>(n / 1024),
                    ms(t1).c_str(), ms(t4).c_str());
        if (t1 >= 0 && t4 >= 0)
            std::printf(" %7.1f", double(t4) / double(std::max<qint64>(t1, 1)));
        std::printf("%s\n", lowered ? "  (n lowered: slow or refused at n)" : "");
        std::fflush(stdout);
    }
    return 0;
}
