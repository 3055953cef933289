// The text stream's word stops against the word-boundary finder run over
// the whole of the stream's text, and their cost on a long run of a script
// the finder segments by a dictionary.
#include <gtest/gtest.h>

#include <QTextBoundaryFinder>
#include <set>

#include "platform/html/HtmlDocument.h"
#include "platform/html/TextStream.h"
#include "tests/support/Growth.h"

namespace {

// A paragraph of Thai written as Thai is: words run together, a blank
// between phrases.
const QString kThaiPhrase = QString::fromUtf8("ภาษาไทยเป็นภาษาที่สวยงามและมีเอกลักษณ์เฉพาะตัว");

std::shared_ptr<const html::TextStream> streamOfParagraph(const QString& text)
{
    QString escaped = text;
    escaped.replace('&', "&amp;").replace('<', "&lt;");
    const auto doc = html::HtmlDocument::parseText("<html><body><p>" + escaped + "</p></body></html>", {});
    return html::TextStream::of(doc);
}

bool isAsciiSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// The stops of a one-paragraph stream as one finder over all its text
// gives them: the ends, and every boundary at a unit that is no blank.
std::vector<qint32> stopsOfWholeText(const html::TextStream& stream)
{
    const QString& text = stream.text();
    std::vector<qint32> unitAt(size_t(text.size()) + 1, -1);
    for (qint32 u = 0; u < stream.size(); ++u)
        unitAt[size_t(stream.unit(u).textBegin)] = u;
    std::set<qint32> stops{0, stream.size()};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    for (qsizetype b = finder.toNextBoundary(); b >= 0 && b < text.size(); b = finder.toNextBoundary()) {
        const qint32 u = unitAt[size_t(b)];
        if (u >= 0 && !stream.unit(u).blank && !isAsciiSpace(text[b]))
            stops.insert(u);
    }
    return {stops.begin(), stops.end()};
}

QString repeatedTo(const QString& unit, qsizetype size)
{
    QString text = unit.repeated(size / unit.size() + 1);
    text.truncate(size);
    return text;
}

}  // namespace

TEST(WordStops, AreTheWholeTextsOutsideLongRunsOfThai)
{
    // Texts far longer than a piece the finder reads, so that pieces end
    // beside every kind of character that may follow a blank, and runs with
    // no blank far longer than a piece, as in an index whose links run the
    // names together.
    const qsizetype size = 40 * 1024;
    const struct {
        const char* name;
        QString text;
    } texts[] = {
        {"English prose", repeatedTo("The quick brown fox's den, at 3.50 (or 4,000.25) a night; e-mail: a.b@c.d. ", size)},
        {"Thai phrases", repeatedTo(kThaiPhrase + " ", size)},
        {"Thai phrases with digits and Latin", repeatedTo(kThaiPhrase + " 2024 Bangkok " + kThaiPhrase + "\u0e2f ", size)},
        {"CJK and kana", repeatedTo(QString::fromUtf8("中文字符和日本語のテキスト、カタカナｶﾞ ﾟ漢字。 "), size)},
        {"marks and joiners after blanks",
         repeatedTo(QString::fromUtf8("a \u0301b \u200dc \u200cd \ufe0fe \u0e31f ") + QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA \xF0\x9F\x91\xA8\u200d\xF0\x9F\x91\xA9 "), size)},
        {"Arabic and Hebrew", repeatedTo(QString::fromUtf8("مرحبا بالعالم، هذا نص. שלום עולם, זה טקסט. "), size)},
        {"Lao and Khmer", repeatedTo(QString::fromUtf8("ພາສາລາວເປັນພາສາ ភាសាខ្មែរគឺជាភាសា "), size)},
        {"a blank every 4,000 units", repeatedTo(repeatedTo(kThaiPhrase, 4000) + " ", size)},
        {"names run together", repeatedTo("xsltNewTransformContextxsltFreeStylesheet", size)},
        {"code without a blank", repeatedTo("f(ctxt->inst[3.5],a'b,\"x.y\");n=1,024.5;", size)},
        {"CJK without a blank", repeatedTo(QString::fromUtf8("中文字符和日本語のテキスト、カタカナ漢字。"), size)},
    };
    for (const auto& t : texts) {
        const auto stream = streamOfParagraph(t.text);
        ASSERT_GT(stream->size(), 8 * 1024) << t.name;
        EXPECT_EQ(stream->wordStops(), stopsOfWholeText(*stream)) << t.name;
    }
}

TEST(WordStops, ALongRunWithoutABlankChangesOnlyBesideItsCuts)
{
    // One Thai run of 64 pieces: the stops of each piece's first 4,000 units
    // are the whole run's; near a cut a word or two may end differently.
    const QString run = repeatedTo(kThaiPhrase, 64 * 4096);
    const auto stream = streamOfParagraph(run);
    const std::vector<qint32> whole = stopsOfWholeText(*stream);
    const std::vector<qint32>& stops = stream->wordStops();
    const auto firstBeyond = [](const std::vector<qint32>& v, qint32 at) {
        return std::vector<qint32>(v.begin(), std::upper_bound(v.begin(), v.end(), at));
    };
    EXPECT_EQ(firstBeyond(stops, 4000), firstBeyond(whole, 4000));
    std::vector<qint32> differing;
    std::set_symmetric_difference(stops.begin(), stops.end(), whole.begin(), whole.end(), std::back_inserter(differing));
    EXPECT_LE(differing.size(), size_t(64 * 4)) << "of " << whole.size();
    // The text and the units are the page's whatever the pieces.
    EXPECT_EQ(stream->text(), run);
}

TEST(WordStops, GrowLinearlyWithARunWithoutABlank)
{
    // The whole run given to the finder at once took it 1 s for 256 K
    // units and 16 s for 1 M.
    const QString pages[] = {repeatedTo(kThaiPhrase, 128 * 1024), repeatedTo(kThaiPhrase, 512 * 1024)};
    const double growth = testsupport::growth([&](int scale) { streamOfParagraph(pages[scale == 1 ? 0 : 1]); }, 2);
    EXPECT_LT(growth, testsupport::kLinearGrowthMost);
}
