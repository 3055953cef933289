#include <gtest/gtest.h>

#include <gumbo.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <atomic>
#include <optional>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/html/ParseTestSeam.h"
#include "platform/html/tests/BudgetPages.h"
#include "platform/html/tests/DenseMarkup.h"
#include "platform/html/tests/HtmlTestSupport.h"
#include "tests/support/Growth.h"
#include "tests/support/TempDataRoot.h"

namespace {

using Outcome = html::ParseBudget::Outcome;

// What our whole parse of a page may take beyond gumbo's limit: decoding,
// our tables and the serialization, linear in the page, and the clock's
// resolution.
constexpr qint64 kAroundGumboNanos = 1'000'000'000;

struct Timed {
    std::shared_ptr<const html::HtmlDocument> doc;
    html::ParseCost cost;
    qint64 nanos = 0;  // the whole parse, on this thread's clock
};

Timed timedParse(const QByteArray& page)
{
    Timed t;
    const qint64 start = testsupport::threadCpuNanos();
    t.doc = html::HtmlDocument::parse(page, {}, {});
    t.nanos = testsupport::threadCpuNanos() - start;
    t.cost = html::lastParseCost();
    return t;
}

// gumbo's own parse of a page, with its own allocator and no limit.
qint64 gumboAloneNanos(const QByteArray& page)
{
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    const qint64 start = testsupport::threadCpuNanos();
    GumboOutput* output = gumbo_parse_with_options(&options, page.constData(), size_t(page.size()));
    const qint64 nanos = testsupport::threadCpuNanos() - start;
    gumbo_destroy_output(&options, output);
    return nanos;
}

// A page gumbo alone needs minutes for (every character of half a megabyte
// of text looks for "encoding" among 40,000 attributes): refused for its
// processor time wherever it is parsed.
QByteArray refusedForTime()
{
    return htmltest::hostilePage(htmltest::Hostile::AnnotationXmlText, 512 * 1024);
}

// A refused page is the parse of "": html, head and body, no source text,
// the refusal as its failure.
void expectRefused(const html::HtmlDocument& doc, const char* name)
{
    static const auto empty = html::HtmlDocument::parseText(QString(), {});
    EXPECT_EQ(doc.readyState(), "complete") << name;
    EXPECT_EQ(doc.loadResult().failure, html::tooComplexText()) << name;
    EXPECT_EQ(doc.nodes().size(), 3u) << name;
    EXPECT_EQ(doc.serialization(), empty->serialization()) << name;
    EXPECT_TRUE(doc.sourceText().isEmpty()) << name;
}

// What a hostile page must come to. Refused only where gumbo alone needs
// many times the limit (at 1 MB: 45 s to minutes, against 7.5 s); Parsed
// where gumbo is linear and quick on it.
enum class Expect { Refused, Parsed, Either };

struct HostileCase {
    htmltest::HostileShape shape;
    Expect expect;
};

Expect expectationOf(htmltest::Hostile kind)
{
    using htmltest::Hostile;
    switch (kind) {
    case Hostile::AnnotationXmlText:
    case Hostile::DuplicateAttributes:
    case Hostile::AnchorDivRepeated:
        return Expect::Refused;
    case Hostile::ScriptFullOfEndTagCandidates:
    case Hostile::StyleFullOfEndTagCandidates:
    case Hostile::TitleFullOfEndTagCandidates:
    case Hostile::TextareaFullOfEndTagCandidates:
    case Hostile::CaptionsOpened:
    case Hostile::TemplatesThenEndTags:
    case Hostile::FramesetAfterBody:
        return Expect::Parsed;
    default:
        return Expect::Either;
    }
}

class HostilePage : public ::testing::TestWithParam<size_t> {};

}  // namespace

