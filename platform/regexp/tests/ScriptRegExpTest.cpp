#include <gtest/gtest.h>

#include <QString>

#include "platform/regexp/ScriptRegExp.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Failure.h"
#include "tests/support/FailureOf.h"

namespace {

QString values(const std::vector<ScriptMatch>& matches)
{
    QStringList parts;
    for (const ScriptMatch& m : matches)
        parts << QStringLiteral("%1:%2").arg(m.FirstIndex).arg(m.Value);
    return parts.join(u'|');
}

std::vector<ScriptMatch> executeAll(const QString& pattern, const QString& text, bool ignoreCase = false)
{
    ScriptRegExp re;
    re.setPattern(pattern);
    re.setGlobal(true);
    re.setIgnoreCase(ignoreCase);
    return re.Execute(text);
}

}  // namespace

TEST(ScriptRegExp, DefaultsAreCaseSensitiveAndFirstMatchOnly)
{
    ScriptRegExp re;
    EXPECT_EQ(re.Pattern(), "");
    EXPECT_FALSE(re.IgnoreCase());
    EXPECT_FALSE(re.Global());
    re.setPattern("a");
    EXPECT_EQ(values(re.Execute("bAaa")), "2:a");
}

TEST(ScriptRegExp, DialectTable)
{
    const QString vt(QChar(0x0B));
    const struct {
        QString pattern;
        QString text;
        bool matches;
    } cases[] = {
        {"a$", "a\n", false},            // "$" only at the very end
        {"a$", "a", true},
        {"^b", "a\nb", false},           // no multi-line mode
        {"a.b", "a\rb", true},           // "." crosses CR ...
        {"a.b", "a\nb", false},          // ... but not LF
        {"[]", "abc", false},            // an empty class matches nothing
        {"[^]", "\n", true},             // its negation any unit
        {"(a)?b\\1", "b", true},         // an unset group matches empty
        {"\\u0041", "A", true},
        {"\\x41", "A", true},
        {"\\v", vt, true},               // \v is U+000B only
        {"\\v", "\n", false},
        {"\\v", "\r", false},
        {"\\v", "\f", false},
        {"[\\v]", vt, true},
        {"[\\v]", "\n", false},
        {"\\\\v", "\\v", true},          // an escaped backslash, then "v"
        {"\\Q\\v\\E", "\\v", true},      // literal run
        {"\\w", QString::fromUtf8("é"), false},  // \w \d \s \b stay ASCII
        {"\\d", QString::fromUtf8("٣"), false},
        {"\\bx", QString::fromUtf8("éx"), true},
    };
    for (const auto& c : cases) {
        ScriptRegExp re;
        re.setPattern(c.pattern);
        EXPECT_EQ(re.Test(c.text), c.matches) << c.pattern.toStdString();
    }
}

TEST(ScriptRegExp, IgnoreCaseFoldsNonAsciiLetters)
{
    EXPECT_EQ(values(executeAll(QString::fromUtf8("дом"), QString::fromUtf8("ДОМ дом"), true)),
              QString::fromUtf8("0:ДОМ|4:дом"));
    EXPECT_EQ(values(executeAll(QString::fromUtf8("дом"), QString::fromUtf8("ДОМ дом"), false)),
              QString::fromUtf8("4:дом"));
}

TEST(ScriptRegExp, ChangingPatternOrCaseTakesEffectAtNextUse)
{
    ScriptRegExp re;
    re.setPattern("a");
    EXPECT_FALSE(re.Test("A"));
    re.setIgnoreCase(true);
    EXPECT_TRUE(re.Test("A"));
    re.setPattern("b");
    EXPECT_FALSE(re.Test("A"));
    EXPECT_TRUE(re.Test("B"));
}

TEST(ScriptRegExp, ExecuteReportsZeroBasedPositionsAndSubMatches)
{
    const std::vector<ScriptMatch> matches = executeAll("(\\w+)@(x)?(\\w+)", "to: john@host, ann@xy");
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].FirstIndex, 4);
    EXPECT_EQ(matches[0].Length, 9);
    EXPECT_EQ(matches[0].Value, "john@host");
    EXPECT_EQ(matches[0].SubMatches, QStringList({"john", "", "host"}));
    EXPECT_EQ(matches[1].FirstIndex, 15);
    EXPECT_EQ(matches[1].SubMatches, QStringList({"ann", "x", "y"}));
}

