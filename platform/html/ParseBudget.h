// What one parse of a page may spend, and the allocator and clock that hold
// gumbo to it. HtmlDocument parses every page through a ParseBudget; nothing
// else uses it. The budget measures what the parse spends where it is spent
// and predicts nothing about gumbo's internals:
// - memory: every block gumbo takes comes from this allocator, which counts
//   the blocks and the bytes held at once against the limits;
// - time: the processor time of the parsing thread, on a timer of that
//   thread's CPU clock armed around gumbo's parse.
// When either runs out, gumbo's parse is left at once (siglongjmp back to
// ParseBudget::parse; gumbo is C, no destructor is skipped) and every block
// it had is freed with the budget. The parse is never left from inside the
// allocator or while it holds a lock: a clock that runs out there leaves at
// the allocator's end.
//
// The limits, for an input of n UTF-8 bytes (ParseLimits::forInput):
// - processor time: 6 s + 1.5 s per MiB (7.5 s for 1 MiB, 12 s for 4 MiB,
//   30 s for 16 MiB). The floor is for valid old-style pages whose lines
//   each nest a level deeper (a font or a bold left open per paragraph):
//   gumbo's time on them grows with the square of their size, 2 to 2.5 s
//   of a quiet core here for 1 MiB and up to 3.3 s on a busy machine. The
//   slope is for the densest markup (one-character cells, "<p>x"
//   repeated), on which gumbo is linear: 0.3 s per MiB on a quiet core, up
//   to 0.8 s per MiB on a busy one, whose shared caches make the same work
//   cost up to three times the processor time. So every valid page tested
//   parses with a margin of three to four times on a quiet core, and of two
//   on a busy one; a page built for gumbo's quadratic paths (tens of
//   seconds to minutes per MiB) is left within 7.5 s up to 1 MiB. Builds
//   under the address sanitizer, several times slower, get four times as
//   long;
// - blocks taken: 6 n + 1,000,000, which bounds the elements the tree
//   repairs copy when they reopen or clone them;
// - bytes held by gumbo at once: 128 n + 64 MiB;
// - our node and attribute tables with their strings, and then the
//   serialization: 160 n + 64 MiB, counted by HtmlDocument before each is
//   built.
// Ordinary markup of any density stays well inside each memory count: the
// densest makes 1.75 blocks and holds 71 bytes in gumbo and about 60 in
// our tables per input byte.
//
// Under the address sanitizer every block is its own malloc, so the
// sanitizer sees every overflow and use after free inside the parse;
// otherwise small blocks are cut from chunks (kept between parses, up to
// 32 MiB) and recycled through free lists by size. After the parse the tree
// is given back block by block as it is read (release), and each chunk as
// soon as no block cut from it is held.
//
// One ParseBudget per parse, on the thread that parses; a thread runs one
// parse at a time. The clock's signal is a real-time signal no other part of
// the process handles, chosen at the first parse and checked at each; a
// parse costs four calls to the kernel for it (a few microseconds). A
// real-time signal left at its default action is free to take, and so is
// one inherited as ignored: dispositions set to ignore survive exec, so a
// program started by a launcher that ignores them (a shell that ran
// trap "" on them, a supervisor that sets SIG_IGN) finds them ignored, and
// nobody handles them. Where the system gives no clock (every real-time
// signal handled by another part of the process, no timer to be made or
// armed) pages are parsed within the memory limits alone, and the process
// says so once, with the reason, on standard error (category
// "glenmarrow.html.parse") and in its log, LogFile.txt (a report without a
// dialog): a page is never refused for what the system lacks.
#pragma once

#include <QtGlobal>
#include <csetjmp>
#include <cstddef>
#include <vector>

#include "platform/runtime/Export.h"

struct GumboInternalOptions;
struct GumboInternalOutput;

namespace html {

// The limits of one parse (see the header comment).
struct GM_EXPORT ParseLimits {
    static constexpr qint64 kCpuNanosFloor = 6'000'000'000;
    static constexpr qint64 kCpuNanosPerMebibyte = 1'500'000'000;
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
    static constexpr bool kUnderAddressSanitizer = __has_feature(address_sanitizer);
#else
    static constexpr bool kUnderAddressSanitizer = false;
#endif
    static constexpr qint64 kSanitizerSlowdown = kUnderAddressSanitizer ? 4 : 1;

