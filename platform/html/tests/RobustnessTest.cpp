#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <algorithm>
#include <optional>
#include <csignal>
#include <fcntl.h>
#include <ctime>
#include <malloc.h>
#include <string>
#include <tuple>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/html/Decoded.h"
#include "platform/html/ParseTestSeam.h"
#include "platform/html/tests/BudgetPages.h"
#include "platform/html/tests/DenseMarkup.h"
#include "platform/html/tests/HtmlTestSupport.h"
#include "tests/support/Growth.h"

extern const char* const kHtmlFixtures[];
extern const int kHtmlFixtureCount;

namespace {

// A few hundred hostile variants of the fixtures, from a fixed seed.
std::vector<QByteArray> hostileCorpus()
{
    QRandomGenerator random(4242);
    std::vector<QByteArray> corpus;
    static const char* const inserts[] = {"<div>", "</div>", "<table>", "</td>", "<form>", "</form>", "<a href=x>",
                                          "</a>", "<select>", "<option>", "<!--", "-->", "<svg>", "</svg>", "<script>",
                                          "</script>", "<textarea>", "<template>", "</p>", "<frameset>", "&amp",
                                          "&#x0;", "<![CDATA[", "]]>", "<math><mi>", "<plaintext>"};
    for (int round = 0; round < 16; ++round) {
        for (int f = 0; f < kHtmlFixtureCount; ++f) {
            QByteArray base(kHtmlFixtures[f]);
            QByteArray x = base;
            switch (random.bounded(7)) {
            case 0:  // truncation
                x.truncate(qsizetype(random.bounded(int(x.size()) + 1)));
                break;
            case 1:  // byte flips
                for (int k = 0; k < 4 && !x.isEmpty(); ++k)
                    x[qsizetype(random.bounded(int(x.size())))] = char(random.bounded(256));
                break;
            case 2:  // inserted and misnested tags
                for (int k = 0; k < 5; ++k) {
                    // One draw per statement: the corpus must not depend on
                    // the compiler's order of evaluating arguments.
                    const qsizetype at = qsizetype(random.bounded(int(x.size()) + 1));
                    x.insert(at, inserts[random.bounded(int(std::size(inserts)))]);
                }
                break;
            case 3:  // NUL and invalid UTF-8
                x.insert(qsizetype(random.bounded(int(x.size()) + 1)), QByteArray("\0\xC3\x28\xFF\xED\xA0\x80", 7));
                break;
            case 4:  // a byte-order mark in mid-text
                x.insert(qsizetype(random.bounded(int(x.size()) + 1)), "\xEF\xBB\xBF");
                break;
            case 5:  // a meta cut at byte 1,024
                x = QByteArray(1015, ' ') + "<meta charset=windows-1251>" + x;
                break;
            default:  // two fixtures interleaved
                x = base.left(base.size() / 2) + QByteArray(kHtmlFixtures[(f + 1) % kHtmlFixtureCount]) + base.mid(base.size() / 2);
                break;
            }
            corpus.push_back(x);
        }
    }
    corpus.push_back("<p>" + QByteArray(1024 * 1024, 'x') + "</p>");
    QByteArray attributes = "<p";
    for (int i = 0; i < 2000; ++i)
        attributes += " a" + QByteArray::number(i) + "=v";
    corpus.push_back(attributes + ">x");
    corpus.push_back(QByteArray("<div>").repeated(20000));
    return corpus;
}

}  // namespace

