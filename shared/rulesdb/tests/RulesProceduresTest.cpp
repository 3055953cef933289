/*
 * Runs stored-procedure calls written as "Exec name arguments" through CDisconnRS and checks what
 * comes back or what changed in the tables. Each test starts from the same seeded rows, whose
 * values are picked so that a wrong filter or sort order shows up in the expected keys. Reading
 * calls are checked for their column lists and rows, changing calls for closed results, and
 * editable results by writing through them and reading the table again by separate SQL. The
 * remaining tests cover the registry of names, the handling of quoted arguments and the failure
 * for an unknown name.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "platform/data/ProcedureRegistry.h"
#include "shared/rulesdb/CDisconnRS.h"
#include "shared/rulesdb/RulesProcedures.h"
#include "shared/rulesdb/tests/RulesDbTestSupport.h"
#include "tests/support/RulesDbFixture.h"

namespace {

// One package run with two task runs, five documents in the run of task t1
// and a dataset result; dates are ISO text as stored.
class RulesProcedureCalls : public ::testing::Test {
protected:
    // Seeds the tables first and then points the runner at the database. Expected counts and keys
    // in the tests depend on these rows, so a row added here can change several of them.
    void SetUp() override
    {
        // Parents come before the rows that refer to them: datapages before entities and tasks,
        // runs before their documents. Insert order differs on purpose from the expected order:
        // 'Beta' is inserted before 'alpha', and t1 has step 2 while t2 has step 1, so results in
        // plain insert order would fail.
        const char* const rows[] = {
            "INSERT INTO datapages (datapage_id, display_name, description) VALUES "
            "('dp1', 'Beta', 'second'), ('dp2', 'alpha', 'first')",
            "INSERT INTO entities (entity_id, datapage_id) VALUES ('e1', 'dp1')",
            "INSERT INTO jobs (job_id, job_name) VALUES ('j1', 'Weekly'), ('j2', 'Daily')",
            "INSERT INTO tasks (task_id, job_id, task_name, datapage_id, step) VALUES "
            "('t1', 'j1', 'Second', 'dp1', 2), ('t2', 'j1', 'First', 'dp1', 1), ('t3', 'j2', 'Other', 'dp1', 1)",
            "INSERT INTO task_doc_locations (doc_location_id, task_id, source_type, source) VALUES "
            "('s1', 't1', 0, 'http://x/1'), ('s2', 't1', 0, 'http://x/2'), ('s3', 't2', 1, 'SELECT 1')",
            "INSERT INTO job_instances (job_id, job_start_time, job_completion_time, completion_code) VALUES "
            "('j1', '2005-03-04 13:05:00', NULL, NULL), ('j1', '2005-03-01 10:00:00', '2005-03-01 11:00:00', 4)",
            "INSERT INTO task_instances (task_id, job_id, job_start_time, task_start_time) VALUES "
            "('t1', 'j1', '2005-03-04 13:05:00', '2005-03-04 13:06:00'), "
            "('t2', 'j1', '2005-03-04 13:05:00', '2005-03-04 13:05:30')",
            "INSERT INTO task_instance_docs (doc_id, task_id, job_id, job_start_time, uri, temp_uri, "
            "copy_completion_code, copy_try_count, doc_completion_time) VALUES "
            "('doc1', 't1', 'j1', '2005-03-04 13:05:00', 'http://a', '/tmp/a', 'Success', 1, NULL), "
            "('doc2', 't1', 'j1', '2005-03-04 13:05:00', 'http://b', '', NULL, 0, NULL), "
            "('doc3', 't1', 'j1', '2005-03-04 13:05:00', 'http://c', 'http://c', 'Failed', 10, NULL), "
            "('doc4', 't1', 'j1', '2005-03-04 13:05:00', 'http://d', '/tmp/d', 'File saved, but path was truncated', "
            "1, '2005-03-04 14:00:00'), "
            "('doc5', 't1', 'j1', '2005-03-04 13:05:00', 'http://e', '', 'Failed', 3, '1899-12-30 00:00:00')",
            "INSERT INTO task_inst_doc_results_by_ent (doc_id, entity_id, ent_occur_count, ent_extract_count, "
            "success_code, error_count) VALUES ('doc1', 'e1', 5, 4, 3, 0)",
            "INSERT INTO ent_custom_cols (ent_id, custom_col_id) VALUES ('e1', 13), ('e1', 7)",
        };
        for (const char* sql : rows)
            db.exec(QString::fromUtf8(sql));
        runner.setRulesDBConnStr(RulesDbFixture::rulesCnStr());
    }

    // Lists one column's values as text in result order. Taking the recordset by value lets
    // callers pass a const or temporary result although the loop has to move the cursor.
    static QStringList column(db::Recordset rs, const QString& name)
    {
        QStringList values;
        // A closed result has no rows to move through, and bof and eof together mean an open one
        // without rows. Both give an empty list before moveFirst is reached.
        if (!rs.isOpen() || (rs.bof() && rs.eof()))
            return values;
        for (rs.moveFirst(); !rs.eof(); rs.moveNext())
            values << rs.value(name).toString();
        return values;
    }

    // Declared before runner, so it is destroyed after it and the database outlives the object
    // that queries it.
    RulesDbFixture db;
    CDisconnRS runner;
};

// Shared by the calls for downloaded and not yet downloaded documents, which must return the same
// columns in this same order.
const char* const kDocColumns =
    "doc_id,task_id,job_id,job_start_time,uri,temp_uri,copy_completion_code,copy_completion_time,"
    "doc_start_time,doc_completion_time,copy_try_count,extraction_completion_code";

}  // namespace

// Compares the number of names and looks each one up in the registry, so a name that is listed but
// not registered fails. Adding or dropping a procedure means changing the number here.
TEST_F(RulesProcedureCalls, TwentyFourAreRegistered)
{
    const QStringList names = RulesProcedures::names();
    EXPECT_EQ(names.size(), 24);
    for (const QString& name : names)
        EXPECT_TRUE(db::ProcedureRegistry::instance().contains(name)) << name.toStdString();
}

// The run time is given month first, so '03-04-2005 13:05:00' has to find the run stored as
// '2005-03-04 13:05:00', even with a blank before the closing quote. Of the five documents, doc1
// and doc3 have a temp_uri and no completion time and count as downloaded; doc2 and doc5 have an
// empty temp_uri and do not. doc4 is completed and appears in neither list, while doc5's
// 1899-12-30 completion time counts as not completed.
TEST_F(RulesProcedureCalls, EachReturnsItsColumnsAndRows)
{
    // keys holds the values of keyColumn joined by commas in result order, so it checks the filter
    // and the sorting at once. For example "t2,t1" demands both tasks of j1, ordered by step, and
    // leaves out t3 of j2. An empty keys text is what a result without rows joins to, as for the
    // source id 'new'.
    struct Case {
        const char* call;
        const char* columns;
        const char* keyColumn;
        const char* keys;
    } cases[] = {
        {"Exec usp_GetAllDPages ", "datapage_id,Name,Description,Create Date,Modified_Date", "datapage_id",
         "dp2,dp1"},
        {"Exec usp_GetJobsThatUseDpage 'dp1'", "job_name", "job_name", "Daily,Weekly"},
        {"Exec usp_GetHiLiters 'html'",
         "highlight_id,doc_type,display_name,description,start_tag,end_tag,include_tags,color,enabled,step",
         "start_tag", "<,<!--,<script,<style,&"},
        {"Exec usp_GetRunningJobs 'j1'", "job_id,job_start_time", "job_start_time", "2005-03-04 13:05:00"},
        {"Exec usp_GetTasks 'j1'",
         "TaskId,task_id,job_id,task_name,description,datapage_id,step,source_type,throttle_wait_msecs", "TaskId",
         "t2,t1"},
        {"Exec usp_GetDocSources 't1'", "DocSrcId,doc_location_id,task_id,source_type,source,conn_str,db_name",
         "DocSrcId", "s1,s2"},
        {"Exec usp_GetDocSource 's3'", "doc_location_id,task_id,source_type,source,conn_str,db_name", "source",
         "SELECT 1"},
        {"Exec usp_GetDocSource 'new'", "doc_location_id,task_id,source_type,source,conn_str,db_name", "source", ""},
        {"Exec usp_GetDownLoadedDocs 'j1', 't1', '03-04-2005 13:05:00'", kDocColumns, "doc_id", "doc1,doc3"},
        {"Exec usp_GetNonDownLoadedDocs 'j1', 't1', '03-04-2005 13:05:00'", kDocColumns, "doc_id", "doc2,doc5"},
        {"Exec usp_GetTotalDocCount 'j1', 't1', '03-04-2005 13:05:00'", "TotalDocCount", "TotalDocCount", "5"},
        {"Exec usp_GetFileExtFromMime 'Text/HTML; charset=utf-8'", "file_ext", "file_ext", "htm"},
        {"Exec usp_Progress_GetTaskStatusesForJobInstance 'j1', '03-04-2005 13:05:00' ",
         "task_id,task_name,task_start_time,task_completion_time,completion_code", "task_id", "t2,t1"},
        {"Exec usp_Progress_GetDocStatusesForJobInstance 'j1', '03-04-2005 13:05:00 '",
         "task_id,doc_id,uri,copy_completion_code,copy_try_count,doc_start_time,doc_completion_time,"
         "extraction_completion_code",
         "doc_id", "doc1,doc2,doc3,doc4,doc5"},
        {"Exec usp_Progress_GetEntityStatusesForJobInstance 'j1', '03-04-2005 13:05:00 '",
         "doc_id,entity_id,ent_occur_count,ent_extract_count,success_code,error_count", "entity_id", "e1"},
        {"Exec usp_CustCol_Get 20",
         "custom_col_id,group_name,display_name,description,column_length,column_name,datatype_id,default_value,"
         "class_member_name",
         "column_name", "meta_source_uri"},
        {"Exec usp_CustCol_GetColsForEnt 'e1'", "custom_col_id", "custom_col_id", "13,7"},
        {"Exec usp_CustCol_GetDefaults", "custom_col_id", "custom_col_id", "20,13"},
        {"Exec usp_Meta_GetJobSuccessCode 87.5", "display_name,job_success_code_id", "display_name",
         "Partial Success"},
        {"Exec usp_Meta_GetTaskSuccessCode 100", "display_name,task_success_code_id", "task_success_code_id", "4"},
        {"Exec usp_Meta_GetDocSuccessCode 0", "display_name,doc_success_code_id", "doc_success_code_id", "2"},
        {"Exec usp_Meta_GetEntitySuccessCode 49.99", "display_name,entity_success_code_id", "display_name",
         "Failed"},
    };
    for (const Case& c : cases) {
        // Adds the call to the message of a failed check, which would otherwise not tell which
        // entry of the table it came from.
        SCOPED_TRACE(c.call);
        const db::Recordset rs = runner.RunQuery(QString::fromUtf8(c.call));
        // Compares the whole list, so a renamed, missing, extra or reordered column fails.
        // Capitals and blanks count too, as in "Create Date" beside "Modified_Date".
        EXPECT_EQ(rulesdb_test::columnsOf(rs).join(u','), QString::fromUtf8(c.columns));
        EXPECT_EQ(column(rs, QString::fromUtf8(c.keyColumn)).join(u','), QString::fromUtf8(c.keys));
    }
}

// The steps build on one another: the inserted column must show up in the list before everything
// for e1 is deleted.
TEST_F(RulesProcedureCalls, ChangingProceduresGiveClosedResultsAndChangeRows)
{
    EXPECT_FALSE(runner.RunQuery(QStringLiteral("Exec usp_CustCol_InsForEnt 'e1', 20")).isOpen());
    // Entity e1 starts with 13 and 7, and the new 20 comes last: the list is not in numeric order.
    EXPECT_EQ(column(runner.RunQuery(QStringLiteral("Exec usp_CustCol_GetColsForEnt 'e1'")),
                     QStringLiteral("custom_col_id")),
              QStringList({QStringLiteral("13"), QStringLiteral("7"), QStringLiteral("20")}));
    EXPECT_FALSE(runner.RunQuery(QStringLiteral("Exec usp_CustCol_DelAllForEnt 'e1'")).isOpen());
    // The count covers the whole table and still reaches 0, because e1 is the one entity that has
    // rows in it.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM ent_custom_cols")).toInt32(), 0);
    EXPECT_FALSE(runner.RunQuery(QStringLiteral("Exec usp_DelAllDocSources 't1'")).isOpen());
    // Two of the three seeded sources, s1 and s2, belong to t1. The remaining one is s3 of t2,
    // which shows that the delete is limited to the given task.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM task_doc_locations")).toInt32(), 1);
}

// Each call must give a result whose changes reach the table it was read from, although the rows
// come out of a procedure.
TEST_F(RulesProcedureCalls, EditableResultsWriteThrough)
{
    // check reads back the row that the call returns first, since the update is made without
    // moving the cursor. For usp_GetTasks that is t2, whose step 1 sorts before t1, and for the
    // documents not yet downloaded it is doc2. A change in a procedure's sort order would
    // therefore break these entries too.
    struct Case {
        const char* call;
        const char* column;
        Variant value;
        const char* check;
    } cases[] = {
        {"Exec usp_GetHiLiters 'HTML'", "enabled", Variant(false),
         "SELECT enabled FROM hiliters WHERE highlight_id = 1"},
        {"Exec usp_GetTasks 'j1'", "task_name", Variant(QStringLiteral("Renamed")),
         "SELECT task_name FROM tasks WHERE task_id = 't2'"},
        {"Exec usp_GetDocSource 's3'", "db_name", Variant(QStringLiteral("Out")),
         "SELECT db_name FROM task_doc_locations WHERE doc_location_id = 's3'"},
        {"Exec usp_GetDownLoadedDocs 'j1', 't1', '03-04-2005 13:05:00'", "doc_start_time",
         Variant(Date::fromParts(2005, 3, 4, 15, 0, 0)), "SELECT doc_start_time FROM task_instance_docs WHERE doc_id = 'doc1'"},
        {"Exec usp_GetNonDownLoadedDocs 'j1', 't1', '03-04-2005 13:05:00'", "copy_try_count", Variant(qint16(4)),
         "SELECT copy_try_count FROM task_instance_docs WHERE doc_id = 'doc2'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // false asks for an editable result; the default would give a read-only one.
        db::Recordset rs = runner.RunQuery(QString::fromUtf8(c.call), false);
        // Asserts rather than expects, because the update below needs a current row. A result
        // without rows ends the test here, and the entries after it are not run.
        ASSERT_FALSE(rs.eof());
        rs.update({QString::fromUtf8(c.column)}, {c.value});
        // Both sides are compared as text, so the value read back may have another variant type as
        // long as it prints the same.
        EXPECT_EQ(db.scalar(QString::fromUtf8(c.check)).toString(), c.value.toString());
    }
}

// An id that is not stored yet gives an open result without rows, not a closed one, so the caller
// can add the row through the same recordset.
TEST_F(RulesProcedureCalls, DocSourceOfANewIdIsInsertable)
{
    db::Recordset rs = runner.RunQuery(QStringLiteral("Exec usp_GetDocSource 'fresh'"), false);
    EXPECT_TRUE(rs.bof() && rs.eof());
    // Fields are paired with values by name, so their order need not follow the procedure's
    // columns. No update() follows: adding with both lists already writes the row, as the next
    // query shows.
    rs.addNew({QStringLiteral("doc_location_id"), QStringLiteral("db_name"), QStringLiteral("conn_str"),
               QStringLiteral("task_id"), QStringLiteral("source"), QStringLiteral("source_type")},
              {Variant(QStringLiteral("fresh")), Variant(QString()), Variant(QString()), Variant(QStringLiteral("t2")),
               Variant(QStringLiteral("http://new")), Variant(qint32(0))});
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT source FROM task_doc_locations WHERE doc_location_id = 'fresh'")).toString(),
              QStringLiteral("http://new"));
}

// The doubled quote stands for one quote inside the literal, so the whole text x'); DROP TABLE
// settings; -- arrives as a single document type. No highlighter has that type, which gives an
// open result without rows, and settings still has its rows afterwards.
TEST_F(RulesProcedureCalls, QuotedArgumentsAreBoundNotRun)
{
    const db::Recordset rs = runner.RunQuery(QStringLiteral("Exec usp_GetHiLiters 'x''); DROP TABLE settings; --'"));
    EXPECT_TRUE(rs.bof() && rs.eof());
    EXPECT_GT(db.scalar(QStringLiteral("SELECT COUNT(*) FROM settings")).toInt32(), 0);
}

// The description must name the procedure and also carry the runner's label. The label is compared
// just up to "SQLStatement=", so the test does not depend on how a statement that itself contains
// quotes is printed.
TEST_F(RulesProcedureCalls, UnknownProcedureRaisesNamingIt)
{
    const Failure f = rulesdb_test::raisedFailure([&] { runner.RunQuery(QStringLiteral("Exec usp_NoSuchThing 'a'")); });
    EXPECT_TRUE(f.description().contains(QStringLiteral("usp_NoSuchThing")));
    EXPECT_TRUE(f.description().contains(QStringLiteral("CDisconnRS.RunQuery(SQLStatement=")));
}
