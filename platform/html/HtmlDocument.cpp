#include "platform/html/HtmlDocument.h"

#include <gumbo.h>

#include <QHash>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "platform/html/Decoded.h"
#include "platform/html/ElementPath.h"
#include "platform/html/FormOwners.h"
#include "platform/html/InlineElements.h"
#include "platform/html/ParseBudget.h"
#include "platform/html/ParseTestSeam.h"
#include "platform/runtime/Failure.h"

namespace html {

namespace {

// Byte offsets of gumbo's UTF-8 input mapped to UTF-16 offsets of the
// source text: the identity for ASCII input; otherwise one checkpoint per 64
// bytes, then a short forward count from the checkpoint or, when the offset
// lies a little past the last one mapped (tree order mostly is source
// order), from that one.
class Utf8OffsetMap {
public:
    explicit Utf8OffsetMap(const QByteArray& utf8) : data_(utf8.constData()), size_(utf8.size())
    {
        checkpoints_.reserve(size_t(size_ / 64 + 2));
        qint32 units = 0;
        for (qint64 i = 0; i < size_; ++i) {
            if ((i & 63) == 0)
                checkpoints_.push_back(units);
            const unsigned char c = static_cast<unsigned char>(data_[i]);
            if ((c & 0xC0) != 0x80)
                units += c >= 0xF0 ? 2 : 1;
            ascii_ = ascii_ && c < 0x80;
        }
        checkpoints_.push_back(units);  // for size_ when it is a multiple of 64
        total_ = units;
    }

    qint32 map(qint64 byteOffset) const
    {
        if (byteOffset <= 0)
            return 0;
        if (byteOffset >= size_)
            return total_;
        if (ascii_)
            return qint32(byteOffset);
        qint64 from = byteOffset & ~qint64(63);
        qint32 units = checkpoints_[size_t(from >> 6)];
        if (lastByte_ >= from && lastByte_ <= byteOffset) {
            from = lastByte_;
            units = lastUnits_;
        }
        for (qint64 i = from; i < byteOffset; ++i) {
            const unsigned char c = static_cast<unsigned char>(data_[i]);
            if ((c & 0xC0) != 0x80)
                units += c >= 0xF0 ? 2 : 1;
        }
        lastByte_ = byteOffset;
        lastUnits_ = units;
        return units;
    }

private:
    const char* data_;
    qint64 size_;
    qint32 total_ = 0;
    bool ascii_ = true;
    std::vector<qint32> checkpoints_;
    mutable qint64 lastByte_ = 0;
    mutable qint32 lastUnits_ = 0;
};

quint16 htmlFlags(const QString& name)
{
    using D = HtmlDocument;
    static const QHash<QString, quint16> table = [] {
        QHash<QString, quint16> t;
        for (const char* n : {"area", "base", "basefont", "bgsound", "br", "col", "embed", "hr", "img",
                              "keygen", "link", "meta", "param", "source", "track", "wbr"})
            t[QLatin1String(n)] |= D::kVoid;
        t[QStringLiteral("frame")] |= D::kVoid | D::kFrame;
        t[QStringLiteral("iframe")] |= D::kVerbatim | D::kFrame;
        t[QStringLiteral("input")] |= D::kVoid | D::kListed;
        for (const char* n : {"style", "xmp", "noembed", "noframes", "plaintext"})
            t[QLatin1String(n)] |= D::kVerbatim;
        t[QStringLiteral("script")] |= D::kVerbatim | D::kScript;
        t[QStringLiteral("textarea")] |= D::kPreLike | D::kListed;
        t[QStringLiteral("pre")] |= D::kPreLike;
        t[QStringLiteral("listing")] |= D::kPreLike;
        for (const char* n : {"button", "fieldset", "object", "output"})
            t[QLatin1String(n)] |= D::kListed;
        t[QStringLiteral("select")] |= D::kListed | D::kSelect;
        t[QStringLiteral("form")] |= D::kForm;
        t[QStringLiteral("option")] |= D::kOption;
        t[QStringLiteral("optgroup")] |= D::kOptgroup;
        return t;
    }();
    return quint16(table.value(name, 0) | (isRawTextElement(name) ? D::kRawContent : 0));
}

// The names and flags of gumbo's known tags, made once.
struct KnownTags {
    std::vector<QString> names;
    std::vector<quint16> flags;
    KnownTags() : names(size_t(GUMBO_TAG_LAST) + 1), flags(size_t(GUMBO_TAG_LAST) + 1)
    {
        for (int t = 0; t < int(GUMBO_TAG_UNKNOWN); ++t) {
            names[size_t(t)] = QString::fromLatin1(gumbo_normalized_tagname(GumboTag(t)));
            flags[size_t(t)] = htmlFlags(names[size_t(t)]);
        }
    }
};

const KnownTags& knownTags()
{
    static const KnownTags tags;
    return tags;
}

const QString& knownTagName(GumboTag tag)
{
    return knownTags().names[size_t(tag)];
}

quint16 knownTagFlags(GumboTag tag)
{
    return knownTags().flags[size_t(tag)];
}

void appendEscaped(QString& out, const QString& s, bool attribute)
{
    const QChar* p = s.constData();
    const QChar* const end = p + s.size();
    const QChar* chunk = p;
    for (; p < end; ++p) {
        const char16_t u = p->unicode();
        const char* rep = nullptr;
        qsizetype len = 0;
        switch (u) {
        case u'&':
            rep = "&amp;";
            len = 5;
            break;
        case 0xA0:
            rep = "&nbsp;";
            len = 6;
            break;
        case u'"':
            if (attribute) {
                rep = "&quot;";
                len = 6;
            }
            break;
        case u'<':
            if (!attribute) {
                rep = "&lt;";
                len = 4;
            }
            break;
        case u'>':
            if (!attribute) {
                rep = "&gt;";
                len = 4;
            }
            break;
        default:
            break;
        }
        if (rep) {
            out.append(chunk, p - chunk);
            out.append(QLatin1String(rep, len));
            chunk = p + 1;
        }
    }
    out.append(chunk, end - chunk);
}

// The length appendEscaped gives s.
quint64 escapedLength(const QString& s, bool attribute)
{
    quint64 length = quint64(s.size());
    for (const QChar c : s) {
        switch (c.unicode()) {
        case u'&':
            length += 4;
            break;
        case 0xA0:
            length += 5;
            break;
        case u'"':
            length += attribute ? 5 : 0;
            break;
        case u'<':
        case u'>':
            length += attribute ? 0 : 3;
            break;
        default:
            break;
        }
    }
    return length;
}

}  // namespace

namespace {

thread_local bool t_failConvert = false;
thread_local bool t_failSerialize = false;
thread_local ParseCost t_lastCost;
// A test's processor-time limit for every parse; 0: each page's own.
std::atomic<qint64> g_testCpuNanos{0};

// Throws what a refused allocation throws when a test armed step.
void failIfInjected(ParseStep step)
{
    bool& armed = step == ParseStep::Convert ? t_failConvert : t_failSerialize;
    if (armed) {
        armed = false;
        throw std::bad_alloc();
    }
}

}  // namespace

void failNextParseAt(ParseStep step)
{
    (step == ParseStep::Convert ? t_failConvert : t_failSerialize) = true;
}

ParseCost lastParseCost()
{
    return t_lastCost;
}

ScopedParseTimeLimit::ScopedParseTimeLimit(qint64 cpuNanos) : previous_(g_testCpuNanos.exchange(cpuNanos)) {}

ScopedParseTimeLimit::~ScopedParseTimeLimit()
{
    g_testCpuNanos.store(previous_);
}

QString tooComplexText()
{
    return QStringLiteral("The page is too large or too complex to be parsed.");
}

bool asciiEqualsIgnoreCase(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x >= 'A' && x <= 'Z')
            x += 32;
        if (y >= 'A' && y <= 'Z')
            y += 32;
        if (x != y)
            return false;
    }
    return true;
}