    static constexpr quint64 kCallsPerInputByte = 6;
    static constexpr quint64 kCallsFloor = 1000000;
    static constexpr quint64 kLiveBytesPerInputByte = 128;
    static constexpr quint64 kLiveBytesFloor = quint64(64) << 20;
    static constexpr quint64 kDocumentBytesPerInputByte = 160;
    static constexpr quint64 kDocumentBytesFloor = quint64(64) << 20;

    qint64 cpuNanos = 0;        // processor time of gumbo's parse
    quint64 calls = 0;          // blocks gumbo takes
    quint64 liveBytes = 0;      // bytes gumbo holds at once
    quint64 documentBytes = 0;  // our tables, then the serialization
    static ParseLimits forInput(qint64 utf8Bytes);
};

// Writes the pages of a block just allocated in one call: the tables of a
// large page are written once from start to end, and a fault per page costs
// more than the writing. Does nothing where the kernel cannot.
void prefault(const void* p, size_t bytes);
// Asks for the 2 MiB pages of the system for the whole 2 MiB spans of a
// block written from start to end (a fault per 4 KiB page costs more than
// the writing); does nothing where the system has none.
void preferLargePages(const void* p, size_t bytes);

class ParseBudget {
public:
    enum class Outcome {
        Parsed,
        OutOfTime,
        OutOfMemory,  // a limit of blocks or bytes, or memory the system refused
    };

    explicit ParseBudget(const ParseLimits& limits);
    ParseBudget(const ParseBudget&) = delete;
    ParseBudget& operator=(const ParseBudget&) = delete;
    // Frees every block gumbo took, its tree included.
    ~ParseBudget();

    // gumbo's parse of data with options under the budget (options' allocator
    // and its user data are the budget's). Null unless outcome() is Parsed;
    // the tree lives as long as the budget. An empty input is parsed without
    // the clock, so the empty document never depends on it.
    const GumboInternalOutput* parse(const GumboInternalOptions& options, const char* data, size_t size);

    // After the parse: gives back one block of gumbo's tree that will not be
    // read again (as gumbo_destroy_output would free it; null is nothing),
    // and its chunk once every block cut from it is given back. The tree is
    // taken apart this way while it is read, so that it and what is built
    // from it are not held whole at once.
    void release(const void* block);
    // The bytes of the chunks and large blocks held.
    quint64 heldBytes() const;

    Outcome outcome() const { return outcome_; }
    // Whether the parse ran on the clock; 0 processor time when it did not.
    bool timed() const { return timed_; }
    // Processor time of gumbo's parse, to where it ended.
    qint64 cpuNanos() const { return cpuNanos_; }

private:
    struct Head;
    struct Large;

    static void* allocate(void* self, size_t size);
    static void deallocate(void* self, void* p);
    void* take(size_t size);
    void give(void* p);
    void freeLarge(void* p);
    void* takeLarge(size_t size);
    char* carve(size_t bytes);
    bool enter();
    void leave(bool timed);
    [[noreturn]] void spend(Outcome why);

    const ParseLimits limits_;
    Outcome outcome_ = Outcome::Parsed;
    qint64 cpuNanos_ = 0;
    bool timed_ = false;    // the clock was armed for gumbo's parse
    bool parsing_ = false;  // gumbo's parse is running: blocks are counted and freed
    quint64 calls_ = 0;
    quint64 live_ = 0;
    const GumboInternalOutput* output_ = nullptr;
    sigjmp_buf exit_;
    // Chunks of small blocks, each from the chunk cache or mapped; data is
    // null once the chunk is given back.
    struct Chunk {
        char* data;
        size_t size;
        size_t blocks;  // blocks cut from it in use
    };
    std::vector<Chunk> chunks_;
    char* bump_ = nullptr;
    char* bumpEnd_ = nullptr;
    char* populated_ = nullptr;  // the chunk's pages up to here are written
    static constexpr size_t kPopulateWindow = size_t(256) << 10;
    size_t nextChunk_;
    // One free list per 8-byte size class of small blocks, linked through
    // their first word.
    static constexpr size_t kSmallMax = 512;
    void* free_[kSmallMax / 8 + 1] = {};
    // Before every block: its size, and for a small block the index of its
    // chunk in the upper 32 bits; a large block's has this bit.
    static constexpr quint64 kLargeBlock = quint64(1) << 63;
    quint64 largeBytes_ = 0;
    // Large blocks (and every block under the sanitizer): a ring through
    // this sentinel.
    struct Ring {
        Ring* prev;
        Ring* next;
    };
    Ring large_{&large_, &large_};
};

}  // namespace html