TEST(Robustness, HostileCorpusThroughEveryStep)
{
    const std::vector<QByteArray> corpus = hostileCorpus();
    EXPECT_GT(corpus.size(), size_t(300));
    qint64 checksum = 0;
    int fixedPoints = 0;
    int expectedDifferences = 0;
    for (const QByteArray& input : corpus) {
        for (const QString& contentType : {QString(), QStringLiteral("text/html; charset=windows-1251")}) {
            try {
                checksum += htmltest::exerciseHtml(input, contentType);
            } catch (const Failure&) {
                // a clean outcome
            }
        }
        if (input.size() > 200000 || input.contains("plaintext"))
            continue;  // <plaintext> swallows the rest of a re-parse: no fixed point
        const auto doc = html::HtmlDocument::parse(input, {}, {});
        const QString once = doc->serialization();
        EXPECT_EQ(htmltest::spanFault(*doc), QString()) << input.toStdString();
        if (htmltest::hasImplicitlyClosedFormEndingInText(*doc)) {
            ++expectedDifferences;  // gumbo's </form> moves that text out on a re-parse
            continue;
        }
        EXPECT_EQ(html::HtmlDocument::parseText(once, {})->serialization(), once) << input.toStdString();
        ++fixedPoints;
    }
    EXPECT_GT(checksum, 0);
    EXPECT_GT(fixedPoints, 250);
    EXPECT_LT(expectedDifferences, 20);
}

// A page's bytes given to the parser in place of its text encoded again
// (Decoded::utf8) against that text encoded again: the same document.
TEST(Robustness, BytesKeptForTheParserParseAsTheirTextDoes)
{
    std::vector<QByteArray> corpus = hostileCorpus();
    corpus.push_back("<p>caf\xC3\xA9 \xF0\x9F\x98\x80 \xE6\x9D\xB1</p><form><input></form>");
    corpus.push_back(QByteArray("<p>a\0b", 6));
    int kept = 0;
    for (const QByteArray& input : corpus) {
        for (const QString& contentType : {QString(), QStringLiteral("text/html; charset=utf-8"),
                                           QStringLiteral("text/html; charset=windows-1251")}) {
            const html::Decoded decoded = html::decodeDocument(input, contentType);
            const QByteArray again = decoded.text.toUtf8();
            // Kept exactly when they are the text's UTF-8, short of a
            // byte-order mark.
            const bool exact = decoded.encoding == QLatin1String("UTF-8") && decoded.by != html::Decoded::By::Bom &&
                               again == input && !input.isEmpty();
            EXPECT_EQ(decoded.utf8.isEmpty(), !exact) << input.toStdString();
            if (decoded.utf8.isEmpty())
                continue;
            ++kept;
            EXPECT_EQ(decoded.utf8, again);
            const auto fromBytes = html::HtmlDocument::parse(input, contentType, {});
            const auto fromText = html::HtmlDocument::parseText(decoded.text, {});
            ASSERT_EQ(fromBytes->serialization(), fromText->serialization()) << input.toStdString();
            ASSERT_EQ(fromBytes->nodes().size(), fromText->nodes().size());
            for (size_t i = 0; i < fromBytes->nodes().size(); ++i) {
                const auto& a = fromBytes->nodes()[i];
                const auto& b = fromText->nodes()[i];
                EXPECT_TRUE(a.source.start == b.source.start && a.source.startTagEnd == b.source.startTagEnd &&
                            a.source.endTagStart == b.source.endTagStart && a.source.end == b.source.end &&
                            a.formOwner == b.formOwner)
                    << "node " << i << " of " << input.toStdString();
            }
        }
    }
    EXPECT_GT(kept, 100);
}

TEST(Robustness, DeepNestingDoesNotGrowMemoryWithoutBound)
{
    // gumbo with its default options keeps a copy of the open-element stack
    // per parse error: gigabytes for this input.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    {
        const auto doc = html::HtmlDocument::parse(QByteArray("<div>").repeated(20000), {}, {});
        EXPECT_EQ(doc->getElementsByTagName(u"div").length(), 20000);
        EXPECT_EQ(html::elementPath(doc->getElementsByTagName(u"div").item(19999)).count(QLatin1String("/DIV")), 20000);
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 200L * 1024);  // kilobytes
}

