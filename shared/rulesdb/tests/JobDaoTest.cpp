/*
 * Exercises the save and delete calls of DJob and reads the outcome back with plain SQL through
 * the fixture's connection. A run without a completion time blocks both Delete and DeleteAllTasks
 * until CloseInstances has closed it. The deletes do not cascade: removing a package leaves its
 * tasks, and removing tasks leaves their document sources, so a full clean-up takes several calls.
 */
#include <gtest/gtest.h>

#include <functional>

#include "shared/rulesdb/DJob.h"
#include "shared/rulesdb/tests/RulesDbTestSupport.h"

using rulesdb_test::text;

namespace {

// 0x8612533D is above the qint32 maximum of 0x7FFFFFFF, so it is written unsigned and cast. The
// constant is therefore negative, like the signed number it is compared with.
constexpr qint32 kPackageRunning = qint32(0x8612533Du);

class JobDao : public ::testing::Test {
protected:
    qint32 count(const char* sql) const { return db.scalar(QString::fromUtf8(sql)).toInt32(); }

    RulesDbFixture db;
};

}  // namespace

TEST_F(JobDao, SaveInsertsThenReplacesEveryColumn)
{
    const Date created = Date::fromParts(2004, 1, 2, 3, 4, 5);
    EXPECT_EQ(DJob().Save(QStringLiteral("j1"), created, created, QStringLiteral("Shop\\Books"),
                          QStringLiteral("first")),
              QStringLiteral("j1"));

    // Both dates differ from the first save, which shows that saving an existing id overwrites
    // DateCreated as well as DateModified.
    const Date later = Date::fromParts(2006, 7, 8, 9, 10, 11);
    EXPECT_EQ(DJob().Save(QStringLiteral("j1"), later, later, QStringLiteral("Other"), QString()),
              QStringLiteral("j1"));

    const db::Recordset rs = DJob().Selectx(QStringLiteral("j1"), true);
    EXPECT_EQ(rulesdb_test::columnsOf(rs).join(u','),
              QStringLiteral("JobId,JobName,Description,DateCreated,DateModified"));
    EXPECT_EQ(rs.recordCount(), 1);
    EXPECT_EQ(text(rs.value(QStringLiteral("JobName"))), QStringLiteral("Other"));
    // The empty description has replaced "first", so an empty argument does not mean "leave
    // unchanged". Null and empty QStrings compare equal, so either would pass here.
    EXPECT_EQ(text(rs.value(QStringLiteral("Description"))), QString());
    EXPECT_EQ(text(rs.value(QStringLiteral("DateCreated"))), QStringLiteral("2006-07-08 09:10:11"));
    EXPECT_EQ(text(rs.value(QStringLiteral("DateModified"))), QStringLiteral("2006-07-08 09:10:11"));
}

