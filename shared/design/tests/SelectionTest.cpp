// Browser selections measured and set in words, the Selection Pane kept in
// step, the resized search, and adding datasets and fields from selections.
#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <limits>
#include <QTemporaryDir>

#include "platform/html/HtmlDocument.h"
#include "platform/html/TextRange.h"
#include "shared/design/CHTMLPlugin.h"
#include "shared/design/DesignErrors.h"
#include "shared/design/DocHandle.h"
#include "shared/design/TagCalculator.h"
#include "shared/design/tests/DesignTestSupport.h"
#include "shared/design/tests/PluginPageTest.h"
#include "shared/text/Transformations.h"
#include "tests/support/FakeBrowser.h"
#include "tests/support/FakePane.h"
#include "tests/support/Growth.h"
#include "tests/support/ReferenceTagSearch.h"
#include "tests/support/RichPageText.h"

using namespace design_test;

namespace {

const QByteArray kPage =
    "<html><head><title>List</title></head><body>"
    "<p>Intro words for the list.</p>"
    "<table>"
    "<tr><td class=\"n\">Apple</td><td>1.20</td></tr>"
    "<tr><td class=\"n\">Pear</td><td>0.90</td></tr>"
    "<tr><td class=\"n\">Fig</td><td>3.00</td></tr>"
    "</table>"
    "<p>Tail words.</p></body></html>";

}  // namespace

class SelectionTest : public PluginPageTest {
protected:
    SelectionTest() : PluginPageTest(QStringLiteral("http://example.test/l")) {}

    void SetUp() override
    {
        PluginPageTest::SetUp();
        show(kPage);
    }

    // Widens four random ranges of the page shown, by GetValidSelection and
    // by the reference search per try (reference::widen), counting those
    // the reference widened; the first range whose result or range differs,
    // or "" when none does.
    std::string widenRandomRanges(QRandomGenerator& random, int& widened)
    {
        const qint32 size = qint32(streamText().size());
        if (size == 0)
            return std::string();
        const QString source = plugin->SourceText();
        std::string differing;
        for (int r = 0; r < 4; ++r) {
            const qint32 start = qint32(random.bounded(size));
            const qint32 end = start + 1 + qint32(random.bounded(size - start));
            const qint32 most = random.bounded(2) ? 5000 : qint32(random.bounded(6));
            html::TextRange expected(document->model(), start, end);
            const bool expectedResult = reference::widen(source, expected, most);
            html::TextRange range(document->model(), start, end);
            const bool result = plugin->GetValidSelection(range, most);
            if (differing.empty() &&
                (result != expectedResult || range.start() != expected.start() || range.end() != expected.end())) {
                differing = document->model()->serialization().toUtf8().toPercentEncoding().toStdString() + " range " +
                            std::to_string(start) + "-" + std::to_string(end) + " most " + std::to_string(most) +
                            ": " + std::to_string(range.start()) + "-" + std::to_string(range.end()) + " for " +
                            std::to_string(expected.start()) + "-" + std::to_string(expected.end());
            }
            widened += expected.start() < start ? 1 : 0;
        }
        return differing;
    }
};

TEST_F(SelectionTest, MeasuringAndSettingWordsRoundTrips)
{
    // A caret: length 0, start = the stops before it.
    const qint32 caretAt = qint32(streamText().indexOf("Pear"));
    browser->userSelects(html::TextRange(document->model(), caretAt, caretAt));
    qint32 start = -1, length = -1;
    plugin->GetBrowserSelection(start, length);
    EXPECT_EQ(length, 0);
    html::TextRange probe(document->model(), caretAt, caretAt);
    EXPECT_EQ(start, -probe.move(html::Unit::Word, -999999999));

    // Selecting a word range and measuring it gives it back, for every
    // start and length within the page.
    html::TextRange end(document->model(), 0, 0);
    end.move(html::Unit::Character, 999999);
    const qint32 stops = -end.move(html::Unit::Word, -999999999);
    ASSERT_GT(stops, 10);
    for (qint32 s = 0; s <= stops; ++s) {
        for (qint32 l = 0; s + l <= stops; ++l) {
            qint32 len = l;
            plugin->SetBrowserSelection(s, len);
            qint32 s2 = -1, l2 = -1;
            plugin->GetBrowserSelection(s2, l2);
            ASSERT_EQ(s2, s) << l;
            ASSERT_EQ(l2, l) << s;
        }
    }
    // The current range again: no select call.
    qint32 s = 0, l = 0;
    plugin->GetBrowserSelection(s, l);
    const int calls = browser->selectCalls();
    plugin->SetBrowserSelection(s, l);
    EXPECT_EQ(browser->selectCalls(), calls);
}

