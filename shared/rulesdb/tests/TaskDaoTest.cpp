/*
 * Checks how DTask writes, reads and deletes rows of the tasks table. Saves go through DTask, and
 * the results are read either with Selectx or with direct SQL on the fixture's database. A
 * temporary DTask serves each call, so nothing carries over between calls except what is stored.
 */
#include <gtest/gtest.h>

#include "platform/data/DataErrors.h"
#include "shared/rulesdb/DTask.h"
#include "shared/rulesdb/tests/RulesDbTestSupport.h"

using rulesdb_test::text;

namespace {

// DTask is given no database handle, so this member must be alive while the tests call it.
class TaskDao : public ::testing::Test {
protected:
    RulesDbFixture db;
};

}  // namespace

TEST_F(TaskDao, SaveInsertsThenReplacesEveryColumn)
{
    EXPECT_EQ(DTask().Save(QStringLiteral("t1"), QStringLiteral("j1"), QStringLiteral("Fetch"),
                           QStringLiteral("<settings/>"), 2, 1, 250, Variant(QStringLiteral("dp1"))),
              QStringLiteral("t1"));
    // Differs from the first save in every argument but the task id, so a column that the update
    // left out would show its old value below.
    EXPECT_EQ(DTask().Save(QStringLiteral("t1"), QStringLiteral("j2"), QStringLiteral("Parse"), QString(), 5, 2, 0,
                           Variant(QStringLiteral("dp2"))),
              QStringLiteral("t1"));

    const db::Recordset rs = DTask().Selectx(QStringLiteral("t1"), true);
    // These are the names the query gives its columns, not those of the table, where for example
    // DatapageId is datapage_id.
    EXPECT_EQ(rulesdb_test::columnsOf(rs).join(u','),
              QStringLiteral("TaskId,JobId,TaskName,Description,DatapageId,Step,DisplaySrcType,ThrottleWaitMSecs"));
    QStringList values;
    for (qint32 i = 0; i < rs.fieldCount(); ++i)
        values << text(rs.value(i));
    // The gap between Parse and dp2 is the empty description. A Null would print as {Null}, so
    // this also shows that the old description was replaced by empty text.
    EXPECT_EQ(values.join(u','), QStringLiteral("t1,j2,Parse,,dp2,5,2,0"));
}

TEST_F(TaskDao, SaveStoresNoDatapageForTheNumberOneAndEmptyValues)
{
    // The last member is what text() prints for the stored column. The number 1 means "no
    // datapage" just as 0, Empty, Null and empty text do, whatever its integer width.
    struct Case {
        const char* name;
        Variant datapageId;
        const char* stored;
    } cases[] = {
        {"empty text", Variant(QString()), "{Null}"},
        {"Empty", Variant(), "{Null}"},
        {"zero", Variant(qint32(0)), "{Null}"},
        {"one", Variant(qint32(1)), "{Null}"},
        {"one as Int16", Variant(qint16(1)), "{Null}"},
        {"Null", Variant::null(), "{Null}"},
        {"an id", Variant(QStringLiteral("0F1E2D3C-0000-4000-8000-00000000000A")),
         "0F1E2D3C-0000-4000-8000-00000000000A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Over a stored id, so that an update has something to clear.
        DTask().Save(QStringLiteral("t1"), QStringLiteral("j1"), QStringLiteral("A"), QString(), 1, 0, 0,
                     Variant(QStringLiteral("dp-stored")));
        // Here t1 exists, so this is the update path, and "no datapage" must clear dp-stored
        // instead of keeping it.
        DTask().Save(QStringLiteral("t1"), QStringLiteral("j1"), QStringLiteral("A"), QString(), 1, 0, 0, c.datapageId);
        EXPECT_EQ(text(db.scalar(QStringLiteral("SELECT datapage_id FROM tasks WHERE task_id = 't1'"))),
                  QString::fromLatin1(c.stored));
        // The same value on the insert path, as t2 has no row yet.
        DTask().Save(QStringLiteral("t2"), QStringLiteral("j1"), QStringLiteral("B"), QString(), 1, 0, 0, c.datapageId);
        EXPECT_EQ(text(db.scalar(QStringLiteral("SELECT datapage_id FROM tasks WHERE task_id = 't2'"))),
                  QString::fromLatin1(c.stored));
        // Without this the next case would find t2 and update it, and the insert path would be
        // tested only once.
        db.exec(QStringLiteral("DELETE FROM tasks WHERE task_id = 't2'"));
    }
}

TEST_F(TaskDao, DeleteRemovesTheTaskRowAndRaisesNoCurrentRecordForAMissingId)
{
    db.exec(QStringLiteral("INSERT INTO tasks (task_id, job_id, task_name) VALUES ('t1', 'j1', 'A'), ('t2', 'j1', 'B')"));
    db.exec(QStringLiteral("INSERT INTO task_doc_locations (doc_location_id, task_id, source_type, source) VALUES "
                           "('s1', 't1', 0, 'http://a')"));

    DTask().Delete(QStringLiteral("t1"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT group_concat(task_id) FROM tasks")).toString(), QStringLiteral("t2"));
    // The location row of t1 stays: deleting a task does not remove its rows in
    // task_doc_locations.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM task_doc_locations")).toInt32(), 1);

    // The id is gone after the first delete, so a second one raises instead of passing silently,
    // and t2 must survive it.
    const Failure f = rulesdb_test::raisedFailure([] { DTask().Delete(QStringLiteral("t1")); });
    EXPECT_EQ(f.number(), db::err::kNoCurrentRecord);
    EXPECT_TRUE(f.description().contains(QStringLiteral("DTask.Delete(TaskId='t1')")));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM tasks")).toInt32(), 1);
}
