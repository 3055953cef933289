#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <sys/resource.h>

#include "platform/html/Decoded.h"
#include "platform/html/tests/HtmlTestSupport.h"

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