TEST_F(SelectionTest, PaneFollowsTheSelectionUnlessFrozen)
{
    browser->userSelects(between("Pear", "0.90"));
    EXPECT_EQ(pane->Text(), "<tr><td class=\"n\">Pear</td><td>0.90</td></tr>");
    EXPECT_EQ(pane->SelText(), "");  // the plain text is interrupted by tags

    browser->userSelects(between("Intro", "list"));
    EXPECT_EQ(pane->SelText(), "Intro words for the list");

    // Frozen at a word after the start: the user's move is turned back.
    qint32 length = 2;
    plugin->SetBrowserSelection(5, length);
    plugin->setIsBrowserSelFrozen(true);
    const QString held = pane->Text();
    browser->userSelects(between("Fig", "3.00"));
    qint32 s = 0, l = 0;
    plugin->GetBrowserSelection(s, l);
    EXPECT_EQ(s, 5);
    EXPECT_EQ(l, 2);
    EXPECT_EQ(pane->Text(), held);
    // Frozen at word 0: not restored.
    plugin->setIsBrowserSelFrozen(false);
    plugin->SetBrowserSelection(0, length);
    plugin->setIsBrowserSelFrozen(true);
    browser->userSelects(between("Fig", "3.00"));
    plugin->GetBrowserSelection(s, l);
    EXPECT_NE(s, 0);
}

TEST_F(SelectionTest, TheSubSelectionIsTheHtmlOfTheSelectedTextAtItsPlace)
{
    show("<html><body><h2 id=\"x-y\"><a href=\"#x-y\">x-y</a></h2>"
         "<p>Run\r\n<code>make</code> in the\n<a href=\"#t\">top\rfolder</a>.</p></body></html>");
    // The heading's text, not the id that holds the same text before it.
    browser->userSelects(between("x-y", "x-y"));
    EXPECT_EQ(pane->Text(), "<h2 id=\"x-y\"><a href=\"#x-y\">x-y</a></h2>");
    EXPECT_EQ(pane->SelStart(), pane->Text().indexOf(">x-y<") + 1);
    EXPECT_EQ(pane->SelText(), "x-y");

    // Inline markup and line breaks inside: the HTML from the first
    // selected character to the last, as the pane shows it.
    browser->userSelects(between("Run", "folder"));
    EXPECT_EQ(pane->SelText(),
              Transformations().NormalizeText("Run\r\n<code>make</code> in the\n<a href=\"#t\">top\rfolder"));
    EXPECT_TRUE(pane->Text().contains(pane->SelText()));

    // Across blocks (the heading and the paragraph): a caret at the start.
    browser->userSelects(between("x-y", "Run"));
    EXPECT_EQ(pane->SelStart(), 0);
    EXPECT_EQ(pane->SelLength(), 0);
}

// A custom element and an icon drawn in the line are no blocks: the
// selection across them gets its HTML as the sub-selection; an element of
// a name not known to be laid out in a line ends the line.
TEST_F(SelectionTest, TheSubSelectionCrossesTheElementsLaidOutInALine)
{
    show("<html><body><p>Run <my-tag>make</my-tag> with <a href=\"#i\"><svg><path d=\"M0\"></path>"
         "<text>i</text></svg> this</a> <nobr>now</nobr> or <frob>later</frob> then.</p></body></html>");
    browser->userSelects(between("Run", "now"));
    EXPECT_EQ(pane->SelText(), "Run <my-tag>make</my-tag> with <a href=\"#i\"><svg><path d=\"M0\"></path>"
                               "<text>i</text></svg> this</a> <nobr>now");
    browser->userSelects(between("now", "then"));
    EXPECT_EQ(pane->SelLength(), 0);
}

