#include "platform/regexp/ScriptRegExp.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/runtime/Failure.h"

namespace {

const QString kSource = QStringLiteral("ScriptRegExp");

// PCRE2 counts the match limit per start position and starts again from
// zero at the next one (the JIT as well as the interpreter), so within one
// call over the whole subject it bounds each start, never their sum: a text
// where every start runs to the end of a long line costs the line's length at
// every position of it. A search is therefore cut into calls of at most
// kStartsPerCall start positions (an offset limit), and the pass's clock is
// read between them.
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kDepthLimit = 1'000'000;  // interpreter only; JIT is bounded by its stack
constexpr PCRE2_SIZE kStartsPerCall = 1024;
constexpr PCRE2_SIZE kJitStackStart = 32 * 1024;
constexpr PCRE2_SIZE kJitStackMax = 64 * 1024 * 1024;

// Script semantics: "." stops only at LF, "$" only at the very end, \w \s \d
// \b stay ASCII (no UCP), empty classes allowed, \uHHHH and \xHH escapes, an
// unset group referenced later matches the empty text.
constexpr uint32_t kCompileOptions = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS |
                                     PCRE2_MATCH_UNSET_BACKREF | PCRE2_DOLLAR_ENDONLY;

[[noreturn]] void raiseSyntaxError()
{
    throw Failure(5017, kSource, QStringLiteral("Syntax error in regular expression"));
}

[[noreturn]] void raiseTooComplex()
{
    throw Failure(28, kSource,
                  QStringLiteral("Out of stack space (regular expression too complex for this text)"));
}

// A replacement whose result would pass its limit is refused by the same
// number, saying why.
[[noreturn]] void raiseResultTooLarge()
{
    throw Failure(28, kSource, QStringLiteral("Out of stack space (the result of the replacement would be too large)"));
}

// The matching resources of one thread: the limits and the JIT stack that
// every ScriptRegExp of the thread shares (one pass runs at a time).
class ThreadMatchResources {
public:
    ThreadMatchResources()
    {
        compileContext_ = pcre2_compile_context_create(nullptr);
        if (compileContext_)
            pcre2_set_newline(compileContext_, PCRE2_NEWLINE_LF);
        matchContext_ = pcre2_match_context_create(nullptr);
        if (matchContext_) {
            pcre2_set_match_limit(matchContext_, kMatchLimit);
            pcre2_set_depth_limit(matchContext_, kDepthLimit);
            jitStack_ = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
            if (jitStack_)
                pcre2_jit_stack_assign(matchContext_, nullptr, jitStack_);
        }
    }
    ~ThreadMatchResources()
    {
        pcre2_jit_stack_free(jitStack_);
        pcre2_match_context_free(matchContext_);
        pcre2_compile_context_free(compileContext_);
    }
    ThreadMatchResources(const ThreadMatchResources&) = delete;
    ThreadMatchResources& operator=(const ThreadMatchResources&) = delete;

