/*
 * Checks the statistics tree of a package run, from package over tasks and documents down to
 * datasets: how percentages average upwards, how the collections treat keys, null members and
 * parents, and what a save writes to the run tables. The helpers build the tree from the leaves
 * up, and each Add also hands over the parent. A member holds its parent weakly, so a test has to
 * keep the package in a variable for as long as the back reference matters. Tests that save use
 * the RunTree fixture for their database and insert the task and document rows beforehand.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "shared/metabase/MetaDoc.h"
#include "shared/metabase/MetaDocs.h"
#include "shared/metabase/MetaEntities.h"
#include "shared/metabase/MetaJob.h"
#include "shared/metabase/MetaTask.h"
#include "shared/metabase/MetaTasks.h"
#include "shared/metabase/tests/MetabaseTestSupport.h"

using namespace metabase_test;

namespace {

// Gives each percentage its own document with a single dataset, so that value is also the
// document's percentage. Ids follow the task: "t1" with {100, 50} yields t1-d1 and t1-d2, the
// names under which the save tests insert the queued rows.
std::shared_ptr<MetaTask> task(const QString& id, std::initializer_list<int> docPercents)
{
    auto t = std::make_shared<MetaTask>();
    t->setTaskId(id);
    int n = 0;
    for (int pct : docPercents)
        t->MetaDocs()->Add(docAt(id + QStringLiteral("-d%1").arg(++n), {pct}), t);
    return t;
}

// Id and start time are fixed because the database tests insert and look up their rows with the
// same job-1 and kJobStart. The returned pointer is the only strong reference to the package.
std::shared_ptr<MetaJob> job(std::vector<std::shared_ptr<MetaTask>> tasks)
{
    auto j = std::make_shared<MetaJob>();
    j->setJobId(QStringLiteral("job-1"));
    j->setJobStartTime(kJobStart);
    for (const auto& t : tasks)
        j->MetaTasks()->Add(t, j);
    return j;
}

// GoogleTest builds a new fixture object for each test, so no test works on another's
// RulesDbFixture.
class RunTree : public ::testing::Test {
protected:
    RulesDbFixture db;
};

}  // namespace

// A package averages its tasks, not their documents: t1 at 100 and t2 at 0 give 50, while the four
// documents taken together would give 25. Empty levels differ: a package without tasks counts as
// 0, a task without documents as 100, and that 100 enters the package's average.
TEST(RunTreePercent, AveragesCountEveryMemberOnce)
{
    EXPECT_EQ(job({})->AvgExtractionPct(), 0.0f) << "package without tasks";
    EXPECT_EQ(task(QStringLiteral("t"), {})->AvgExtractionPct(), 100.0f) << "task without documents";
    EXPECT_EQ(job({task(QStringLiteral("t"), {})})->AvgExtractionPct(), 100.0f)
        << "package whose only task has no documents";
    EXPECT_EQ(task(QStringLiteral("t"), {100, 50})->AvgExtractionPct(), 75.0f) << "task with documents at 100, 50";
    // Tasks count equally, whatever their number of documents.
    EXPECT_EQ(job({task(QStringLiteral("t1"), {100}), task(QStringLiteral("t2"), {0, 0, 0})})->AvgExtractionPct(),
              50.0f);
}

// The late document must pull the second reading down to (100 + 0) / 2 = 50; an average remembered
// from the first reading would still be 100.
TEST(RunTreePercent, NothingIsCached)
{
    auto t = task(QStringLiteral("t"), {100});
    EXPECT_EQ(t->AvgExtractionPct(), 100.0f);
    t->MetaDocs()->Add(docAt(QStringLiteral("late"), {0}), t);
    EXPECT_EQ(t->AvgExtractionPct(), 50.0f);
}

TEST(RunTreeCollections, UnknownTaskKeyRaises5WithTheLabel)
{
    auto j = job({task(QStringLiteral("t1"), {})});
    const Failure f = failureOf([&] { j->MetaTasks()->Item(Variant("nope")); });
    EXPECT_EQ(f.number(), 5);
    EXPECT_TRUE(f.description().contains(QStringLiteral("MetaTasks.Item"))) << f.description().toStdString();
}

// The parent is set before the key is checked, so the rejected task already points to the package
// passed in. Passing a package other than j makes this visible, and the variable keeps it alive
// behind the weak reference.
TEST(RunTreeCollections, DuplicateTaskIsRejectedButKeepsItsNewParent)
{
    auto j = job({task(QStringLiteral("t1"), {})});
    auto other = std::make_shared<MetaJob>();
    auto again = task(QStringLiteral("T1"), {});  // keys compare without case
    EXPECT_EQ(failureNumber([&] { j->MetaTasks()->Add(again, other); }), 457);
    EXPECT_EQ(j->MetaTasks()->Count(), 1);
    EXPECT_EQ(again->MetaJob(), other);
}

// The null check has to come before any change to the collection, hence the counts of 0 after the
// failure.
TEST(RunTreeCollections, NullMemberRaises91AndChangesNothing)
{
    auto j = job({});
    auto t = task(QStringLiteral("t"), {});
    EXPECT_EQ(failureNumber([&] { j->MetaTasks()->Add(nullptr, j); }), 91);
    EXPECT_EQ(failureNumber([&] { t->MetaDocs()->Add(nullptr, t); }), 91);
    EXPECT_EQ(j->MetaTasks()->Count(), 0);
    EXPECT_EQ(t->MetaDocs()->Count(), 0);
}

// Used as a key, the empty id would make the second document a duplicate of the first. Without a
// key both are kept and are reached by position, counted from 1, so Item(2) is b.
TEST(RunTreeCollections, DocumentsWithoutIdAreAddedWithoutKey)
{
    auto t = task(QStringLiteral("t"), {});
    auto a = std::make_shared<MetaDoc>();
    auto b = std::make_shared<MetaDoc>();
    t->MetaDocs()->Add(a, t);
    t->MetaDocs()->Add(b, t);
    EXPECT_EQ(t->MetaDocs()->Count(), 2);
    EXPECT_EQ(t->MetaDocs()->Item(Variant(qint32(2))), b);
    EXPECT_EQ(a->MetaTask(), t);
}

TEST(RunTreeCollections, ParentsAreWeakAndAnExpiredParentCountsAsUnset)
{
    auto t = task(QStringLiteral("t"), {});
    {
        // Only this block owns the package; the task outlives it and must then report no parent.
        auto j = job({t});
        EXPECT_EQ(t->MetaJob(), j);
    }
    EXPECT_EQ(t->MetaJob(), nullptr);
}

// The single task passes its average on to the package, so both show the same code. The averages
// are 100 for code 4, (100 + 0) / 2 = 50 for code 3 and (0 + 75) / 2 = 37.5 for code 2.
TEST_F(RunTree, SuccessCodesOfPackageAndTaskFollowTheBands)
{
    struct Case {
        std::initializer_list<int> docs;
        qint16 id;
        const char* name;
    } cases[] = {{{100}, 4, "Success"}, {{100, 0}, 3, "Partial Success"}, {{0, 75}, 2, "Failed"}};
    for (const Case& c : cases) {
        auto t = task(QStringLiteral("t"), c.docs);
        auto j = job({t});
        SCOPED_TRACE(c.name);
        EXPECT_EQ(t->SuccessCodeId(), c.id);
        EXPECT_EQ(t->SuccessCode(), QString::fromLatin1(c.name));
        EXPECT_EQ(j->SuccessCodeId(), c.id);
        EXPECT_EQ(j->SuccessCode(), QString::fromLatin1(c.name));
    }
}

TEST_F(RunTree, NewPackageRunRowHasNoCompletionTimeAndItsCode)
{
    auto j = job({task(QStringLiteral("t1"), {100, 100})});
    j->SaveToMetabase();
    EXPECT_EQ(text(db.scalar(QStringLiteral("SELECT job_completion_time FROM job_instances WHERE job_id = 'job-1' "
                                            "AND job_start_time = ?"),
                             {Variant(kJobStart)})),
              QStringLiteral("{Null}"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT completion_code FROM job_instances")).toInt32(), 4);
}

TEST_F(RunTree, PackageRunKeepsTheStoredCompletionTime)
{
    const Date done = Date::fromParts(2024, 5, 6, 9, 0, 0);
    // The row exists with a completion time but no code, so the 3 read below (average 50) can only
    // come from the save, which must update this row and not add a second one.
    db.exec(QStringLiteral("INSERT INTO job_instances VALUES ('job-1', ?, ?, NULL)"),
            {Variant(kJobStart), Variant(done)});
    job({task(QStringLiteral("t1"), {50})})->SaveToMetabase();
    EXPECT_EQ(text(db.scalar(QStringLiteral("SELECT job_completion_time FROM job_instances"))), done.toIsoText());
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT completion_code FROM job_instances")).toInt32(), 3);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM job_instances")).toInt32(), 1);
}

TEST_F(RunTree, TaskRunWritesTimesAndCodeAndUnsetCompleteTimeAsNull)
{
    // The seeded code 9 and the seeded time must both be replaced; the task never gets a
    // completion time, so that column has to end as NULL.
    db.exec(QStringLiteral("INSERT INTO task_instances VALUES ('t1', 'job-1', ?, NULL, ?, 9)"),
            {Variant(kJobStart), Variant(kJobStart)});
    auto t = task(QStringLiteral("t1"), {100});
    // Has to stay in a variable: without a living package the save below would raise 91.
    auto j = job({t});
    // Milliseconds never reach the row: the setters keep whole seconds.
    t->setStartTime(Date::fromParts(2024, 5, 6, 7, 10, 0, 750));
    EXPECT_TRUE(t->SaveToMetabase());
    db::Connection conn = db.connect();
    db::Recordset rs = conn.execute(QStringLiteral("SELECT task_start_time, task_completion_time, completion_code "
                                                   "FROM task_instances"));
    EXPECT_EQ(text(rs.value(0)), QStringLiteral("2024-05-06 07:10:00"));
    EXPECT_EQ(text(rs.value(1)), QStringLiteral("{Null}"));
    EXPECT_EQ(rs.value(2).toInt32(), 4);
}

// A task that never had a package and one whose package is gone must fail alike. The empty table
// shows that the check comes before the first write.
TEST_F(RunTree, TaskWithoutPackageRunRaises91AndWritesNothing)
{
    auto orphan = task(QStringLiteral("t1"), {100});
    auto expired = task(QStringLiteral("t2"), {100});
    job({expired});  // released at once: the back reference expires
    for (const auto& t : {orphan, expired}) {
        SCOPED_TRACE(t->TaskId().toStdString());
        const Failure f = failureOf([&] { t->SaveToMetabase(); });
        EXPECT_EQ(f.number(), 91);
        EXPECT_TRUE(f.description().contains(QStringLiteral("MetaTask.SaveToMetabase")));
    }
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM task_instances")).toInt32(), 0);
}

// The trigger refuses only the update of t2. What was written up to then stays, as no transaction
// spans the whole run, and t3 is never reached.
TEST_F(RunTree, SaveAllStopsAtTheFailingTaskAndUndoesNothing)
{
    insertTaskRun(db, QStringLiteral("t1"), QStringLiteral("job-1"),
                  {QStringLiteral("t1-d1"), QStringLiteral("t1-d2")});
    insertTaskRun(db, QStringLiteral("t2"), QStringLiteral("job-1"), {QStringLiteral("t2-d1")});
    insertTaskRun(db, QStringLiteral("t3"), QStringLiteral("job-1"), {QStringLiteral("t3-d1")});
    refuse(db, QStringLiteral("UPDATE"), QStringLiteral("task_instances"), QStringLiteral("NEW.task_id = 't2'"),
           QStringLiteral("task 2 refused"));
    auto j = job({task(QStringLiteral("t1"), {100, 50}), task(QStringLiteral("t2"), {100}),
                  task(QStringLiteral("t3"), {100})});

    const Failure f = failureOf([&] { j->SaveAll(); });
    // Saving t2 on its own gives the number to compare with: SaveAll may add its label to the
    // description but must pass the number on unchanged.
    const qint32 direct = failureNumber([&] {
        auto t2 = j->MetaTasks()->Item(Variant("t2"));
        t2->SaveToMetabase();
    });
    EXPECT_NE(f.number(), 0);
    EXPECT_EQ(f.number(), direct);
    EXPECT_TRUE(f.description().contains(QStringLiteral("task 2 refused")));
    EXPECT_TRUE(f.description().contains(QStringLiteral("MetaJob.SaveAll")));

    auto count = [&](const char* sql) { return db.scalar(QString::fromLatin1(sql)).toInt32(); };
    // The package average is (75 + 100 + 100) / 3, about 91.7, which is still partial success. The
    // row is there although a task failed.
    EXPECT_EQ(count("SELECT completion_code FROM job_instances WHERE job_id = 'job-1'"), 3);
    EXPECT_EQ(count("SELECT completion_code FROM task_instances WHERE task_id = 't1'"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_instance_docs WHERE task_id = 't1' "
                    "AND extraction_completion_code IS NOT NULL"),
              2);
    // One result row per dataset, and each of the two documents has one dataset.
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_inst_doc_results_by_ent WHERE doc_id LIKE 't1-%'"), 2);
    // Tasks 2 and 3 stay as the runner queued them.
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_instances WHERE task_id IN ('t2', 't3') "
                    "AND completion_code IS NULL AND task_start_time IS NULL"),
              2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_instance_docs WHERE task_id IN ('t2', 't3') "
                    "AND extraction_completion_code IS NULL AND copy_completion_code = 'Queued'"),
              2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_inst_doc_results_by_ent WHERE doc_id NOT LIKE 't1-%'"), 0);
}

TEST_F(RunTree, DocumentSaveLetsWaitingEventsRunBetweenDocuments)
{
    insertTaskRun(db, QStringLiteral("t1"), QStringLiteral("job-1"),
                  {QStringLiteral("t1-d1"), QStringLiteral("t1-d2")});
    auto t = task(QStringLiteral("t1"), {100, 50});
    auto j = job({t});
    // Stays -1 if the handler never ran, which tells that case from a run before the first
    // document, where the count would be 0.
    qint32 savedWhenHandled = -1;
    // A queued handler runs once the first document and its datasets are
    // written, before the second document.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            savedWhenHandled = db.scalar(QStringLiteral("SELECT COUNT(*) FROM task_inst_doc_results_by_ent")).toInt32();
        },
        Qt::QueuedConnection);
    t->MetaDocs()->SaveAll();
    EXPECT_EQ(savedWhenHandled, 1);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM task_inst_doc_results_by_ent")).toInt32(), 2);
}

// Even a fully extracted task yields an empty Variant here, not a number.
TEST(RunTreeValues, TaskSuccessCoefficientIsEmpty)
{
    EXPECT_TRUE(task(QStringLiteral("t"), {100})->AvgSuccessCoefficient().isEmpty());
}
