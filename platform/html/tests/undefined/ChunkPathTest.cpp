// The parse's own allocator, the one every build but the address
// sanitizer's runs, under UndefinedBehaviorSanitizer with every report
// fatal: small blocks cut from fresh chunks and from chunks kept by an
// earlier parse, blocks recycled through the free lists, the tree given back
// block by block with each chunk returned once empty, and parses left
// half-way for their limits. The process starts with no chunk kept, so its
// first parse cuts its blocks from a fresh chunk.
#include <gtest/gtest.h>
#include <gumbo.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <random>
#include <vector>

#include "platform/html/ParseBudget.h"
#include "platform/html/tests/BudgetPages.h"
#include "platform/html/tests/DenseMarkup.h"
#include "platform/html/tests/FormPages.h"

namespace {

struct Page {
    QByteArray name;
    QByteArray markup;
};

constexpr quint64 kChunkLeast = quint64(64) << 10;
// What the parse keeps of its chunks for the next one.
constexpr quint64 kChunksKept = quint64(32) << 20;
constexpr qint64 kLargePage = qint64(2) << 20;

// The pages of this folder's tests at small sizes, the real pages the
// end-to-end case keeps, and one large dense page whose tree takes more
// chunks than a parse keeps.
std::vector<Page> testPages()
{
    std::vector<Page> pages;
    pages.push_back({"tiny", "<p>a<b>b</b><form><input name=c></form>"});
    for (size_t i = 0; i < htmltest::hostileFormPages().size(); ++i)
        pages.push_back({"form page " + QByteArray::number(qulonglong(i)), htmltest::hostileFormPages()[i].markup});
    std::mt19937 random(108);
    for (int i = 0; i < 3; ++i)
        pages.push_back({"generated form page " + QByteArray::number(i), htmltest::generatedFormPage(random, 200).toUtf8()});
    for (size_t k = 0; k < htmltest::kDenseKinds.size(); ++k)
        pages.push_back({htmltest::kDenseKinds[k], htmltest::densePage(k, 64 << 10).markup});
    using htmltest::OldStyle;
    for (OldStyle kind : {OldStyle::FontLeftOpen1, OldStyle::FontSoup, OldStyle::Forum, OldStyle::BoldLeftOpen})
        pages.push_back({"old style " + QByteArray::number(int(kind)), htmltest::oldStylePage(kind, 64 << 10)});
    for (const htmltest::HostileShape& shape : htmltest::kHostileShapes)
        pages.push_back({shape.name, htmltest::hostilePage(shape.kind, 16 << 10)});
    pages.push_back({"nested layout tables", htmltest::nestedLayoutTables(400)});
    pages.push_back({"script", htmltest::scriptWithEndTagCandidates(64 << 10)});
    const QFileInfoList real = QDir(QStringLiteral(GM_DOC_PAGES)).entryInfoList({QStringLiteral("*.html")}, QDir::Files);
    for (const QFileInfo& file : real) {
        QFile f(file.filePath());
        if (f.open(QIODevice::ReadOnly))
            pages.push_back({file.fileName().toUtf8(), f.readAll()});
    }
    pages.push_back({"large open cells", htmltest::densePage(1, kLargePage).markup});
    return pages;
}

html::ParseLimits limitsFor(const QByteArray& markup)
{
    return html::ParseLimits::forInput(markup.size());
}

const GumboOutput* parse(html::ParseBudget& budget, const QByteArray& markup)
{
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    return budget.parse(options, markup.constData(), size_t(markup.size()));
}

struct Tree {
    qint64 nodes = 0;
    qint64 bytes = 0;  // of the names, texts and attributes read
    bool operator==(const Tree&) const = default;
};

qint64 length(const char* s)
{
    return s ? qint64(std::strlen(s)) : 0;
}

// Reads every node of the tree and gives back each of its blocks once read,
// as the document's build does.
Tree readAndRelease(html::ParseBudget& budget, const GumboOutput* output)
{
    Tree tree;
    std::vector<const GumboNode*> stack{output->document};
    auto push = [&stack](const GumboVector& children) {
        for (unsigned i = children.length; i-- > 0;)
            stack.push_back(static_cast<const GumboNode*>(children.data[i]));
    };
    while (!stack.empty()) {
        const GumboNode* g = stack.back();
        stack.pop_back();
        ++tree.nodes;
        if (g->type == GUMBO_NODE_DOCUMENT) {
            const GumboDocument& d = g->v.document;
            tree.bytes += length(d.name) + length(d.public_identifier) + length(d.system_identifier);
            push(d.children);
            budget.release(d.children.data);
            budget.release(d.name);
            budget.release(d.public_identifier);
            budget.release(d.system_identifier);
        } else if (g->type == GUMBO_NODE_ELEMENT || g->type == GUMBO_NODE_TEMPLATE) {
            const GumboElement& el = g->v.element;
            tree.bytes += length(gumbo_normalized_tagname(el.tag));
            for (unsigned a = 0; a < el.attributes.length; ++a) {
                const auto* attr = static_cast<const GumboAttribute*>(el.attributes.data[a]);
                tree.bytes += length(attr->name) + length(attr->value);
                budget.release(attr->name);
                budget.release(attr->value);
                budget.release(attr);
            }
            push(el.children);
            budget.release(el.attributes.data);
            budget.release(el.children.data);
        } else {
            tree.bytes += length(g->v.text.text);
            budget.release(g->v.text.text);
        }
        budget.release(g);
    }
    budget.release(output->errors.data);
    budget.release(output);
    return tree;
}

// Each page is parsed twice, the second time mostly from the chunks the
// first kept: the trees read must be equal, and once every block is given
// back the budget holds nothing.
TEST(ChunkPath, PagesAreParsedReadAndGivenBackThroughTheChunks)
{
    for (const Page& page : testPages()) {
        Tree trees[2];
        for (int round = 0; round < 2; ++round) {
            html::ParseBudget budget(limitsFor(page.markup));
            const GumboOutput* output = parse(budget, page.markup);
            ASSERT_NE(output, nullptr) << page.name.constData() << " round " << round;
            EXPECT_TRUE(budget.timed()) << page.name.constData();
            // The small blocks come from chunks of at least 64 KiB, not one
            // malloc each.
            const quint64 held = budget.heldBytes();
            EXPECT_GE(held, kChunkLeast) << page.name.constData() << " round " << round;
            if (page.markup.size() >= kLargePage)
                EXPECT_GT(held, kChunksKept) << page.name.constData() << ": its tree should take fresh chunks";
            trees[round] = readAndRelease(budget, output);
            EXPECT_EQ(budget.heldBytes(), quint64(0)) << page.name.constData() << " round " << round;
        }
        EXPECT_GT(trees[0].nodes, 2) << page.name.constData();
        EXPECT_TRUE(trees[0] == trees[1]) << page.name.constData() << ": " << trees[0].nodes << " nodes, "
                                          << trees[0].bytes << " bytes, then " << trees[1].nodes << " and "
                                          << trees[1].bytes;
    }
}

// A parse left for its limits (its blocks, its bytes, its processor time)
// frees its chunks with the budget, and the next parse cuts from them.
TEST(ChunkPath, ParsesLeftForTheirLimitsFreeTheirChunks)
{
    const QByteArray dense = htmltest::densePage(1, 256 << 10).markup;
    const QByteArray hostile = htmltest::hostilePage(htmltest::Hostile::AnnotationXmlText, 512 << 10);
    struct Case {
        const char* name;
        const QByteArray* markup;
        html::ParseLimits limits;
        html::ParseBudget::Outcome outcome;
    };
    html::ParseLimits fewBlocks = limitsFor(dense);
    fewBlocks.calls = 20000;
    html::ParseLimits fewBytes = limitsFor(dense);
    fewBytes.liveBytes = 1 << 20;
    html::ParseLimits shortTime = limitsFor(hostile);
    shortTime.cpuNanos = htmltest::kRefusalNanos;
    const Case cases[] = {
        {"blocks", &dense, fewBlocks, html::ParseBudget::Outcome::OutOfMemory},
        {"bytes", &dense, fewBytes, html::ParseBudget::Outcome::OutOfMemory},
        {"time", &hostile, shortTime, html::ParseBudget::Outcome::OutOfTime},
    };
    Tree whole;
    {
        html::ParseBudget budget(limitsFor(dense));
        const GumboOutput* output = parse(budget, dense);
        ASSERT_NE(output, nullptr);
        whole = readAndRelease(budget, output);
    }
    for (const Case& c : cases) {
        {
            html::ParseBudget budget(c.limits);
            EXPECT_EQ(parse(budget, *c.markup), nullptr) << c.name;
            EXPECT_EQ(budget.outcome(), c.outcome) << c.name;
        }
        html::ParseBudget budget(limitsFor(dense));
        const GumboOutput* output = parse(budget, dense);
        ASSERT_NE(output, nullptr) << "after " << c.name;
        EXPECT_GE(budget.heldBytes(), kChunkLeast) << "after " << c.name;
        EXPECT_TRUE(readAndRelease(budget, output) == whole) << "after " << c.name;
    }
}

}  // namespace