TEST_F(SelectionTest, ShowEntityFillsThePaneBeforeSelectingInIt)
{
    auto dataset = UI_Entity::create();
    dataset->setSelStart(6);
    dataset->setSelLength(3);
    dataset->setSubSelStart(2);
    dataset->setSubSelLength(4);
    plugin->setActiveEnt(dataset);
    log->clear();
    plugin->ShowEntity();
    const qsizetype text = log->indexOf("pane.setText");
    const qsizetype start = log->indexOf("pane.setSelStart(2)");
    const qsizetype length = log->indexOf("pane.setSelLength(4)");
    ASSERT_GE(text, 0);
    EXPECT_LT(text, start);
    EXPECT_LT(start, length);
    EXPECT_EQ(pane->SelStart(), 2);
    EXPECT_EQ(pane->SelLength(), 4);
    qint32 s = 0, l = 0;
    plugin->GetBrowserSelection(s, l);
    EXPECT_EQ(s, 6);
    EXPECT_EQ(l, 3);
}

namespace {

// The same row text twice; the rows differ 12 characters before "common".
const QByteArray kTwins =
    "<html><body><p>Xabcdefghij common tail</p><p>Yabcdefghij common tail</p><p>end</p></body></html>";

// Every body text also stands in a comment of the head: no selection of the
// body is ever unique.
QByteArray mirrored(const QByteArray& body)
{
    return "<html><head><!--<body>" + body + "</body></html>--></head><body>" + body + "</body></html>";
}

}  // namespace

TEST_F(SelectionTest, ValidSelectionWidensTheStartUntilUnique)
{
    show(kTwins);
    const QString text = streamText();
    const qint32 second = qint32(text.lastIndexOf("common tail"));
    html::TextRange range = html::TextRange(document->model(), second, second + 11);
    EXPECT_TRUE(plugin->GetValidSelection(range, 5000));
    EXPECT_EQ(range.start(), second - 12);
    EXPECT_EQ(range.end(), second + 11);

    // Never unique: false at the document start.
    show(mirrored("<p>same words</p><p>same words</p>"));
    html::TextRange mirror(document->model(), 5, 10);
    EXPECT_FALSE(plugin->GetValidSelection(mirror, 5000));
    EXPECT_EQ(mirror.start(), 0);
}

TEST_F(SelectionTest, ManyFailedTriesBuildNoReports)
{
    QByteArray body;
    for (int i = 0; i < 1200; ++i)
        body += "<p>row " + QByteArray::number(i % 7) + "</p>";
    show(mirrored(body));
    const qint32 size = qint32(streamText().size());
    html::TextRange range(document->model(), size - 5, size);  // the last "row 6"
    const qint64 before = TagCalculator::labelledFindFailures();
    EXPECT_FALSE(plugin->GetValidSelection(range, 5000));
    EXPECT_EQ(range.start(), size - 5 - 5000);
    EXPECT_LE(TagCalculator::labelledFindFailures() - before, 1);

    // The same selection for a field: the resize fails with its own error.
    browser->userSelects(html::TextRange(document->model(), size - 5, size));
    pane->userSelects(0, 1);
    const Failure f = raisedFailure([&] { plugin->AddAttribute(); });
    EXPECT_EQ(f.number(), design::err::kResizeFailed);
    EXPECT_TRUE(f.description().contains(
        "The Browser selection is either too small or it contains invconsistent HTML.  Unfortunately, the attempt "
        "at automatically make a valid selection failed.  Please try a different selection (either longer or "
        "shorter) that is inclusive of the field that you want to select."));
    EXPECT_TRUE(f.description().contains("HTMLPlugin.AddAttribute"));
    EXPECT_LE(TagCalculator::labelledFindFailures() - before, 1);
}