TEST(ScriptRegExp, GlobalPassStepsPastEmptyMatches)
{
    const QString pair = QString::fromUtf8("😀");  // one code point, two units
    const struct {
        QString pattern;
        QString text;
        QString expected;
    } cases[] = {
        {"x*", "abc", "0:|1:|2:|3:"},
        {"a*", "baaac", "0:|1:aaa|4:|5:"},  // an empty match right after a non-empty one counts
        {"x*", "a" + pair + "b", "0:|1:|3:|4:"},  // never starts inside a surrogate pair
    };
    for (const auto& c : cases)
        EXPECT_EQ(values(executeAll(c.pattern, c.text)), c.expected) << c.pattern.toStdString();
}

TEST(ScriptRegExp, LoneSurrogatesDoNotStopMatching)
{
    const QString text = QString(u'a') + QChar(0xD800) + u'b' + QChar(0xDC00) + u'b';
    EXPECT_EQ(values(executeAll("b", text)), "2:b|4:b");
    // Values come from the caller's text, not from the repaired copy.
    EXPECT_EQ(executeAll(".b", text).front().Value, text.mid(1, 2));
}

TEST(ScriptRegExp, ReplaceExpandsDollarForms)
{
    const struct {
        QString pattern;
        QString text;
        QString replacement;
        QString expected;
    } cases[] = {
        {"(\\w+)@(\\w+)", "john@host", "$2 at $1 [$&] $$ $3 $10", "host at john [john@host] $ $3 john0"},
        {"b", "abc", "[$`|$']", "a[a|c]c"},
        {"(a)?b", "b", "<$1>", "<>"},
        {"(a)", "a", "$0 $01 $00 $", "$0 a $00 $"},
        {"(a)", "a", "$x $", "$x $"},
        {"x*", "abc", "-", "-a-b-c-"},
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)", "abcdefghijk", "$11$10$9", "kji"},
    };
    for (const auto& c : cases) {
        ScriptRegExp re;
        re.setPattern(c.pattern);
        re.setGlobal(true);
        EXPECT_EQ(re.Replace(c.text, c.replacement), c.expected) << c.replacement.toStdString();
    }
}

TEST(ScriptRegExp, ReplaceWithoutGlobalReplacesFirstMatchOnly)
{
    ScriptRegExp re;
    re.setPattern("o");
    EXPECT_EQ(re.Replace("foo boo", "0"), "f0o boo");
}

TEST(ScriptRegExp, RejectedPatternRaisesAtUseNotAtSetPattern)
{
    ScriptRegExp re;
    re.setPattern("(abc");
    const Failure failure = failureOf([&] { re.Test("abc"); });
    EXPECT_EQ(failure.number(), 5017);
    EXPECT_EQ(failure.source(), "ScriptRegExp");
    EXPECT_EQ(failure.description(), "Syntax error in regular expression");
    EXPECT_EQ(failureOf([&] { re.Execute("abc"); }).number(), 5017);
    EXPECT_EQ(failureOf([&] { re.Replace("abc", "x"); }).number(), 5017);
    re.setPattern("abc");
    EXPECT_TRUE(re.Test("abc"));
}

TEST(ScriptRegExp, CatastrophicPatternRaises28InsteadOfHanging)
{
    ScriptRegExp re;
    re.setPattern("(a+)+$");
    const Failure failure = failureOf([&] { re.Test(QString(30, u'a') + u'b'); });
    EXPECT_EQ(failure.number(), 28);
    EXPECT_EQ(failure.source(), "ScriptRegExp");
    EXPECT_EQ(failure.description(), "Out of stack space (regular expression too complex for this text)");
}

TEST(ScriptRegExp, PassLongerThanBudgetRaises28)
{
    TestClock clock;
    clock.setStepPerRead(1000);
    ScriptRegExp re(clock);
    re.setPattern("\\d");
    re.setGlobal(true);
    EXPECT_EQ(failureOf([&] { re.Execute("0123456789"); }).number(), 28);
    EXPECT_EQ(failureOf([&] { re.Replace("0123456789", "x"); }).number(), 28);
    // Within the budget the same pass completes.
    re.setGlobal(false);
    EXPECT_EQ(re.Execute("0123456789").size(), 1u);
    clock.setStepPerRead(0);
    re.setGlobal(true);
    EXPECT_EQ(re.Execute("0123456789").size(), 10u);
}

