/*
 * Tests how job and task runs are stored, completed and closed, and how a start time with
 * milliseconds still reaches its row. Most tests are tables of steps run in a loop against one
 * database, so a later step often starts from the row an earlier one left. Jobs and tasks treat
 * empty completion values differently: a job save leaves the stored value alone, while a task save
 * overwrites it with Null. Expected results are written as short texts that join several columns,
 * with Null spelled out.
 */
#include <gtest/gtest.h>

#include <functional>

#include "shared/rulesdb/DJob.h"
#include "shared/rulesdb/DTask.h"
#include "shared/rulesdb/D_Doc.h"
#include "shared/rulesdb/D_DownloadMgr.h"
#include "shared/rulesdb/tests/RulesDbTestSupport.h"

using rulesdb_test::runStart;
using rulesdb_test::text;

namespace {

class RunInstance : public ::testing::Test {
protected:
    // "time|code" of the package run, "" when there is none.
    QString jobRun(const Date& start) const
    {
        // Reads through a connection of its own, so the result comes from the database and not
        // from the DJob object that wrote it.
        db::Connection conn = db.connect();
        db::Recordset rs = conn.execute(QStringLiteral("SELECT job_completion_time, completion_code FROM job_instances "
                                                       "WHERE job_id = 'j1' AND job_start_time = ?"),
                                        {Variant(start)});
        // A recordset at both ends at once has no rows. A missing run thus gives empty text, while
        // an open run gives "{Null}|{Null}", and the two can't be mixed up.
        if (rs.bof() && rs.eof())
            return QString();
        return text(rs.value(0)) + u'|' + text(rs.value(1));
    }

    RulesDbFixture db;
};

const Date kCompleted = Date::fromParts(2005, 3, 4, 14, 0, 0);

}  // namespace

TEST_F(RunInstance, JobSaveInstanceWritesOnlyGivenCompletionValues)
{
    const Date other = Date::fromParts(2005, 3, 5, 8, 0, 0);
    // The steps share one row and build on each other, so they can't be reordered. The time set in
    // step 2 survives the values 1, zero date and empty text in steps 3 to 5, and code 7 from step
    // 3 survives 1 and Empty. Only an explicit Null clears the time, in step 6. On the new row of
    // step 7 there is no code to keep, so code 1 is stored as Null.
    struct Step {
        const char* name;
        Date start;
        Variant completeTime;
        Variant completeCode;
        const char* after;
    } steps[] = {
        {"(0, 0) inserts", runStart(), Variant(qint32(0)), Variant(qint16(0)), "{Null}|{Null}"},
        {"(t, 0) writes the time", runStart(), Variant(kCompleted), Variant(qint16(0)), "2005-03-04 14:00:00|{Null}"},
        {"(1, 7) writes the code", runStart(), Variant(qint32(1)), Variant(qint16(7)), "2005-03-04 14:00:00|7"},
        {"code 1 keeps the code", runStart(), Variant(Date()), Variant(qint32(1)), "2005-03-04 14:00:00|7"},
        {"empty values keep both", runStart(), Variant(QString()), Variant(), "2005-03-04 14:00:00|7"},
        {"Null overwrites the time", runStart(), Variant::null(), Variant(qint32(1)), "{Null}|7"},
        {"code 1 on a new row is Null", other, Variant(kCompleted), Variant(qint32(1)), "2005-03-04 14:00:00|{Null}"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        DJob().SaveInstance(QStringLiteral("j1"), s.start, s.completeTime, s.completeCode);
        EXPECT_EQ(jobRun(s.start), QString::fromLatin1(s.after));
    }
    // Six saves went to the first start time and one to the other. Two rows mean that repeated
    // saves update the row and do not add another.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM job_instances")).toInt32(), 2);
    // The marker 1 can never hide a real grade: every success code is above it.
    EXPECT_GE(db.scalar(QStringLiteral("SELECT MIN(job_success_code_id) FROM job_success_codes")).toInt32(), 2);
}

TEST_F(RunInstance, TaskSaveInstanceStoresEmptyCompletionValuesAsNull)
{
    // Four spellings of "no value". Each is passed for both the time and the code, and must end as
    // Null in both columns.
    struct Case {
        const char* name;
        Variant empty;
    } cases[] = {
        {"Empty", Variant()},
        {"empty text", Variant(QString())},
        {"zero", Variant(qint16(0))},
        {"zero date-time", Variant(Date())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Date taskStart = Date::fromParts(2005, 3, 4, 13, 6, 0);
        // Fills the row first in each round, so the save below has values to clear. From the
        // second round on this also shows that a cleared row can be completed again.
        DTask().SaveInstance(QStringLiteral("t1"), QStringLiteral("j1"), runStart(), taskStart, Variant(kCompleted),
                             Variant(QStringLiteral("3")), 500);
        // In SQL, joining text with a Null gives Null, so this one comparison proves that both
        // columns hold a value.
        EXPECT_EQ(text(db.scalar(QStringLiteral("SELECT task_completion_time || '|' || completion_code "
                                                "FROM task_instances"))),
                  QStringLiteral("2005-03-04 14:00:00|3"));

        DTask().SaveInstance(QStringLiteral("t1"), QStringLiteral("j1"), runStart(), taskStart, c.empty, c.empty, 0);
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM task_instances WHERE task_completion_time IS NULL "
                                           "AND completion_code IS NULL AND task_start_time = '2005-03-04 13:06:00'"))
                      .toInt32(),
                  1);
        // Two saves a round over four rounds still leave one row, as task, job and start times
        // stay the same.
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM task_instances")).toInt32(), 1);
    }
}