namespace {

QByteArray numberedAttributes(int count)
{
    QByteArray a;
    for (int i = 0; i < count; ++i)
        a += " a" + QByteArray::number(i);
    return a;
}

QByteArray bodiesGainingAttributes(int count)
{
    QByteArray page = "<p>";
    for (int i = 0; i < count; ++i)
        page += "<body z" + QByteArray::number(i) + ">";
    return page;
}

// "<p><b a=V>x" then "<p>x" repeated: the tree builder reopens the <b> in
// every paragraph, copying its attribute; a comment brings the page to
// totalBytes.
QByteArray copyingPage(int valueBytes, int paragraphs, int totalBytes)
{
    QByteArray page = "<p><b a=" + QByteArray(valueBytes, 'v') + ">x" + QByteArray("<p>x").repeated(paragraphs);
    if (page.size() + 7 < totalBytes)
        page += "<!--" + QByteArray(totalBytes - page.size() - 7, 'c') + "-->";
    return page;
}

QByteArray boldsWithAttributes(int count)
{
    QByteArray page;
    const QByteArray same = numberedAttributes(199);
    for (int i = 0; i < count; ++i)
        page += "<b" + same + " z=" + QByteArray::number(i) + ">";
    return page;
}

// Pages whose tree repairs copy elements or rescan the open elements for
// every tag: quadratic in gumbo, in our tables, or both.
std::vector<std::pair<const char*, QByteArray>> treeRepairInputs()
{
    QByteArray attributes;
    for (int i = 0; i < 200; ++i)
        attributes += " a" + QByteArray::number(i) + "=v" + QByteArray::number(i);
    return {
        {"formatting element with 200 attributes reopened per paragraph",
         "<p><b" + attributes + ">x" + QByteArray("<p>y").repeated(50000)},
        {"100,000 unclosed divs", QByteArray("<div>").repeated(100000)},
        {"200,000 unclosed divs", QByteArray("<div>").repeated(200000)},
        {"<a><div> x 20,000", QByteArray("<a><div>").repeated(20000)},
        {"<b><table><td> x 5,000", QByteArray("<b><table><td>").repeated(5000)},
        {"<svg> with 50,000 <g>", "<svg>" + QByteArray("<g>").repeated(50000)},
        // Scans without allocations: every character, or every end tag
        // without its element, looks through 20,000 open elements.
        {"20,000 divs, a <b>, then 880 KB of text", QByteArray("<div>").repeated(20000) + "<b>" + QByteArray(880000, 'x')},
        {"20,000 divs, then </li> x 170,000", QByteArray("<div>").repeated(20000) + QByteArray("</li>").repeated(170000)},
        // Every <b> is compared with the open ones, attribute by attribute.
        {"<b> with 200 attributes, the last one different, x 700", boldsWithAttributes(700)},
        // Every attribute is looked for among those of its tag, and every
        // <html> or <body> tag searches the attributes html or body has.
        {"<html> with 60,000 attributes, then <html b> x 60,000",
         "<html" + numberedAttributes(60000) + ">" + QByteArray("<html b>").repeated(60000)},
        {"<body z0>, <body z1>, ... <body z74999>", bodiesGainingAttributes(75000)},
        // One copy of a 10 KB attribute value per paragraph.
        {"formatting element with a 10 KB attribute reopened per paragraph",
         "<p><b a=" + QByteArray(10000, 'v') + ">x" + QByteArray("<p>y").repeated(50000)},
        // Copies that fit in what gumbo may hold, but not in our tables.
        {"40 KB page copying a 30 KB attribute per paragraph", copyingPage(30000, 2300, 0)},
        // One run of text for the tokenizer ("</>" is dropped), under a
        // formatting element 20,000 elements deep.
        {"20,000 divs, a <b>, then 880 KB of text broken by </>",
         QByteArray("<div>").repeated(20000) + "<b>" + (QByteArray(97, 'x') + "</>").repeated(8800)},
    };
}

// Malformed but ordinary pages: tags the tree builder ignores, each with an
// attribute of its own, and posts that never close their div.
std::vector<std::pair<const char*, QByteArray>> malformedOrdinaryPages()
{
    const QByteArray sentences =
        "Lorem ipsum dolor sit amet, consectetur adipiscing elit. Sed do eiusmod tempor incididunt ut labore et "
        "dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris. Duis aute irure "
        "dolor in reprehenderit in voluptate velit esse. ";
    return {
        {"<form id=f> x 40,000 after a <form>", "<form>" + QByteArray("<form id=f>\n").repeated(40000)},
        {"<html lang=en> x 40,000", QByteArray("<html lang=en>").repeated(40000)},
        {"<select>, then <span class=x>y</span> x 40,000", "<select>" + QByteArray("<span class=x>y</span>").repeated(40000)},
        {"<td class=c> x 30,000 outside a table", QByteArray("<td class=c>").repeated(30000)},
        {"<body class=c> x 30,000", QByteArray("<body class=c>").repeated(30000)},
        {"7,000 posts leaving their div open", ("<div class=post><p>" + sentences).repeated(7000)},
        {"20,000 posts leaving their div open", ("<div class=post><p>" + sentences).repeated(20000)},
    };
}

}  // namespace

