/*
 * Executes whole packages and checks which tasks ran, in what order, and what the run left behind
 * in events and run rows. storedJob writes a package and hands back a newly loaded Job, and listen
 * records its statuses and completions. Command tasks create files in a scratch directory as proof
 * that they ran, while goto tests read the order from the status events. Where run identity
 * matters, the clock is frozen through a static hook that the test must reset.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <csignal>
#include <QTemporaryDir>

#include "platform/process/InterruptWatcher.h"
#include "platform/data/Connection.h"
#include "shared/jobs/DocSource.h"
#include "shared/jobs/DocSources.h"
#include "shared/jobs/Job.h"
#include "shared/jobs/Task.h"
#include "shared/jobs/TaskTypes.h"
#include "shared/jobs/Tasks.h"
#include "tests/support/FailureOf.h"
#include "tests/support/RulesDbFixture.h"

#include "ScratchSqlite.h"
#include "ScriptedDownloadManager.h"

namespace {

class JobRunTest : public ::testing::Test {
protected:
    RulesDbFixture db;
    // Removed with its contents when the fixture is destroyed, so the marker files of one test
    // cannot mislead another.
    QTemporaryDir scratch;
    QStringList statuses;
    // Counts over all packages a test listens to, so a second run in the same test brings it to 2.
    qint32 completes = 0;

    // A stored package; each entry is a task type and its one source text.
    std::shared_ptr<Job> storedJob(const std::vector<std::pair<qint32, QString>>& tasks)
    {
        auto job = Job::create();
        job->setJobName(QStringLiteral("Run"));
        job->Save();
        qint32 step = 0;
        for (const auto& [type, source] : tasks) {
            auto task = Task::create();
            // The increment here also serves setStep below: tasks are numbered from 1 in list
            // order, which makes step and position equal in these packages.
            task->setTaskName(QStringLiteral("T") + QString::number(++step));
            task->setStep(step);
            task->setTaskType(type);
            task->setJob(job);
            auto src = std::make_shared<DocSource>();
            src->setSource(source);
            task->DocSources()->Add(src);
            task->Save();
        }
        // A separate object is returned so that the run works on what was stored, not on the
        // objects built above.
        auto loaded = Job::create();
        loaded->Load(job->JobId());
        return loaded;
    }

    void listen(const std::shared_ptr<Job>& job, const std::function<void(const QString&, bool&)>& onStatus = {})
    {
        // The status is recorded before the callback runs, so a status that triggers a cancel is
        // still in the list. The flag is passed by reference; setting it is how a listener asks
        // the run to stop.
        QObject::connect(job.get(), &Job::OnStatusChange, [this, onStatus](const QString& s, bool& cancel) {
            statuses << s;
            if (onStatus)
                onStatus(s, cancel);
        });
        QObject::connect(job.get(), &Job::OnJobExecuteComplete, [this](const QString&, const Date&) { ++completes; });
    }

    // Only builds the command text; the file appears when a command task executes it, and made
    // looks for it afterwards.
    QString touch(const QString& name) { return QStringLiteral("touch ") + scratch.filePath(name); }
    bool made(const QString& name) { return QFile::exists(scratch.filePath(name)); }
};

TEST_F(JobRunTest, GotoJumpsForwardAndOutOfRangeNumbersFallThrough)
{
    // The blanks around 3 are ignored and task 2 is jumped over. The target 99 lies beyond the
    // four tasks, so the run simply goes on to task 4. Tasks 1, 3 and 4 complete, hence the count
    // of three.
    auto job = storedJob({{GotoTask, QStringLiteral(" 3 ")},
                          {CmdLine, touch("skipped")},
                          {GotoTask, QStringLiteral("99")},
                          {CmdLine, touch("ran")}});
    listen(job);
    const QString code = job->Execute();
    EXPECT_FALSE(made("skipped"));
    EXPECT_TRUE(made("ran"));
    EXPECT_FALSE(code.isEmpty());
    // The code returned by Execute is also announced as the last status.
    EXPECT_EQ(statuses.last(), code);
    EXPECT_EQ(statuses.count("Task Complete"), 3);
    EXPECT_EQ(statuses.count(QStringLiteral("Validating Task T1...")), 1);
    EXPECT_EQ(completes, 1);
    EXPECT_TRUE(job->IsInstance());
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM job_instances WHERE job_id = ? AND "
                                       "job_completion_time IS NOT NULL"),
                        {Variant(job->JobId())})
                  .toInt32(),
              1);
}

TEST_F(JobRunTest, CancelsEndCyclesAndAValidationCancelRunsNoTask)
{
    // A goto to itself cycles until a listener cancels at "Task Complete".
    auto cycle = storedJob({{CmdLine, touch("first")}, {GotoTask, QStringLiteral("2")}});
    qint32 passes = 0;
    // The command task is the first pass and the goto makes the second, third and fourth, where
    // the cancel falls. Without it the package would never end.
    listen(cycle, [&](const QString& s, bool& cancel) {
        if (s == "Task Complete" && ++passes == 4)
            cancel = true;
    });
    // A cancel at "Task Complete" still ends the run normally, with its code.
    const QString code = cycle->Execute();
    EXPECT_FALSE(code.isEmpty());
    EXPECT_EQ(statuses.last(), code);
    EXPECT_EQ(passes, 4);
    EXPECT_TRUE(made("first"));
    EXPECT_EQ(completes, 1);

    auto none = storedJob({{CmdLine, touch("never")}});
    // Only the statuses are cleared. The completion counter carries on from the first package, so
    // the later check expects 2.
    statuses.clear();
    listen(none, [](const QString& s, bool& cancel) {
        if (s.startsWith("Validating Task"))
            cancel = true;
    });
    none->Execute();
    EXPECT_FALSE(made("never"));
    EXPECT_EQ(statuses.count("Task Complete"), 0);
    EXPECT_EQ(completes, 2);
    const std::vector<Variant> run{Variant(none->JobId())};
    // No task started, so there is no task run row, yet the package run itself was recorded and
    // must be closed.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM task_instances WHERE job_id = ?"), run).toInt32(), 0);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM job_instances WHERE job_id = ? AND "
                                       "job_completion_time IS NOT NULL"),
                        run)
                  .toInt32(),
              1);
}

TEST_F(JobRunTest, APackageWithoutTasksFailsThroughTheFailurePath)
{
    auto job = storedJob({});
    listen(job);
    // The failure arises in Job.Validate and surfaces through Job.Execute, so the two names
    // differ. The completion event and the closed run row must come even so.
    const Failure f = raisedFailure([&] { job->Execute(); });
    expectRaised(f, 0x8552A95B, "Job.Validate", "Package Run does not have any tasks associated with it.",
                 "Job.Execute");
    EXPECT_EQ(completes, 1);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM job_instances WHERE job_id = ? AND "
                                       "job_completion_time IS NOT NULL"),
                        {Variant(job->JobId())})
                  .toInt32(),
              1);
}

TEST_F(JobRunTest, RunsInOneSecondGetTheirOwnIdentityAndASecondCallIsRefused)
{
    // With the clock standing still, both runs would get the same start time. The second has to
    // move on by one second, which gives the 1000 ms below.
    Date::setNowSource([] { return Date::fromParts(2026, 5, 1, 8, 0, 0); });
    auto job = storedJob({{GotoTask, QStringLiteral("0")}});
    Failure inner;
    // Calls Execute from inside the running Execute. The handler fires in both runs, and the
    // refused calls must add no rows: two are expected, not four.
    QObject::connect(job.get(), &Job::OnJobExecuteBegin, [&](const QString&, const Date&) {
        inner = raisedFailure([&] { job->Execute(); });
    });
    job->Execute();
    const Date first = job->StartTime();
    job->Execute();
    // The hook is static and would otherwise freeze the clock for later tests.
    Date::setNowSource({});
    EXPECT_EQ(job->StartTime().msecs() - first.msecs(), 1000);
    expectRaised(inner, 0x86125346, "Job.Execute", "This package is already running.", "Job.Execute");
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM job_instances WHERE job_id = ?"), {Variant(job->JobId())})
                  .toInt32(),
              2);
}

TEST_F(JobRunTest, AnInterruptStopsTheRunningCommandAndNoFurtherTaskRuns)
{
    auto job = storedJob({{CmdLine, QStringLiteral("sleep 30")}, {CmdLine, touch("never")}});
    // Must exist before the signal is raised, since the default action of SIGINT ends the whole
    // process.
    process::InterruptWatcher watcher;
    QObject::connect(&watcher, &process::InterruptWatcher::interrupted, job.get(), &Job::RequestCancel);
    listen(job);
    // Timed from the first task's command loop, so a slow validation on a
    // loaded machine cannot make the signal arrive before any task runs.
    bool armed = false;
    QObject::connect(job.get(), &Job::OnAllDownloadsBegin, job.get(), [&] {
        // The event may come more than once, and the flag keeps it to one signal. The timer fires
        // only if Execute keeps processing events while it waits for the command.
        if (!armed)
            QTimer::singleShot(200, [] { std::raise(SIGINT); });
        armed = true;
    });
    QElapsedTimer timer;
    timer.start();
    job->Execute();
    // The command alone would take 30 seconds, so finishing in under 10 shows that it was stopped
    // and not waited for.
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_FALSE(made("never"));
    EXPECT_EQ(statuses.count("Task Complete"), 1);
    EXPECT_EQ(completes, 1);
    // The interrupted task still reports "Task Complete" once, but its run row carries 5, the code
    // that closing by force also writes.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT completion_code FROM task_instances t JOIN tasks k ON "
                                       "k.task_id = t.task_id WHERE k.task_name = 'T1'"))
                  .toInt32(),
              5);
}

// A goto at step 1 in a package of five whose other tasks are disabled; the
// executed order is read from the executing task at each "Task Complete".
TEST_F(JobRunTest, GotoNumbersFromTextsAndQueries)
{
    const QString cn = ScratchSqlite::create(scratch.filePath(QStringLiteral("goto.db")),
                                             QStringLiteral("CREATE TABLE g (v); INSERT INTO g VALUES (3), (NULL);"));

    // Fractions round to the nearest whole number, with halves going to the even one: "2.5" means
    // 2 and "3.5" means 4. "1e1" is read as 10, which is outside the five tasks and falls through
    // like 0, -1 and 6.
    struct Case {
        QString source;
        QString connStr;
        QString order;  // "" when the run fails
        // Zero means that the run must succeed. The one failing case, 99999999999, does not fit in
        // 32 bits and raises 6 instead of falling through.
        qint32 error = 0;
    } cases[] = {
        {" 3 ", {}, "T1 T3 T4 T5"},
        {"0", {}, "T1 T2 T3 T4 T5"},
        {"-1", {}, "T1 T2 T3 T4 T5"},
        {"6", {}, "T1 T2 T3 T4 T5"},
        {"5", {}, "T1 T5"},
        {"2.5", {}, "T1 T2 T3 T4 T5"},
        {"3.5", {}, "T1 T4 T5"},
        {"1e1", {}, "T1 T2 T3 T4 T5"},
        {"abc", {}, "T1 T2 T3 T4 T5"},
        {"", {}, "T1 T2 T3 T4 T5"},
        {"99999999999", {}, "", 6},
        {"SELECT v FROM g WHERE v IS NOT NULL", cn, "T1 T3 T4 T5"},
        {"SELECT v FROM g WHERE v IS NULL", cn, "T1 T2 T3 T4 T5"},
        {"SELECT v FROM g WHERE 0", cn, "T1 T2 T3 T4 T5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        auto job = storedJob({{GotoTask, c.source}, {CmdLine, "x"}, {CmdLine, "x"}, {CmdLine, "x"}, {CmdLine, "x"}});
        auto tasks = job->Tasks();
        for (qint32 i = 2; i <= 5; ++i)
            tasks->Item(Variant(i))->setIsDisabled(true);
        if (!c.connStr.isEmpty()) {
            auto source = tasks->Item(Variant(qint32(1)))->DocSources()->Item(Variant(qint32(1)));
            source->setSourceType(DocSource::SQL);
            source->setConnStr(c.connStr);
        }
        QStringList order;
        // A plain pointer is captured because a shared one, held by the job's own connection,
        // would keep the job alive for good.
        QObject::connect(job.get(), &Job::OnStatusChange, [&, raw = job.get()](const QString& s, bool&) {
            if (s == QLatin1String("Task Complete"))
                order << raw->ExecutingTask()->TaskName();
        });
        if (c.error != 0) {
            EXPECT_EQ(failureNumber([&] { job->Execute(); }), c.error);
        } else {
            job->Execute();
            EXPECT_EQ(order.join(u' '), c.order);
        }
    }

    // A disabled goto still jumps; a goto without a source fails the run.
    auto disabled = storedJob({{GotoTask, "3"}, {CmdLine, touch("skipped")}, {CmdLine, touch("ran")}});
    disabled->Tasks()->Item(Variant(qint32(1)))->setIsDisabled(true);
    disabled->Execute();
    EXPECT_FALSE(made("skipped"));
    EXPECT_TRUE(made("ran"));
    auto bare = storedJob({{GotoTask, "3"}, {CmdLine, touch("after-bare")}});
    auto gotoTask = bare->Tasks()->Item(Variant(qint32(1)));
    gotoTask->DocSources()->Remove(Variant(qint32(1)));
    // With validation on, the missing source would be reported there first. Switching it off lets
    // the run reach the goto itself, which fails with 9, and the next task must not start.
    gotoTask->setDoValidation(0);
    EXPECT_EQ(failureNumber([&] { bare->Execute(); }), 9);
    EXPECT_FALSE(made("after-bare"));
}

TEST_F(JobRunTest, TwoObjectsOfOnePackageStartedTogetherGetTwoRuns)
{
    Date::setNowSource([] { return Date::fromParts(2026, 5, 2, 8, 0, 0); });
    auto first = storedJob({{GotoTask, QStringLiteral("0")}});
    // The two objects share nothing in memory but the frozen clock. The second can learn that the
    // start time is taken only from the stored run rows.
    auto second = Job::create();
    second->Load(first->JobId());
    first->Execute();
    second->Execute();
    Date::setNowSource({});
    EXPECT_NE(first->StartTime(), second->StartTime());
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM job_instances WHERE job_id = ? AND "
                                       "job_completion_time IS NOT NULL"),
                        {Variant(first->JobId())})
                  .toInt32(),
              2);
}

TEST_F(JobRunTest, TheClientADownloadEndsWithPassesOverSqlCommandAndGotoTasks)
{
    ScriptedDownloadManager::Install scripted;
    const QString cn = ScratchSqlite::create(scratch.filePath(QStringLiteral("s.db")));
    auto job = storedJob({{DownloadOnly, QStringLiteral("http://127.0.0.1:9/a")},
                          {SQLStatement, QStringLiteral("CREATE TABLE t (x)")},
                          {CmdLine, QStringLiteral("true")},
                          {GotoTask, QStringLiteral("0")},
                          {DownloadOnly, QStringLiteral("http://127.0.0.1:9/b")}});
    // storedJob sets only the source text, so the type and connection of the SQL task are added on
    // the loaded object before the run.
    auto sqlSource = job->Tasks()->Item(Variant(qint32(2)))->DocSources()->Item(Variant(qint32(1)));
    sqlSource->setSourceType(DocSource::SQL);
    sqlSource->setConnStr(cn);
    job->Execute();
    // An ASSERT, because the templates are indexed below. Only the two download tasks may reach
    // the download manager.
    ASSERT_EQ(scripted.log->calls, 2);
    // The last task's template took the first download's address: the
    // client object came through the three tasks between unchanged.
    const auto inherited = scripted.log->templates[1]->CurrentUrl();
    ASSERT_NE(inherited, nullptr);
    EXPECT_EQ(inherited->ToString()->ToString(), "http://scripted.test/call1");
    // The first template had no address yet, so the one found in the second was gained during the
    // run and is not a default.
    EXPECT_EQ(scripted.log->templates[0]->CurrentUrl(), nullptr);
}

TEST_F(JobRunTest, AFailureAfterARunReportsItselfNotAFailureTheRunSwallowed)
{
    // A run probes its statistics for each task with Item and swallows the
    // absent-key error; the next failure must still be reported as itself.
    storedJob({{GotoTask, QStringLiteral("0")}})->Execute();
    auto task = Task::create();
    task->setTaskName(QStringLiteral("T"));
    // Giving both a URI and a source text is refused, and that is an error quite unlike an absent
    // key, so a leftover failure would stand out here.
    expectRaised(raisedFailure([&] { task->Execute(QStringLiteral("/x"), QStringLiteral("y")); }), 0xAA931984,
                 "Task.Execute",
                 "Both the URI and the SourceText Parameters were specified.  Please choose only one or the other, "
                 "or neither.",
                 "Task.Execute");
    storedJob({{GotoTask, QStringLiteral("0")}})->Execute();
    // The same check for a failure that passes through two methods, again directly after a
    // successful run.
    expectRaised(raisedFailure([&] { storedJob({})->Execute(); }), 0x8552A95B, "Job.Validate",
                 "Package Run does not have any tasks associated with it.", "Job.Execute");
}

}  // namespace