TEST_F(RunInstance, CloseInstancesEndsOnlyOpenRuns)
{
    // One open run of j1, one finished run of j1, and a run of j2 that has a code but no
    // completion time. The last one shows what counts as open.
    db.exec(QStringLiteral("INSERT INTO job_instances (job_id, job_start_time, job_completion_time, completion_code) "
                           "VALUES ('j1', '2005-03-04 13:05:00', NULL, NULL), "
                           "('j1', '2005-03-01 10:00:00', '2005-03-01 11:00:00', 4), "
                           "('j2', '2005-03-04 13:05:00', NULL, 3)"));
    // Puts the whole table into one line for comparison. COALESCE is needed because a Null would
    // make the joined text Null, and group_concat leaves Nulls out, so open runs would drop from
    // the list. The inner ORDER BY gives the rows a fixed order.
    auto runs = [&] {
        return db.scalar(QStringLiteral("SELECT group_concat(job_id || '@' || job_start_time || '=' || "
                                        "COALESCE(job_completion_time, 'open') || '/' || "
                                        "COALESCE(completion_code, '-'), ' ') FROM "
                                        "(SELECT * FROM job_instances ORDER BY job_id, job_start_time)"))
            .toString();
    };
    // The closing time comes from the clock during the call, so the test can only check that it
    // lies between two readings.
    const Date before = Date::now();
    DJob().CloseInstances(QStringLiteral("j1"));
    const Date after = Date::now();

    const Variant closed = db.scalar(QStringLiteral("SELECT job_completion_time FROM job_instances "
                                                    "WHERE job_id = 'j1' AND job_start_time = '2005-03-04 13:05:00'"));
    // Stops here if the run is still open, since the comparisons below need a real date.
    ASSERT_EQ(closed.type(), Variant::Type::Date);
    EXPECT_GE(closed.toDate(), before);
    EXPECT_LE(closed.toDate(), after);
    const QString now = closed.toDate().toIsoText();
    // The closed j1 run gets a time but no code, shown as "/-". Its finished run keeps 11:00:00
    // and code 4, and j2 is untouched.
    EXPECT_EQ(runs(), QStringLiteral("j1@2005-03-01 10:00:00=2005-03-01 11:00:00/4 j1@2005-03-04 13:05:00=") + now
                          + QStringLiteral("/- j2@2005-03-04 13:05:00=open/3"));

    // Without a job id the runs of other jobs are closed too. The j2 run already had code 3, so it
    // is the missing completion time alone that makes a run open.
    DJob().CloseInstances();
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM job_instances WHERE job_completion_time IS NULL"))
                  .toInt32(),
              0);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT job_completion_time FROM job_instances "
                                       "WHERE job_start_time = '2005-03-01 10:00:00'"))
                  .toDate()
                  .toIsoText(),
              QStringLiteral("2005-03-01 11:00:00"));
}