TEST_F(SelectionTest, ResizedSearchFindsTheSubSelection)
{
    show(kTwins);
    const QString text = streamText();
    const qint32 second = qint32(text.lastIndexOf("common tail"));
    browser->userSelects(html::TextRange(document->model(), second, second + 11));
    EXPECT_EQ(pane->Text(), "common tail</p>");
    // A caret before "tail" and no sub-selection: the character after it is found.
    pane->userSelects(7, 0);
    EXPECT_EQ(plugin->CurrSelectionPos(), plugin->SourceText().lastIndexOf("tail") + 1);
    EXPECT_EQ(pane->Text(), "<p>Yabcdefghij common tail</p>");

    // A sub-selection whose text the widened pane holds twice stays bound
    // to its place: the pane selects the same character again.
    browser->userSelects(html::TextRange(document->model(), second, second + 11));
    pane->userSelects(9, 1);  // the "i" of "tail"
    EXPECT_EQ(plugin->CurrSelectionPos(), plugin->SourceText().lastIndexOf("tail") + 3);  // 1-based
    EXPECT_EQ(pane->Text(), "<p>Yabcdefghij common tail</p>");
    EXPECT_EQ(pane->SelStart(), pane->Text().indexOf("il<"));
    EXPECT_EQ(pane->SelText(), "i");

    // A pane whose text was edited has no place to keep: the widened pane
    // holds the sub-selection's text twice.
    const auto editedPane = [&] {
        browser->userSelects(html::TextRange(document->model(), second, second + 11));
        pane->setText(pane->Text() + " ");
        pane->userSelects(9, 1);
    };
    editedPane();
    const Failure pos = raisedFailure([&] { plugin->CurrSelectionPos(); });
    EXPECT_EQ(pos.number(), design::err::kResizeLostSubSelection);
    EXPECT_TRUE(pos.description().contains(
        "Your Browser selection was automatically resized so that it contains valid underlying data.  "
        "Unfortunately, in the process a precise signature of your selection in the Selection pane could not be "
        "calculated.  Please reselect the beginning of the entity in the Selection Pane."));
    EXPECT_TRUE(pos.description().contains("HTMLPlugin.AddAttribute"));

    auto page = UI_DataPage::create();
    plugin->setActiveDPage(page);
    auto dataset = UI_Entity::create();
    page->Entities()->Add(dataset, QString(), true);
    plugin->setActiveEnt(dataset);
    editedPane();
    const Failure field = raisedFailure([&] { plugin->AddAttribute(); });
    EXPECT_EQ(field.number(), design::err::kResizeLostSubSelection);
    EXPECT_TRUE(field.description().contains("a precise signature of your field selection in the Selector pane "
                                             "could not be calculated.  Please reselect the field in the Selector "
                                             "Pane."));
    EXPECT_EQ(dataset->Attributes()->Count(), 0);
    EXPECT_EQ(plugin->ActiveAttrib(), nullptr);

    // While frozen the resize's selection is turned back and the pane keeps its text.
    browser->userSelects(html::TextRange(document->model(), second, second + 11));
    qint32 s = 0, l = 0;
    plugin->GetBrowserSelection(s, l);
    plugin->setIsBrowserSelFrozen(true);
    pane->userSelects(7, 0);
    const QString held = pane->Text();
    // The pane was not widened, so the last search still finds the text twice.
    EXPECT_EQ(failureNumber([&] { plugin->CurrSelectionPos(); }), design::err::kSelectionNotUnique);
    EXPECT_EQ(pane->Text(), held);
    qint32 s2 = 0, l2 = 0;
    plugin->GetBrowserSelection(s2, l2);
    EXPECT_EQ(s2, s);
    EXPECT_EQ(l2, l);
}

namespace {

// A small page of a few letters, inline and block tags, comments and line
// breaks, often twice over so that the widening has work to do.
QByteArray generatedPage(QRandomGenerator& random)
{
    static const char* const tokens[] = {"a",     "B",    "ab",   " ",     "\n",   "\r\n", "<b>",  "</b>",
                                         "<i>",   "</i>", "<br>", "<p>",   "</p>", "<!--c-->", "<span>",
                                         "</span>", "<div>", "</div>", "Ab", "<img src=x>", "\n\n", "&amp;"};
    QByteArray body;
    const int count = 2 + int(random.bounded(22));
    for (int i = 0; i < count; ++i)
        body += tokens[random.bounded(int(std::size(tokens)))];
    switch (random.bounded(3)) {
    case 0:
        return "<html><body>" + body + "</body></html>";
    case 1:
        return "<html><body><p>x" + body + "</p><p>y" + body + "</p></body></html>";
    default:
        return "<html><body>" + body + "\n" + body + "</body></html>";
    }
}

}  // namespace

TEST_F(SelectionTest, WideningGivesTheRangeOfATryPerSearch)
{
    QRandomGenerator random(59002);
    int widened = 0;
    for (int i = 0; i < 3000; ++i) {
        show(generatedPage(random));
        ASSERT_EQ(widenRandomRanges(random, widened), "");
    }
    EXPECT_GT(widened, 600);  // many tries widened, not only found at once
}

