#include "platform/html/HtmlDocument.h"

#include <gumbo.h>

#include <QHash>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdlib>
#include <sys/mman.h>

#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "platform/html/Decoded.h"
#include "platform/html/ElementPath.h"
#include "platform/html/ParseTestSeam.h"
#include "platform/runtime/Failure.h"

// The sanitizer build sees the blocks of a parse: what the budget holds but
// has not handed out is poisoned.
#if defined(__SANITIZE_ADDRESS__)
#define GM_PARSE_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GM_PARSE_POISON 1
#endif
#endif
#ifdef GM_PARSE_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace html {

namespace {

// Maps the pages of a block just allocated in one call: the tables of a
// large page are written once from start to end, and a fault per page costs
// more than the writing. Nothing happens where the kernel cannot do it.
void prefault(const void* p, size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    constexpr uintptr_t kPage = 4096;
    if (bytes < 16 * kPage)
        return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kPage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)bytes;
#endif
}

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
        t[QStringLiteral("iframe")] |= D::kVerbatim | D::kRawContent | D::kFrame;
        t[QStringLiteral("input")] |= D::kVoid | D::kListed;
        for (const char* n : {"style", "xmp", "noembed", "noframes", "plaintext"})
            t[QLatin1String(n)] |= D::kVerbatim | D::kRawContent;
        t[QStringLiteral("script")] |= D::kVerbatim | D::kRawContent | D::kScript;
        t[QStringLiteral("title")] |= D::kRawContent;
        t[QStringLiteral("textarea")] |= D::kRawContent | D::kPreLike | D::kListed;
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
    return table.value(name, 0);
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

// The chunks of finished parses, kept for the next parse: memory the process
// has already mapped is written much faster than fresh pages, which fault
// (and are zeroed) one by one. At most kMostBytes are kept, in chunks of at
// most kChunkMost each, so the process holds at most that beyond what its
// parses hold; a parse takes kept chunks before it maps new ones. Nothing a
// parse does depends on what a chunk held before: gumbo reads no block it
// has not written, and node blocks are zeroed when handed out.
class ChunkCache {
public:
    static constexpr size_t kChunkLeast = size_t(64) << 10;
    static constexpr size_t kChunkMost = size_t(8) << 20;
    static constexpr size_t kMostBytes = size_t(32) << 20;

    // Never destroyed: a parse may still run while statics are destroyed.
    static ChunkCache& instance()
    {
        static ChunkCache* const cache = new ChunkCache;
        return *cache;
    }

    // The smallest kept chunk of at least bytes (its size in size), or null.
    char* take(size_t bytes, size_t& size)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        size_t best = chunks_.size();
        for (size_t i = 0; i < chunks_.size(); ++i) {
            if (chunks_[i].size >= bytes && (best == chunks_.size() || chunks_[i].size < chunks_[best].size))
                best = i;
        }
        if (best == chunks_.size())
            return nullptr;
        char* c = chunks_[best].data;
        size = chunks_[best].size;
        bytes_ -= size;
        chunks_[best] = chunks_.back();
        chunks_.pop_back();
        return c;
    }

    void give(char* c, size_t size)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (size <= kChunkMost && bytes_ + size <= kMostBytes) {
                chunks_.push_back({c, size});
                bytes_ += size;
                return;
            }
        }
        std::free(c);
    }

private:
    struct Chunk {
        char* data;
        size_t size;
    };
    // Every chunk is at least kChunkLeast, so give() never grows the vector.
    ChunkCache() { chunks_.reserve(kMostBytes / kChunkLeast); }
    std::mutex mutex_;
    std::vector<Chunk> chunks_;
    size_t bytes_ = 0;
};

// gumbo's allocator under the parse budget (ParseLimits). Blocks are cut
// from chunks the budget owns (sizes up to kSmallMax, recycled through one
// free list per 8-byte size class) or taken from malloc (larger ones, kept
// in a list), so a parse that is left half-way frees all it had when the
// budget goes, and after the parse gumbo's frees need not be counted. gumbo
// does not check what its allocator returns, so a spent budget (or memory
// the system refuses) leaves the parse by longjmp from inside the allocator
// back to parseWithin (gumbo is C: no destructor is skipped). Once gumbo's
// parse has returned nothing leaves by longjmp.
//
// The walks of the tree construction allocate nothing, so they are charged
// at the allocations around them, from gumbo 0.10.1's own parser state
// (checked at run time, see findParserState and findTagState): the stack
// of open elements (D entries), the list of active formatting elements (F
// entries), the insertion mode, and the tokenizer's tag, whose name and
// place in the input tell what the tag is. A step is about one pointer
// comparison; a walk that looks at the tag of each element it passes costs
// kWalkSteps per element (about 4 ns against 0.3). What is charged, and
// what it covers:
// - every tag, when the tokenizer starts it: kWalkSteps w D, w the walks
//   of the open elements gumbo's handling of the tag can make whatever the
//   markup (tagWalks): 0 for a start tag that only reconstructs formatting
//   and inserts, or an end tag whose element is among the top kNearTop
//   open elements under no special one (the walks stop there and pop what
//   they pass), up to 3 in the body, kMostWalks in any other insertion mode
//   or for an end tag or a tag leaving foreign content, but for the table
//   parts while a table part is current (their search ends two elements
//   down); a formatting tag
//   kPointerWalks (D + F) more (the searches of both lists by node, the
//   list of formatting elements for <a> and for identical elements);
// - every tag and every text byte: D while the last active formatting
//   entry is an element (every character looks for it among the open
//   elements, from the bottom), else 1. Characters allocate nothing to
//   stop at, so at every block taken the longest run of text still ahead,
//   at that rate, must fit in what is left;
// - every element created D + 2 kWalkSteps (a reconstructed one was looked
//   for; its pop may end up to two walks that stop at what they pop, as
//   the adoption agency's do), and one the adoption agency clones
//   (kPointerWalks + 2 kWalkSteps) D + kPointerWalks F more (a round of
//   its loops);
// - every open element or formatting entry the adoption agency removes
//   D + F (a round of its inner loop), seen as the drop of D + F between
//   two blocks taken while a formatting tag is handled;
// - each attribute kCompareSteps times those its tag already has (the
//   tokenizer's search for duplicates), and on a formatting tag
//   kCompareSteps times the attributes of the entries of its tag after the
//   last marker (compared in the search for identical elements); each
//   attribute html or body takes from a later tag, or that a tag drops,
//   kCompareSteps times those html and body have.
// What is left uncharged is linear in the input and within the slope of the
// bound: pops, the end of the input (one walk of the open elements, which
// never outnumber the elements created), the attribute renames of foreign
// content, and the children the adoption agency moves (each moves once:
// it then sits under a formatting element, which is never a furthest
// block).
class ParseBudget {
public:
    ParseBudget(const char* input, size_t size, const ParseLimits& limits)
        : input_(input), inputSize_(size), limits_(limits)
    {
        // Made here, outside gumbo's frames: its first use allocates.
        ChunkCache::instance();
        // The longest run of text ending in or after each 64-byte block.
        runAhead_.assign(size / 64 + 2, 0);
        size_t runStart = 0;
        bool inTag = false;
        for (size_t i = 0; i < size; ++i) {
            const char c = input[i];
            if (inTag) {
                inTag = c != '>';
                if (!inTag)
                    runStart = i + 1;
            } else if (c == '<' && startsToken(input + i + 1, size - i - 1)) {
                inTag = true;
                runAhead_[i >> 6] = std::max<quint64>(runAhead_[i >> 6], i - runStart);
            }
        }
        if (!inTag)
            runAhead_[size >> 6] = std::max<quint64>(runAhead_[size >> 6], size - runStart);
        for (size_t b = runAhead_.size() - 1; b-- > 0;)
            runAhead_[b] = std::max(runAhead_[b], runAhead_[b + 1]);
    }
    ParseBudget(const ParseBudget&) = delete;
    ParseBudget& operator=(const ParseBudget&) = delete;