TEST_P(HostilePage, EndsWithinItsLimitParsedOrRefused)
{
    const htmltest::HostileShape shape = htmltest::kHostileShapes[GetParam()];
    const QByteArray page = htmltest::hostilePage(shape.kind, qint64(1) << 20);
    // A page that may be refused for its time is refused at the tests'
    // short limit; one gumbo parses quickly must parse at its own.
    const bool quick = expectationOf(shape.kind) == Expect::Parsed;
    std::optional<html::ScopedParseTimeLimit> shortLimit;
    if (!quick)
        shortLimit.emplace(htmltest::kRefusalNanos);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const Timed t = timedParse(page);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);

    const qint64 limit = quick ? html::ParseLimits::forInput(page.size()).cpuNanos : htmltest::kRefusalNanos;
    EXPECT_EQ(t.cost.limitNanos, limit) << shape.name;
    EXPECT_LE(t.cost.cpuNanos, limit + kAroundGumboNanos / 10) << shape.name;
    EXPECT_LE(t.nanos, limit + kAroundGumboNanos) << shape.name;
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 1024L * 1024) << shape.name;  // kilobytes
    const bool refused = !t.doc->loadResult().failure.isEmpty();
    if (refused)
        expectRefused(*t.doc, shape.name);
    switch (expectationOf(shape.kind)) {
    case Expect::Refused:
        EXPECT_TRUE(refused) << shape.name;
        EXPECT_EQ(t.cost.outcome, Outcome::OutOfTime) << shape.name;
        break;
    case Expect::Parsed:
        EXPECT_FALSE(refused) << shape.name;
        EXPECT_EQ(t.doc->sourceText().size(), page.size()) << shape.name;
        break;
    case Expect::Either:
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(ParseBudget, HostilePage, ::testing::Range(size_t(0), htmltest::kHostileShapes.size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(htmltest::kHostileShapes[info.param].name);
                         });

TEST(ParseBudget, ValidPagesOfHostileShapesParse)
{
    // Layout tables nested thousands deep, each cell closed at the top of
    // the stack, and minified script whose text is full of "a</s".
    const std::pair<const char*, QByteArray> pages[] = {
        {"layout tables nested 4,800 deep", htmltest::nestedLayoutTables(4800)},
        {"layout tables nested 9,000 deep", htmltest::nestedLayoutTables(9000)},
        {"script full of a</s, 0.5 MB", htmltest::scriptWithEndTagCandidates(512 * 1024)},
    };
    for (const auto& [name, page] : pages) {
        const Timed t = timedParse(page);
        EXPECT_EQ(t.doc->loadResult().failure, QString()) << name;
        EXPECT_EQ(t.cost.outcome, Outcome::Parsed) << name;
        EXPECT_EQ(t.doc->sourceText().size(), page.size()) << name;
    }
    const auto tables = html::HtmlDocument::parse(pages[1].second, {}, {});
    EXPECT_EQ(tables->getElementsByTagName(u"td").length(), 9000);
}

TEST(ParseBudget, ARefusalAtTheWholeLimitEndsThere)
{
    // The one refusal at a page's own limit (the others run at a short one):
    // gumbo is left once it has spent the limit, and the parse ends within a
    // second of it.
    const QByteArray page = refusedForTime();
    const qint64 limit = html::ParseLimits::forInput(page.size()).cpuNanos;
    const Timed t = timedParse(page);
    expectRefused(*t.doc, "annotation-xml");
    EXPECT_EQ(t.cost.outcome, Outcome::OutOfTime);
    EXPECT_EQ(t.cost.limitNanos, limit);
    EXPECT_GE(t.cost.cpuNanos, limit);
    EXPECT_LE(t.nanos, limit + kAroundGumboNanos);
}

TEST(ParseBudget, RawTextFullOfEndTagCandidatesCostsWhatGumboCosts)
{
    // gumbo reads such text in one pass; nothing of ours may search ahead
    // from each candidate. Whole parses against gumbo's alone, both on this
    // thread's processor clock, on a page large enough that a pass per
    // candidate would cost seconds.
    const QByteArray page = htmltest::hostilePage(htmltest::Hostile::ScriptFullOfEndTagCandidates, 4 << 20);
    const qint64 gumbo = gumboAloneNanos(page);
    const Timed t = timedParse(page);
    ASSERT_EQ(t.doc->loadResult().failure, QString());
    EXPECT_LT(t.nanos, 3 * gumbo + 100'000'000) << t.nanos << " against gumbo's " << gumbo;
}

TEST(ParseBudget, PagesWithoutATagParse)
{
    const auto empty = html::HtmlDocument::parseText(QString(), {});
    ASSERT_EQ(empty->loadResult().failure, QString());
    ASSERT_EQ(empty->nodes().size(), 3u);
    EXPECT_EQ(empty->serialization(), "<html><head></head><body></body></html>");
    for (const char* text : {"plain text", "a < b > c", "\n", "&amp; &lt;"}) {
        const auto doc = html::HtmlDocument::parse(QByteArray(text), {}, {});
        EXPECT_EQ(doc->loadResult().failure, QString()) << text;
        EXPECT_EQ(doc->all().length(), 3) << text;
        EXPECT_EQ(html::lastParseCost().outcome, Outcome::Parsed) << text;
    }
}

// The sanitizer builds check the allocator only where it runs: every build
// but the address sanitizer's (UndefinedBehaviorSanitizer's included) cuts a
// page's small blocks from chunks of at least 64 KiB, fresh ones and those
// kept from an earlier parse.
TEST(ParseBudget, SmallBlocksAreCutFromChunksOutsideTheAddressSanitizer)
{
    if (html::ParseLimits::kUnderAddressSanitizer)
        GTEST_SKIP() << "under the address sanitizer every block is its own malloc";
    for (int parse = 0; parse < 2; ++parse) {
        const auto doc = htmltest::parse(QStringLiteral("<p>a<b>b</b><form><input name=c></form>"));
        ASSERT_EQ(doc->loadResult().failure, QString());
        EXPECT_GE(html::lastParseCost().treeBytes, quint64(64) << 10) << "parse " << parse;
    }
}

TEST(ParseBudget, ParsesOnOtherThreadsAreTimedOnTheirOwnClocks)
{
    // Two threads refuse a hostile page at once, one of them with every
    // signal blocked: each is left at its own limit, measured on its own
    // clock, and keeps its signal mask. A third parses an ordinary page
    // meanwhile, well inside the short limit.
    const QByteArray hostile = refusedForTime();
    const QByteArray ordinary = htmltest::densePage(2, 8 * 1024).markup;
    const html::ScopedParseTimeLimit shortLimit(htmltest::kRefusalNanos);
    const qint64 limit = htmltest::kRefusalNanos;
    struct Result {
        QString failure;
        html::ParseCost cost;
        qint64 nanos = 0;
        bool maskKept = false;
    };
    Result results[3];
    auto run = [&](int i, bool blockAll) {
        sigset_t all;
        sigfillset(&all);
        if (blockAll)
            pthread_sigmask(SIG_BLOCK, &all, nullptr);
        const Timed t = timedParse(i == 2 ? ordinary : hostile);
        results[i].failure = t.doc->loadResult().failure;
        results[i].cost = t.cost;
        results[i].nanos = t.nanos;
        sigset_t now;
        pthread_sigmask(SIG_BLOCK, nullptr, &now);
        results[i].maskKept = sigismember(&now, SIGRTMAX) == (blockAll ? 1 : 0);
    };
    std::thread blocked(run, 0, true);
    std::thread open(run, 1, false);
    std::thread plain(run, 2, false);
    blocked.join();
    open.join();
    plain.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(results[i].failure, html::tooComplexText()) << i;
        EXPECT_EQ(results[i].cost.outcome, Outcome::OutOfTime) << i;
        EXPECT_GE(results[i].cost.cpuNanos, limit) << i;
        EXPECT_LE(results[i].nanos, limit + kAroundGumboNanos) << i;
        EXPECT_TRUE(results[i].maskKept) << i;
    }
    EXPECT_EQ(results[2].failure, QString());
    EXPECT_TRUE(results[2].maskKept);
}

