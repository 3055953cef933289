// The script engine's regular-expression object (Pattern, IgnoreCase, Global,
// Test, Execute, Replace) in its old dialect, on PCRE2's 16-bit API. Field
// filters run patterns that users type, so every pass is bounded: match and
// depth limits, a capped JIT stack and a budget per pass raise 28 instead of
// freezing the one thread. PCRE2's match limit holds for one start position
// only, so one match call tries at most 1,024 start positions and the pass
// budget is read between calls as well as between matches (a pattern with
// \G or a backtracking verb "(*" runs as one call: cut into calls it would
// mean something else). Not copyable; use it on the thread that made it.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "platform/regexp/ScriptMatch.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Export.h"

struct pcre2_real_code_16;

class GM_EXPORT ScriptRegExp {
public:
    // The clock times whole Execute/Replace passes; it must outlive the object.
    // By default a pass is timed in the thread's CPU time, so a loaded machine
    // does not turn a long but sound pass into a failure.
    explicit ScriptRegExp(Clock& clock = Clock::threadCpu());
    ~ScriptRegExp();
    ScriptRegExp(ScriptRegExp&&) noexcept;
    ScriptRegExp& operator=(ScriptRegExp&&) noexcept;

    QString Pattern() const { return pattern_; }
    // Never fails: a pattern the engine rejects raises 5017 at its first use.
    void setPattern(const QString& pattern);
    bool IgnoreCase() const { return ignoreCase_; }
    void setIgnoreCase(bool ignoreCase);
    bool Global() const { return global_; }
    void setGlobal(bool global);

    bool Test(const QString& text);
    // Every match left to right when Global, else at most the first.
    std::vector<ScriptMatch> Execute(const QString& text);
    // Replaces every match when Global, else the first. The replacement
    // expands $1..$99, $&, $`, $' and $$; anything else after "$" is literal.
    QString Replace(const QString& text, const QString& replacement);

    // A pass (Execute or Replace) that runs longer than this on its clock raises 28.
    static constexpr qint64 kPassBudgetMs = 5000;
    // Replace raises 28, saying the result would be too large, where its
    // result would pass kReplaceGrowthMost times the text and kReplaceFloor
    // units more ($` and $' copy the text around every match).
    static constexpr qsizetype kReplaceGrowthMost = 16;
    static constexpr qsizetype kReplaceFloor = qsizetype(1) << 24;

private:
    struct CodeDeleter {
        void operator()(pcre2_real_code_16* code) const;
    };

    // Compiles pattern_ unless code_ is current; raises 5017.
    void ensureCompiled();

    Clock* clock_;
    QString pattern_;
    bool ignoreCase_ = false;
    bool global_ = false;
    // Compiled form of pattern_ with ignoreCase_; null until the first use
    // after a change. JIT-compiled where the platform allows it.
    std::unique_ptr<pcre2_real_code_16, CodeDeleter> code_;
    int groupCount_ = 0;  // capturing groups of code_
    bool windowed_ = false;  // code_ is searched in calls of bounded start positions
};