// One test per page, so that pages that take the parse its whole limit run
// side by side.
class TreeRepair : public ::testing::TestWithParam<size_t> {};

TEST_P(TreeRepair, StaysWithinTheParseBudget)
{
    const auto empty = html::HtmlDocument::parseText(QString(), {});
    const auto inputs = treeRepairInputs();
    const auto& [name, input] = inputs[GetParam()];
    // Parsed or refused, either is right here: refused at the short limit,
    // a page shows the same as at its own.
    const html::ScopedParseTimeLimit shortLimit(htmltest::kRefusalNanos);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const qint64 start = testsupport::threadCpuNanos();
    const auto doc = html::HtmlDocument::parse(input, {}, {});
    const double seconds = double(testsupport::threadCpuNanos() - start) / 1e9;
    const html::ParseCost cost = html::lastParseCost();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // gumbo's part ran on the clock, under the short limit, whatever the
    // machine; the whole parse took that limit, and a second for our own
    // linear work around it.
    EXPECT_TRUE(cost.timed) << name;
    EXPECT_EQ(cost.limitNanos, htmltest::kRefusalNanos) << name;
    EXPECT_LT(seconds, double(htmltest::kRefusalNanos) / 1e9 + 1) << name;
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 1024L * 1024) << name;  // kilobytes
    EXPECT_EQ(doc->readyState(), "complete") << name;
    if (!doc->loadResult().failure.isEmpty()) {
        EXPECT_EQ(doc->loadResult().failure, html::tooComplexText()) << name;
        EXPECT_EQ(doc->serialization(), empty->serialization()) << name;
        EXPECT_TRUE(doc->sourceText().isEmpty()) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Robustness, TreeRepair, ::testing::Range(size_t(0), treeRepairInputs().size()));

TEST(Robustness, CopyingAttributesForEveryParagraphIsRefused)
{
    // Refused for the memory its copies take, not built.
    const auto copies = html::HtmlDocument::parse(treeRepairInputs()[0].second, QStringLiteral("text/html"), {});
    EXPECT_EQ(copies->loadResult().failure, html::tooComplexText());
    EXPECT_EQ(copies->loadResult().contentType, "text/html");
}

TEST(Robustness, OrdinaryPagesParseWithinTheirBudget)
{
    for (int f = 0; f < kHtmlFixtureCount; ++f)
        EXPECT_EQ(html::HtmlDocument::parse(QByteArray(kHtmlFixtures[f]), {}, {})->loadResult().failure, QString()) << f;
    // An ordinary 8 MB page: tables, links, entities, forms and deep-ish lists.
    QByteArray page = "<!DOCTYPE html><html><head><title>T</title></head><body>";
    for (int i = 0; page.size() < 8 * 1024 * 1024; ++i) {
        page += "<table class=list><tr><td>caf\xc3\xa9 &amp; price&nbsp;" + QByteArray::number(i) +
                "</td><td><a href=\"/item.asp?id=" + QByteArray::number(i) + "&amp;c=2\">item</a></td></tr></table>"
                "<ul><li><b>one</b><li><i>two</i></ul><form action=/s><input name=q" + QByteArray::number(i) +
                "><select name=s><option>1<option selected>2</select></form><p>text<br>more\n";
    }
    const auto doc = html::HtmlDocument::parse(page + "</body></html>", {}, {});
    EXPECT_EQ(doc->loadResult().failure, QString());
    EXPECT_GT(doc->forms().length(), 10000);
}