namespace {

std::atomic<int> g_foreignSignals{0};

void foreignHandler(int, siginfo_t*, void*)
{
    ++g_foreignSignals;
}

// The real-time signal whose handler takes siginfo, other than skip: the
// clock's, once a page was parsed (no other part of this test installs
// one).
int signalWithHandler(int skip = 0)
{
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {
        struct sigaction current {};
        if (s != skip && sigaction(s, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO))
            return s;
    }
    return 0;
}

}  // namespace

TEST(ParseBudget, AClockSignalTakenByAnotherHandlerIsLeftToIt)
{
    ASSERT_EQ(html::HtmlDocument::parse("<p>x", {}, {})->loadResult().failure, QString());
    const int clock = signalWithHandler();
    ASSERT_NE(clock, 0);
    // Another part of the process takes the signal: the next parse takes
    // another, and the other handler sees none of the clock's expiries.
    struct sigaction foreign {};
    foreign.sa_sigaction = &foreignHandler;
    foreign.sa_flags = SA_SIGINFO;
    sigemptyset(&foreign.sa_mask);
    struct sigaction saved {};
    ASSERT_EQ(sigaction(clock, &foreign, &saved), 0);
    const html::ScopedParseTimeLimit shortLimit(htmltest::kRefusalNanos);
    const Timed t = timedParse(refusedForTime());
    EXPECT_EQ(t.doc->loadResult().failure, html::tooComplexText());
    EXPECT_EQ(t.cost.outcome, Outcome::OutOfTime);
    EXPECT_EQ(g_foreignSignals.load(), 0);
    const int moved = signalWithHandler(clock);
    EXPECT_NE(moved, 0);
    EXPECT_NE(moved, clock);
    sigaction(clock, &saved, nullptr);
}