    pcre2_compile_context* compileContext() const { return compileContext_; }
    pcre2_match_context* matchContext() const { return matchContext_; }

private:
    pcre2_compile_context* compileContext_ = nullptr;
    pcre2_match_context* matchContext_ = nullptr;
    pcre2_jit_stack* jitStack_ = nullptr;
};

ThreadMatchResources& threadResources()
{
    thread_local ThreadMatchResources resources;
    return resources;
}

// PCRE2 reads "\v" as the vertical-space class; the script dialect means the
// one character U+000B. Everything else, inside classes too, passes as it is;
// a \Q...\E run is literal text and stays untouched.
QString translatePattern(const QString& pattern)
{
    QString out;
    out.reserve(pattern.size() + 8);
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = pattern.at(i);
        if (c != u'\\' || i + 1 == n) {
            out += c;
            continue;
        }
        const QChar next = pattern.at(i + 1);
        if (next == u'v') {
            out += QStringLiteral("\\x0B");
            ++i;
        } else if (next == u'Q') {
            const qsizetype close = pattern.indexOf(QStringLiteral("\\E"), i + 2);
            const qsizetype end = close < 0 ? n : close + 2;
            out += QStringView(pattern).mid(i, end - i);
            i = end - 1;
        } else {
            out += c;
            out += next;
            ++i;
        }
    }
    return out;
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The subject PCRE2 sees. UTF mode would validate the whole subject on every
// match call (quadratic over a global pass), so the subject is made valid
// once, lone surrogates becoming U+FFFD, and every call skips the check.
// Same length as the caller's text, so positions hold in both.
class WorkingSubject {
public:
    explicit WorkingSubject(const QString& text)
        : data_(reinterpret_cast<const char16_t*>(text.utf16())), size_(text.size())
    {
        for (qsizetype i = 0; i < size_; ++i) {
            const char16_t u = data_[i];
            if (isHighSurrogate(u) && i + 1 < size_ && isLowSurrogate(data_[i + 1])) {
                ++i;
            } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
                if (copy_.isNull()) {
                    copy_ = text;
                    copy_.detach();
                }
                copy_[i] = QChar(0xFFFD);
            }
        }
        if (!copy_.isNull())
            data_ = reinterpret_cast<const char16_t*>(copy_.utf16());
    }

    PCRE2_SPTR data() const { return reinterpret_cast<PCRE2_SPTR>(data_); }
    PCRE2_SIZE size() const { return PCRE2_SIZE(size_); }
    // The start after an empty match at pos: one code point further.
    PCRE2_SIZE stepFrom(PCRE2_SIZE pos) const
    {
        if (pos + 1 < size() && isHighSurrogate(data_[pos]) && isLowSurrogate(data_[pos + 1]))
            return pos + 2;
        return pos + 1;
    }

private:
    QString copy_;  // null unless the text held a lone surrogate
    const char16_t* data_;
    qsizetype size_;
};

struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

MatchData newMatchData(const pcre2_code* code)
{
    MatchData data(pcre2_match_data_create_from_pattern(code, nullptr));
    if (!data)
        raiseRuntime(7, kSource);
    return data;
}

// The time budget of one pass on its clock: read between matches and between
// the calls of one search.
class PassBudget {
public:
    explicit PassBudget(Clock& clock) : clock_(clock), started_(clock.now()) {}
    void check() const
    {
        if (clock_.now() - started_ > ScriptRegExp::kPassBudgetMs)
            raiseTooComplex();
    }

private:
    Clock& clock_;
    qint64 started_;
};

// One match call: the number of pairs set (1 + the highest group that took
// part) on a match, 0 on none; raises on a limit.
int matchOnce(const pcre2_code* code, const WorkingSubject& subject, PCRE2_SIZE start, pcre2_match_data* data,
              pcre2_match_context* context)
{
    const int rc = pcre2_match(code, subject.data(), subject.size(), start, PCRE2_NO_UTF_CHECK, data, context);
    if (rc > 0)
        return rc;
    switch (rc) {
    case PCRE2_ERROR_NOMATCH:
        return 0;
    case PCRE2_ERROR_MATCHLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_HEAPLIMIT:
    case PCRE2_ERROR_JIT_STACKLIMIT:
    case PCRE2_ERROR_NOMEMORY:
        raiseTooComplex();
    default:
        raiseRuntime(5, kSource);
    }
}

// The first match that starts at or after start, as one search over the rest
// of the subject would find it: the pairs set, 0 on none. A windowed pattern
// is searched kStartsPerCall start positions per call, with the budget read
// between calls; any other runs as one call.
int findFrom(const pcre2_code* code, bool windowed, const WorkingSubject& subject, PCRE2_SIZE start,
             pcre2_match_data* data, const PassBudget& budget)
{
    pcre2_match_context* context = threadResources().matchContext();
    if (!windowed || !context) {
        if (context)
            pcre2_set_offset_limit(context, PCRE2_UNSET);
        return matchOnce(code, subject, start, data, context);
    }
    for (;;) {
        const PCRE2_SIZE last = std::min(start + (kStartsPerCall - 1), subject.size());
        pcre2_set_offset_limit(context, last);  // the last start this call may try
        const int pairs = matchOnce(code, subject, start, data, context);
        if (pairs > 0 || last >= subject.size())
            return pairs;
        budget.check();
        start = subject.stepFrom(last);
    }
}