TEST(Robustness, MalformedOrdinaryPagesParse)
{
    const auto pages = malformedOrdinaryPages();
    for (size_t i = 0; i < pages.size(); ++i) {
        const auto& [name, input] = pages[i];
        const auto doc = html::HtmlDocument::parse(input, {}, {});
        EXPECT_EQ(doc->loadResult().failure, QString()) << name;
        EXPECT_EQ(doc->sourceText().size(), input.size()) << name;
        if (i == 0) {
            EXPECT_EQ(doc->forms().length(), 1);
        }
        if (i == 6) {
            EXPECT_EQ(doc->getElementsByTagName(u"div").length(), 20000);
            EXPECT_EQ(doc->getElementsByTagName(u"p").length(), 20000);
        }
    }
}

TEST(Robustness, DocumentsFarLargerThanTheirPageAreRefused)
{
    // The same page with the <b> closed copies nothing and is parsed; with
    // it left open, every paragraph copies its 30 KB attribute.
    QByteArray closed = copyingPage(30000, 2300, 0);
    closed.insert(closed.indexOf(">x") + 2, "</b>");
    const auto kept = html::HtmlDocument::parse(closed, {}, {});
    EXPECT_EQ(kept->loadResult().failure, QString());
    EXPECT_EQ(kept->getElementsByTagName(u"p").length(), 2301);
    const auto copies = html::HtmlDocument::parse(copyingPage(30000, 2300, 0), {}, {});
    EXPECT_EQ(copies->loadResult().failure, html::tooComplexText());
    EXPECT_EQ(copies->serialization(), html::HtmlDocument::parseText(QString(), {})->serialization());
}

namespace {

// In-use bytes of the heap, mapped blocks included.
qint64 heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks) + qint64(m.hblkhd);
}

}  // namespace

TEST(Robustness, MemoryRefusedInOurTablesGivesTheRefusal)
{
    const QByteArray page = htmltest::densePage(5, 1 << 20).markup;
    const auto empty = html::HtmlDocument::parseText(QString(), {});
    const auto whole = html::HtmlDocument::parse(page, {}, {});
    ASSERT_EQ(whole->loadResult().failure, QString());
    for (const html::ParseStep step : {html::ParseStep::Convert, html::ParseStep::Serialize}) {
        const qint64 before = heapInUse();
        html::failNextParseAt(step);
        const auto doc = html::HtmlDocument::parse(page, QStringLiteral("text/html"), {});
        // Nothing the parse had is kept: the tables of this page take tens
        // of megabytes.
        EXPECT_LT(heapInUse() - before, qint64(4) << 20) << int(step);
        EXPECT_EQ(doc->readyState(), "complete") << int(step);
        EXPECT_EQ(doc->loadResult().failure, html::tooComplexText()) << int(step);
        EXPECT_EQ(doc->loadResult().contentType, "text/html") << int(step);
        EXPECT_EQ(doc->serialization(), empty->serialization()) << int(step);
        EXPECT_TRUE(doc->sourceText().isEmpty()) << int(step);
        // The failure was one parse's.
        EXPECT_TRUE(html::HtmlDocument::parse(page, {}, {})->serialization() == whole->serialization()) << int(step);
    }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GM_TEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define GM_TEST_UNDER_ASAN 1
#endif

TEST(Robustness, CopyingPagesEndCleanlyWithinAGibibyte)
{
#ifdef GM_TEST_UNDER_ASAN
    GTEST_SKIP() << "the sanitizer reserves terabytes of address space";
#else
    // Each page in a child process whose address space is capped at 1 GiB,
    // as the fuzz replays are: parsed within the bound or refused, never
    // ended by memory running out. The smallest one is refused while the
    // process stays under 256 MB.
    const std::pair<QByteArray, long> pages[] = {
        {copyingPage(30000, 2300, 0), 256L * 1024},
        {copyingPage(100000, 1706, 1050000), 0},
        {copyingPage(100000, 3200, 2100000), 0},
    };
    for (const auto& [page, mostKilobytes] : pages) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit cap{rlim_t(1) << 30, rlim_t(1) << 30};
            if (setrlimit(RLIMIT_AS, &cap) != 0)
                _exit(3);
            const auto doc = html::HtmlDocument::parse(page, {}, {});
            const bool clean = doc->loadResult().failure.isEmpty() || doc->loadResult().failure == html::tooComplexText();
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            _exit(!clean ? 1 : mostKilobytes != 0 && usage.ru_maxrss >= mostKilobytes ? 2 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << page.size() << " ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << page.size();
    }
#endif
}

// One test per kind and size, so that the parses of 16 MB, seconds each,
// run side by side rather than in one test's time limit.
class DenseMarkup : public ::testing::TestWithParam<std::tuple<size_t, qint64>> {};

TEST_P(DenseMarkup, ParsesWhole)
{
    const auto [k, bytes] = GetParam();
    const htmltest::DensePage page = htmltest::densePage(k, bytes);
    const auto doc = html::HtmlDocument::parse(page.markup, {}, {});
    EXPECT_EQ(doc->loadResult().failure, QString()) << htmltest::kDenseKinds[k] << ' ' << bytes;
    EXPECT_EQ(doc->all().length(), page.elements) << htmltest::kDenseKinds[k] << ' ' << bytes;
}

INSTANTIATE_TEST_SUITE_P(Robustness, DenseMarkup,
                         ::testing::Combine(::testing::Range(size_t(0), htmltest::kDenseKinds.size()),
                                            ::testing::Values(qint64(1) << 20, qint64(4) << 20, qint64(16) << 20)),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, qint64>>& info) {
                             std::string name = htmltest::kDenseKinds[std::get<0>(info.param)];
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name + "_" + std::to_string(std::get<1>(info.param) >> 20) + "MB";
                         });