TEST(ParseBudget, AForkedChildHasAClockOfItsOwn)
{
    // The parent's timer is not the child's: a child refuses a hostile page
    // at its limit and parses an ordinary one.
    ASSERT_EQ(html::HtmlDocument::parse("<p>x", {}, {})->loadResult().failure, QString());
    const html::ScopedParseTimeLimit shortLimit(htmltest::kRefusalNanos);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const Timed hostile = timedParse(refusedForTime());
        const Timed ordinary = timedParse("<table><tr><td>1</table>");
        const bool ok = hostile.cost.outcome == Outcome::OutOfTime &&
                        hostile.nanos < hostile.cost.limitNanos + kAroundGumboNanos &&
                        ordinary.doc->loadResult().failure.isEmpty();
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ParseBudget, RefusedIsRefusedTheSameWayWhateverRanOut)
{
    // Out of time, out of blocks and bytes in gumbo, past our tables, past
    // the serialization: the same refusal, and the next parse is whole.
    const QByteArray valid = htmltest::densePage(3, 64 * 1024).markup;
    const auto whole = html::HtmlDocument::parse(valid, {}, {});
    ASSERT_EQ(whole->loadResult().failure, QString());
    const QByteArray copying = "<p><b a=" + QByteArray(10000, 'v') + ">x" + QByteArray("<p>y").repeated(50000);

    const Timed time = [] {
        const html::ScopedParseTimeLimit shortLimit(htmltest::kRefusalNanos);
        return timedParse(refusedForTime());
    }();
    EXPECT_EQ(time.cost.outcome, Outcome::OutOfTime);
    expectRefused(*time.doc, "time");
    EXPECT_TRUE(html::HtmlDocument::parse(valid, {}, {})->serialization() == whole->serialization());

    const Timed memory = timedParse(copying);
    EXPECT_EQ(memory.cost.outcome, Outcome::OutOfMemory);
    expectRefused(*memory.doc, "memory");
    EXPECT_TRUE(html::HtmlDocument::parse(valid, {}, {})->serialization() == whole->serialization());

    for (const html::ParseStep step : {html::ParseStep::Convert, html::ParseStep::Serialize}) {
        html::failNextParseAt(step);
        const Timed tables = timedParse(valid);
        EXPECT_EQ(tables.cost.outcome, Outcome::Parsed) << int(step);  // gumbo's part was whole
        expectRefused(*tables.doc, step == html::ParseStep::Convert ? "convert" : "serialize");
        EXPECT_TRUE(html::HtmlDocument::parse(valid, {}, {})->serialization() == whole->serialization());
    }
}