// Whether a search of this pattern may be cut into calls over successive
// start positions with the same outcome: not where \G would hold at each
// call's start, nor where a backtracking verb ((*COMMIT), (*SKIP)) decides
// which start positions the search goes on to. The test is on the text, so a
// literal "\\G" or "\\(*" only costs the windows.
bool windowsKeepMeaning(const QString& translated)
{
    return !translated.contains(QStringLiteral("\\G")) && !translated.contains(QStringLiteral("(*"));
}

// Runs the pass: onMatch(ovector, pairs set) for the first match, or for
// every match left to right when all is set. After an empty match the next
// search starts one code point further (no retry at the same position).
template <class OnMatch>
void scanMatches(const pcre2_code* code, bool windowed, Clock& clock, const QString& text, bool all,
                 OnMatch&& onMatch)
{
    const WorkingSubject subject(text);
    MatchData data = newMatchData(code);
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    const PassBudget budget(clock);
    PCRE2_SIZE start = 0;
    for (bool first = true; start <= subject.size(); first = false) {
        if (!first)
            budget.check();
        const int pairs = findFrom(code, windowed, subject, start, data.get(), budget);
        if (pairs == 0)
            return;
        onMatch(ovector, pairs);
        if (!all)
            return;
        const PCRE2_SIZE from = ovector[0];
        const PCRE2_SIZE to = ovector[1];
        start = to > from ? to : subject.stepFrom(std::max(from, to));
    }
}

QStringView groupText(const QString& text, const PCRE2_SIZE* ovector, int pairs, int group)
{
    if (group >= pairs || ovector[2 * group] == PCRE2_UNSET)
        return {};
    return QStringView(text).mid(qsizetype(ovector[2 * group]),
                                 qsizetype(ovector[2 * group + 1] - ovector[2 * group]));
}

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Appends the replacement for one match. $nn takes two digits when they name
// a group (01..groupCount), else $n one digit followed by the literal second;
// $0, unknown groups and a "$" before anything else stay literal.
void appendExpansion(QString& out, const QString& replacement, const QString& text,
                     const PCRE2_SIZE* ovector, int pairs, int groupCount, qsizetype most)
{
    // $` and $' copy the text around every match: a pass over many matches
    // would build matches times the text. Past `most` units it raises 28
    // like any pass too large for its text.
    const auto put = [&out, most](QStringView piece) {
        if (piece.size() > most - out.size())
            raiseResultTooLarge();
        out += piece;
    };
    const qsizetype n = replacement.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = replacement.at(i);
        if (c != u'$' || i + 1 == n) {
            out += c;
            continue;
        }
        const QChar next = replacement.at(i + 1);
        if (next == u'$') {
            out += u'$';
            ++i;
        } else if (next == u'&') {
            put(groupText(text, ovector, pairs, 0));
            ++i;
        } else if (next == u'`') {
            put(QStringView(text).left(qsizetype(ovector[0])));
            ++i;
        } else if (next == u'\'') {
            put(QStringView(text).mid(qsizetype(ovector[1])));
            ++i;
        } else if (isDigit(next)) {
            const int one = next.unicode() - u'0';
            if (i + 2 < n && isDigit(replacement.at(i + 2))) {
                const int two = one * 10 + (replacement.at(i + 2).unicode() - u'0');
                if (two >= 1 && two <= groupCount) {
                    put(groupText(text, ovector, pairs, two));
                    i += 2;
                    continue;
                }
            }
            if (one >= 1 && one <= groupCount) {
                put(groupText(text, ovector, pairs, one));
                ++i;
            } else {
                out += u'$';
            }
        } else {
            out += u'$';
        }
    }
}

}  // namespace