// gumbo's tree is given back while our tables are built from it, so that
// the two are not held whole at once, and all of it by the time they are.
// Counted in the bytes of its chunks and blocks.
TEST(Robustness, GumbosTreeIsGivenBackAsOurTablesAreBuilt)
{
    QByteArray fixtures;
    for (int f = 0; f < kHtmlFixtureCount; ++f)
        fixtures += kHtmlFixtures[f];
    std::vector<std::pair<std::string, QByteArray>> pages;
    for (size_t k = 0; k < htmltest::kDenseKinds.size(); ++k)
        pages.emplace_back(htmltest::kDenseKinds[k], htmltest::densePage(k, 1 << 20).markup);
    // Forms, selects, tables, SVG, templates and comments, again and again.
    pages.emplace_back("every fixture", fixtures.repeated(qsizetype((1 << 20) / fixtures.size() + 1)));
    for (const auto& [name, markup] : pages) {
        const auto doc = html::HtmlDocument::parse(markup, {}, {});
        ASSERT_EQ(doc->loadResult().failure, QString()) << name;
        const html::ParseCost cost = html::lastParseCost();
        EXPECT_GT(cost.treeBytes, quint64(markup.size())) << name;
        EXPECT_EQ(cost.treeBytesLeft, quint64(0)) << name << ": " << cost.treeBytesLeft << " of " << cost.treeBytes;
    }
}

namespace {

// A process that stops and continues this one, about half of the time,
// until told to end; it ends only after continuing this one.
class Stopper {
public:
    Stopper()
    {
        if (pipe(fds_) != 0)
            return;
        const pid_t parent = getpid();
        child_ = fork();
        if (child_ == 0) {
            close(fds_[1]);
            fcntl(fds_[0], F_SETFL, O_NONBLOCK);
            const timespec pause{0, 2 * 1000 * 1000};
            char c;
            while (getppid() == parent && read(fds_[0], &c, 1) < 0) {
                kill(parent, SIGSTOP);
                nanosleep(&pause, nullptr);
                kill(parent, SIGCONT);
                nanosleep(&pause, nullptr);
            }
            _exit(0);
        }
        close(fds_[0]);
    }
    Stopper(const Stopper&) = delete;
    Stopper& operator=(const Stopper&) = delete;
    ~Stopper()
    {
        if (child_ > 0) {
            [[maybe_unused]] const ssize_t written = write(fds_[1], "x", 1);
            waitpid(child_, nullptr, 0);
        }
        close(fds_[1]);
    }
    bool started() const { return child_ > 0; }

private:
    int fds_[2] = {-1, -1};
    pid_t child_ = -1;
};

// A page the test means to refuse is refused at the short limit.
std::pair<QString, QString> outcome(const QByteArray& input, bool refused)
{
    std::optional<html::ScopedParseTimeLimit> shortLimit;
    if (refused)
        shortLimit.emplace(htmltest::kRefusalNanos);
    const auto doc = html::HtmlDocument::parse(input, {}, {});
    return {doc->loadResult().failure, doc->serialization()};
}

}  // namespace