TEST(ParseBudget, WithoutAClockPagesParseWithinTheMemoryLimitsAlone)
{
    // Every real-time signal taken by other handlers, or no timer to be had
    // (no signal may be queued): an ordinary page parses untimed, a page
    // past the memory limits is still refused, and standard error and the
    // program's log say so once, with the reason.
    const TempDataRoot root;
    const QString logPath = root.dataRoot() + QStringLiteral("/LogFile.txt");
    enum class Take { Signals, Timers };
    for (const Take take : {Take::Signals, Take::Timers}) {
        static const char* reason = nullptr;
        reason = take == Take::Signals ? "every real-time signal (" : "no timer could be made on the thread's processor clock";
        QFile::remove(logPath);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (take == Take::Signals) {
                struct sigaction foreign {};
                foreign.sa_sigaction = &foreignHandler;
                foreign.sa_flags = SA_SIGINFO;
                sigemptyset(&foreign.sa_mask);
                for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
                    sigaction(s, &foreign, nullptr);
            } else {
                const rlimit none{0, 0};
                setrlimit(RLIMIT_SIGPENDING, &none);
            }
            static int untimedNotes = 0;
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& message) {
                if (QByteArray(context.category) == "glenmarrow.html.parse" &&
                    message.contains(QLatin1String("without a limit on processor time")) &&
                    message.contains(QLatin1String(reason)))
                    ++untimedNotes;
            });
            const QByteArray ordinary = htmltest::densePage(2, 64 * 1024).markup;
            const Timed first = timedParse(ordinary);
            const Timed second = timedParse("<table><tr><td>1</table>");
            const Timed copying =
                timedParse("<p><b a=" + QByteArray(10000, 'v') + ">x" + QByteArray("<p>y").repeated(50000));
            const bool ok = first.doc->loadResult().failure.isEmpty() && !first.cost.timed &&
                            first.cost.outcome == Outcome::Parsed && second.doc->loadResult().failure.isEmpty() &&
                            copying.cost.outcome == Outcome::OutOfMemory &&
                            copying.doc->loadResult().failure == html::tooComplexText() && untimedNotes == 1;
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0) << (take == Take::Signals ? "signals" : "timers");
        QFile log(logPath);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << reason;
        const QString logged = QString::fromUtf8(log.readAll());
        EXPECT_EQ(logged.count(QLatin1String("Pages are parsed without a limit on processor time: ") + QLatin1String(reason)),
                  2)  // the report's first line and its description
            << logged.toStdString();
    }
}

TEST(ParseBudget, AProcessStartedWithTheRealTimeSignalsIgnoredKeepsItsClock)
{
    // A launcher that ignores the real-time signals (a shell that ran
    // trap "" 34 ... 64, a supervisor that sets SIG_IGN) hands them on
    // ignored across exec. Nobody handles them: the clock takes one, and a
    // page gumbo needs many seconds for is refused at its limit.
    const TempDataRoot root;
    QProcess child;
    child.setChildProcessModifier([] {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
            sigaction(s, &ignore, nullptr);
    });
    child.start(QStringLiteral(GM_PARSE_BUDGET_CHILD), {});
    ASSERT_TRUE(child.waitForFinished(120000));
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    const QString errors = QString::fromUtf8(child.readAllStandardError());
    const QStringList result = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(u' ');
    ASSERT_EQ(result.size(), 4) << errors.toStdString();
    EXPECT_EQ(result[0].toStdString(), "refused");
    EXPECT_EQ(result[1].toStdString(), "timed");
    EXPECT_EQ(result[3].toLongLong(), htmltest::kRefusalNanos);
    EXPECT_LE(result[2].toLongLong(), htmltest::kRefusalNanos + kAroundGumboNanos);
    EXPECT_FALSE(errors.contains(QLatin1String("without a limit"))) << errors.toStdString();
    EXPECT_FALSE(QFile::exists(root.dataRoot() + QStringLiteral("/LogFile.txt")));
}