    ~ParseBudget()
    {
        for (const auto& [c, size] : chunks_) {
            unpoison(c, size);
            ChunkCache::instance().give(c, size);
        }
        while (large_.next != &large_) {
            Large* l = large_.next;
            large_.next = l->next;
            std::free(l);
        }
    }

    // Whether the bytes after '<' make the tokenizer leave the text: a tag,
    // an end tag, a comment, a doctype or a bogus comment (ASCII only: the
    // counts must not depend on the locale). "</>" is dropped without a
    // token.
    static bool startsToken(const char* p, size_t left)
    {
        if (left == 0)
            return false;
        const char c = p[0];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '!' || c == '?')
            return true;
        return c == '/' && (left == 1 || p[1] != '>');
    }

    // After gumbo's parse: its frees (of the tree) are left to the
    // destructor. False when gumbo's parser state was never found, so that
    // nothing was charged.
    bool parseDone()
    {
        parsing_ = false;
        return stateFound_;
    }

    // For tests: the steps charged so far, and whether gumbo's parser state
    // and tag state were found and read.
    quint64 steps() const { return scans_; }
    bool readsGumbo() const { return stateFound_ && tagFound_; }

    static void* allocate(void* self, size_t size) { return static_cast<ParseBudget*>(self)->take(size); }
    static void deallocate(void* self, void* p) { static_cast<ParseBudget*>(self)->give(p); }

    std::jmp_buf exit;