TEST(Robustness, SlowingTheParseChangesNoOutcome)
{
    // Refused for its depth, refused for the memory its copies hold, and
    // parsed.
    const std::vector<QByteArray> inputs = {
        QByteArray("<div>").repeated(200000),
        "<p><b a=" + QByteArray(10000, 'v') + ">x" + QByteArray("<p>y").repeated(50000),
        htmltest::densePage(5, 256 * 1024).markup,
    };
    std::vector<std::pair<QString, QString>> calm;
    for (size_t i = 0; i < inputs.size(); ++i)
        calm.push_back(outcome(inputs[i], i < 2));
    EXPECT_EQ(calm[0].first, html::tooComplexText());
    EXPECT_EQ(calm[1].first, html::tooComplexText());
    EXPECT_EQ(calm[2].first, QString());

    std::vector<std::pair<QString, QString>> slowed;
    {
        const Stopper stopper;
        ASSERT_TRUE(stopper.started());
        for (size_t i = 0; i < inputs.size(); ++i)
            slowed.push_back(outcome(inputs[i], i < 2));
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(slowed[i].first, calm[i].first) << i;
        EXPECT_TRUE(slowed[i].second == calm[i].second) << i;
    }
}

TEST(Robustness, MemoryLeftByEarlierParsesChangesNoOutcome)
{
    // Parsed after each other, in both orders, and after parses that were
    // left half-way: every input gives what it gave first, spans included.
    std::vector<QByteArray> inputs = {
        QByteArray("<div>").repeated(200000),
        "<p><b a=" + QByteArray(10000, 'v') + ">x" + QByteArray("<p>y").repeated(50000),
        QByteArray(kHtmlFixtures[0]),
    };
    for (size_t k = 0; k < htmltest::kDenseKinds.size(); ++k)
        inputs.push_back(htmltest::densePage(k, 256 * 1024).markup);
    auto spans = [](const html::HtmlDocument& doc) {
        QByteArray out;
        for (const auto& n : doc.nodes())
            out += QByteArray::number(n.source.start) + ' ' + QByteArray::number(n.source.end) + ' ' +
                   QByteArray::number(n.serial.start) + ' ' + QByteArray::number(n.serial.end) + ';';
        return out;
    };
    struct Outcome {
        QString failure;
        QString serial;
        QByteArray spans;
    };
    // The first two are refused, at the short limit.
    auto once = [&](size_t i) {
        std::optional<html::ScopedParseTimeLimit> shortLimit;
        if (i < 2)
            shortLimit.emplace(htmltest::kRefusalNanos);
        const auto doc = html::HtmlDocument::parse(inputs[i], {}, {});
        return Outcome{doc->loadResult().failure, doc->serialization(), spans(*doc)};
    };
    std::vector<Outcome> first;
    for (size_t i = 0; i < inputs.size(); ++i)
        first.push_back(once(i));
    EXPECT_EQ(first[0].failure, html::tooComplexText());
    EXPECT_EQ(first[1].failure, html::tooComplexText());
    for (size_t i = 2; i < inputs.size(); ++i)
        EXPECT_EQ(first[i].failure, QString()) << i;
    for (int round = 0; round < 2; ++round) {
        for (size_t j = 0; j < inputs.size(); ++j) {
            const size_t i = round == 0 ? inputs.size() - 1 - j : j;
            if (round == 1)
                once((i + 1) % inputs.size());
            const Outcome again = once(i);
            EXPECT_EQ(again.failure, first[i].failure) << round << ' ' << i;
            EXPECT_TRUE(again.serial == first[i].serial) << round << ' ' << i;
            EXPECT_TRUE(again.spans == first[i].spans) << round << ' ' << i;
        }
    }
}

