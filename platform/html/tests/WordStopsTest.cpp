// The text stream's word stops against the word-boundary finder run over
// the whole of the stream's text, and their cost on a long run of a script
// the finder segments by a dictionary.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QTextBoundaryFinder>
#include <functional>
#include <iostream>
#include <set>

#include "platform/html/HtmlDocument.h"
#include "platform/html/TextStream.h"
#include "tests/support/Growth.h"

namespace {

// One flag: two regional indicators.
const QString kFlag = QString::fromUtf8("🇹🇭");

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


// The boundaries of one finder over the whole text, its end included.
std::vector<qsizetype> boundariesOfWholeText(const QString& text)
{
    std::vector<qsizetype> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    for (qsizetype b = finder.toNextBoundary(); b > 0; b = finder.toNextBoundary())
        boundaries.push_back(b);
    return boundaries;
}

// Where two sorted lists first differ, with the text around it, or "" when
// they are equal.
template <class T>
std::string firstDifference(const std::vector<T>& ours, const std::vector<T>& whole, const QString& text,
                            const std::function<qsizetype(T)>& offsetOf)
{
    if (ours == whole)
        return {};
    size_t i = 0;
    while (i < ours.size() && i < whole.size() && ours[i] == whole[i])
        ++i;
    const T at = i < ours.size() && (i >= whole.size() || ours[i] < whole[i]) ? ours[i] : whole[i];
    const qsizetype offset = offsetOf(at);
    std::vector<T> differing;
    std::set_symmetric_difference(ours.begin(), ours.end(), whole.begin(), whole.end(), std::back_inserter(differing));
    return std::to_string(differing.size()) + " differ, the first at " + std::to_string(offset) + " (" +
           (std::find(ours.begin(), ours.end(), at) != ours.end() ? "ours only" : "the whole text's only") + "): \u2026" +
           text.mid(std::max<qsizetype>(0, offset - 24), 24).toStdString() + "|" + text.mid(offset, 24).toStdString() +
           "\u2026";
}

// A small generator of its own, so that a seed gives the same text with
// any standard library.
class Random {
public:
    explicit Random(quint64 seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    quint64 next()
    {
        quint64 z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return int(next() % quint64(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <class T, size_t N>
    const T& pick(const T (&items)[N])
    {
        return items[below(int(N))];
    }

private:
    quint64 state_;
};

const char* const kThaiWords[] = {
    "รัฐบาล", "ประกาศ", "มาตรการ", "เศรษฐกิจ", "กรุงเทพมหานคร", "นายกรัฐมนตรี", "การประชุม", "วันนี้", "ประชาชน",
    "จังหวัด", "เชียงใหม่", "ภูเก็ต", "ราคา", "น้ำมัน", "ปรับ", "ขึ้น", "ลดลง", "ตลาดหลักทรัพย์", "นักท่องเที่ยว",
    "ต่างชาติ", "เดินทาง", "เข้า", "ประเทศ", "ไทย", "จำนวน", "มาก", "กว่า", "คน", "ล้าน", "บาท", "ธนาคาร", "แห่ง",
    "ระบุ", "ว่า", "อัตรา", "ดอกเบี้ย", "จะ", "ไม่", "เปลี่ยนแปลง", "ที่", "และ", "ของ", "ใน", "โดย", "เพื่อ", "ให้",
    "ได้", "มี", "เป็น", "ความ", "สำคัญ", "ข่าว", "รายงาน", "กระทรวง", "สาธารณสุข", "ผู้ว่าราชการ", "สถานการณ์", "ฝน",
    "ตก", "หนัก", "น้ำท่วม", "พื้นที่", "ภาคเหนือ", "จัด", "งาน", "เทศกาล", "สงกรานต์", "ประจำปี", "โครงการ", "ใหม่"};
const char* const kLaoWords[] = {"ພາສາ", "ລາວ", "ເປັນ", "ທີ່", "ສວຍງາມ", "ປະເທດ", "ນະຄອນຫຼວງ", "ວຽງຈັນ", "ລັດຖະບານ",
                                 "ປະຊາຊົນ", "ມື້ນີ້", "ແລະ"};
const char* const kLatinWords[] = {"Bangkok", "the", "price", "don't", "e-mail", "a.b@c.d", "U.S.", "xsltNewTransformContext",
                                   "Chiang", "Mai", "rock'n'roll", "O'Neil", "co-operate", "iPhone", "x86_64", "naïve"};
const char* const kCjkWords[] = {"中文字符", "日本語のテキスト", "カタカナ", "ｶﾞﾟ", "한국어", "漢字。", "東京（とうきょう）"};
const char* const kSigns[] = {"(", ")", "[", "]", "“", "”", "\"", "'", "«", "»", "—", "–", "-", "…", "!", "?", ",", ".",
                              ":", "ฯ", "ๆ", "ฯลฯ", "฿", "%", "/", "&", "*"};
const char* const kEmoji[] = {"👨\u200d👩\u200d👧", "👍🏽", "❤️", "🏳️\u200d🌈", "🇹🇭", "🇹🇭🇱🇦", "🇯🇵🇰🇷🇨🇳", "😀"};
const char* const kMarks[] = {"\u0301", "\u0e31", "\u0e48", "\u200d", "\u200c", "\ufe0f", "\u0eb1", "\u20dd"};

QString thaiPhrase(Random& r)
{
    QString phrase;
    for (int w = 2 + r.below(7); w > 0; --w)
        phrase += QString::fromUtf8(r.pick(kThaiWords));
    return phrase;
}

QString twoDigits(Random& r)
{
    return QString::number(10 + r.below(90));
}

// The numbers of the news, each with the blank or the Thai it is written
// with.
QString newsNumber(Random& r)
{
    switch (r.below(5)) {
    case 0:
        return QString::fromUtf8("เวลา %1:%2 น.").arg(r.below(24)).arg(twoDigits(r));
    case 1:
        return QString::fromUtf8("ราคา %1,%2.%3 บาท").arg(1 + r.below(99)).arg(100 + r.below(900)).arg(twoDigits(r));
    case 2:
        return QString::fromUtf8("โทร 0%1-%2-%3").arg(2 + r.below(8)).arg(100 + r.below(900)).arg(1000 + r.below(9000));
    case 3:
        return QStringLiteral("(%1)").arg(1990 + r.below(40));
    default:
        return QStringLiteral("%1%").arg(r.below(100));
    }
}

const char* const kNamesInThaiNews[] = {"GDP", "COVID-19", "Bangkok Post", "SET", "iPhone 15", "EEC", "BTS", "WHO"};

// A paragraph of Thai news as a reporter writes it: phrases of words run
// together, a blank between phrases, now and then a time, a price, a
// telephone number, a year in brackets or a percentage, a name in Latin
// letters, a repetition sign after a blank ("ต่าง ๆ").
QString thaiNews(Random& r, qsizetype size)
{
    QString text = thaiPhrase(r);
    while (text.size() < size) {
        const int kind = r.below(100);
        text += u' ';
        if (kind < 20)
            text += newsNumber(r);
        else if (kind < 26)
            text += QString::fromUtf8(r.pick(kNamesInThaiNews));
        else if (kind < 30)
            text += QString::fromUtf8("ๆ");
        else
            text += thaiPhrase(r);
    }
    return text;
}

// Text from every kind of character the stream meets, a blank between two
// pieces with the given chance and none otherwise. With few blanks a Latin,
// Lao or CJK word comes at least every twelfth piece, so that no run of
// Thai without a blank reaches the bound of a piece.
QString richText(Random& r, qsizetype size, int blankPercent)
{
    QString text;
    int sinceOtherScript = 0;
    while (text.size() < size) {
        QString piece;
        int kind = r.below(10);
        if (++sinceOtherScript > 12)
            kind = 2;
        switch (kind) {
        case 0:
        case 1:
            piece = thaiPhrase(r);
            break;
        case 2:
            piece = QString::fromUtf8(r.chance(50) ? r.pick(kLatinWords) : r.pick(kCjkWords));
            sinceOtherScript = 0;
            break;
        case 3:
            piece = QString::fromUtf8(r.pick(kLaoWords)) + QString::fromUtf8(r.pick(kLaoWords));
            sinceOtherScript = 0;
            break;
        case 4:
            piece = newsNumber(r);
            break;
        case 5:
        case 6:
            piece = QString::fromUtf8(r.pick(kSigns));
            break;
        case 7:
            piece = QString::fromUtf8(r.pick(kEmoji));
            break;
        case 8:
            // A mark or joiner after a blank.
            piece = QString::fromUtf8(r.pick(kMarks)) + QString::fromUtf8(r.pick(kThaiWords));
            if (!text.isEmpty() && !text.endsWith(u' '))
                text += u' ';
            break;
        default:
            piece = QString::number(r.next() % 100000);
            break;
        }
        if (!text.isEmpty() && !text.endsWith(u' ') && r.chance(blankPercent))
            text += u' ';
        text += piece;
    }
    return text;
}

// Every format character, once.
const QList<char32_t>& formatCharacters()
{
    static const QList<char32_t> all = [] {
        QList<char32_t> found;
        for (char32_t c = 0x80; c <= QChar::LastValidCodePoint; ++c) {
            if (QChar::category(c) == QChar::Other_Format)
                found << c;
        }
        return found;
    }();
    return all;
}

// The letters of the scripts the finder reads by dictionary or might, and
// a Latin one; marks of each and of none.
const char* const kRunLetters[] = {"ก", "ກ", "ក", "က", "a"};
const char* const kRunMarks[] = {"\u0e31", "\u0e48", "\u0eb1", "\u17b7", "\u102d", "\u0301", "\u200d", "\ufe0f",
                                 "\U0001D167", "\U000E0020"};
const char* const kRunUnits[] = {"12, ", "1234567890", "...", ", ", " ", "\n", "\r\n", " - ", "(1)", "3.50 ",
                                 "\u200b", "\u00ad", "\u200d", "\U0001F1F9", "\U0001D7CE"};

// Text built around what breaks a piece's cut: runs of marks past the bound
// of a piece in runs of every script, every format character between flags
// and between words, long runs of digits, punctuation and blanks inside and
// after Thai; Thai and Latin words around them.
QString piecesBreakingText(Random& r, qsizetype size)
{
    QString text;
    while (text.size() < size) {
        switch (r.below(6)) {
        case 0:
            text += QString::fromUtf8(r.pick(kRunLetters)) +
                    QString::fromUtf8(r.pick(kRunMarks)).repeated(4100 + r.below(2000));
            break;
        case 1: {
            const char32_t format = formatCharacters()[r.below(int(formatCharacters().size()))];
            const QString f = QString::fromUcs4(&format, 1);
            // After a letter or not, a flag's half or a whole flag.
            text += (r.chance(50) ? QStringLiteral("x") : QString()) + kFlag.left(r.chance(50) ? 2 : 4) + f +
                    kFlag.repeated(r.below(1200)) + QStringLiteral("ab") + f + QStringLiteral("cd ");
            break;
        }
        case 2:
            text += thaiPhrase(r) + QString::fromUtf8(r.pick(kRunUnits)).repeated(500 + r.below(2000));
            if (r.chance(50))
                text += thaiPhrase(r);
            break;
        case 3:
            text += QString::fromUtf8(r.pick(kLatinWords)) + u' ';
            break;
        default:
            text += thaiPhrase(r) + (r.chance(70) ? QStringLiteral(" ") : QString());
            break;
        }
    }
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
        // Runs of characters of no script of their own, far longer than a
        // piece: they belong to the run before them, and regional
        // indicators pair from the start of their run.
        {"6,000 flags after x", "x" + kFlag.repeated(6000)},
        {"6,000 flags after ab and a blank", "ab " + kFlag.repeated(6000)},
        {"6,000 flags after abc and a blank", "abc " + kFlag.repeated(6000)},
        {"6,000 flags alone", kFlag.repeated(6000)},
        {"flags with joiners and marks between", "x" + (kFlag + QString::fromUtf8("\u200d🇩\u0301🇪\ufe0f")).repeated(1500)},
        {"digits", "x" + repeatedTo("1234567890", size)},
        {"punctuation", "x" + repeatedTo(".,:;'\"-.", size)},
        {"emoji with joiners", "x" + repeatedTo(QString::fromUtf8("👨\u200d👩\u200d👧👍🏽"), size)},
        {"marks on one letter", "a" + QString(size, QChar(0x0301)) + " b"},
        {"Thai marks after a Latin letter", "a" + repeatedTo(QString::fromUtf8("\u0e31\u0e48"), size) + " b"},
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
    // They stand next to the cuts, which fall about a piece apart: in
    // groups no wider than the context read on both sides of a cut.
    for (size_t i = 0, j = 0; i < differing.size(); i = j) {
        for (j = i + 1; j < differing.size() && differing[j] - differing[j - 1] < 1024; ++j) {
        }
        EXPECT_LE(differing[j - 1] - differing[i], 2 * 64) << "from " << differing[i];
    }
    // The text and the units are the page's whatever the pieces.
    EXPECT_EQ(stream->text(), run);
}

TEST(WordStops, GrowLinearlyWithARunWithoutABlank)
{
    // The whole run given to the finder at once took it 1 s for 256 K
    // units and 16 s for 1 M. The baseline is the same phrases with a blank
    // after each, which the finder reads a phrase at a time: a run without a
    // blank must grow as they do, measured back to back so that a busy
    // machine's caches slow both alike.
    constexpr qint32 size = 256 * 1024;
    const QString runs[] = {repeatedTo(kThaiPhrase, size), repeatedTo(kThaiPhrase, 4 * size)};
    const QString phrases[] = {repeatedTo(kThaiPhrase + " ", size), repeatedTo(kThaiPhrase + " ", 4 * size)};
    const testsupport::BaselinedGrowth growth = testsupport::growthOverBaselineAt(
        size, "characters", [&](int scale) { streamOfParagraph(runs[scale == 1 ? 0 : 1]); },
        [&](int scale) { streamOfParagraph(phrases[scale == 1 ? 0 : 1]); });
    EXPECT_TRUE(testsupport::isLinearOverBaseline(growth));
}

TEST(WordStops, AreTheWholeTextsOnGeneratedText)
{
    // As a stored selection sees them: every stop of a paragraph against
    // one finder over its whole text, on texts long enough that the stream
    // reads them in many pieces, each text from its own seed.
    struct Shape {
        const char* name;
        int texts;
        std::function<QString(Random&)> make;
    };
    const Shape shapes[] = {
        {"Thai news of 8 to 48 K units", 100, [](Random& r) { return thaiNews(r, (8 + r.below(41)) * 1024); }},
        {"every kind of character, a blank between most pieces", 30,
         [](Random& r) { return richText(r, (6 + r.below(19)) * 1024, 80); }},
        {"every kind of character, a blank between some pieces", 30,
         [](Random& r) { return richText(r, (6 + r.below(19)) * 1024, 40); }},
        {"every kind of character, few blanks", 30, [](Random& r) { return richText(r, (6 + r.below(19)) * 1024, 10); }},
    };
    for (const Shape& shape : shapes) {
        int differing = 0;
        std::string first;
        for (int seed = 0; seed < shape.texts; ++seed) {
            Random r{quint64(seed)};
            const auto stream = streamOfParagraph(shape.make(r));
            const std::string difference =
                firstDifference<qint32>(stream->wordStops(), stopsOfWholeText(*stream), stream->text(),
                                        [&](qint32 unit) { return qsizetype(unit < stream->size() ? stream->unit(unit).textBegin : stream->text().size()); });
            if (!difference.empty() && differing++ == 0)
                first = "seed " + std::to_string(seed) + ": " + difference;
        }
        EXPECT_EQ(differing, 0) << shape.name << "; " << first;
    }
}

TEST(WordStops, AreTheWholeTextsOnRealPages)
{
    // The pages Debian's documentation packages install, as many as the
    // machine has, and the ones the end-to-end case keeps: each page's text
    // as the stream reads it. Pages past kLargestPage are left out: parsing
    // them would take the test past a few seconds (Node's API pages, up to
    // 8 MB, repeat the smaller ones).
    constexpr qint64 kLargestPage = 128 * 1024;
    QStringList pages;
    for (const QString& folder : {QStringLiteral("/usr/share/doc"), QStringLiteral(GM_DOC_PAGES)}) {
        QDirIterator it(folder, {QStringLiteral("*.html"), QStringLiteral("*.htm")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            pages << it.next();
    }
    pages.sort();
    int read = 0;
    qsizetype units = 0;
    for (const QString& path : pages) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (file.size() > kLargestPage)
            continue;
        const auto doc = html::HtmlDocument::parse(file.readAll(), {}, {});
        const QString text = html::TextStream::of(doc)->text();
        ++read;
        units += text.size();
        const std::string difference = firstDifference<qsizetype>(html::TextStream::wordBoundaries(text), boundariesOfWholeText(text), text,
                                                                  [](qsizetype offset) { return offset; });
        EXPECT_EQ(difference, "") << path.toStdString();
    }
    EXPECT_GE(read, 3);
    std::cout << read << " pages, " << units << " units of text\n";
}

TEST(WordStops, AreTheWholeTextsBesideFormatCharactersAndAfterThai)
{
    // A format character the rules do not pass over (U+200B) starts the
    // pairing of flags afresh; characters of no script of their own after a
    // Thai word stand in its run, cut or not.
    const struct {
        const char* name;
        QString text;
    } texts[] = {
        {"a flag's half, a zero-width space, 5,999 flags", "x" + kFlag.left(2) + QChar(0x200B) + kFlag.repeated(5999)},
        {"a Thai word, then \"12, \" 65,536 times", QString::fromUtf8("ไทย") + QStringLiteral("12, ").repeated(65536)},
        {"a Thai word, then 20,000 dots", QString::fromUtf8("ไทย") + QString(20000, u'.') + QString::fromUtf8("ไทย")},
        {"a Thai word, then digits", QString::fromUtf8("ไทย") + QStringLiteral("1234567890").repeated(4000)},
    };
    for (const auto& t : texts) {
        const auto stream = streamOfParagraph(t.text);
        const std::string difference =
            firstDifference<qint32>(stream->wordStops(), stopsOfWholeText(*stream), stream->text(), [&](qint32 unit) {
                return qsizetype(unit < stream->size() ? stream->unit(unit).textBegin : stream->text().size());
            });
        EXPECT_EQ(difference, "") << t.name;
    }
    // Every format character, and the emoji modifiers and halfwidth sound
    // marks (which the rules pass over too), between a flag's half and flags
    // and between letters: each stretch is longer than a piece, so a cut
    // falls in each.
    QList<char32_t> passedOrNot = formatCharacters();
    passedOrNot << 0x1F3FB << 0x1F3FC << 0x1F3FD << 0x1F3FE << 0x1F3FF << 0xFF9E << 0xFF9F;
    QString formats;
    for (const char32_t c : passedOrNot) {
        const QString f = QString::fromUcs4(&c, 1);
        formats += "x" + kFlag.left(2) + f + kFlag.repeated(1100) + "ab" + f + "cd ";
    }
    EXPECT_EQ(firstDifference<qsizetype>(html::TextStream::wordBoundaries(formats), boundariesOfWholeText(formats),
                                         formats, [](qsizetype offset) { return offset; }),
              "");
}

TEST(WordStops, AreTheWholeTextsOnTextBuiltToBreakTheCuts)
{
    int differing = 0;
    std::string first;
    for (int seed = 0; seed < 24; ++seed) {
        Random r{quint64(1000 + seed)};
        const QString text = piecesBreakingText(r, (16 + r.below(33)) * 1024);
        const std::string difference = firstDifference<qsizetype>(
            html::TextStream::wordBoundaries(text), boundariesOfWholeText(text), text, [](qsizetype offset) { return offset; });
        if (!difference.empty() && differing++ == 0)
            first = "seed " + std::to_string(1000 + seed) + ": " + difference;
    }
    EXPECT_EQ(differing, 0) << first;
}

TEST(WordStops, ARunOfMarksEndsAndGrowsLinearly)
{
    // A piece cut inside a cluster once walked back to its own start and was
    // cut there again without end: the page of a Thai letter and 4,200
    // marks (26 KB) never returned.
    const auto cpuOf = [](const std::function<void()>& step) {
        const qint64 started = testsupport::threadCpuNanos();
        step();
        return double(testsupport::threadCpuNanos() - started) / 1e9;
    };
    const QByteArray page = "<p>\xE0\xB8\x81" + QByteArray("&#x0E31;").repeated(4200);
    const double seconds = cpuOf([&] { html::TextStream::of(html::HtmlDocument::parse(page, {}, {})); });
    EXPECT_LT(seconds, 2.0);
    std::cout << "the stream of a Thai letter and 4,200 marks: " << seconds << " s of processor time\n";
    const QString wordThenMarks = QString::fromUtf8("ไทย") + QString(5000, QChar(0x0301)) + QStringLiteral(" abc");
    EXPECT_LT(cpuOf([&] { html::TextStream::wordBoundaries(wordThenMarks); }), 2.0);
    EXPECT_EQ(html::TextStream::wordBoundaries(wordThenMarks), boundariesOfWholeText(wordThenMarks));

    const struct {
        const char* name;
        QString letter;
        QString mark;
    } runs[] = {
        {"Thai", QString::fromUtf8("ก"), QString::fromUtf8("\u0e31")},
        {"Lao", QString::fromUtf8("ກ"), QString::fromUtf8("\u0eb1")},
        {"Khmer", QString::fromUtf8("ក"), QString::fromUtf8("\u17b7")},
        {"Myanmar", QString::fromUtf8("က"), QString::fromUtf8("\u102d")},
        {"Thai with an acute accent", QString::fromUtf8("ไทย"), QString::fromUtf8("\u0301")},
        {"Latin", QStringLiteral("a"), QString::fromUtf8("\u0301")},
    };
    for (const auto& run : runs) {
        const auto text = [&](qint64 marks) { return run.letter + run.mark.repeated(marks) + " b"; };
        // Against a pass over the same text, back to back, which meets the
        // same caches.
        const testsupport::BaselinedGrowth growth = testsupport::timedGrowthOverBaseline(
            32 * 1024, "marks",
            [&](qint64 marks) {
                const QString t = text(marks);
                return testsupport::StepAndBaseline{[t] { html::TextStream::wordBoundaries(t); },
                                                    [t] { testsupport::passOver(t); }};
            },
            {.mostSize = 128 * 1024, .runs = 2});
        EXPECT_TRUE(testsupport::isLinearOverBaseline(growth)) << run.name;
        const QString small = text(32 * 1024);
        EXPECT_EQ(html::TextStream::wordBoundaries(small), boundariesOfWholeText(small)) << run.name;
    }
}