private:
    static constexpr size_t kSmallMax = 512;
    static constexpr size_t kNodeBytes = sizeof(GumboNode);
    // One element or formatting entry passed by a walk that looks at its
    // tag, in steps of about one pointer comparison.
    static constexpr quint64 kWalkSteps = 16;
    // Walks that compare nodes by pointer, charged for every tag.
    static constexpr quint64 kPointerWalks = 4;
    // The most walks of the open elements one tag makes, reprocessed or not.
    static constexpr quint64 kMostWalks = 8;
    // How far down an end tag's element is looked for before its walks are
    // charged: one found there ends them.
    static constexpr quint64 kNearTop = 4;
    // Comparing two attributes by name, in steps.
    static constexpr quint64 kCompareSteps = 32;
    // The two allocations that start a tag: its name buffer and its
    // attribute list of one entry.
    static constexpr size_t kTagBufferBytes = 5;
    static constexpr size_t kTagAttributeListBytes = sizeof(void*);
    // gumbo 0.10.1's parser state starts with its insertion mode, then the
    // open elements (10 entries to start with), the active formatting
    // elements and the template modes (5 each); its tokenizer's tag name
    // buffer (a string buffer of 5 bytes) is followed by where the tag
    // starts in the input.
    static constexpr size_t kOpenElementsAt = 8;
    static constexpr unsigned kOpenElementsFirst = 10;
    static constexpr unsigned kFormattingFirst = 5;
    static constexpr int kInBodyMode = 6;
    static constexpr int kInTableMode = 8;
    static constexpr int kInCaptionMode = 10;
    static constexpr int kInTableBodyMode = 12;
    static constexpr int kInRowMode = 13;
    static constexpr int kInCellMode = 14;
    struct TagBuffer {
        const char* data;
        size_t length;
        size_t capacity;
        const char* original;  // the first letter of the tag's name
    };
    // The first blocks gumbo takes: its parser and tokenizer states are
    // among them.
    static constexpr size_t kEarlyBlocks = 64;
    static constexpr int kTagStateTries = 16;
    // Before every block.
    struct Head {
        quint64 size;
    };
    struct Large {
        Large* prev;
        Large* next;
    };
    static_assert(sizeof(Head) == 8 && sizeof(Large) == 16 && kNodeBytes % 8 == 0);

    static Head& head(const void* p) { return *reinterpret_cast<Head*>(static_cast<char*>(const_cast<void*>(p)) - sizeof(Head)); }

    // Under the sanitizer, what the budget holds but has not handed out (or
    // has taken back) is poisoned, so that an overflow from one block into
    // the next, or a use of a freed block, is seen.
    static void poison(const void* p, size_t bytes)
    {
#ifdef GM_PARSE_POISON
        ASAN_POISON_MEMORY_REGION(p, bytes);
#else
        (void)p;
        (void)bytes;
#endif
    }
    static void unpoison(const void* p, size_t bytes)
    {
#ifdef GM_PARSE_POISON
        ASAN_UNPOISON_MEMORY_REGION(p, bytes);
#else
        (void)p;
        (void)bytes;
#endif
    }

    [[noreturn]] void spend() { std::longjmp(exit, 1); }

    // Leaves the parse while gumbo runs; after it, memory refused ends the
    // process (nothing allocates through gumbo then).
    [[noreturn]] void refuse()
    {
        if (parsing_)
            spend();
        std::abort();
    }

    char* carve(size_t bytes)
    {
        if (size_t(bumpEnd_ - bump_) < bytes) {
            size_t chunk = std::max(bytes, nextChunk_);
            nextChunk_ = std::min<size_t>(nextChunk_ * 2, ChunkCache::kChunkMost);
            char* c = ChunkCache::instance().take(chunk, chunk);
            if (!c) {
                c = static_cast<char*>(std::malloc(chunk));
                if (!c)
                    refuse();
                prefault(c, chunk);
            }
            // No exception may cross gumbo's frames: a list that cannot grow
            // ends the parse like a spent budget.
            bool kept = false;
            try {
                chunks_.push_back({c, chunk});
                kept = true;
            } catch (const std::bad_alloc&) {
            }
            if (!kept) {
                std::free(c);
                refuse();
            }
            poison(c, chunk);
            bump_ = c;
            bumpEnd_ = c + chunk;
        }
        char* p = bump_;
        bump_ += bytes;
        return p;
    }

    void* take(size_t size)
    {
        if (parsing_) {
            observe(size);
            if (++calls_ > limits_.calls || size > std::numeric_limits<quint32>::max() ||
                size > limits_.liveBytes - live_)
                spend();
            live_ += size;
        }
        void* p;
        if (size == kNodeBytes || size <= kSmallMax) {
            const size_t cls = std::max<size_t>((size + 7) >> 3, 1);
            void* f = size == kNodeBytes ? nullptr : free_[cls];
            if (f) {
                unpoison(f, sizeof(void*));
                std::memcpy(&free_[cls], f, sizeof(void*));
                p = f;
            } else {
                char* block = carve(sizeof(Head) + (cls << 3));
                unpoison(block, sizeof(Head));
                p = block + sizeof(Head);
            }
            unpoison(p, size);
            if (size == kNodeBytes)
                std::memset(p, 0, kNodeBytes);
        } else {
            auto* l = static_cast<Large*>(std::malloc(sizeof(Large) + sizeof(Head) + size));
            if (!l)
                refuse();
            l->prev = &large_;
            l->next = large_.next;
            l->next->prev = l;
            large_.next = l;
            p = reinterpret_cast<char*>(l + 1) + sizeof(Head);
        }
        head(p) = Head{size};
        if (parsing_)
            taken(p, size);
        return p;
    }

    void give(void* p)
    {
        if (!p || !parsing_)
            return;
        lastTaken_ = 0;
        if (p == pending_)
            pending_ = nullptr;
        if (p == newest_)
            newest_ = nullptr;
        if (p == stateBlock_) {
            // gumbo's parse is ending: nothing more to read there.
            stateBlock_ = nullptr;
            open_ = formatting_ = nullptr;
            mode_ = nullptr;
        }
        if (tagState_ && p == tagStateBlock_)
            tagState_ = nullptr;
        if (!stateFound_ || !tagFound_) {
            for (size_t i = 0; i < earlyCount_; ++i) {
                if (early_[i].first == p)
                    early_[i].second = 0;  // never searched again
            }
        }
        const size_t size = size_t(head(p).size);
        live_ -= size;
        if (size == sizeof(GumboAttribute)) {
            // A dropped attribute: html's or body's may have been searched.
            charge(kCompareSteps, htmlAttributes_ + bodyAttributes_);
        }
        if (size == kNodeBytes) {
            poison(p, size);
            return;  // never recycled: a node read later is still a node
        }
        if (size <= kSmallMax) {
            const size_t cls = std::max<size_t>((size + 7) >> 3, 1);
            unpoison(p, sizeof(void*));
            std::memcpy(p, &free_[cls], sizeof(void*));
            free_[cls] = p;
            poison(p, cls << 3);
            return;
        }
        Large* l = reinterpret_cast<Large*>(static_cast<char*>(p) - sizeof(Head)) - 1;
        l->prev->next = l->next;
        l->next->prev = l->prev;
        std::free(l);
    }

    static bool isElement(const GumboNode* n) { return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE; }

    quint64 depth() const { return open_ ? open_->length : 0; }
    quint64 entries() const { return formatting_ ? formatting_->length : 0; }

    // Per character of text, and per tag: the search for the last active
    // formatting entry among the open elements when it is an element (the
    // marker is gumbo's static node of type document).
    quint64 reconstructSteps() const
    {
        if (!formatting_ || formatting_->length == 0)
            return 1;
        const auto* last = static_cast<const GumboNode*>(formatting_->data[formatting_->length - 1]);
        return isElement(last) ? std::max<quint64>(depth(), 1) : 1;
    }

    // Before gumbo takes a block: what happened since the last one is
    // settled.
    void observe(size_t size)
    {
        if (!stateFound_ && size == kFormattingFirst * sizeof(void*))
            findParserState();
        if (pending_) {
            const GumboNode* g = pending_;
            pending_ = nullptr;
            unsigned type = 0;
            std::memcpy(&type, &g->type, sizeof(type));
            if (type <= GUMBO_NODE_TEMPLATE && g->parent == nullptr && g->index_within_parent == size_t(-1)) {
                newest_ = g;
                if (isElement(g)) {
                    // Its reconstruction looked for it; its pop may end a
                    // walk of the adoption agency (two tag checks).
                    charge(1, depth() + 2 * kWalkSteps);
                    if (g->parse_flags & GUMBO_INSERTION_ADOPTION_AGENCY_CLONED) {
                        charge(kPointerWalks + 2 * kWalkSteps, depth());
                        charge(kPointerWalks, entries());
                    }
                }
            }
        }
        if (newest_ && newest_->parent) {
            const GumboNode* g = newest_;
            newest_ = nullptr;
            if (isElement(g) && g->v.element.tag_namespace == GUMBO_NAMESPACE_HTML) {
                const GumboElement& el = g->v.element;
                if (el.tag == GUMBO_TAG_HTML && g->parent->type == GUMBO_NODE_DOCUMENT && !html_) {
                    html_ = g;
                    htmlAttributes_ = el.attributes.length;
                } else if (el.tag == GUMBO_TAG_BODY && g->parent == html_ && !body_) {
                    body_ = g;
                    bodyAttributes_ = el.attributes.length;
                }
            }
        }
        if (html_ && html_->v.element.attributes.length != htmlAttributes_)
            merged(htmlAttributes_, html_->v.element.attributes.length);
        if (body_ && body_->v.element.attributes.length != bodyAttributes_)
            merged(bodyAttributes_, body_->v.element.attributes.length);
        // Removals by the adoption agency since the last block, each after
        // a search of both lists.
        const quint64 held = depth() + entries();
        if (held < held_ && adopting_)
            charge(held_ - held, held_);
        held_ = held;
        if (size == kTagAttributeListBytes && lastTaken_ == kTagBufferBytes)
            maybeStartTag();
        // The text ahead at the present rate, before any more of it is read
        // (a formatting element just added makes every character search).
        if (stateFound_ && !fits(runAhead_[size_t(tagAt_ >> 6)], reconstructSteps()))
            spend();
        if (size == sizeof(GumboAttribute)) {
            // The tokenizer looks for each new attribute among those its tag
            // already has; a formatting element's are compared with those of
            // the identical-looking entries.
            charge(kCompareSteps, attributeRun_++ + entryAttributes_);
        }
    }

    void taken(void* p, size_t size)
    {
        if (size == kNodeBytes)
            pending_ = static_cast<GumboNode*>(p);
        lastTaken_ = size;
        lastBlock_ = p;
        if (earlyCount_ < kEarlyBlocks)
            early_[earlyCount_++] = {p, size};
    }

    // gumbo 0.10.1 allocates its parser state, then a string buffer and the
    // first blocks of the open elements and of the active formatting
    // elements: it is the block that holds both lists, pointing to those
    // blocks, at kOpenElementsAt. Called as the next list is allocated.
    void findParserState()
    {
        if (earlyCount_ < 3)
            return;
        const auto [openBlock, openSize] = early_[earlyCount_ - 2];
        const auto [formattingBlock, formattingSize] = early_[earlyCount_ - 1];
        if (openSize != kOpenElementsFirst * sizeof(void*) || formattingSize != kFormattingFirst * sizeof(void*))
            return;
        for (size_t i = 0; i + 2 < earlyCount_; ++i) {
            const auto [block, size] = early_[i];
            if (size < kOpenElementsAt + 2 * sizeof(GumboVector))
                continue;
            auto* open = reinterpret_cast<GumboVector*>(static_cast<char*>(block) + kOpenElementsAt);
            auto* formatting = open + 1;
            if (open->data == openBlock && open->length == 0 && open->capacity == kOpenElementsFirst &&
                formatting->data == formattingBlock && formatting->length == 0 &&
                formatting->capacity == kFormattingFirst) {
                stateBlock_ = block;
                mode_ = static_cast<const int*>(block);
                open_ = open;
                formatting_ = formatting;
                stateFound_ = true;
                return;
            }
        }
    }

    // Where the tokenizer's tag buffer is, when block is the name buffer it
    // has just allocated: a string buffer holding one letter, followed by
    // the place of that letter in the input, after "<" or "</".
    bool isTagBuffer(const TagBuffer* t, const void* block) const
    {
        if (t->data != block || t->length != 1 || t->capacity != kTagBufferBytes)
            return false;
        const char* at = t->original;
        if (!(at > input_ && at < input_ + inputSize_))
            return false;
        return at[-1] == '<' || (at[-1] == '/' && at - 1 > input_ && at[-2] == '<');
    }

    void findTagState(const void* nameBuffer)
    {
        if (++tagStateTries_ > kTagStateTries)
            spend();  // not gumbo 0.10.1's tokenizer: nothing could be charged
        for (size_t i = 0; i < earlyCount_; ++i) {
            const auto [block, size] = early_[i];
            if (block == nameBuffer)
                continue;
            for (size_t at = 0; at + sizeof(TagBuffer) <= size; at += 8) {
                const auto* t = reinterpret_cast<const TagBuffer*>(static_cast<const char*>(block) + at);
                if (isTagBuffer(t, nameBuffer)) {
                    tagState_ = t;
                    tagStateBlock_ = block;
                    tagFound_ = true;
                    return;
                }
            }
        }
    }

    // The tokenizer has allocated a name buffer and is about to allocate an
    // attribute list: when its tag buffer holds that name, a tag starts.
    void maybeStartTag()
    {
        if (!tagState_)
            findTagState(lastBlock_);
        if (!tagState_ || !isTagBuffer(tagState_, lastBlock_))
            return;
        if (!stateFound_)
            spend();  // a tag before gumbo's parser state: not gumbo 0.10.1
        const char* name = tagState_->original;
        const bool end = name[-1] == '/';
        const quint64 at = quint64(name - input_) - (end ? 2 : 1);
        // The text since the previous tag, at the rate of its characters.
        const quint64 rate = reconstructSteps();
        if (at > textFrom_)
            charge(rate, at - textFrom_);
        const char* close = static_cast<const char*>(std::memchr(name, '>', inputSize_ - size_t(name - input_)));
        textFrom_ = close ? quint64(close - input_) + 1 : inputSize_;
        tagAt_ = at;

        const GumboTag tag = tagNamed(name, inputSize_ - size_t(name - input_));
        charge(1, rate);
        charge(kWalkSteps * tagWalks(tag, end), depth());
        attributeRun_ = 0;
        entryAttributes_ = 0;
        adopting_ = isFormattingTag(tag) && (end || tag == GUMBO_TAG_A || tag == GUMBO_TAG_NOBR);
        if (isFormattingTag(tag))
            charge(kPointerWalks, depth() + entries());
        if (!end && isFormattingTag(tag) && formatting_) {
            // Its attributes will be compared with those of the entries of
            // its tag after the last marker, as gumbo looks for identical
            // ones.
            for (unsigned i = formatting_->length; i-- > 0;) {
                const auto* n = static_cast<const GumboNode*>(formatting_->data[i]);
                if (!isElement(n))
                    break;
                if (n->v.element.tag == tag && n->v.element.tag_namespace == GUMBO_NAMESPACE_HTML)
                    entryAttributes_ += n->v.element.attributes.length;
            }
        }
    }

    // The tag a name in the input names, as the tokenizer reads it: up to
    // white space, '/' or '>', letters lowercased; anything else names no
    // known tag.
    static GumboTag tagNamed(const char* name, size_t left)
    {
        char lower[16];
        size_t length = 0;
        for (; length < left; ++length) {
            const char c = name[length];
            if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '/' || c == '>')
                break;
            if (length == sizeof(lower) || c == 0 || static_cast<unsigned char>(c) >= 0x80)
                return GUMBO_TAG_UNKNOWN;
            lower[length] = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
        }
        return length == 0 ? GUMBO_TAG_UNKNOWN : gumbo_tagn_enum(lower, unsigned(length));
    }

    static bool isFormattingTag(GumboTag t)
    {
        switch (t) {
        case GUMBO_TAG_A: case GUMBO_TAG_B: case GUMBO_TAG_BIG: case GUMBO_TAG_CODE: case GUMBO_TAG_EM:
        case GUMBO_TAG_FONT: case GUMBO_TAG_I: case GUMBO_TAG_NOBR: case GUMBO_TAG_S: case GUMBO_TAG_SMALL:
        case GUMBO_TAG_STRIKE: case GUMBO_TAG_STRONG: case GUMBO_TAG_TT: case GUMBO_TAG_U:
            return true;
        default:
            return false;
        }
    }

    // The walks of the open elements gumbo's handling of a tag can make,
    // read from gumbo 0.10.1's parser for the insertion mode the tag starts
    // in. The resets of the insertion mode that follow elements taken off
    // the stack are charged with the removals.
    quint64 tagWalks(GumboTag t, bool end) const
    {
        const quint64 d = depth();
        if (!mode_ || d == 0)
            return kMostWalks;
        const auto* current = static_cast<const GumboNode*>(open_->data[d - 1]);
        if (!isElement(current))
            return kMostWalks;
        if (current->v.element.tag_namespace != GUMBO_NAMESPACE_HTML && (end || breaksOutOfForeignContent(t))) {
            // End tags compare names down the foreign elements; the tags
            // that leave foreign content pop it and are handled again.
            return kMostWalks;
        }
        if (end && current->v.element.tag_namespace == GUMBO_NAMESPACE_HTML && closesNearTop(t, d)) {
            switch (*mode_) {
            case kInBodyMode:
            case kInCaptionMode:
            case kInCellMode:
                if (!isTablePart(t, end) && t != GUMBO_TAG_FORM && t != GUMBO_TAG_TEMPLATE)
                    return 0;  // its searches stop at the element it closes, and pop what they pass
                break;
            default:
                break;
            }
        }
        switch (*mode_) {
        case kInBodyMode:
            return bodyWalks(t, end);
        case kInCaptionMode:
        case kInCellMode:
            // Table parts look for the cell or caption in table scope and
            // close it, then are handled as in a table; the rest as in the
            // body.
            return isTablePart(t, end) && (end || t != GUMBO_TAG_TABLE) ? kMostWalks : bodyWalks(t, end);
        case kInTableMode:
        case kInTableBodyMode:
        case kInRowMode:
            switch (current->v.element.tag) {
            case GUMBO_TAG_TABLE: case GUMBO_TAG_TBODY: case GUMBO_TAG_THEAD: case GUMBO_TAG_TFOOT: case GUMBO_TAG_TR:
                // The nearest table is at most two elements down: table
                // parts search no further, but a table closed resets the
                // insertion mode (a walk, and one more for a select);
                // anything else is placed before the table, after a walk of
                // the whole stack.
                if (isTablePart(t, end))
                    return t == GUMBO_TAG_TABLE ? 2 : 0;
                return 1 + bodyWalks(t, end);
            default:
                return kMostWalks;
            }
        default:
            return kMostWalks;
        }
    }

    // Whether an element the end tag closes is among the top kNearTop open
    // elements, under no special element (where every search for it by
    // tag, in scope or not, would stop first).
    bool closesNearTop(GumboTag t, quint64 d) const
    {
        const bool heading = t >= GUMBO_TAG_H1 && t <= GUMBO_TAG_H6;
        for (quint64 i = 0; i < std::min<quint64>(d, kNearTop); ++i) {
            const auto* n = static_cast<const GumboNode*>(open_->data[d - 1 - i]);
            if (!isElement(n) || n->v.element.tag_namespace != GUMBO_NAMESPACE_HTML)
                return false;
            const GumboTag nt = n->v.element.tag;
            if (nt == t || (heading && nt >= GUMBO_TAG_H1 && nt <= GUMBO_TAG_H6))
                return true;
            if (isSpecial(nt))
                return false;
        }
        return false;
    }

    // gumbo's special elements of HTML: every search by tag stops at them.
    static bool isSpecial(GumboTag t)
    {
        switch (t) {
        case GUMBO_TAG_ADDRESS: case GUMBO_TAG_APPLET: case GUMBO_TAG_AREA: case GUMBO_TAG_ARTICLE:
        case GUMBO_TAG_ASIDE: case GUMBO_TAG_BASE: case GUMBO_TAG_BASEFONT: case GUMBO_TAG_BGSOUND:
        case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_BODY: case GUMBO_TAG_BR: case GUMBO_TAG_BUTTON:
        case GUMBO_TAG_CAPTION: case GUMBO_TAG_CENTER: case GUMBO_TAG_COL: case GUMBO_TAG_COLGROUP:
        case GUMBO_TAG_MENUITEM: case GUMBO_TAG_DD: case GUMBO_TAG_DETAILS: case GUMBO_TAG_DIR: case GUMBO_TAG_DIV:
        case GUMBO_TAG_DL: case GUMBO_TAG_DT: case GUMBO_TAG_EMBED: case GUMBO_TAG_FIELDSET: case GUMBO_TAG_FIGCAPTION:
        case GUMBO_TAG_FIGURE: case GUMBO_TAG_FOOTER: case GUMBO_TAG_FORM: case GUMBO_TAG_FRAME:
        case GUMBO_TAG_FRAMESET: case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4:
        case GUMBO_TAG_H5: case GUMBO_TAG_H6: case GUMBO_TAG_HEAD: case GUMBO_TAG_HEADER: case GUMBO_TAG_HGROUP:
        case GUMBO_TAG_HR: case GUMBO_TAG_HTML: case GUMBO_TAG_IFRAME: case GUMBO_TAG_IMG: case GUMBO_TAG_INPUT:
        case GUMBO_TAG_ISINDEX: case GUMBO_TAG_LI: case GUMBO_TAG_LINK: case GUMBO_TAG_LISTING: case GUMBO_TAG_MAIN:
        case GUMBO_TAG_MARQUEE: case GUMBO_TAG_MENU: case GUMBO_TAG_META: case GUMBO_TAG_NAV: case GUMBO_TAG_NOEMBED:
        case GUMBO_TAG_NOFRAMES: case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_OBJECT: case GUMBO_TAG_OL: case GUMBO_TAG_P:
        case GUMBO_TAG_PARAM: case GUMBO_TAG_PLAINTEXT: case GUMBO_TAG_PRE: case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_SECTION: case GUMBO_TAG_SELECT: case GUMBO_TAG_SOURCE: case GUMBO_TAG_STYLE:
        case GUMBO_TAG_SUMMARY: case GUMBO_TAG_TABLE: case GUMBO_TAG_TBODY: case GUMBO_TAG_TD: case GUMBO_TAG_TEMPLATE:
        case GUMBO_TAG_TEXTAREA: case GUMBO_TAG_TFOOT: case GUMBO_TAG_TH: case GUMBO_TAG_THEAD: case GUMBO_TAG_TITLE:
        case GUMBO_TAG_TR: case GUMBO_TAG_TRACK: case GUMBO_TAG_UL: case GUMBO_TAG_WBR: case GUMBO_TAG_XMP:
            return true;
        default:
            return false;
        }
    }

    static bool breaksOutOfForeignContent(GumboTag t)
    {
        switch (t) {
        case GUMBO_TAG_B: case GUMBO_TAG_BIG: case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_BODY: case GUMBO_TAG_BR:
        case GUMBO_TAG_CENTER: case GUMBO_TAG_CODE: case GUMBO_TAG_DD: case GUMBO_TAG_DIV: case GUMBO_TAG_DL:
        case GUMBO_TAG_DT: case GUMBO_TAG_EM: case GUMBO_TAG_EMBED: case GUMBO_TAG_H1: case GUMBO_TAG_H2:
        case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5: case GUMBO_TAG_H6: case GUMBO_TAG_HEAD:
        case GUMBO_TAG_HR: case GUMBO_TAG_I: case GUMBO_TAG_IMG: case GUMBO_TAG_LI: case GUMBO_TAG_LISTING:
        case GUMBO_TAG_MENU: case GUMBO_TAG_META: case GUMBO_TAG_NOBR: case GUMBO_TAG_OL: case GUMBO_TAG_P:
        case GUMBO_TAG_PRE: case GUMBO_TAG_RUBY: case GUMBO_TAG_S: case GUMBO_TAG_SMALL: case GUMBO_TAG_SPAN:
        case GUMBO_TAG_STRONG: case GUMBO_TAG_STRIKE: case GUMBO_TAG_SUB: case GUMBO_TAG_SUP: case GUMBO_TAG_TABLE:
        case GUMBO_TAG_TT: case GUMBO_TAG_U: case GUMBO_TAG_UL: case GUMBO_TAG_VAR: case GUMBO_TAG_FONT:
            return true;
        default:
            return false;
        }
    }

    static bool isTablePart(GumboTag t, bool end)
    {
        switch (t) {
        case GUMBO_TAG_CAPTION: case GUMBO_TAG_COL: case GUMBO_TAG_COLGROUP: case GUMBO_TAG_TBODY: case GUMBO_TAG_TD:
        case GUMBO_TAG_TFOOT: case GUMBO_TAG_TH: case GUMBO_TAG_THEAD: case GUMBO_TAG_TR: case GUMBO_TAG_TABLE:
            return true;
        case GUMBO_TAG_BODY: case GUMBO_TAG_HTML:
            return end;
        default:
            return false;
        }
    }

    // The "in body" rules, and those they reprocess the tag with.
    static quint64 bodyWalks(GumboTag t, bool end)
    {
        if (end) {
            if (isFormattingTag(t))
                return 2;  // the adoption agency's scope, then any other end tag; its other walks stop at what it pops or clones
            switch (t) {
            case GUMBO_TAG_BR:
                return 0;  // a <br>
            case GUMBO_TAG_FORM: case GUMBO_TAG_TEMPLATE:
                return 3;  // the template, the form in scope, the form's place
            case GUMBO_TAG_BODY: case GUMBO_TAG_HTML: case GUMBO_TAG_P:
                return 2;  // the scope, then every open element; or a <p> and the scope again
            default:
                return 1;  // the scope, or the matching or special element
            }
        }
        switch (t) {
        case GUMBO_TAG_ADDRESS: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_ASIDE: case GUMBO_TAG_BLOCKQUOTE:
        case GUMBO_TAG_CENTER: case GUMBO_TAG_DETAILS: case GUMBO_TAG_DIR: case GUMBO_TAG_DIV: case GUMBO_TAG_DL:
        case GUMBO_TAG_FIELDSET: case GUMBO_TAG_FIGCAPTION: case GUMBO_TAG_FIGURE: case GUMBO_TAG_FOOTER:
        case GUMBO_TAG_HEADER: case GUMBO_TAG_HGROUP: case GUMBO_TAG_MAIN: case GUMBO_TAG_MENU: case GUMBO_TAG_NAV:
        case GUMBO_TAG_OL: case GUMBO_TAG_P: case GUMBO_TAG_SECTION: case GUMBO_TAG_SUMMARY: case GUMBO_TAG_UL:
        case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5:
        case GUMBO_TAG_H6: case GUMBO_TAG_PRE: case GUMBO_TAG_LISTING: case GUMBO_TAG_TABLE: case GUMBO_TAG_HR:
        case GUMBO_TAG_XMP: case GUMBO_TAG_PLAINTEXT: case GUMBO_TAG_BUTTON: case GUMBO_TAG_A: case GUMBO_TAG_NOBR:
        case GUMBO_TAG_RB: case GUMBO_TAG_RTC: case GUMBO_TAG_RP: case GUMBO_TAG_RT: case GUMBO_TAG_FRAMESET:
        case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_IMAGE:
            return 1;  // a <p> (or button, ruby, nobr, <a>) in scope
        case GUMBO_TAG_LI: case GUMBO_TAG_DD: case GUMBO_TAG_DT: case GUMBO_TAG_FORM: case GUMBO_TAG_HTML:
        case GUMBO_TAG_BODY:
            return 2;  // the list item or template, then a <p> in scope
        case GUMBO_TAG_ISINDEX:
            return 3;
        default:
            return 0;  // reconstructs the formatting elements and inserts
        }
    }

    // html or body took attributes from a later tag, each after a search
    // of those it had.
    void merged(quint64& had, quint64 now)
    {
        for (; had < now; ++had)
            charge(kCompareSteps, had);
    }

    // Whether a times b steps fit in what is left.
    bool fits(quint64 a, quint64 b) const
    {
        return static_cast<unsigned __int128>(a) * b <= limits_.scans - scans_;
    }

    // Adds a times b steps, within the limit.
    void charge(quint64 a, quint64 b)
    {
        if (!fits(a, b))
            spend();
        scans_ += a * b;
    }

    const char* const input_;
    const size_t inputSize_;
    const ParseLimits limits_;
    bool parsing_ = true;
    quint64 calls_ = 0;
    quint64 live_ = 0;
    quint64 scans_ = 0;
    size_t lastTaken_ = 0;  // size of the last block taken, 0 after a free
    void* lastBlock_ = nullptr;
    std::array<std::pair<void*, size_t>, kEarlyBlocks> early_{};
    size_t earlyCount_ = 0;
    bool stateFound_ = false;
    const void* stateBlock_ = nullptr;
    const int* mode_ = nullptr;
    const GumboVector* open_ = nullptr;
    const GumboVector* formatting_ = nullptr;
    const TagBuffer* tagState_ = nullptr;
    const void* tagStateBlock_ = nullptr;
    int tagStateTries_ = 0;
    bool tagFound_ = false;
    quint64 held_ = 0;             // D + F at the last block taken
    bool adopting_ = false;        // the present tag may run the adoption agency
    quint64 textFrom_ = 0;         // where the text after the last tag starts
    quint64 tagAt_ = 0;            // where the last tag starts
    quint64 attributeRun_ = 0;     // attributes of the present tag so far
    quint64 entryAttributes_ = 0;  // attributes of the formatting entries, for a formatting tag
    std::vector<quint64> runAhead_;  // per 64 input bytes
    const GumboNode* pending_ = nullptr;
    const GumboNode* newest_ = nullptr;
    const GumboNode* html_ = nullptr;
    const GumboNode* body_ = nullptr;
    quint64 htmlAttributes_ = 0;
    quint64 bodyAttributes_ = 0;
    std::vector<std::pair<char*, size_t>> chunks_;
    char* bump_ = nullptr;
    char* bumpEnd_ = nullptr;
    size_t nextChunk_ = ChunkCache::kChunkLeast;
    void* free_[kSmallMax / 8 + 1] = {};
    Large large_{&large_, &large_};
};

