/*
 * Checks how D_Doc writes and reads one row of task_instance_docs. A case fills a DocArgs, saves
 * it through SaveDocument and reads the row back with GetDoc as one joined text, so a change in
 * any column shows. An insert stores empty arguments as they come, while an update takes them as a
 * request to keep the stored values. The fixture stores the task run first, because a document
 * can't be inserted without one.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/data/DataErrors.h"
#include "shared/rulesdb/D_Doc.h"
#include "shared/rulesdb/tests/RulesDbTestSupport.h"

using rulesdb_test::runStart;
using rulesdb_test::rowText;

namespace {

// The arguments of SaveDocument, all empty unless a case sets them.
struct DocArgs {
    // Set, unlike the other fields, because the cases save and read the document under this id.
    QString docId = QStringLiteral("d1");
    QString taskId;
    QString jobId;
    Date jobStartTime;
    QString uri;
    QString tempUri;
    QString copyCompleteCode;
    Date docStartTime;
    Date docCompletionTime;
    qint16 copyTryCount = 0;
    qint16 successCode = 0;

    void save() const
    {
        // Arguments go by position and neighbours share a type, so a swapped pair such as uri and
        // tempUri would still compile.
        D_Doc().SaveDocument(docId, taskId, jobId, jobStartTime, uri, tempUri, copyCompleteCode, docStartTime,
                             docCompletionTime, copyTryCount, successCode);
    }
};

class DocDao : public ::testing::Test {
protected:
    void SetUp() override { rulesdb_test::addTaskRun(db, QStringLiteral("j1"), QStringLiteral("t1"), runStart()); }

    // Every column of the document, '|'-separated, as GetDoc returns them.
    static QString row(const QString& docId)
    {
        return rowText(D_Doc().GetDoc(docId));
    }

    RulesDbFixture db;
};

}  // namespace

TEST_F(DocDao, NewDocumentStoresEmptyArgumentsAsGiven)
{
    DocArgs queued;
    queued.taskId = QStringLiteral("t1");
    queued.jobId = QStringLiteral("j1");
    queued.jobStartTime = runStart();
    queued.uri = QStringLiteral("http://a");
    queued.copyCompleteCode = QStringLiteral("Queued");
    queued.save();

    const db::Recordset rs = D_Doc().GetDoc(QStringLiteral("d1"));
    EXPECT_EQ(rulesdb_test::columnsOf(rs).join(u','),
              QStringLiteral("doc_id,task_id,job_id,job_start_time,uri,temp_uri,copy_completion_code,"
                             "copy_completion_time,doc_start_time,doc_completion_time,copy_try_count,"
                             "extraction_completion_code"));
    // The unset tempUri is stored as empty text, the unset dates as the zero date 1899-12-30 and
    // the unset numbers as 0. Only copy_completion_time is Null, since SaveDocument has no
    // argument for it.
    EXPECT_EQ(row(QStringLiteral("d1")), QStringLiteral("d1|t1|j1|2005-03-04 13:05:00|http://a||Queued|{Null}|"
                                                        "1899-12-30 00:00:00|1899-12-30 00:00:00|0|0"));
    EXPECT_EQ(row(QStringLiteral("missing")), QString());
}

// Empty means empty text, the zero date or 0. A stored Null is the exception to the keeping: in
// the last case temp_uri goes from Null to empty text and copy_try_count from Null to 0.
TEST_F(DocDao, EmptyArgumentsKeepStoredColumnsOnAnExistingDocument)
{
    const Date t1 = Date::fromParts(2005, 3, 4, 15, 0, 0);
    const Date t2 = Date::fromParts(2005, 3, 4, 15, 1, 0);
    struct Case {
        const char* name;
        // Pasted into the INSERT below as it stands, so it must supply two complete SQL values
        // with their own quotes.
        const char* storedTempUriAndCount;  // SQL values of temp_uri, copy_try_count
        std::function<void(DocArgs&)> given;
        const char* after;
    } cases[] = {
        {"every argument empty", "'/tmp/a', 2", [](DocArgs&) {},
         "d1|t1|j1|2005-03-04 13:05:00|http://a|/tmp/a|Failed|2005-03-04 13:30:00|2005-03-04 13:10:00|"
         "2005-03-04 13:20:00|2|50"},
        {"addresses given", "'/tmp/a', 2",
         [](DocArgs& a) {
             a.uri = QStringLiteral("http://b");
             a.tempUri = QStringLiteral("/tmp/b");
         },
         "d1|t1|j1|2005-03-04 13:05:00|http://b|/tmp/b|Failed|2005-03-04 13:30:00|2005-03-04 13:10:00|"
         "2005-03-04 13:20:00|2|50"},
        {"extraction results given", "'/tmp/a', 2",
         [&](DocArgs& a) {
             a.docStartTime = t1;
             a.docCompletionTime = t2;
             a.successCode = 100;
         },
         "d1|t1|j1|2005-03-04 13:05:00|http://a|/tmp/a|Failed|2005-03-04 13:30:00|2005-03-04 15:00:00|"
         "2005-03-04 15:01:00|2|100"},
        {"copy status given", "'/tmp/a', 2",
         [](DocArgs& a) {
             // The stored Failed and 2 become Success and 3, while the copy time beside them stays
             // 13:30.
             a.copyCompleteCode = QStringLiteral("Success");
             a.copyTryCount = 3;
         },
         "d1|t1|j1|2005-03-04 13:05:00|http://a|/tmp/a|Success|2005-03-04 13:30:00|2005-03-04 13:10:00|"
         "2005-03-04 13:20:00|3|50"},
        {"empty arguments over stored Nulls are written", "NULL, NULL", [](DocArgs&) {},
         "d1|t1|j1|2005-03-04 13:05:00|http://a||Failed|2005-03-04 13:30:00|2005-03-04 13:10:00|"
         "2005-03-04 13:20:00|0|50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses the same id, so the previous row must go before the insert.
        db.exec(QStringLiteral("DELETE FROM task_instance_docs"));
        db.exec(QStringLiteral("INSERT INTO task_instance_docs (doc_id, task_id, job_id, job_start_time, uri, "
                               "copy_completion_code, copy_completion_time, doc_start_time, doc_completion_time, "
                               "extraction_completion_code, temp_uri, copy_try_count) VALUES ('d1', 't1', 'j1', "
                               "'2005-03-04 13:05:00', 'http://a', 'Failed', '2005-03-04 13:30:00', "
                               "'2005-03-04 13:10:00', '2005-03-04 13:20:00', 50, ")
                + QString::fromLatin1(c.storedTempUriAndCount) + u')');
        DocArgs args;
        c.given(args);
        args.save();
        EXPECT_EQ(row(QStringLiteral("d1")), QString::fromLatin1(c.after));
    }
}

// A run is identified by job, task and start time together. The fixture's run of j1 and t1 starts
// on 2005-03-04, but this document names 2005-03-05, so the insert finds no parent row.
TEST_F(DocDao, InsertWithoutItsTaskRunRaisesTheForeignKeyError)
{
    DocArgs orphan;
    orphan.taskId = QStringLiteral("t1");
    orphan.jobId = QStringLiteral("j1");
    orphan.jobStartTime = Date::fromParts(2005, 3, 5);
    orphan.uri = QStringLiteral("http://a");

    const Failure f = rulesdb_test::raisedFailure([&] { orphan.save(); });
    EXPECT_EQ(f.number(), db::err::kDriver);
    EXPECT_TRUE(f.description().contains(QStringLiteral("FOREIGN KEY constraint failed")));
    // The description also carries the failing call with its argument values.
    EXPECT_TRUE(f.description().contains(QStringLiteral("D_Doc.SaveDocument(DocId='d1', TaskId='t1'")));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM task_instance_docs")).toInt32(), 0);
}