QString asciiUpper(QString s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        if (u >= 'a' && u <= 'z')
            s[i] = QChar(char16_t(u - 32));
    }
    return s;
}

QString asciiLower(QString s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        if (u >= 'A' && u <= 'Z')
            s[i] = QChar(char16_t(u + 32));
    }
    return s;
}

qint32 lowerBoundIndex(const std::vector<qint32>& v, qint32 value)
{
    return qint32(std::lower_bound(v.begin(), v.end(), value) - v.begin());
}

HtmlDocument::~HtmlDocument() = default;

const QString& HtmlDocument::Node::noString()
{
    static const QString none;
    return none;
}

std::shared_ptr<HtmlDocument> HtmlDocument::create()
{
    return std::shared_ptr<HtmlDocument>(new HtmlDocument());
}

std::shared_ptr<HtmlDocument> HtmlDocument::parse(const QByteArray& bytes, const QString& contentType,
                                                  const QString& url)
{
    auto doc = create();
    doc->url_ = url;
    Decoded decoded = decodeDocument(bytes, contentType);
    doc->encoding_ = decoded.encoding;
    doc->loadResult_.contentType = contentType;
    doc->build(std::move(decoded.text), std::move(decoded.utf8));
    return doc;
}

std::shared_ptr<HtmlDocument> HtmlDocument::parseText(const QString& text, const QString& url)
{
    auto doc = create();
    doc->url_ = url;
    doc->encoding_ = QStringLiteral("UTF-16");
    QString copy = text;
    if (copy.startsWith(QChar(0xFEFF)))
        copy.remove(0, 1);
    doc->build(std::move(copy));
    return doc;
}

std::shared_ptr<HtmlDocument> HtmlDocument::fromFile(const QString& absolutePath)
{
    auto doc = create();
    doc->url_ = QStringLiteral("file://") + absolutePath;
    QByteArray bytes;
    if (const qint32 error = readRegularFile(absolutePath, bytes)) {
        doc->finishEmpty(doc->url_, runtimeErrorText(error));
        return doc;
    }
    Decoded decoded = decodeDocument(bytes);
    bytes = QByteArray();
    doc->encoding_ = decoded.encoding;
    doc->build(std::move(decoded.text), std::move(decoded.utf8));
    return doc;
}

std::shared_ptr<HtmlDocument> HtmlDocument::loading(const QString& url)
{
    auto doc = create();
    doc->url_ = url;
    return doc;
}

void HtmlDocument::finishLoading(const QByteArray& bytes, const QString& contentType, const QString& finalUrl,
                                 qint32 httpStatus)
{
    if (complete_ || abandoned_)
        return;
    url_ = finalUrl;
    Decoded decoded = decodeDocument(bytes, contentType);
    encoding_ = decoded.encoding;
    loadResult_ = LoadResult{httpStatus, contentType, {}};
    build(std::move(decoded.text), std::move(decoded.utf8));
    loadHandle_.reset();
}