// A try's own page text differs from the widest try's text beyond its first
// unit where <pre> keeps line breaks: the widening still stops where the
// reference search per try (reference::widen) stopped, never on a place
// whose text the source holds twice.
TEST_F(SelectionTest, WideningStopsWhereTheSearchPerTryStopsAcrossPreformattedBreaks)
{
    show("<html><body>&amp;\n \xC3\x89<pre>a\n\n&AMP;\n \xC3\x89<PRE>A\n\n&amp;\n \xC3\x89<pre>a\n</body></html>");
    const QString source = plugin->SourceText();
    html::TextRange expected(document->model(), 12, 14);
    ASSERT_TRUE(reference::widen(source, expected, 5000));
    EXPECT_EQ(expected.start(), 3);
    EXPECT_EQ(expected.end(), 16);
    html::TextRange range(document->model(), 12, 14);
    ASSERT_TRUE(plugin->GetValidSelection(range, 5000));
    EXPECT_EQ(range.start(), 3);
    EXPECT_EQ(range.end(), 16);
    QString text = Transformations().NormalizeText(range.htmlText());
    TagCalculator::Place place;
    EXPECT_EQ(TagCalculator::findSelectionCore(source, text, 1, place), 0);
}

// Pages as rich as real pages, many seeds, with and without astral
// letters: the widening ends with the result and the range of the reference
// search per try (reference::widen) on every range.
TEST_F(SelectionTest, WideningGivesTheRangeOfATryPerSearchOnRichPages)
{
    struct Seed {
        quint32 seed;
        bool astral;
    };
    const Seed seeds[] = {{63101, false}, {63102, false}, {63103, true}, {63104, true}, {63105, true}, {63106, false}};
    for (const Seed& seed : seeds) {
        testsupport::RichPageText generator(seed.seed, seed.astral);
        QRandomGenerator& random = generator.random();
        int widened = 0;
        for (int i = 0; i < 250; ++i) {
            show(generator.page());
            ASSERT_EQ(widenRandomRanges(random, widened), "") << "seed " << seed.seed;
        }
        EXPECT_GT(widened, 50) << "seed " << seed.seed;  // many tries widened, not only found at once
    }
}

namespace {

// Pages whose selection, from three quarters in to just before the end,
// stands twice over for more than the widening's 5,000 characters: every
// try is found twice.
QByteArray doubledParagraph(qint32 bytes)
{
    QByteArray paragraph;
    for (int i = 0; paragraph.size() < bytes / 2; ++i)
        paragraph += "word" + QByteArray::number(i % 97) + ' ';
    return "<html><body><p>" + paragraph + "end</p><p>" + paragraph + "end</p></body></html>";
}

QByteArray mirroredRows(qint32 bytes)
{
    QByteArray body;
    for (int i = 0; body.size() < bytes / 2; ++i)
        body += "<p>row " + QByteArray::number(i % 7) + "</p>\n";
    return mirrored(body + "<p>end</p>");
}

// From the first word three quarters into the page's text to the last
// blank a few characters before its end.
std::pair<qint32, qint32> selectionOf(const QString& text)
{
    return {qint32(text.indexOf(u' ', text.size() * 3 / 4)) + 1, qint32(text.lastIndexOf(u' ', text.size() - 6))};
}

}  // namespace