// Null when the budget ran out; the budget then frees what gumbo left.
GumboOutput* parseWithin(ParseBudget* budget, const GumboOptions* options, const char* data, size_t size)
{
    if (setjmp(budget->exit) != 0)
        return nullptr;
    GumboOutput* output = gumbo_parse_with_options(options, data, size);
    if (!budget->parseDone())
        return nullptr;  // nothing was charged: not the gumbo this budget reads
    return output;
}

}  // namespace

ParseLimits ParseLimits::forInput(qint64 utf8Bytes)
{
    const quint64 n = quint64(std::max<qint64>(utf8Bytes, 0));
    ParseLimits l;
    l.calls = kCallsPerInputByte * n + kCallsFloor;
    l.liveBytes = kLiveBytesPerInputByte * n + kLiveBytesFloor;
    l.scans = kScansPerInputByte * n + kScansFloor;
    l.documentBytes = kDocumentBytesPerInputByte * n + kDocumentBytesFloor;
    return l;
}

namespace {

thread_local bool t_failConvert = false;
thread_local bool t_failSerialize = false;
thread_local ParseCharge t_lastCharge;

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

ParseCharge lastParseCharge()
{
    return t_lastCharge;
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
    doc->build(std::move(decoded.text));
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
    doc->build(std::move(decoded.text));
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
    build(std::move(decoded.text));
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

void HtmlDocument::build(QString text)
{
    // Lone surrogates become U+FFFD here, so that the UTF-8 given to gumbo
    // and the source text agree unit for unit.
    for (qsizetype i = 0; i < text.size(); ++i) {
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
    if (!buildWithin()) {
        // Past the budget: the document of "", a failed load that says why,
        // holding none of the memory the parse had.
        source_ = QString();
        nodes_ = std::vector<Node>();
        attrs_ = std::vector<Attr>();
        serial_ = QString();
        // A failure armed for this parse but not reached stays with it.
        t_failConvert = false;
        t_failSerialize = false;
        const ParseCharge charge = t_lastCharge;
        [[maybe_unused]] const bool empty = buildWithin();
        t_lastCharge = charge;
        Q_ASSERT(empty);
        loadResult_.failure = tooComplexText();
    }
    complete_ = true;
}

bool HtmlDocument::buildWithin()
{
    nodes_.clear();
    attrs_.clear();
    serial_.clear();
    // Memory the system refuses anywhere in the parse ends it like a spent
    // budget; the caller then frees what the tables hold.
    try {
        const QByteArray utf8 = source_.toUtf8();
        const ParseLimits limits = ParseLimits::forInput(utf8.size());
        quint64 documentLeft = limits.documentBytes;
        std::vector<std::pair<qint32, qint32>> excluded;
        {
            ParseBudget budget(utf8.constData(), size_t(utf8.size()), limits);
            GumboOptions options = kGumboDefaultOptions;
            options.allocator = &ParseBudget::allocate;
            options.deallocator = &ParseBudget::deallocate;
            options.userdata = &budget;
            // gumbo keeps a copy of the open-element stack per recorded error;
            // we never read them, and recording them is unbounded in memory.
            options.max_errors = 0;
            const GumboOutput* output = parseWithin(&budget, &options, utf8.constData(), size_t(utf8.size()));
            t_lastCharge = ParseCharge{budget.steps(), budget.readsGumbo(), output != nullptr};
            if (!output || !convert(utf8, output, excluded, documentLeft))
                return false;
            // gumbo's tree goes with the budget.
        }
        computeSelectedness();
        computeFormOwners(excluded);
        return serialize(documentLeft);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

namespace {

// What the tables hold per node: the node, its entry in the list of last
// children while they are built, in the list of all elements and in the
// spans the form-owner scan skips.
constexpr quint64 kTableBytesPerNode = sizeof(HtmlDocument::Node) + 3 * sizeof(qint32) + sizeof(std::pair<qint32, qint32>);

// What the tables need for gumbo's tree below its root.
struct TreeCounts {
    quint64 nodes = 0;
    quint64 elements = 0;
    quint64 attributes = 0;
    quint64 textBytes = 0;  // UTF-8 bytes of texts, comments and attributes
};

TreeCounts countTree(const GumboNode* root)
{
    TreeCounts c;
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
        const GumboNode* g = stack.back();
        stack.pop_back();
        ++c.nodes;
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
        } else if (g->type != GUMBO_NODE_DOCUMENT) {
            c.textBytes += std::strlen(g->v.text.text) + 1;
        }
    }
    return c;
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

bool HtmlDocument::convert(const QByteArray& utf8, const void* gumboOutput,
                           std::vector<std::pair<qint32, qint32>>& excluded, quint64& documentLeft)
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

    // Comments outside <html> only matter to the form-owner scan.
    const GumboVector& top = output->document->v.document.children;
    for (unsigned i = 0; i < top.length; ++i) {
        const auto* g = static_cast<const GumboNode*>(top.data[i]);
        if (g->type == GUMBO_NODE_COMMENT) {
            const qint64 at = offsetOf(g->v.text.original_text.data);
            if (at >= 0)
                excluded.emplace_back(offsets.map(at), offsets.map(at + qint64(g->v.text.original_text.length)));
        }
    }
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
                               counts.textBytes * sizeof(char16_t);
    if (tableBytes > documentLeft)
        return false;
    documentLeft -= tableBytes;
    nodes_.reserve(size_t(counts.nodes));
    prefault(nodes_.data(), nodes_.capacity() * sizeof(Node));
    attrs_.reserve(size_t(counts.attributes));
    prefault(attrs_.data(), attrs_.capacity() * sizeof(Attr));
    excluded.reserve(excluded.size() + size_t(counts.elements));
    failIfInjected(ParseStep::Convert);
    StringPool strings(counts.textBytes);

    struct Frame {
        const GumboNode* node;
        qint32 parent;
        bool inTemplate;
    };
    std::vector<Frame> stack;
    std::vector<qint32> lastChild(size_t(counts.nodes), -1);
    stack.push_back({output->root, -1, false});
    QHash<QByteArray, QString> unknownNames;

    while (!stack.empty()) {
        const Frame f = stack.back();
        stack.pop_back();
        const GumboNode* g = f.node;
        const qint32 idx = qint32(nodes_.size());
        nodes_.emplace_back();
        {
            Node& n = nodes_.back();
            n.parent = f.parent;
            n.inTemplate = f.inTemplate;
            n.subtreeEnd = idx + 1;
        }
        if (f.parent >= 0) {
            qint32& last = lastChild[size_t(f.parent)];
            if (last < 0)
                nodes_[size_t(f.parent)].firstChild = idx;
            else
                nodes_[size_t(last)].nextSibling = idx;
            last = idx;
        }
        Node& n = nodes_.back();
        if (g->type == GUMBO_NODE_ELEMENT || g->type == GUMBO_NODE_TEMPLATE) {
            const GumboElement& el = g->v.element;
            n.type = HtmlNode::Type::Element;
            n.ns = el.tag_namespace == GUMBO_NAMESPACE_SVG ? 1 : el.tag_namespace == GUMBO_NAMESPACE_MATHML ? 2 : 0;
            if (el.tag != GUMBO_TAG_UNKNOWN) {
                n.name = knownTagName(el.tag);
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
                n.name = *it;
                if (n.ns == 0)
                    n.flags = htmlFlags(n.name);
            }
            if (n.ns == 1) {
                const QByteArray lower = n.name.toUtf8();
                GumboStringPiece piece{lower.constData(), size_t(lower.size())};
                if (const char* normal = gumbo_normalize_svg_tagname(&piece))
                    n.name = QString::fromLatin1(normal);
            }
            const qint64 tagAt = el.original_tag.length > 0 ? offsetOf(el.original_tag.data) : -1;
            if (tagAt >= 0) {
                n.source.start = offsets.map(tagAt);
                n.source.startTagEnd = offsets.map(tagAt + qint64(el.original_tag.length));
                excluded.emplace_back(n.source.start, n.source.startTagEnd);
            }
            const qint64 endAt = el.original_end_tag.length > 0 ? offsetOf(el.original_end_tag.data) : -1;
            if (endAt >= 0) {
                n.source.endTagStart = offsets.map(endAt);
                n.source.end = offsets.map(endAt + qint64(el.original_end_tag.length));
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
                attrs_.push_back(Attr{strings.add(prefix, attr->name), strings.add({}, attr->value)});
            }
            n.attrCount = qint32(attrs_.size()) - n.attrBegin;
            const bool childInTemplate = f.inTemplate || g->type == GUMBO_NODE_TEMPLATE;
            for (unsigned c = el.children.length; c-- > 0;)
                stack.push_back({static_cast<const GumboNode*>(el.children.data[c]), idx, childInTemplate});
        } else if (g->type == GUMBO_NODE_COMMENT) {
            n.type = HtmlNode::Type::Comment;
            n.data = strings.add({}, g->v.text.text);
            const qint64 at = offsetOf(g->v.text.original_text.data);
            if (at >= 0) {
                n.source.start = n.source.startTagEnd = offsets.map(at);
                n.source.end = n.source.endTagStart = offsets.map(at + qint64(g->v.text.original_text.length));
                excluded.emplace_back(n.source.start, n.source.end);
            }
        } else if (g->type == GUMBO_NODE_TEXT || g->type == GUMBO_NODE_WHITESPACE || g->type == GUMBO_NODE_CDATA) {
            n.type = HtmlNode::Type::Text;
            n.data = strings.add({}, g->v.text.text);
            const qint64 at = offsetOf(g->v.text.original_text.data);
            if (at >= 0) {
                n.source.start = n.source.startTagEnd = offsets.map(at);
                n.source.end = n.source.endTagStart = offsets.map(at + qint64(g->v.text.original_text.length));
                // Text of an ordinary element can hold no real tag token, but
                // gumbo may stretch one text node over an ignored end tag;
                // only raw content and CDATA hide tags.
                const Node& parent = nodes_[size_t(f.parent)];
                if (g->type == GUMBO_NODE_CDATA || (parent.flags & kRawContent))
                    excluded.emplace_back(n.source.start, n.source.end);
            }
        } else {
            n.type = HtmlNode::Type::Comment;  // not reached: documents only at the top
        }
    }
    for (qint32 i = qint32(nodes_.size()) - 1; i > 0; --i) {
        Node& n = nodes_[size_t(i)];
        Node& p = nodes_[size_t(n.parent)];
        p.subtreeEnd = std::max(p.subtreeEnd, n.subtreeEnd);
    }
    auto all = std::make_shared<std::vector<qint32>>();
    auto forms = std::make_shared<std::vector<qint32>>();
    all->reserve(size_t(counts.elements));
    for (qint32 i = 0; i < qint32(nodes_.size()); ++i) {
        const Node& n = nodes_[size_t(i)];
        if (n.type != HtmlNode::Type::Element || n.inTemplate)
            continue;
        all->push_back(i);
        if (n.ns == 0 && (n.flags & kForm))
            forms->push_back(i);
    }
    all_ = std::move(all);
    forms_ = std::move(forms);
    return true;
}

void HtmlDocument::computeSelectedness()
{
    std::vector<qint32> options;
    auto hasAttr = [this](const Node& node, QStringView name) {
        for (qint32 a = node.attrBegin; a < node.attrBegin + node.attrCount; ++a) {
            if (asciiEqualsIgnoreCase(attrs_[size_t(a)].name, name))
                return true;
        }
        return false;
    };
    for (Node& n : nodes_) {
        if (n.type == HtmlNode::Type::Element && n.ns == 0 && (n.flags & kOption))
            n.selected = hasAttr(n, u"selected");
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
            opt.selected = hasAttr(opt, u"selected");
            if (opt.selected)
                lastMarked = o;
            const Node& parent = nodes_[size_t(opt.parent)];
            const bool disabled = hasAttr(opt, u"disabled") || ((parent.flags & kOptgroup) && hasAttr(parent, u"disabled"));
            if (!disabled && firstEnabled < 0)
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

void HtmlDocument::computeFormOwners(std::vector<std::pair<qint32, qint32>>& excluded)
{
    if (nodes_.empty())
        return;
    // Merged, sorted intervals where "</form" is no tag token.
    std::sort(excluded.begin(), excluded.end());
    std::vector<std::pair<qint32, qint32>> merged;
    for (const auto& iv : excluded) {
        if (iv.second <= iv.first)
            continue;
        if (!merged.empty() && iv.first < merged.back().second)
            merged.back().second = std::max(merged.back().second, iv.second);
        else
            merged.push_back(iv);
    }
    enum Kind : qint32 { FormStart = 0, FormEnd = 1, Listed = 2 };
    struct Event {
        qint32 pos;
        qint32 kind;
        qint32 node;
    };
    std::vector<Event> events;
    size_t m = 0;
    const QString& s = source_;
    for (qsizetype at = s.indexOf(QLatin1String("</form"), 0, Qt::CaseInsensitive); at >= 0;
         at = s.indexOf(QLatin1String("</form"), at + 6, Qt::CaseInsensitive)) {
        if (at + 6 >= s.size())
            break;
        const QChar next = s.at(at + 6);
        if (!(isAsciiWhite(next) || next == u'/' || next == u'>'))
            continue;
        while (m < merged.size() && merged[m].second <= at)
            ++m;
        if (m < merged.size() && merged[m].first <= at)
            continue;
        events.push_back({qint32(at), FormEnd, -1});
    }
    for (qint32 i = 0; i < qint32(nodes_.size()); ++i) {
        const Node& n = nodes_[size_t(i)];
        if (n.type != HtmlNode::Type::Element || n.ns != 0 || n.inTemplate || n.source.start < 0)
            continue;
        if (n.flags & kForm)
            events.push_back({n.source.start, FormStart, i});
        else if (n.flags & kListed)
            events.push_back({n.source.start, Listed, i});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.pos < b.pos; });
    qint32 pointer = -1;
    for (const Event& e : events) {
        if (e.kind == FormStart)
            pointer = e.node;
        else if (e.kind == FormEnd)
            pointer = -1;
        else
            nodes_[size_t(e.node)].formOwner = pointer;
    }
    // Elements the pointer gave none (or without a source tag) take their
    // nearest ancestor form; computed top-down in one pass.
    std::vector<qint32> ancestorForm(nodes_.size(), -1);
    for (qint32 i = 1; i < qint32(nodes_.size()); ++i) {
        const Node& n = nodes_[size_t(i)];
        const Node& p = nodes_[size_t(n.parent)];
        ancestorForm[size_t(i)] =
            (p.type == HtmlNode::Type::Element && p.ns == 0 && (p.flags & kForm) && !p.inTemplate) ? n.parent
                                                                                                    : ancestorForm[size_t(n.parent)];
    }
    std::vector<qint32> formPos(nodes_.size(), -1);
    for (qint32 k = 0; k < qint32(forms_->size()); ++k)
        formPos[size_t((*forms_)[size_t(k)])] = k;
    std::vector<std::shared_ptr<std::vector<qint32>>> controls(forms_->size());
    for (auto& c : controls)
        c = std::make_shared<std::vector<qint32>>();
    for (qint32 i : *all_) {
        Node& n = nodes_[size_t(i)];
        if (n.ns != 0 || !(n.flags & kListed))
            continue;
        if (n.formOwner < 0)
            n.formOwner = ancestorForm[size_t(i)];
        if (n.formOwner < 0 || formPos[size_t(n.formOwner)] < 0)
            continue;
        if (n.name == QLatin1String("input")) {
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
            length += 2 + quint64(n.name.size());
            for (qint32 a = n.attrBegin; a < n.attrBegin + n.attrCount; ++a) {
                const Attr& attr = attrs_[size_t(a)];
                length += 4 + quint64(attr.name.size()) + escapedLength(attr.value, true);
            }
            if (n.ns == 0 && (n.flags & kVoid))
                break;
            length += 3 + quint64(n.name.size());
            if (n.ns == 0 && (n.flags & kPreLike) && n.firstChild >= 0) {
                const Node& first = nodes_[size_t(n.firstChild)];
                if (first.type == HtmlNode::Type::Text && first.data.startsWith(QLatin1Char('\n')))
                    ++length;
            }
            break;
        }
        case HtmlNode::Type::Text: {
            const Node& parent = nodes_[size_t(n.parent)];
            length += (parent.ns == 0 && (parent.flags & kVerbatim)) ? quint64(n.data.size()) : escapedLength(n.data, false);
            break;
        }
        case HtmlNode::Type::Comment:
            length += 7 + quint64(n.data.size());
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
    prefault(serial_.constData(), size_t(length) * sizeof(char16_t));
    std::vector<qint32> open;
    auto close = [this](qint32 idx) {
        Node& e = nodes_[size_t(idx)];
        e.serial.endTagStart = qint32(serial_.size());
        serial_.append(QLatin1String("</"));
        serial_.append(e.name);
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
            serial_.append(n.name);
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
                if (first.type == HtmlNode::Type::Text && first.data.startsWith(QLatin1Char('\n')))
                    serial_.append(QLatin1Char('\n'));
            }
            open.push_back(i);
            break;
        }
        case HtmlNode::Type::Text: {
            n.serial.start = n.serial.startTagEnd = here;
            const Node& parent = nodes_[size_t(n.parent)];
            if (parent.ns == 0 && (parent.flags & kVerbatim))
                serial_.append(n.data);
            else
                appendEscaped(serial_, n.data, false);
            n.serial.endTagStart = n.serial.end = qint32(serial_.size());
            break;
        }
        case HtmlNode::Type::Comment:
            n.serial.start = here;
            serial_.append(QLatin1String("<!--"));
            n.serial.startTagEnd = qint32(serial_.size());
            serial_.append(n.data);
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