TEST_F(RunInstance, StartTimeWithMillisecondsFindsItsRow)
{
    // Half a second past the stored 13:05:00. A lookup with the unrounded value would find
    // nothing, and a save would add a second row.
    const Date withMs = Date::fromMsecs(runStart().msecs() + 500);
    db.exec(QStringLiteral("INSERT INTO job_instances (job_id, job_start_time) VALUES ('j1', '2005-03-04 13:05:00')"));
    db.exec(QStringLiteral("INSERT INTO task_instances (task_id, job_id, job_start_time) "
                           "VALUES ('t1', 'j1', '2005-03-04 13:05:00')"));
    db.exec(QStringLiteral("INSERT INTO task_instance_docs (doc_id, task_id, job_id, job_start_time, uri, temp_uri, "
                           "copy_completion_code, copy_try_count) VALUES "
                           "('d1', 't1', 'j1', '2005-03-04 13:05:00', 'http://a', '/tmp/a', 'Failed', 1)"));

    // The calls run in order on the same rows. The first gives the job run its 14:00:00
    // completion, which the last must leave in place, and the third adds d2, which the checks
    // after the loop count. In results such as "1/4" the 1 proves that no second row was added and
    // the 4 that the code reached the existing one.
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* check;
        const char* expected;
    } cases[] = {
        {"DJob.SaveInstance",
         [&] { DJob().SaveInstance(QStringLiteral("j1"), withMs, Variant(kCompleted), Variant(qint16(4))); },
         "SELECT COUNT(*) || '/' || group_concat(completion_code) FROM job_instances", "1/4"},
        {"DTask.SaveInstance",
         [&] {
             DTask().SaveInstance(QStringLiteral("t1"), QStringLiteral("j1"), withMs, withMs, Variant(kCompleted),
                                  Variant(qint16(3)), 0);
         },
         "SELECT COUNT(*) || '/' || group_concat(completion_code) FROM task_instances", "1/3"},
        {"D_Doc.SaveDocument on the run",
         [&] {
             D_Doc().SaveDocument(QStringLiteral("d2"), QStringLiteral("t1"), QStringLiteral("j1"), withMs,
                                  QStringLiteral("http://b"), QString(), QStringLiteral("Queued"), Date(), Date(), 0,
                                  0);
         },
         "SELECT job_start_time FROM task_instance_docs WHERE doc_id = 'd2'", "2005-03-04 13:05:00"},
        {"D_DownloadMgr.SetCachePathToSrcPath",
         [&] { D_DownloadMgr().SetCachePathToSrcPath(QStringLiteral("j1"), QStringLiteral("t1"), withMs); },
         "SELECT temp_uri FROM task_instance_docs WHERE doc_id = 'd1'", "http://a"},
        {"DJob.CloseInstances leaves the graded run closed",
         [&] { DJob().CloseInstances(QStringLiteral("j1")); },
         "SELECT job_completion_time FROM job_instances", "2005-03-04 14:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        EXPECT_EQ(text(db.scalar(QString::fromLatin1(c.check))), QString::fromLatin1(c.expected));
    }
    D_DownloadMgr mgr;
    EXPECT_EQ(mgr.GetTotalDocCount(QStringLiteral("j1"), QStringLiteral("t1"), withMs), 2);
    // Both documents are listed: d1 was stored as Failed and d2 as Queued, so neither has been
    // downloaded.
    EXPECT_EQ(rulesdb_test::columnValues(mgr.GetNonDownloadedFiles(QStringLiteral("j1"), QStringLiteral("t1"), withMs),
                                         QStringLiteral("doc_id")),
              QStringList({QStringLiteral("d1"), QStringLiteral("d2")}));
    rulesdb_test::writeShapeOption();
    // The task appears once although it now has two document rows.
    EXPECT_EQ(rulesdb_test::columnValues(DJob().GetJobProgress(QStringLiteral("j1"), withMs), QStringLiteral("task_id")),
              QStringList({QStringLiteral("t1")}));
}