namespace {

std::vector<std::pair<const char*, QByteArray>> oldStyleValidPages()
{
    using htmltest::OldStyle;
    using htmltest::oldStylePage;
    return {
        {"a font of one attribute left open per paragraph, 0.6 MB", oldStylePage(OldStyle::FontLeftOpen1, 600000)},
        {"a font of one attribute left open per paragraph, 1 MB", oldStylePage(OldStyle::FontLeftOpen1, 1000000)},
        {"a font of two attributes left open per paragraph, 0.6 MB", oldStylePage(OldStyle::FontLeftOpen2, 600000)},
        {"a font of two attributes left open per paragraph, 1 MB", oldStylePage(OldStyle::FontLeftOpen2, 1000000)},
        {"a font of three attributes left open per paragraph, 0.6 MB", oldStylePage(OldStyle::FontLeftOpen3, 600000)},
        {"a font of three attributes left open per paragraph, 1 MB", oldStylePage(OldStyle::FontLeftOpen3, 1000000)},
        {"font soup, 0.8 MB", oldStylePage(OldStyle::FontSoup, 800000)},
        {"a forum whose posts leave their div open, each with a closed author div, 3 MB",
         oldStylePage(OldStyle::Forum, 3000000)},
        {"a bold value left open per paragraph, 0.6 MB", oldStylePage(OldStyle::BoldLeftOpen, 600000)},
        {"20,000 nested elements with their end tags",
         QByteArray("<div>").repeated(20000) + "x" + QByteArray("</div>").repeated(20000)},
    };
}

}  // namespace

TEST(Robustness, OldStylePagesNestingDeeperPerLineParse)
{
    // Each line reopens what the one before left open, a level deeper, as
    // HTML has it: gumbo alone takes about a second for the largest.
    const auto pages = oldStyleValidPages();
    for (size_t i = 0; i < pages.size(); ++i) {
        const auto& [name, page] = pages[i];
        const auto doc = html::HtmlDocument::parse(page, {}, {});
        EXPECT_EQ(doc->loadResult().failure, QString()) << name;
        EXPECT_EQ(doc->sourceText().size(), page.size()) << name;
        if (i == 7) {
            EXPECT_EQ(doc->getElementsByTagName(u"div").length(),
                      2 * doc->sourceText().count(QLatin1String("class=\"post\"")));
        }
    }
}

TEST(Robustness, AFailureArmedForAStepTheParseNeverReachedIsDropped)
{
    const auto empty = html::HtmlDocument::parseText(QString(), {});
    ASSERT_EQ(empty->nodes().size(), 3u);
    const QByteArray page = htmltest::densePage(3, 64 * 1024).markup;
    const auto whole = html::HtmlDocument::parse(page, {}, {});
    for (const html::ParseStep step : {html::ParseStep::Convert, html::ParseStep::Serialize}) {
        // Refused by the budget before gumbo's tree is converted: every
        // paragraph copies a 30 KB attribute.
        html::failNextParseAt(step);
        const auto refused = html::HtmlDocument::parse(copyingPage(30000, 2300, 0), {}, {});
        EXPECT_EQ(refused->loadResult().failure, html::tooComplexText()) << int(step);
        EXPECT_EQ(refused->nodes().size(), 3u) << int(step);
        EXPECT_EQ(refused->serialization(), empty->serialization()) << int(step);
        EXPECT_FALSE(refused->serialization().isEmpty()) << int(step);
        // The next parse is the page's own.
        const auto next = html::HtmlDocument::parse(page, {}, {});
        EXPECT_EQ(next->loadResult().failure, QString()) << int(step);
        EXPECT_TRUE(next->serialization() == whole->serialization()) << int(step);
    }
}