void ScriptRegExp::CodeDeleter::operator()(pcre2_real_code_16* code) const { pcre2_code_free(code); }

ScriptRegExp::ScriptRegExp(Clock& clock) : clock_(&clock) {}
ScriptRegExp::~ScriptRegExp() = default;
ScriptRegExp::ScriptRegExp(ScriptRegExp&&) noexcept = default;
ScriptRegExp& ScriptRegExp::operator=(ScriptRegExp&&) noexcept = default;

void ScriptRegExp::setPattern(const QString& pattern)
{
    if (pattern == pattern_)
        return;
    pattern_ = pattern;
    code_.reset();
}

void ScriptRegExp::setIgnoreCase(bool ignoreCase)
{
    if (ignoreCase == ignoreCase_)
        return;
    ignoreCase_ = ignoreCase;
    code_.reset();
}

void ScriptRegExp::setGlobal(bool global) { global_ = global; }

void ScriptRegExp::ensureCompiled()
{
    if (code_)
        return;
    const QString translated = translatePattern(pattern_);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    const bool windowed = windowsKeepMeaning(translated);
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.utf16()),
                                     PCRE2_SIZE(translated.size()),
                                     kCompileOptions | (ignoreCase_ ? PCRE2_CASELESS : 0u) |
                                         (windowed ? PCRE2_USE_OFFSET_LIMIT : 0u),
                                     &errorCode, &errorOffset, threadResources().compileContext());
    if (!code)
        raiseSyntaxError();
    code_.reset(code);
    windowed_ = windowed;
    // Where JIT is unavailable or refuses the pattern, the interpreter runs it.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    uint32_t groups = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
    groupCount_ = int(groups);
}

bool ScriptRegExp::Test(const QString& text)
{
    ensureCompiled();
    const WorkingSubject subject(text);
    MatchData data = newMatchData(code_.get());
    const PassBudget budget(*clock_);
    return findFrom(code_.get(), windowed_, subject, 0, data.get(), budget) > 0;
}

std::vector<ScriptMatch> ScriptRegExp::Execute(const QString& text)
{
    ensureCompiled();
    if (text.size() > std::numeric_limits<qint32>::max())
        raiseRuntime(6, kSource);
    std::vector<ScriptMatch> matches;
    scanMatches(code_.get(), windowed_, *clock_, text, global_, [&](const PCRE2_SIZE* ovector, int pairs) {
        ScriptMatch match;
        match.FirstIndex = qint32(ovector[0]);
        match.Length = qint32(ovector[1] - ovector[0]);
        match.Value = groupText(text, ovector, pairs, 0).toString();
        match.SubMatches.reserve(groupCount_);
        for (int g = 1; g <= groupCount_; ++g)
            match.SubMatches.append(groupText(text, ovector, pairs, g).toString());
        matches.push_back(std::move(match));
    });
    return matches;
}

QString ScriptRegExp::Replace(const QString& text, const QString& replacement)
{
    ensureCompiled();
    QString out;
    const qsizetype most = kReplaceGrowthMost * text.size() + kReplaceFloor;
    qsizetype copied = 0;  // text before this position is already in out
    scanMatches(code_.get(), windowed_, *clock_, text, global_, [&](const PCRE2_SIZE* ovector, int pairs) {
        const qsizetype from = std::max(copied, qsizetype(ovector[0]));
        out += QStringView(text).mid(copied, from - copied);
        appendExpansion(out, replacement, text, ovector, pairs, groupCount_, most);
        if (out.size() > most)
            raiseResultTooLarge();
        copied = std::max(from, qsizetype(ovector[1]));
    });
    out += QStringView(text).mid(copied);
    return out;
}
