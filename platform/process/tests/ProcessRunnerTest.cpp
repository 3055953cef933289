/*
 * Runs small fake programs through ProcessRunner and checks the reported outcome, exit code and
 * elapsed time. The slow programs sleep far longer than the 10 s bound on each call, so staying
 * under it shows that the runner cut the wait short and did not sit it out.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <csignal>

#include "platform/process/ProcessRunner.h"
#include "tests/support/FakePrograms.h"

using process::OnLimit;
using process::ProcessResult;
using process::ProcessRunner;
using Outcome = ProcessResult::Outcome;

namespace {

// Signal 0 only probes. A pid of 0 or below would address process groups, so it counts as not
// alive. A child that has ended but is not yet reaped still answers the probe, so false also means
// it was reaped.
bool alive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

}  // namespace

TEST(ProcessRunner, OutcomesOfACommandLine)
{
    FakePrograms fakes;
    fakes.add(QStringLiteral("fake-ok"), FakePrograms::Spec::exitWith(0));
    fakes.add(QStringLiteral("fake-three"), FakePrograms::Spec::exitWith(3));
    struct Row {
        QString line;
        Outcome outcome;
        int exitCode;
    } rows[] = {
        {"fake-ok \"two words\" x", Outcome::Exited, 0},
        {"fake-three", Outcome::Exited, 3},
        {"no-such-program-x1", Outcome::FailedToStart, 0},
        {"   ", Outcome::FailedToStart, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line.toStdString());
        // The empty stopRequested is never called; the run lasts until the program ends.
        const ProcessResult result = ProcessRunner().run(r.line, {});
        EXPECT_EQ(result.outcome, r.outcome);
        EXPECT_EQ(result.exitCode, r.exitCode);
        if (r.outcome == Outcome::FailedToStart) {
            EXPECT_FALSE(result.errorText.isEmpty());
        }
    }
    // The quotes group two words into one argument and are themselves removed.
    EXPECT_EQ(fakes.argv(QStringLiteral("fake-ok")), (QStringList{"two words", "x"}));
}

TEST(ProcessRunner, FindExecutableReadsThePathAtEachCall)
{
    // Looked up before the fake exists, so a result remembered from this call would fail the
    // second lookup.
    EXPECT_TRUE(ProcessRunner::findExecutable(QStringLiteral("fake-late")).isEmpty());
    FakePrograms fakes;
    const QString path = fakes.add(QStringLiteral("fake-late"), {});
    EXPECT_EQ(ProcessRunner::findExecutable(QStringLiteral("fake-late")), path);
}

TEST(ProcessRunner, LimitKillsOrLeavesTheProgram)
{
    FakePrograms fakes;
    FakePrograms::Spec slow;
    slow.sleepMs = 20000;
    const QString program = fakes.add(QStringLiteral("fake-slow"), slow);

    QElapsedTimer timer;
    timer.start();
    // After 300 ms the program is terminated, well before its 20 s sleep is over.
    ProcessResult r = ProcessRunner().run(program, {QStringLiteral("a")}, 300, OnLimit::Kill);
    EXPECT_EQ(r.outcome, Outcome::Stopped);
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_FALSE(alive(fakes.pid(QStringLiteral("fake-slow"))));

    timer.restart();
    r = ProcessRunner().run(program, {}, 300, OnLimit::Leave);
    EXPECT_EQ(r.outcome, Outcome::LeftRunning);
    EXPECT_LT(timer.elapsed(), 10000);
    // The runner no longer stops this program, so the test has to end it itself.
    const qint64 pid = fakes.pid(QStringLiteral("fake-slow"));
    EXPECT_TRUE(alive(pid));
    ::kill(pid_t(pid), SIGTERM);
}

TEST(ProcessRunner, StopRequestEndsTheProgram)
{
    FakePrograms fakes;
    FakePrograms::Spec slow;
    slow.sleepMs = 20000;
    fakes.add(QStringLiteral("fake-slow"), slow);
    QElapsedTimer timer;
    timer.start();
    // Once past 200 ms the condition stays true, as the runner asks it more than once before
    // stopping.
    const ProcessResult r = ProcessRunner().run(QStringLiteral("fake-slow"), [&] { return timer.elapsed() > 200; });
    EXPECT_EQ(r.outcome, Outcome::Stopped);
    EXPECT_LT(timer.elapsed(), 10000);
}

TEST(ProcessRunner, AProgramIgnoringTerminateIsKilledAfterTheGracePeriod)
{
    ProcessRunner runner;
    // Shortens the wait between terminate and kill, which this program is certain to use up
    // because it ignores SIGTERM.
    runner.setGraceMs(200);
    QElapsedTimer timer;
    timer.start();
    // exec keeps the ignored SIGTERM for sleep itself, so no child outlives the test.
    const ProcessResult r =
        runner.run(QStringLiteral("sh -c \"trap '' TERM; exec sleep 30\""), [&] { return timer.elapsed() > 100; });
    EXPECT_EQ(r.outcome, Outcome::Stopped);
    EXPECT_LT(timer.elapsed(), 10000);
}
