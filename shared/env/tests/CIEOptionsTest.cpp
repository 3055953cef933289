/*
 * Runs CIEOptions against the registry value "Disable Script Debugger" and the option that
 * remembers its earlier text, then checks the list of recent URLs and two ComputerName calls. The
 * CIEOptions tests start from a new RulesDbFixture, and the helpers open a new IniRegistry or
 * Settings per call, so they read what was stored and not a copy kept here. ScriptedPrompter hands
 * out the queued answer and records the question put. The ShellAndWait tests start programs for
 * real and judge the wait by wall time, timer ticks and processor time.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <optional>
#include <sys/resource.h>

#include "platform/registry/IniRegistry.h"
#include "shared/env/CIEOptions.h"
#include "shared/env/ComputerName.h"
#include "shared/rulesdb/Settings.h"
#include "tests/support/FailureOf.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ScriptedPrompter.h"

namespace {

const QString kValue = QStringLiteral("Disable Script Debugger");
const QString kOption = QStringLiteral("ScriptDebuggerValOnStartup");

// nullopt stands for a missing value, which differs from an empty text; the "no key" row needs
// that difference to show that nothing was created.
std::optional<QString> debuggerValue()
{
    const auto v = IniRegistry().value(RegistryRoot::CurrentUser, CIEOptions::mainKey(), kValue);
    if (!v)
        return std::nullopt;
    return v->text;
}

void setDebuggerValue(const QString& value)
{
    IniRegistry().setValue(RegistryRoot::CurrentUser, CIEOptions::mainKey(), kValue, RegistryValue::sz(value));
}

// An option that was not stored reads as an empty string, which is what the rows "No" and "no key"
// expect.
QString option() { return Settings().GetOption(kOption).toString(); }

// Adds user and system time of this process, so 1 s and 250000 µs give 1.25. RUSAGE_SELF leaves
// out child processes: what a started program uses does not count.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

TEST(CIEOptions, ScriptDebuggerMatrix)
{
    // An empty answer also means that no question may be asked. The rows "no" and "No" differ on
    // purpose: the comparison is case sensitive, so "No" is neither remembered nor changed.
    struct Row {
        const char* name;
        std::optional<QString> before;  // nullopt: no key
        bool promptUser;
        std::optional<prompt::Answer> answer;
        QString optionAfter;
        std::optional<QString> after;
    } rows[] = {
        {"yes", QStringLiteral("yes"), true, {}, QStringLiteral("yes"), QStringLiteral("yes")},
        {"yes please", QStringLiteral("yes please"), true, {}, QStringLiteral("yes please"), QStringLiteral("yes please")},
        {"no + Yes", QStringLiteral("no"), true, prompt::Answer::Yes, QStringLiteral("no"), QStringLiteral("yes")},
        {"no + No", QStringLiteral("no"), true, prompt::Answer::No, QStringLiteral("no"), QStringLiteral("no")},
        {"no, no question", QStringLiteral("no"), false, {}, QStringLiteral("no"), QStringLiteral("yes")},
        {"No", QStringLiteral("No"), true, {}, QString(), QStringLiteral("No")},
        {"no key", std::nullopt, true, {}, QString(), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new fixture per row, since the last two rows expect an empty option after earlier rows
        // have stored one.
        RulesDbFixture fx;
        if (row.before)
            setDebuggerValue(*row.before);
        ScriptedPrompter prompter;
        if (row.answer)
            prompter.queueAnswer(*row.answer);
        CIEOptions().DisableScriptDebugging(row.promptUser);
        EXPECT_EQ(option(), row.optionAfter);
        EXPECT_EQ(debuggerValue(), row.after);
        // Must stop here on a mismatch, because at(0) below needs an entry.
        ASSERT_EQ(prompter.asked().size(), row.answer ? 1 : 0);
        if (row.answer) {
            EXPECT_TRUE(prompter.asked().at(0).contains(QStringLiteral("Disable Script Debugging?")));
            EXPECT_TRUE(prompter.asked().at(0).contains(
                QStringLiteral("Would you like to disable script debugging now?")));
            // The remembered "no" is written back.
            CIEOptions().RevertScriptDebugging();
            // In the "no + Yes" row this undoes a real change from "yes"; in the "no + No" row the
            // value was "no" all along.
            EXPECT_EQ(debuggerValue(), std::optional<QString>(QStringLiteral("no")));
        }
    }
}

TEST(CIEOptions, QuestionWithoutPrompterRaises91AndWritesNothing)
{
    RulesDbFixture fx;
    setDebuggerValue(QStringLiteral("no"));
    // An older remembered text is put in first, so that a store made before the question would
    // show up as "no" in place of "earlier".
    Settings().PutOption(kOption, Variant(QStringLiteral("earlier")), Settings::DataType::Str);
    const Failure f = raisedFailure([] { CIEOptions().DisableScriptDebugging(true); });
    EXPECT_EQ(f.number(), 91);
    EXPECT_TRUE(f.description().contains(QStringLiteral("Call Stack: CIEOptions.DisableScriptDebugging(PromptUser=")));
    EXPECT_EQ(debuggerValue(), std::optional<QString>(QStringLiteral("no")));
    EXPECT_EQ(option(), QStringLiteral("earlier"));
}

TEST(CIEOptions, RecentUrlsAreAlwaysTwentyFive)
{
    RulesDbFixture fx;
    QList<Variant> urls = CIEOptions().GetRecentUrls();
    ASSERT_EQ(urls.size(), 25);
    for (const Variant& v : urls)
        EXPECT_TRUE(v.isEmpty());

    IniRegistry reg;
    reg.setValue(RegistryRoot::CurrentUser, CIEOptions::typedUrlsKey(), "url1", RegistryValue::sz("http://one.example/"));
    reg.setValue(RegistryRoot::CurrentUser, CIEOptions::typedUrlsKey(), "url2", RegistryValue::sz("http://two.example/"));
    urls = CIEOptions().GetRecentUrls();
    ASSERT_EQ(urls.size(), 25);
    EXPECT_EQ(urls.at(0).toString(), QStringLiteral("http://one.example/"));
    EXPECT_EQ(urls.at(1).toString(), QStringLiteral("http://two.example/"));
    // url1 and url2 fill places 0 and 1; the other 23 stay as empty entries, so callers can index
    // up to 24 whatever the registry holds.
    for (int i = 2; i < 25; ++i)
        EXPECT_TRUE(urls.at(i).isEmpty()) << i;
}

TEST(ComputerName, NameIsTheHostName) { EXPECT_FALSE(ComputerName::Get_ComputerName().isEmpty()); }

TEST(ComputerName, ShellAndWaitOnAMissingProgramReturnsOne)
{
    QElapsedTimer timer;
    timer.start();
    // The result is 1 here and also for the program that runs in the next test, so it does not
    // tell a failed start from a finished run.
    EXPECT_EQ(ComputerName::ShellAndWait(QStringLiteral("no-such-program-x1 --flag")), 1);
    EXPECT_LT(timer.elapsed(), 10000);
}

TEST(ComputerName, ShellAndWaitSleepsOnTheEventLoop)
{
    int ticks = 0;
    QTimer timer;
    timer.setInterval(20);
    // Ticks are delivered through the event loop of this thread, so a wait that blocked the thread
    // would leave the count at 0.
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    EXPECT_EQ(ComputerName::ShellAndWait(QStringLiteral("sleep 0.3")), 1);
    const qint64 ms = wall.elapsed();
    const double cpu = cpuSeconds() - cpuBefore;
    EXPECT_GE(ms, 300);
    EXPECT_LT(ms, 10000);
    EXPECT_GT(ticks, 0);
    // Rules out a busy loop: a wait of 300 ms may cost less than 150 ms of processor time.
    EXPECT_LT(cpu * 1000.0, 0.5 * double(ms));
}
