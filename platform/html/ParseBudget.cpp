#include "platform/html/ParseBudget.h"

#include <gumbo.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QString>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include "errors/ExceptionHandler.h"

namespace html {

namespace {
Q_LOGGING_CATEGORY(lcParse, "glenmarrow.html.parse")
}  // namespace

// The sanitizer sees every block of the parse when each is its own malloc.
constexpr bool kEveryBlockMalloc = ParseLimits::kUnderAddressSanitizer;

void preferLargePages(const void* p, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kLarge = uintptr_t(2) << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kLarge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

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

ParseLimits ParseLimits::forInput(qint64 utf8Bytes)
{
    const quint64 n = quint64(std::max<qint64>(utf8Bytes, 0));
    ParseLimits l;
    l.cpuNanos = (kCpuNanosFloor + qint64((n * quint64(kCpuNanosPerMebibyte)) >> 20)) * kSanitizerSlowdown;
    l.calls = kCallsPerInputByte * n + kCallsFloor;
    l.liveBytes = kLiveBytesPerInputByte * n + kLiveBytesFloor;
    l.documentBytes = kDocumentBytesPerInputByte * n + kDocumentBytesFloor;
    return l;
}

namespace {

// Chunks are mapped on their own, so that one given back while the process
// runs on returns its memory to the system at once (a block of malloc's
// heap would stay with the process). Null when the system refuses.
char* mapChunk(size_t bytes)
{
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    preferLargePages(p, bytes);
    return static_cast<char*>(p);
}

void unmapChunk(char* c, size_t bytes)
{
    munmap(c, bytes);
}

// The chunks of finished parses and of trees given back, kept for the next
// parse: memory the process has already mapped is written much faster than
// fresh pages, which fault (and are zeroed) one by one. At most kMostBytes
// are kept, in chunks of at most kChunkMost each. Nothing a parse does depends on what a chunk held
// before: gumbo reads no block it has not written.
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
        unmapChunk(c, size);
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

// ---- the clock ----
//
// Each parsing thread has one timer on its own CPU clock, made at its first
// parse and deleted when the thread ends, whose expiry signals that thread
// alone. The handler reads the thread's state through a pointer in static
// TLS (no allocation, no lock) and compares it with the one the timer
// carries, so a stray signal of the same number changes nothing.

enum ClockState : int {
    kIdle = 0,      // no parse is timed: an expiry is stale and dropped
    kTiming = 1,    // gumbo runs: an expiry leaves its parse
    kCritical = 2,  // the allocator runs: an expiry is kept for its end
};

struct ThreadClock {
    timer_t timer{};
    int signal = 0;  // the timer's signal; 0 while there is no timer
    pid_t thread = 0;  // the thread it signals: a forked child has no timer
    volatile sig_atomic_t state = kIdle;
    volatile sig_atomic_t expired = 0;
    sigjmp_buf* exit = nullptr;

    ~ThreadClock();
};

thread_local ThreadClock t_clock;
// What the handler reads: set once the thread's timer is made.
__attribute__((tls_model("initial-exec"))) thread_local ThreadClock* t_clockInSignal = nullptr;

ThreadClock::~ThreadClock()
{
    t_clockInSignal = nullptr;
    if (signal != 0 && thread == gettid())
        timer_delete(timer);
    signal = 0;
}

void onExpiry(int, siginfo_t* info, void*)
{
    ThreadClock* const c = t_clockInSignal;
    if (!c || info->si_code != SI_TIMER || info->si_value.sival_ptr != c)
        return;
    if (c->state == kTiming) {
        c->state = kIdle;
        siglongjmp(*c->exit, 1);
    }
    if (c->state == kCritical)
        c->expired = 1;
}

// The signal of the clock: the highest real-time signal that nobody else
// handles (others mostly take them from the bottom), kept while the handler
// installed is still ours. A signal left at its default action or ignored
// is free: ignored ones stay ignored across exec, so a program started by a
// launcher that ignores them finds them so, and nobody handles them. 0 when
// there is none; then why says why.
int clockSignal(QString& why)
{
    static std::mutex mutex;
    static int chosen = 0;
    const std::lock_guard<std::mutex> lock(mutex);
    struct sigaction current {};
    if (chosen != 0 && sigaction(chosen, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) &&
        current.sa_sigaction == &onExpiry)
        return chosen;
    // Someone took it (or it is the first parse): a free one.
    chosen = 0;
    struct sigaction ours {};
    ours.sa_sigaction = &onExpiry;
    ours.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&ours.sa_mask);
    int refusedError = 0;
    for (int s = SIGRTMAX; s >= SIGRTMIN; --s) {
        if (sigaction(s, nullptr, &current) != 0) {
            refusedError = errno;
            continue;
        }
        const bool free = !(current.sa_flags & SA_SIGINFO) &&
                          (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN);
        if (!free)
            continue;
        if (sigaction(s, &ours, nullptr) == 0) {
            chosen = s;
            break;
        }
        refusedError = errno;
    }
    if (chosen == 0) {
        why = refusedError != 0
                  ? QStringLiteral("no real-time signal could be taken for its clock (sigaction: %1)")
                        .arg(QString::fromLocal8Bit(strerror(refusedError)))
                  : QStringLiteral("every real-time signal (%1 to %2) has a handler of another part of the process")
                        .arg(SIGRTMIN)
                        .arg(SIGRTMAX);
    }
    return chosen;
}

// The thread's clock with its timer on signal, or null when the system
// gives none (why says why).
ThreadClock* threadClock(int signal, QString& why)
{
    ThreadClock& c = t_clock;
    const pid_t self = gettid();
    if (c.signal == signal && c.thread == self)
        return &c;
    if (c.signal != 0 && c.thread == self)
        timer_delete(c.timer);
    c.signal = 0;
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = signal;
    event.sigev_value.sival_ptr = &c;
#ifdef sigev_notify_thread_id
    event.sigev_notify_thread_id = self;
#else
    event._sigev_un._tid = self;
#endif
    if (timer_create(CLOCK_THREAD_CPUTIME_ID, &event, &c.timer) != 0) {
        why = QStringLiteral("no timer could be made on the thread's processor clock (timer_create: %1)")
                  .arg(QString::fromLocal8Bit(strerror(errno)));
        return nullptr;
    }
    c.signal = signal;
    c.thread = self;
    t_clockInSignal = &c;
    return &c;
}

bool arm(ThreadClock& c, qint64 nanos)
{
    itimerspec spec{};
    spec.it_value.tv_sec = time_t(nanos / 1'000'000'000);
    spec.it_value.tv_nsec = long(nanos % 1'000'000'000);
    return timer_settime(c.timer, 0, &spec, nullptr) == 0;
}

// Returns the processor time the timer had left.
qint64 disarm(ThreadClock& c)
{
    // Idle first: an expiry from now on is stale. One that is already
    // pending is delivered, and dropped, on the way back from this call.
    c.state = kIdle;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const itimerspec zero{};
    itimerspec left{};
    timer_settime(c.timer, 0, &zero, &left);
    c.expired = 0;
    return qint64(left.it_value.tv_sec) * 1'000'000'000 + left.it_value.tv_nsec;
}

// Said once per process, on standard error (the category's warning) and in
// the program's log (a report without a dialog): a parse without a clock is
// bounded by the memory limits alone, and why. The error module belongs to
// the application's thread: a parse on another thread hands the report to
// it. A parse the report lets run meanwhile (it lets pending events run)
// finds it said.
void noteUntimed(const QString& why)
{
    static std::atomic<bool> said{false};
    if (said.exchange(true))
        return;
    const QString line = QStringLiteral("Pages are parsed without a limit on processor time: %1.").arg(why);
    qCWarning(lcParse, "%s", qUtf8Printable(line));
    const auto log = [line] {
        try {
            errors::ExceptionHandler::HandleError(Failure(errors::kGeneralError, QStringLiteral("ParseBudget"), line),
                                                  /*reRaise=*/false, /*show=*/false,
                                                  QStringLiteral("ParseBudget.parse"), errors::argValues());
        } catch (...) {
        }
    };
    QCoreApplication* const app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        QMetaObject::invokeMethod(app, log, Qt::QueuedConnection);
    else
        log();
}

// The thread's clock for a parse, with its signal, or null (and the reason
// said) when the system gives none.
ThreadClock* parseClock(int& signal)
{
    QString why;
    signal = clockSignal(why);
    ThreadClock* const clock = signal != 0 ? threadClock(signal, why) : nullptr;
    if (!clock)
        noteUntimed(why);
    return clock;
}

void noteUnarmed(int error)
{
    noteUntimed(QStringLiteral("the timer on the thread's processor clock could not be armed (timer_settime: %1)")
                    .arg(QString::fromLocal8Bit(strerror(error))));
}

}  // namespace

// Before every block: its size (with kLargeBlock, or a small block's chunk).
// Large blocks (and every block under the sanitizer) also sit in a ring, so
// that a parse left half-way frees them.
struct ParseBudget::Head {
    quint64 size;
};
struct ParseBudget::Large {
    Ring ring;
    quint64 pad;  // keeps a block 16-byte aligned behind its Head
    Head head;
};

ParseBudget::ParseBudget(const ParseLimits& limits) : limits_(limits), nextChunk_(ChunkCache::kChunkLeast)
{
    // Made here, outside gumbo's frames: its first use allocates.
    ChunkCache::instance();
}

ParseBudget::~ParseBudget()
{
    for (const Chunk& c : chunks_) {
        if (c.data)
            ChunkCache::instance().give(c.data, c.size);
    }
    while (large_.next != &large_) {
        Ring* r = large_.next;
        large_.next = r->next;
        std::free(r);
    }
}

const GumboOutput* ParseBudget::parse(const GumboOptions& given, const char* data, size_t size)
{
    GumboOptions options = given;
    options.allocator = &ParseBudget::allocate;
    options.deallocator = &ParseBudget::deallocate;
    options.userdata = this;

    // Set once before the jump target: nothing after it changes them.
    int signal = 0;
    ThreadClock* const clock = size > 0 ? parseClock(signal) : nullptr;
    // Threads inherit signal masks: the clock's signal is let through for
    // the parse, and the mask restored after it. The jump back from the
    // handler leaves the signal blocked (as in any handler); the mask of the
    // parse is then set again, which costs a call only on that path.
    sigset_t only;
    sigset_t during;
    sigemptyset(&only);
    bool wasBlocked = false;
    if (clock) {
        sigaddset(&only, signal);
        pthread_sigmask(SIG_UNBLOCK, &only, &during);
        wasBlocked = sigismember(&during, signal) == 1;
        sigdelset(&during, signal);
        clock->exit = &exit_;
    }
    // What is written between here and a jump back lives in members (or is
    // volatile).
    volatile int armError = 0;
    if (sigsetjmp(exit_, 0) == 0) {
        parsing_ = true;
        if (clock) {
            clock->expired = 0;
            clock->state = kTiming;
            std::atomic_signal_fence(std::memory_order_seq_cst);
            timed_ = arm(*clock, limits_.cpuNanos);
            if (!timed_) {
                clock->state = kIdle;
                armError = errno;
            }
        }
        output_ = gumbo_parse_with_options(&options, data, size);
    } else {
        if (clock)
            pthread_sigmask(SIG_SETMASK, &during, nullptr);
        if (outcome_ == Outcome::Parsed)
            outcome_ = Outcome::OutOfTime;  // left by the clock's handler
    }
    if (clock) {
        const qint64 left = disarm(*clock);
        if (timed_)
            cpuNanos_ = outcome_ == Outcome::OutOfTime ? limits_.cpuNanos : limits_.cpuNanos - left;
    }
    parsing_ = false;
    // Nothing is cut or reused after the parse: the chunks holding no block
    // of the tree go back now, and the others as the tree is released.
    bump_ = bumpEnd_ = populated_ = nullptr;
    std::fill(std::begin(free_), std::end(free_), nullptr);
    for (Chunk& c : chunks_) {
        if (c.data && c.blocks == 0) {
            ChunkCache::instance().give(c.data, c.size);
            c.data = nullptr;
        }
    }
    if (wasBlocked)
        pthread_sigmask(SIG_BLOCK, &only, nullptr);
    if (armError != 0)
        noteUnarmed(armError);
    return outcome_ == Outcome::Parsed ? output_ : nullptr;
}

void* ParseBudget::allocate(void* self, size_t size)
{
    auto* budget = static_cast<ParseBudget*>(self);
    const bool timed = budget->enter();
    void* p = budget->take(size);
    budget->leave(timed);
    return p;
}

void ParseBudget::deallocate(void* self, void* p)
{
    auto* budget = static_cast<ParseBudget*>(self);
    const bool timed = budget->enter();
    budget->give(p);
    budget->leave(timed);
}

// The allocator's critical section: a clock that runs out inside it is
// noted, and the parse left at its end, with the allocator's lists whole
// and no lock held.
bool ParseBudget::enter()
{
    ThreadClock* const c = t_clockInSignal;
    if (!parsing_ || !c || c->state != kTiming)
        return false;
    c->state = kCritical;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return true;
}

void ParseBudget::leave(bool timed)
{
    if (timed) {
        ThreadClock* const c = t_clockInSignal;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        c->state = kTiming;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (c->expired)
            spend(Outcome::OutOfTime);
    }
    if (outcome_ != Outcome::Parsed)
        spend(outcome_);
}

void ParseBudget::spend(Outcome why)
{
    outcome_ = why;
    if (ThreadClock* const c = t_clockInSignal)
        c->state = kIdle;
    siglongjmp(exit_, 1);
}

char* ParseBudget::carve(size_t bytes)
{
    if (size_t(bumpEnd_ - bump_) < bytes) {
        size_t chunk = std::max(bytes, nextChunk_);
        nextChunk_ = std::min<size_t>(nextChunk_ * 2, ChunkCache::kChunkMost);
        // A kept chunk's pages are all written; a fresh one's none.
        char* c = ChunkCache::instance().take(chunk, chunk);
        char* populated = nullptr;
        if (c) {
            populated = c + chunk;
        } else {
            c = mapChunk(chunk);
            if (!c)
                return nullptr;
            populated = c;
        }
        try {
            chunks_.push_back({c, chunk, 0});
        } catch (const std::bad_alloc&) {
            unmapChunk(c, chunk);
            return nullptr;
        }
        bump_ = c;
        bumpEnd_ = c + chunk;
        populated_ = populated;
    }
    char* p = bump_;
    bump_ += bytes;
    // A fresh chunk's pages are written a window at a time just ahead of
    // the blocks cut from it: a fault per page costs more than the writing,
    // and a whole chunk written at once would have left the cache before
    // gumbo writes its blocks.
    if (bump_ > populated_) {
        const size_t window = std::min<size_t>(kPopulateWindow, size_t(bumpEnd_ - populated_));
        prefault(populated_, window);
        populated_ += window;
    }
    return p;
}

void* ParseBudget::takeLarge(size_t size)
{
    auto* l = static_cast<Large*>(std::malloc(sizeof(Large) + size));
    if (!l)
        return nullptr;
    l->ring.prev = &large_;
    l->ring.next = large_.next;
    l->ring.next->prev = &l->ring;
    large_.next = &l->ring;
    l->head.size = size | kLargeBlock;
    largeBytes_ += sizeof(Large) + size;
    return l + 1;
}

// A block of size bytes. While gumbo parses, a block past the limits, or
// one the system refuses, is null with outcome_ set, and the allocator
// leaves the parse before gumbo sees it (gumbo checks nothing it is given).
void* ParseBudget::take(size_t size)
{
    if (parsing_) {
        if (++calls_ > limits_.calls || size > limits_.liveBytes - live_) {
            outcome_ = Outcome::OutOfMemory;
            return nullptr;
        }
        live_ += size;
    }
    char* p = nullptr;
    if (kEveryBlockMalloc || size > kSmallMax) {
        p = static_cast<char*>(takeLarge(size));
    } else {
        const size_t cls = std::max<size_t>((size + 7) >> 3, 1);
        quint64 chunk = 0;
        if (void* f = free_[cls]) {
            std::memcpy(&free_[cls], f, sizeof(void*));
            p = static_cast<char*>(f);
            chunk = reinterpret_cast<Head*>(p - sizeof(Head))->size >> 32;
        } else if (char* block = carve(sizeof(Head) + (cls << 3))) {
            p = block + sizeof(Head);
            chunk = chunks_.size() - 1;
        }
        if (p) {
            reinterpret_cast<Head*>(p - sizeof(Head))->size = size | (chunk << 32);
            ++chunks_[size_t(chunk)].blocks;
        }
    }
    if (!p) {
        if (!parsing_)
            std::abort();  // nothing allocates through gumbo outside a parse
        outcome_ = Outcome::OutOfMemory;
    }
    return p;
}

void ParseBudget::give(void* p)
{
    // After the parse every block goes with the budget.
    if (!p || !parsing_)
        return;
    const quint64 head = reinterpret_cast<Head*>(static_cast<char*>(p) - sizeof(Head))->size;
    if (head & kLargeBlock) {
        live_ -= head & ~kLargeBlock;
        freeLarge(p);
        return;
    }
    const size_t size = size_t(head & 0xFFFFFFFF);
    live_ -= size;
    --chunks_[size_t(head >> 32)].blocks;
    const size_t cls = std::max<size_t>((size + 7) >> 3, 1);
    std::memcpy(p, &free_[cls], sizeof(void*));
    free_[cls] = p;
}

void ParseBudget::freeLarge(void* p)
{
    Large* l = static_cast<Large*>(p) - 1;
    l->ring.prev->next = l->ring.next;
    l->ring.next->prev = l->ring.prev;
    largeBytes_ -= sizeof(Large) + (l->head.size & ~kLargeBlock);
    std::free(l);
}

void ParseBudget::release(const void* block)
{
    if (!block || parsing_)
        return;
    void* p = const_cast<void*>(block);
    const quint64 head = reinterpret_cast<Head*>(static_cast<char*>(p) - sizeof(Head))->size;
    if (head & kLargeBlock) {
        freeLarge(p);
        return;
    }
    Chunk& c = chunks_[size_t(head >> 32)];
    if (--c.blocks == 0) {
        ChunkCache::instance().give(c.data, c.size);
        c.data = nullptr;
    }
}

quint64 ParseBudget::heldBytes() const
{
    quint64 bytes = largeBytes_;
    for (const Chunk& c : chunks_)
        bytes += c.data ? c.size : 0;
    return bytes;
}

}  // namespace html