void HtmlDocument::finishEmpty(const QString& finalUrl, const QString& failure)
{
    if (complete_ || abandoned_)
        return;
    url_ = finalUrl;
    loadResult_ = LoadResult{0, {}, failure};
    build(QString());
    loadHandle_.reset();
}

void HtmlDocument::setLoadHandle(std::shared_ptr<void> handle)
{
    if (complete_ || abandoned_)
        return;
    loadHandle_ = std::move(handle);
}

void HtmlDocument::abandon()
{
    if (complete_)
        return;
    abandoned_ = true;
    // Moved out first: releasing the handle may run code that looks at us.
    std::shared_ptr<void> handle = std::move(loadHandle_);
    loadHandle_.reset();
    handle.reset();
}

QString HtmlDocument::readyState() const
{
    return complete_ ? QStringLiteral("complete") : QStringLiteral("loading");
}

HtmlElement HtmlDocument::documentElement() const
{
    if (nodes_.empty())
        return {};
    return HtmlElement(shared_from_this(), 0);
}

HtmlCollection HtmlDocument::all() const
{
    return HtmlCollection(shared_from_this(), all_, 0, qint32(all_->size()));
}

HtmlCollection HtmlDocument::forms() const
{
    return HtmlCollection(shared_from_this(), forms_, 0, qint32(forms_->size()));
}

HtmlCollection HtmlDocument::getElementsByTagName(QStringView name) const
{
    return all().tags(name);
}

qint32 HtmlDocument::framesLength() const
{
    qint32 count = 0;
    for (qint32 i : *all_) {
        const Node& n = nodes_[size_t(i)];
        if (n.ns == 0 && (n.flags & kFrame))
            ++count;
    }
    return count;
}

std::shared_ptr<const std::vector<qint32>> HtmlDocument::formControls(qint32 formIndex) const
{
    const qint32 pos = lowerBoundIndex(*forms_, formIndex);
    if (pos < qint32(forms_->size()) && (*forms_)[size_t(pos)] == formIndex)
        return formControls_[size_t(pos)];
    return std::make_shared<const std::vector<qint32>>();
}

const ElementPathTable& HtmlDocument::elementPaths() const
{
    // A loading document has no nodes yet, and its table must wait for them.
    if (!complete_) {
        static const ElementPathTable none{std::shared_ptr<const HtmlDocument>(create())};
        return none;
    }
    std::call_once(pathsOnce_, [this] { paths_ = std::make_unique<const ElementPathTable>(shared_from_this()); });
    return *paths_;
}

void HtmlDocument::build(QString text, QByteArray utf8)
{
    // Lone surrogates become U+FFFD here, so that the UTF-8 given to gumbo
    // and the source text agree unit for unit. Text decoded from UTF-8 has
    // none.
    for (qsizetype i = utf8.isEmpty() ? 0 : text.size(); i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                ++i;
                continue;
            }
            text[i] = QChar(QChar::ReplacementCharacter);
        } else if (c.isLowSurrogate()) {
            text[i] = QChar(QChar::ReplacementCharacter);
        }
    }
    source_ = std::move(text);
    if (!buildWithin(std::move(utf8))) {
        // Past the budget: the document of "", a failed load that says why,
        // holding none of the memory the parse had.
        source_ = QString();
        nodes_ = std::vector<Node>();
        attrs_ = std::vector<Attr>();
        serial_ = QString();
        // A failure armed for this parse but not reached stays with it.
        t_failConvert = false;
        t_failSerialize = false;
        const ParseCost cost = t_lastCost;
        [[maybe_unused]] const bool empty = buildWithin({});
        t_lastCost = cost;
        Q_ASSERT(empty);
        loadResult_.failure = tooComplexText();
    }
    complete_ = true;
}