TEST(ScriptRegExp, ReplaceRaises28WhereItsResultOutgrowsItsText)
{
    // "$`" copies all before each match: one per character of a megabyte
    // would be half a million megabytes. A replacement within bounds, if
    // many times its text, passes.
    ScriptRegExp re;
    re.setGlobal(true);
    re.setPattern(".");
    const QString page(1 << 20, u'x');
    const Failure before = failureOf([&] { re.Replace(page, "$`"); });
    EXPECT_EQ(before.number(), 28);
    // It says why: the pattern is simple, the result is what is large.
    EXPECT_EQ(before.description(), "Out of stack space (the result of the replacement would be too large)");
    EXPECT_EQ(failureOf([&] { re.Replace(page, "$'"); }).number(), 28);
    EXPECT_EQ(failureOf([&] { re.Replace(page, QString(64, u'y')); }).number(), 28);
    EXPECT_EQ(re.Replace(page, "$&$&$&$&$&$&$&$&").size(), 8 << 20);
    EXPECT_EQ(re.Replace("abc", "[$`|$']"), "[|bc][a|c][ab|]");
}

TEST(ScriptRegExp, OneSearchReadsItsBudgetBetweenCallsOfBoundedStarts)
{
    // PCRE2 counts its match limit per start position: on a dotted run with
    // no "@" every start of a local-part pattern runs to the line's end, each
    // far below the limit, and one call over all of them never stopped. The
    // search is cut into calls of a bounded number of starts, and the clock
    // is read between them, so the budget holds inside one search.
    TestClock clock;
    clock.setStepPerRead(ScriptRegExp::kPassBudgetMs);
    ScriptRegExp re(clock);
    re.setPattern("[\\w-]+(?:\\.[\\w-]+)*@");
    const QString run = QStringLiteral("a.").repeated(4096) + "\n@";
    EXPECT_EQ(failureOf([&] { re.Test(run); }).number(), 28);
    EXPECT_EQ(failureOf([&] { re.Execute(run); }).number(), 28);
    // The same text with its match among the first starts needs no read.
    EXPECT_TRUE(re.Test("b@" + run));
    EXPECT_EQ(values(re.Execute("b@" + run)), "0:b@");
}

TEST(ScriptRegExp, SearchesCutIntoCallsFindWhatOneSearchFinds)
{
    // Matches just before, at and after the bounds of the calls, a pair that
    // straddles one, and the patterns that must stay one call: \G would hold
    // at every call's start, and (*COMMIT) ends the whole search.
    const QString pair = QString::fromUtf8("😀");
    const auto x = [](int n) { return QString(n, u'x'); };
    const struct {
        QString pattern;
        QString text;
        QString expected;
    } cases[] = {
        {"ab", x(1022) + "ab", "1022:ab"},
        {"ab", x(1023) + "ab", "1023:ab"},
        {"ab", x(1024) + "ab", "1024:ab"},
        {"ab", x(1025) + "ab" + x(2047) + "ab", "1025:ab|3074:ab"},
        {"x*y", x(3000) + "y", "0:" + x(3000) + "y"},
        {pair + "y", x(1023) + pair + "y", "1023:" + pair + "y"},
        {"y", x(1023) + pair + "y", "1025:y"},
        {"(?<=x)y", x(1024) + "y", "1024:y"},
        {"\\Gy", x(1024) + "y", ""},
        {"a(*COMMIT)b", "ac" + x(1100) + "ab", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(values(executeAll(c.pattern, c.text)), c.expected) << c.pattern.toStdString();
}

TEST(ScriptRegExp, LongRepetitionFitsTheLimits)
{
    const QString digits(200000, u'7');
    const std::vector<ScriptMatch> matches = executeAll("((\\.[0-9])|[0-9])*", "x" + digits + "x");
    ASSERT_FALSE(matches.empty());
    EXPECT_EQ(matches[1].Value, digits);
}