TEST_F(JobDao, DeletesAreRefusedWhileARunIsOpen)
{
    struct Case {
        const char* source;
        const char* text;
        std::function<void(DJob&)> call;
    } cases[] = {
        {"DJob.Delete",
         "One or more instances of this package is currently executing.  Deletion of the package is not allowed "
         "during execution.  Delete cancelled.  This may be because a package terminated abnormally.  You can "
         "force all running packages to complete from the Console Tool menu.",
         [](DJob& job) { job.Delete(QStringLiteral("j1")); }},
        {"DJob.DeleteAllTasks",
         "One or more instances of this package is currently executing.  Deletion of the package is not allowed "
         "during execution.  Delete cancelled.",
         [](DJob& job) { job.DeleteAllTasks(QStringLiteral("j1")); }},
    };
    db.exec(QStringLiteral("INSERT INTO jobs (job_id, job_name) VALUES ('j1', 'Weekly')"));
    db.exec(QStringLiteral("INSERT INTO tasks (task_id, job_id, task_name) VALUES ('t1', 'j1', 'A'), ('t2', 'j1', 'B')"));
    // No completion time is given, and that is what makes this run count as open.
    db.exec(QStringLiteral("INSERT INTO job_instances (job_id, job_start_time) VALUES ('j1', '2005-03-04 13:05:00')"));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        DJob job;
        const Failure f = rulesdb_test::raisedFailure([&] { c.call(job); });
        EXPECT_EQ(f.number(), kPackageRunning);
        const QString source = QString::fromLatin1(c.source);
        // The trailing blank keeps "DJob.Delete" from also matching "DJob.DeleteAllTasks".
        EXPECT_TRUE(f.description().contains(QStringLiteral("Source: ") + source + u' ')) << f.description().toStdString();
        // The closing '\r' pins the end of the message. Without it the shorter DeleteAllTasks text
        // would also match the longer Delete text, which starts with the same words.
        EXPECT_TRUE(f.description().contains(QStringLiteral("Description: ") + QString::fromLatin1(c.text) + u'\r'))
            << f.description().toStdString();
        EXPECT_TRUE(f.description().contains(source + QStringLiteral("(JobId='j1')")));
        // A refused delete must leave the package and both of its tasks in place, so the next case
        // starts from the same rows.
        EXPECT_EQ(count("SELECT COUNT(*) FROM jobs"), 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 2);
    }

    // Once every run is closed the guard lets the deletes through.
    DJob().CloseInstances(QStringLiteral("j1"));
    // Both calls are needed to reach a total of zero, because Delete on its own leaves the tasks
    // behind.
    DJob().DeleteAllTasks(QStringLiteral("j1"));
    DJob().Delete(QStringLiteral("j1"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM jobs") + count("SELECT COUNT(*) FROM tasks"), 0);
}

TEST_F(JobDao, DeleteRemovesThePackageRowOnlyAndIgnoresMissingIds)
{
    db.exec(QStringLiteral("INSERT INTO jobs (job_id, job_name) VALUES ('j1', 'Weekly'), ('j2', 'Daily')"));
    db.exec(QStringLiteral("INSERT INTO tasks (task_id, job_id, task_name) VALUES ('t1', 'j1', 'A')"));

    DJob().Delete(QStringLiteral("j1"));
    // The second delete and the unknown id match no row, which must pass without an error.
    DJob().Delete(QStringLiteral("j1"));
    DJob().Delete(QStringLiteral("missing"));

    EXPECT_EQ(db.scalar(QStringLiteral("SELECT group_concat(job_id) FROM jobs")).toString(), QStringLiteral("j2"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 1);
}

TEST_F(JobDao, DeleteAllTasksRemovesThePackagesTasksAndLeavesTheirSources)
{
    db.exec(QStringLiteral("INSERT INTO jobs (job_id, job_name) VALUES ('j1', 'Weekly'), ('j2', 'Daily'), "
                           "('j3', 'Empty')"));
    db.exec(QStringLiteral("INSERT INTO tasks (task_id, job_id, task_name, step) VALUES ('t1', 'j1', 'A', 3), "
                           "('t2', 'j1', 'B', 1), ('t3', 'j1', 'C', 2), ('t4', 'j2', 'D', 1)"));
    db.exec(QStringLiteral("INSERT INTO task_doc_locations (doc_location_id, task_id, source_type, source) VALUES "
                           "('s1', 't1', 0, 'http://a'), ('s2', 't2', 0, 'http://b')"));

    // Package j3 has no tasks, so this call has nothing to delete and must neither fail nor touch
    // the tasks of j1 and j2.
    DJob().DeleteAllTasks(QStringLiteral("j3"));
    DJob().DeleteAllTasks(QStringLiteral("j1"));

    EXPECT_EQ(db.scalar(QStringLiteral("SELECT group_concat(task_id) FROM tasks")).toString(), QStringLiteral("t4"));
    // Sources s1 and s2 outlive tasks t1 and t2. Callers who want them gone have to delete them
    // separately.
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_doc_locations"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM jobs"), 3);
}