// Through Dataset > Add: the widening costs what the page is, and ends as
// it did. Its 5,000 tries each made the page text of the selection and
// searched the whole page twice: seconds at 128 KB, where it now takes
// milliseconds; a budget of 0.4 s holds the difference.
TEST_F(SelectionTest, WideningGrowsLinearlyOnPagesWhoseSelectionStandsTwice)
{
    struct Shape {
        const char* name;
        QByteArray (*page)(qint32);
    };
    const Shape shapes[] = {{"the same paragraph twice", doubledParagraph},
                            {"the body again in a comment", mirroredRows}};
    for (const Shape& shape : shapes) {
        show(shape.page(600));
        const QString text = streamText();
        for (const qint32 most : {5, 5000}) {
            const auto [from, to] = selectionOf(text);
            html::TextRange expected(document->model(), from, to);
            const bool result = reference::widen(plugin->SourceText(), expected, most);
            html::TextRange range(document->model(), from, to);
            EXPECT_EQ(plugin->GetValidSelection(range, most), result) << shape.name;
            EXPECT_EQ(range.start(), expected.start()) << shape.name;
        }
        // Every size measured fails the same way: the widening gives up with
        // no place found. From 64 KB on, the selection of either shape starts
        // more than the widening's 5,000 characters into the page's text (the
        // mirrored rows' text is a fifth of their bytes: 4,734 characters in
        // at 32 KB), so no try reaches the text's start. One that does finds
        // a place there, and AddEntity then fails on the pane instead, without
        // the report that carries the page's source: the smaller size would
        // time other work than the larger. Each size is checked before it is
        // timed.
        // The widening and its failure report allocate copies of the page's
        // text: at 256 KB they outgrow caches that hold them at 64 KB, and the
        // allocator maps and unmaps each of them. Freed memory stays with the
        // process, and a pass over the page's source, back to back, meets the
        // same caches.
        const testsupport::FreedMemoryKept kept;
        const testsupport::BaselinedGrowth measured = testsupport::timedGrowthOverBaseline(
            64 * 1024, "bytes",
            [&](qint64 bytes) {
                const QByteArray page = shape.page(qint32(bytes));
                const QString source = QString::fromUtf8(page);
                show(page);
                const auto [from, to] = selectionOf(streamText());
                html::TextRange range(document->model(), from, to);
                EXPECT_FALSE(plugin->GetValidSelection(range, 5000))
                    << shape.name << ": a place found at " << bytes << " bytes";
                return testsupport::StepAndBaseline{
                    [&, page] {
                        show(page);
                        const QString pageText = streamText();
                        const auto [from, to] = selectionOf(pageText);
                        browser->userSelects(html::TextRange(document->model(), from, to));
                        plugin->AddDataPage();
                        const qint64 started = testsupport::threadCpuNanos();
                        // No place found for the selection: no dataset is added.
                        EXPECT_NE(failureNumber([&] { plugin->AddEntity(2); }), 0) << shape.name;
                        return testsupport::threadCpuNanos() - started;
                    },
                    [source] { testsupport::passOver(source); }};
            },
            {.mostSize = 512 * 1024, .runs = 2});
        EXPECT_TRUE(testsupport::isLinearOverBaseline(measured)) << shape.name;
        const testsupport::Growth& growth = measured.step;
        EXPECT_LT(growth.largeNanos / growth.repeats, 400'000'000 * (4 * growth.size) / (128 * 1024)) << shape.name;
    }
}

namespace {

// Text, then `lines` empty lines kept by <pre> (each a character of the
// text stream, so a try of the widening), then the text selected; twice, so
// that every try from the second's text back to its first text is found
// twice.
QByteArray emptyLinesInPre(const QByteArray& line, qint32 lines)
{
    QByteArray block = "<pre>some text";
    for (qint32 i = 0; i < lines; ++i)
        block += line;
    block += "tail words end</pre>";
    return "<html><body><p>Intro words</p>" + block + block + "</body></html>";
}

// One empty line each, one character of the text stream each.
const QByteArray kEmptyLines[] = {"<b></b>\n", "<span></span>\r\n", "\n", "\r\n", "<b></b><!--c-->\n"};
// Lines of more than one character, or a line break inside a tag's element.
const QByteArray kOtherEmptyLines[] = {"<i>\n</i>\n", "<b></b>\n\n<i></i>\r\n"};

}  // namespace

// The tries of a stretch of empty lines each start among the lines and read
// them up to the text after them: the widening still ends as the reference
// search per try (reference::widen) does, for the selection after the lines
// and for random ranges.
TEST_F(SelectionTest, WideningAcrossEmptyLinesEndsAsTheSearchPerTry)
{
    QRandomGenerator random(63201);
    std::vector<QByteArray> shapes(std::begin(kEmptyLines), std::end(kEmptyLines));
    shapes.insert(shapes.end(), std::begin(kOtherEmptyLines), std::end(kOtherEmptyLines));
    for (const QByteArray& line : shapes) {
        for (const qint32 lines : {1, 2, 5}) {
            show(emptyLinesInPre(line, lines));
            const QString text = streamText();
            const qint32 from = qint32(text.lastIndexOf(u"tail"));
            for (const qint32 most : {2, lines + 1, 5000}) {
                html::TextRange expected(document->model(), from, from + 10);
                const bool result = reference::widen(plugin->SourceText(), expected, most);
                html::TextRange range(document->model(), from, from + 10);
                EXPECT_EQ(plugin->GetValidSelection(range, most), result) << line.constData() << lines;
                EXPECT_EQ(range.start(), expected.start()) << line.constData() << lines << " most " << most;
            }
            int widened = 0;
            for (int i = 0; i < 8; ++i)
                ASSERT_EQ(widenRandomRanges(random, widened), "") << line.constData();
        }
    }
}