bool HtmlDocument::buildWithin(QByteArray utf8)
{
    nodes_.clear();
    attrs_.clear();
    serial_.clear();
    all_ = std::make_shared<const std::vector<qint32>>();
    forms_ = std::make_shared<const std::vector<qint32>>();
    selectable_ = false;
    // Memory the system refuses anywhere in the parse ends it like a spent
    // budget; the caller then frees what the tables hold.
    try {
        if (utf8.isEmpty())
            utf8 = source_.toUtf8();
        ParseLimits limits = ParseLimits::forInput(utf8.size());
        if (const qint64 test = g_testCpuNanos.load(std::memory_order_relaxed))
            limits.cpuNanos = test;
        quint64 documentLeft = limits.documentBytes;
        FormOwners owners;
        {
            ParseBudget budget(limits);
            GumboOptions options = kGumboDefaultOptions;
            // gumbo keeps a copy of the open-element stack per recorded error;
            // we never read them, and recording them is unbounded in memory.
            options.max_errors = 0;
            const GumboOutput* output = budget.parse(options, utf8.constData(), size_t(utf8.size()));
            t_lastCost = ParseCost{budget.outcome(), budget.cpuNanos(), limits.cpuNanos, budget.timed() || utf8.isEmpty()};
            t_lastCost.treeBytes = budget.heldBytes();
            if (!output || !convert(utf8, output, budget, owners, documentLeft))
                return false;
            t_lastCost.treeBytesLeft = budget.heldBytes();
            // gumbo's tree goes with the budget.
        }
        utf8 = QByteArray();
        computeSelectedness();
        computeFormOwners(owners);
        return serialize(documentLeft);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

namespace {

// The densest pages make a node per two to four bytes of markup, and their
// table is built while gumbo's tree still lives: a wider record shows
// directly in the peak memory of their parse.
static_assert(sizeof(HtmlDocument::Node) <= 96, "a node record of the table is at most 96 bytes");

// What the tables hold per node: the node, its entry on the path of open
// nodes while they are built (a node and its last child) and in the list of
// all elements. A node the form owners note (FormOwners.h) costs a note more.
constexpr quint64 kTableBytesPerNode = sizeof(HtmlDocument::Node) + 3 * sizeof(qint32);

// What FormOwners notes of a node of gumbo's tree.
enum class FormNote { None, RawContent, Open, ForeignText, ForeignFormEnd };

FormNote formNoteOf(const GumboNode* g)
{
    if (g->type == GUMBO_NODE_CDATA)
        return FormNote::ForeignText;
    if (g->type != GUMBO_NODE_ELEMENT && g->type != GUMBO_NODE_TEMPLATE)
        return FormNote::None;
    const GumboElement& el = g->v.element;
    if (el.tag_namespace != GUMBO_NAMESPACE_HTML)
        return el.tag == GUMBO_TAG_FORM && el.original_end_tag.length > 0 ? FormNote::ForeignFormEnd : FormNote::None;
    if (el.original_tag.length == 0)
        return FormNote::None;
    if (el.tag == GUMBO_TAG_TEMPLATE || el.tag == GUMBO_TAG_SELECT)
        return FormNote::Open;
    if (el.tag != GUMBO_TAG_UNKNOWN && (knownTagFlags(el.tag) & HtmlDocument::kRawContent))
        return FormNote::RawContent;
    return FormNote::None;
}

// What the tables need for gumbo's tree below its root.
struct TreeCounts {
    quint64 nodes = 0;
    quint64 elements = 0;
    quint64 attributes = 0;
    quint64 textBytes = 0;  // UTF-8 bytes of texts, comments and attributes
    quint64 formNotes = 0;  // nodes FormOwners notes
    size_t pending = 0;     // the most nodes waiting on the walk's stack at once
};

TreeCounts countTree(const GumboNode* root)
{
    TreeCounts c;
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
        const GumboNode* g = stack.back();
        stack.pop_back();
        ++c.nodes;
        if (formNoteOf(g) != FormNote::None)
            ++c.formNotes;
        if (g->type == GUMBO_NODE_ELEMENT || g->type == GUMBO_NODE_TEMPLATE) {
            ++c.elements;
            const GumboVector& attrs = g->v.element.attributes;
            c.attributes += attrs.length;
            for (unsigned a = 0; a < attrs.length; ++a) {
                const auto* attr = static_cast<const GumboAttribute*>(attrs.data[a]);
                // "xmlns:" is the longest prefix a name may get, and each
                // string is followed by a NUL.
                c.textBytes += std::strlen(attr->name) + 6 + 1 + std::strlen(attr->value) + 1;
            }
            const GumboVector& children = g->v.element.children;
            for (unsigned i = children.length; i-- > 0;)
                stack.push_back(static_cast<const GumboNode*>(children.data[i]));
            c.pending = std::max(c.pending, stack.size());
        } else if (g->type != GUMBO_NODE_DOCUMENT) {
            c.textBytes += std::strlen(g->v.text.text) + 1;
        }
    }
    return c;
}

// Called before each entry added to a table reserved whole: the pages of
// the next 256 KB are written in one call when the table reaches them. A
// fault per page costs more than the writing, and the pages of a window
// written all at once ahead of the table would have left the cache by the
// time their entries are.
template <typename T>
void prefaultAhead(const std::vector<T>& table)
{
    constexpr size_t kWindow = (size_t(256) << 10) / sizeof(T);
    const size_t at = table.size();
    if (at % kWindow == 0 && at < table.capacity())
        prefault(table.data() + at, std::min(kWindow, table.capacity() - at) * sizeof(T));
}

// Gives back the blocks of one node of gumbo's tree, its children aside: what
// gumbo_destroy_output frees of it.
void releaseNode(ParseBudget& budget, const GumboNode* g)
{
    if (g->type == GUMBO_NODE_ELEMENT || g->type == GUMBO_NODE_TEMPLATE) {
        const GumboElement& el = g->v.element;
        for (unsigned a = 0; a < el.attributes.length; ++a) {
            const auto* attr = static_cast<const GumboAttribute*>(el.attributes.data[a]);
            budget.release(attr->name);
            budget.release(attr->value);
            budget.release(attr);
        }
        budget.release(el.attributes.data);
        budget.release(el.children.data);
    } else if (g->type != GUMBO_NODE_DOCUMENT) {
        budget.release(g->v.text.text);
    }
    budget.release(g);
}

// Gives back what is left of gumbo's output once its root's subtree is:
// the other children of the document (comments), the document node and
// the output itself.
void releaseOutput(ParseBudget& budget, const GumboOutput* output)
{
    const GumboNode* document = output->document;
    const GumboDocument& d = document->v.document;
    for (unsigned i = 0; i < d.children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(d.children.data[i]);
        if (child != output->root)
            releaseNode(budget, child);
    }
    budget.release(d.children.data);
    budget.release(d.name);
    budget.release(d.public_identifier);
    budget.release(d.system_identifier);
    budget.release(document);
    budget.release(output->errors.data);
    budget.release(output);
}

// The strings of the tables, cut from shared blocks: each one is a QString
// that refers to (and keeps alive) a part of a block, NUL-terminated like
// any other, so no string costs a heap allocation of its own.
class StringPool {
public:
    explicit StringPool(quint64 utf8Bytes) : left_(utf8Bytes) {}

    QString add(QLatin1String prefix, const char* utf8)
    {
        const size_t length = std::strlen(utf8);
        if (prefix.size() == 0 && length == 0)
            return QString::fromUtf8(utf8);
        // UTF-8 takes at least as many bytes as UTF-16 takes units.
        const qsizetype most = prefix.size() + qsizetype(length) + 1;
        if (block_.capacity() - used_ < most)
            newBlock(most);
        char16_t* const begin = block_.data_ptr().data() + used_;
        char16_t* out = begin;
        for (qsizetype i = 0; i < prefix.size(); ++i)
            *out++ = char16_t(static_cast<unsigned char>(prefix.data()[i]));
        out = reinterpret_cast<char16_t*>(
            decoder_.appendToBuffer(reinterpret_cast<QChar*>(out), QByteArrayView(utf8, qsizetype(length))));
        const qsizetype size = out - begin;
        *out = 0;
        used_ += size + 1;
        block_.data_ptr().d_ptr()->ref();
        return QString(QString::DataPointer(block_.data_ptr().d_ptr(), begin, size));
    }

private:
    void newBlock(qsizetype atLeast)
    {
        // A string kept after its document keeps its block: 128 KB at most
        // (or the string itself).
        constexpr qsizetype kMost = qsizetype(1) << 16;  // units per block
        const qsizetype size = std::max<qsizetype>(atLeast, qsizetype(std::min<quint64>(left_, kMost)));
        block_ = QString();
        block_.reserve(size);
        prefault(block_.constData(), size_t(size) * sizeof(char16_t));
        // reserve() gives a block of its own with size 0: units are written
        // past the size, where only our strings refer.
        used_ = 0;
        left_ -= std::min<quint64>(left_, quint64(size));
    }

    QString block_;
    qsizetype used_ = 0;
    quint64 left_;
    // Each string decoded as QString::fromUtf8 decodes it: a sequence cut
    // at its end becomes U+FFFD there (stateless), and a leading byte-order
    // mark stays a character.
    QStringDecoder decoder_{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
};

}  // namespace

bool HtmlDocument::convert(const QByteArray& utf8, const void* gumboOutput, ParseBudget& budget, FormOwners& owners,
                           quint64& documentLeft)
{
    const auto* output = static_cast<const GumboOutput*>(gumboOutput);
    const char* const buffer = utf8.constData();
    const qint64 bufferSize = utf8.size();
    const Utf8OffsetMap offsets(utf8);
    auto offsetOf = [&](const char* p) -> qint64 {
        if (!p || p < buffer || p > buffer + bufferSize)
            return -1;
        return p - buffer;
    };

    if (!output->root || (output->root->type != GUMBO_NODE_ELEMENT && output->root->type != GUMBO_NODE_TEMPLATE))
        return true;

    // The tables hold what the document has, indexed by 32 bits.
    const TreeCounts counts = countTree(output->root);
    constexpr quint64 kMostEntries = quint64(std::numeric_limits<qint32>::max()) - 1;
    if (counts.nodes > kMostEntries || counts.attributes > kMostEntries)
        return false;
    // What the tables will hold, against the document's share of the
    // budget, before any of it is built.
    const quint64 tableBytes = counts.nodes * kTableBytesPerNode + counts.attributes * sizeof(Attr) +
                               counts.textBytes * sizeof(char16_t) + counts.formNotes * sizeof(FormOwners::Mark);
    if (tableBytes > documentLeft)
        return false;
    documentLeft -= tableBytes;
    nodes_.reserve(size_t(counts.nodes));
    preferLargePages(nodes_.data(), nodes_.capacity() * sizeof(Node));
    attrs_.reserve(size_t(counts.attributes));
    preferLargePages(attrs_.data(), attrs_.capacity() * sizeof(Attr));
    owners.reserve(size_t(counts.formNotes));
    // Where the token that took an element off the stack of open elements
    // begins; one that never came (gumbo's positions say nothing) is the end
    // of the page.
    const qint32 pageEnd = offsets.map(bufferSize);
    auto poppedAt = [&](const GumboElement& el, qint32 start) {
        const qint32 at = offsets.map(std::min<qint64>(qint64(el.end_pos.offset), bufferSize));
        return at > start ? at : pageEnd;
    };
    failIfInjected(ParseStep::Convert);
    StringPool strings(counts.textBytes);

    struct Frame {
        const GumboNode* node;
        qint32 parent;
        bool inTemplate;
    };
    // convert walks the tree as countTree does.
    std::vector<Frame> stack;
    stack.reserve(std::max<size_t>(counts.pending, 1));
    // The nodes from the root to the last one made, each with its last child
    // so far. Nodes are made in tree order, so a node's parent is on this
    // path, and every node above the parent on it has its subtree complete.
    struct Open {
        qint32 node;
        qint32 lastChild;
    };
    std::vector<Open> path;
    stack.push_back({output->root, -1, false});
    auto all = std::make_shared<std::vector<qint32>>();
    auto forms = std::make_shared<std::vector<qint32>>();
    all->reserve(size_t(counts.elements));
    QHash<QByteArray, QString> unknownNames;

    while (!stack.empty()) {
        const Frame f = stack.back();
        stack.pop_back();
        const GumboNode* g = f.node;
        const qint32 idx = qint32(nodes_.size());
        while (!path.empty() && path.back().node != f.parent) {
            nodes_[size_t(path.back().node)].subtreeEnd = idx;
            path.pop_back();
        }
        if (!path.empty()) {
            qint32& last = path.back().lastChild;
            if (last < 0)
                nodes_[size_t(f.parent)].firstChild = idx;
            else
                nodes_[size_t(last)].nextSibling = idx;
            last = idx;
        }
        path.push_back({idx, -1});
        prefaultAhead(nodes_);
        {
            // Made here and moved in: a node value-initialized in place is
            // cleared with a string instruction that costs more than the
            // rest of its making.
            Node made;
            made.parent = f.parent;
            made.inTemplate = f.inTemplate;
            nodes_.push_back(std::move(made));
        }
        Node& n = nodes_.back();
        if (g->type == GUMBO_NODE_ELEMENT || g->type == GUMBO_NODE_TEMPLATE) {
            const GumboElement& el = g->v.element;
            n.type = HtmlNode::Type::Element;
            n.ns = el.tag_namespace == GUMBO_NAMESPACE_SVG ? 1 : el.tag_namespace == GUMBO_NAMESPACE_MATHML ? 2 : 0;
            if (el.tag != GUMBO_TAG_UNKNOWN) {
                n.string = knownTagName(el.tag);
                if (n.ns == 0)
                    n.flags = knownTagFlags(el.tag);
            } else {
                GumboStringPiece piece = el.original_tag;
                if (piece.length > 0)
                    gumbo_tag_from_original_text(&piece);
                const QByteArray raw(piece.data, qsizetype(piece.length));
                auto it = unknownNames.constFind(raw);
                if (it == unknownNames.constEnd()) {
                    QString name = asciiLower(QString::fromUtf8(raw));
                    name.replace(QChar(0), QChar(QChar::ReplacementCharacter));
                    it = unknownNames.insert(raw, name);
                }
                n.string = *it;
                if (n.ns == 0)
                    n.flags = htmlFlags(n.string);
            }
            if (n.ns == 1) {
                const QByteArray lower = n.string.toUtf8();
                GumboStringPiece piece{lower.constData(), size_t(lower.size())};
                if (const char* normal = gumbo_normalize_svg_tagname(&piece))
                    n.string = QString::fromLatin1(normal);
            }
            const qint64 tagAt = el.original_tag.length > 0 ? offsetOf(el.original_tag.data) : -1;
            if (tagAt >= 0) {
                n.source.start = offsets.map(tagAt);
                n.source.startTagEnd = offsets.map(tagAt + qint64(el.original_tag.length));
            }
            const qint64 endAt = el.original_end_tag.length > 0 ? offsetOf(el.original_end_tag.data) : -1;
            if (endAt >= 0) {
                n.source.endTagStart = offsets.map(endAt);
                n.source.end = offsets.map(endAt + qint64(el.original_end_tag.length));
            }
            switch (formNoteOf(g)) {
            case FormNote::RawContent:
                if (n.source.start >= 0)
                    owners.noteRawContent(n.source.start, poppedAt(el, n.source.start));
                break;
            case FormNote::Open:
                if (n.source.start >= 0)
                    owners.noteOpen(n.source.start, poppedAt(el, n.source.start));
                break;
            case FormNote::ForeignFormEnd:
                if (n.source.endTagStart >= 0)
                    owners.noteForeignFormEnd(n.source.endTagStart);
                break;
            default:
                break;
            }
            n.attrBegin = qint32(attrs_.size());
            for (unsigned a = 0; a < el.attributes.length; ++a) {
                const auto* attr = static_cast<const GumboAttribute*>(el.attributes.data[a]);
                QLatin1String prefix;
                switch (attr->attr_namespace) {
                case GUMBO_ATTR_NAMESPACE_XLINK:
                    prefix = QLatin1String("xlink:");
                    break;
                case GUMBO_ATTR_NAMESPACE_XML:
                    prefix = QLatin1String("xml:");
                    break;
                case GUMBO_ATTR_NAMESPACE_XMLNS:
                    if (std::strcmp(attr->name, "xmlns") != 0)
                        prefix = QLatin1String("xmlns:");
                    break;
                default:
                    break;
                }
                prefaultAhead(attrs_);
                attrs_.push_back(Attr{strings.add(prefix, attr->name), strings.add({}, attr->value)});
            }
            n.attrCount = qint32(attrs_.size()) - n.attrBegin;
            if (!n.inTemplate) {
                all->push_back(idx);
                if (n.ns == 0 && (n.flags & kForm))
                    forms->push_back(idx);
            }
            if (n.ns == 0 && (n.flags & (kSelect | kOption | kOptgroup)))
                selectable_ = true;
            const bool childInTemplate = f.inTemplate || g->type == GUMBO_NODE_TEMPLATE;
            for (unsigned c = el.children.length; c-- > 0;)
                stack.push_back({static_cast<const GumboNode*>(el.children.data[c]), idx, childInTemplate});
        } else if (g->type == GUMBO_NODE_COMMENT) {
            n.type = HtmlNode::Type::Comment;
            n.string = strings.add({}, g->v.text.text);
            const qint64 at = offsetOf(g->v.text.original_text.data);
            if (at >= 0) {
                n.source.start = n.source.startTagEnd = offsets.map(at);
                n.source.end = n.source.endTagStart = offsets.map(at + qint64(g->v.text.original_text.length));
            }
        } else if (g->type == GUMBO_NODE_TEXT || g->type == GUMBO_NODE_WHITESPACE || g->type == GUMBO_NODE_CDATA) {
            n.type = HtmlNode::Type::Text;
            n.string = strings.add({}, g->v.text.text);
            const qint64 at = offsetOf(g->v.text.original_text.data);
            if (at >= 0) {
                n.source.start = n.source.startTagEnd = offsets.map(at);
                n.source.end = n.source.endTagStart = offsets.map(at + qint64(g->v.text.original_text.length));
                if (formNoteOf(g) == FormNote::ForeignText)
                    owners.noteForeignText(n.source.start, n.source.end);
            }
        } else {
            n.type = HtmlNode::Type::Comment;  // not reached: documents only at the top
        }
        // Its children are on the stack: nothing reads this node again.
        releaseNode(budget, g);
    }
    releaseOutput(budget, output);
    for (const Open& o : path)
        nodes_[size_t(o.node)].subtreeEnd = qint32(nodes_.size());
    all_ = std::move(all);
    forms_ = std::move(forms);
    return true;
}

void HtmlDocument::computeSelectedness()
{
    if (!selectable_)
        return;
    std::vector<qint32> options;
    auto hasAttr = [this](const Node& node, QStringView name) {
        for (qint32 a = node.attrBegin; a < node.attrBegin + node.attrCount; ++a) {
            if (asciiEqualsIgnoreCase(attrs_[size_t(a)].name, name))
                return true;
        }
        return false;
    };
    // Each element's own attributes are read here once: a group of many
    // options must not read the group's attributes once per option. A parent
    // comes before its children, so an option's optgroup is already marked.
    for (Node& n : nodes_) {
        if (n.type != HtmlNode::Type::Element || n.ns != 0 || !(n.flags & (kOption | kOptgroup)))
            continue;
        if (n.flags & kOption)
            n.selected = hasAttr(n, u"selected");
        const bool byGroup = (n.flags & kOption) && n.parent >= 0 &&
                             (nodes_[size_t(n.parent)].flags & (kOptgroup | kDisabled)) == (kOptgroup | kDisabled);
        if (byGroup || hasAttr(n, u"disabled"))
            n.flags |= kDisabled;
    }
    for (qint32 i = 0; i < qint32(nodes_.size()); ++i) {
        Node& n = nodes_[size_t(i)];
        if (n.type != HtmlNode::Type::Element || n.ns != 0 || !(n.flags & kSelect))
            continue;
        options.clear();
        for (qint32 c = n.firstChild; c >= 0; c = nodes_[size_t(c)].nextSibling) {
            const Node& child = nodes_[size_t(c)];
            if (child.type != HtmlNode::Type::Element || child.ns != 0)
                continue;
            if (child.flags & kOption) {
                options.push_back(c);
            } else if (child.flags & kOptgroup) {
                for (qint32 o = child.firstChild; o >= 0; o = nodes_[size_t(o)].nextSibling) {
                    const Node& opt = nodes_[size_t(o)];
                    if (opt.type == HtmlNode::Type::Element && opt.ns == 0 && (opt.flags & kOption))
                        options.push_back(o);
                }
            }
        }
        if (hasAttr(n, u"multiple"))
            continue;
        qint32 size = 1;
        for (qint32 a = n.attrBegin; a < n.attrBegin + n.attrCount; ++a) {
            if (asciiEqualsIgnoreCase(attrs_[size_t(a)].name, u"size")) {
                const QString v = attrs_[size_t(a)].value.trimmed();
                bool ok = false;
                const qint64 parsed = v.toLongLong(&ok);
                if (ok && parsed >= 0)
                    size = parsed > 1000000 ? 1000000 : qint32(parsed);
                break;
            }
        }
        // A list box (size above 1) without "multiple" keeps only its last
        // marked option and, unlike a drop-down, may have none selected.
        const bool dropDown = size <= 1;
        qint32 lastMarked = -1;
        qint32 firstEnabled = -1;
        for (qint32 o : options) {
            Node& opt = nodes_[size_t(o)];
            if (opt.selected)
                lastMarked = o;
            if (!(opt.flags & kDisabled) && firstEnabled < 0)
                firstEnabled = o;
        }
        for (qint32 o : options)
            nodes_[size_t(o)].selected = false;
        if (lastMarked >= 0)
            nodes_[size_t(lastMarked)].selected = true;
        else if (dropDown && firstEnabled >= 0)
            nodes_[size_t(firstEnabled)].selected = true;
    }
}

void HtmlDocument::computeFormOwners(FormOwners& owners)
{
    // Without a form every listed element is owned by none.
    formControls_.clear();
    if (nodes_.empty() || forms_->empty())
        return;
    owners.assign(source_, nodes_, attrs_, *all_);
    std::vector<qint32> formPos(nodes_.size(), -1);
    for (qint32 k = 0; k < qint32(forms_->size()); ++k)
        formPos[size_t((*forms_)[size_t(k)])] = k;
    std::vector<std::shared_ptr<std::vector<qint32>>> controls(forms_->size());
    for (auto& c : controls)
        c = std::make_shared<std::vector<qint32>>();
    for (qint32 i : *all_) {
        const Node& n = nodes_[size_t(i)];
        if (n.ns != 0 || !(n.flags & kListed) || n.formOwner < 0 || formPos[size_t(n.formOwner)] < 0)
            continue;
        if (n.name() == QLatin1String("input")) {
            bool image = false;
            for (qint32 a = n.attrBegin; a < n.attrBegin + n.attrCount; ++a) {
                if (asciiEqualsIgnoreCase(attrs_[size_t(a)].name, u"type")) {
                    image = asciiEqualsIgnoreCase(attrs_[size_t(a)].value, u"image");
                    break;
                }
            }
            if (image)
                continue;
        }
        controls[size_t(formPos[size_t(n.formOwner)])]->push_back(i);
    }
    formControls_.assign(controls.begin(), controls.end());
}

quint64 HtmlDocument::serialLength() const
{
    quint64 length = 0;
    for (const Node& n : nodes_) {
        switch (n.type) {
        case HtmlNode::Type::Element: {
            length += 2 + quint64(n.name().size());
            for (qint32 a = n.attrBegin; a < n.attrBegin + n.attrCount; ++a) {
                const Attr& attr = attrs_[size_t(a)];
                length += 4 + quint64(attr.name.size()) + escapedLength(attr.value, true);
            }
            if (n.ns == 0 && (n.flags & kVoid))
                break;
            length += 3 + quint64(n.name().size());
            if (n.ns == 0 && (n.flags & kPreLike) && n.firstChild >= 0) {
                const Node& first = nodes_[size_t(n.firstChild)];
                if (first.type == HtmlNode::Type::Text && first.data().startsWith(QLatin1Char('\n')))
                    ++length;
            }
            break;
        }
        case HtmlNode::Type::Text: {
            const Node& parent = nodes_[size_t(n.parent)];
            length += (parent.ns == 0 && (parent.flags & kVerbatim)) ? quint64(n.data().size()) : escapedLength(n.data(), false);
            break;
        }
        case HtmlNode::Type::Comment:
            length += 7 + quint64(n.data().size());
            break;
        }
    }
    return length;
}

bool HtmlDocument::serialize(quint64 documentLeft)
{
    serial_.clear();
    if (nodes_.empty())
        return true;
    // Spans are 32-bit.
    constexpr qsizetype maxUnits = std::numeric_limits<qint32>::max() - 1;
    const quint64 length = serialLength();
    if (length > quint64(maxUnits) || length > documentLeft / sizeof(char16_t))
        return false;
    serial_.reserve(qsizetype(length));
    failIfInjected(ParseStep::Serialize);
    preferLargePages(serial_.constData(), size_t(length) * sizeof(char16_t));
    prefault(serial_.constData(), size_t(length) * sizeof(char16_t));
    std::vector<qint32> open;
    auto close = [this](qint32 idx) {
        Node& e = nodes_[size_t(idx)];
        e.serial.endTagStart = qint32(serial_.size());
        serial_.append(QLatin1String("</"));
        serial_.append(e.name());
        serial_.append(QLatin1Char('>'));
        e.serial.end = qint32(serial_.size());
    };
    for (qint32 i = 0; i < qint32(nodes_.size()); ++i) {
        while (!open.empty() && nodes_[size_t(open.back())].subtreeEnd <= i) {
            close(open.back());
            open.pop_back();
        }
        if (serial_.size() > maxUnits)
            return false;
        Node& n = nodes_[size_t(i)];
        const qint32 here = qint32(serial_.size());
        switch (n.type) {
        case HtmlNode::Type::Element: {
            n.serial.start = here;
            serial_.append(QLatin1Char('<'));
            serial_.append(n.name());
            for (qint32 a = n.attrBegin; a < n.attrBegin + n.attrCount; ++a) {
                const Attr& attr = attrs_[size_t(a)];
                serial_.append(QLatin1Char(' '));
                serial_.append(attr.name);
                serial_.append(QLatin1String("=\""));
                appendEscaped(serial_, attr.value, true);
                serial_.append(QLatin1Char('"'));
            }
            serial_.append(QLatin1Char('>'));
            n.serial.startTagEnd = qint32(serial_.size());
            if (n.ns == 0 && (n.flags & kVoid)) {
                n.serial.endTagStart = n.serial.end = n.serial.startTagEnd;
                break;
            }
            if (n.ns == 0 && (n.flags & kPreLike) && n.firstChild >= 0) {
                const Node& first = nodes_[size_t(n.firstChild)];
                if (first.type == HtmlNode::Type::Text && first.data().startsWith(QLatin1Char('\n')))
                    serial_.append(QLatin1Char('\n'));
            }
            open.push_back(i);
            break;
        }
        case HtmlNode::Type::Text: {
            n.serial.start = n.serial.startTagEnd = here;
            const Node& parent = nodes_[size_t(n.parent)];
            if (parent.ns == 0 && (parent.flags & kVerbatim))
                serial_.append(n.data());
            else
                appendEscaped(serial_, n.data(), false);
            n.serial.endTagStart = n.serial.end = qint32(serial_.size());
            break;
        }
        case HtmlNode::Type::Comment:
            n.serial.start = here;
            serial_.append(QLatin1String("<!--"));
            n.serial.startTagEnd = qint32(serial_.size());
            serial_.append(n.data());
            n.serial.endTagStart = qint32(serial_.size());
            serial_.append(QLatin1String("-->"));
            n.serial.end = qint32(serial_.size());
            break;
        }
    }
    while (!open.empty()) {
        close(open.back());
        open.pop_back();
    }
    if (serial_.size() > maxUnits)
        return false;
    serial_.squeeze();
    return true;
}

}  // namespace html
