/*
 * Checks the queries that take a run's documents from queued through downloaded to extracted, and
 * the lookups that choose a file extension. The selection tests state their rule as a table of
 * DocRow values: the rows are stored, the method runs, and the outcome is compared with the rows
 * marked as expected. GetNonDownloadedFiles hands out the copies still to try, and its caller
 * writes the outcomes back through the result, which decides what the next call returns.
 */
#include <gtest/gtest.h>

#include "shared/rulesdb/DTask.h"
#include "shared/rulesdb/D_DownloadMgr.h"
#include "shared/rulesdb/tests/RulesDbTestSupport.h"
#include "tests/support/Growth.h"

using rulesdb_test::columnValues;
using rulesdb_test::runStart;
using rulesdb_test::text;

namespace {

// Read in three ways: GetNonDownloadedFiles leaves such a document out, GetDownloadedDocs takes it
// as copied, and SetCachePathToSrcPath still points it at its source.
const char* const kTruncated = "File saved, but path was truncated";

// One document of a run as a rule table states it; Null where a value is Null.
struct DocRow {
    const char* id;
    Variant code;
    Variant tries;
    Variant tempUri;
    Variant docCompletionTime;
    // The meaning depends on the test: the query returns the document, or its temp_uri is
    // replaced. Tests that add rows without a table ignore it.
    bool expected;
};

class DownloadMgrDao : public ::testing::Test {
protected:
    // Documents refer to a stored run, so both runs must exist before addDoc is called. They
    // differ only in the task, so a t2 row tests the task condition alone.
    void SetUp() override
    {
        rulesdb_test::addTaskRun(db, QStringLiteral("j1"), QStringLiteral("t1"), runStart());
        rulesdb_test::addTaskRun(db, QStringLiteral("j1"), QStringLiteral("t2"), runStart());
    }

    // The document's uri is "http://<id>".
    void addDoc(const DocRow& r, const QString& taskId = QStringLiteral("t1")) const
    {
        const QString id = QString::fromLatin1(r.id);
        db.exec(QStringLiteral("INSERT INTO task_instance_docs (doc_id, task_id, job_id, job_start_time, uri, "
                               "temp_uri, copy_completion_code, copy_try_count, doc_completion_time) "
                               "VALUES (?, ?, 'j1', ?, ?, ?, ?, ?, ?)"),
                {Variant(id), Variant(taskId), Variant(runStart()), Variant(QStringLiteral("http://") + id), r.tempUri,
                 r.code, r.tries, r.docCompletionTime});
    }

    QString tempUri(const char* id) const
    {
        return text(db.scalar(QStringLiteral("SELECT temp_uri FROM task_instance_docs WHERE doc_id = ?"),
                              {Variant(QString::fromLatin1(id))}));
    }

    RulesDbFixture db;
    D_DownloadMgr mgr;
};

// Keeps the table's order, which is also the order of insertion, so comparing with a result checks
// the order of its rows as well.
QStringList expectedIds(const std::vector<DocRow>& rows)
{
    QStringList ids;
    for (const DocRow& r : rows)
        if (r.expected)
            ids << QString::fromLatin1(r.id);
    return ids;
}

}  // namespace

TEST_F(DownloadMgrDao, DefaultFileExtensionByResourceType)
{
    struct Case {
        ResourceType type;
        const char* ext;
    } cases[] = {
        {ResourceType::http, "htm"},    {ResourceType::FileSystem, "htm"}, {ResourceType::FTP, "txt"},
        {ResourceType::Unknown, "htm"}, {ResourceType::Invalid, "txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mgr.GetDefaultFileExt(c.type), QString::fromLatin1(c.ext)) << int(c.type);

    // Without a flagged row there is no default, and the method returns empty text instead of
    // failing. This also shows that htm came from the table.
    db.exec(QStringLiteral("UPDATE file_extensions SET http_default = 0"));
    EXPECT_EQ(mgr.GetDefaultFileExt(ResourceType::http), QString());

    // email has no flag column; neither has a value outside the type.
    for (const ResourceType type : {ResourceType::email, static_cast<ResourceType>(99)}) {
        SCOPED_TRACE(int(type));
        const Failure f = rulesdb_test::raisedFailure([&] { mgr.GetDefaultFileExt(type); });
        // Number 5 goes with the text Invalid procedure call or argument. The call is added with
        // its argument, for example ResType=99 for the second value.
        EXPECT_EQ(f.number(), 5);
        EXPECT_TRUE(f.description().contains(QStringLiteral("Invalid procedure call or argument")));
        EXPECT_TRUE(f.description().contains(QStringLiteral("D_DownloadMgr.GetDefaultFileExt(ResType=%1)")
                                                 .arg(int(type))));
    }
}

// Each input goes through both lookups, so an extension must find nothing among the MIME types and
// the reverse. ASPX is found in upper case, and a charset after the MIME type doesn't hinder the
// match.
TEST_F(DownloadMgrDao, SaveAsAndMimeTypeLookups)
{
    struct Case {
        const char* input;
        const char* saveAs;
        const char* fromMime;
    } cases[] = {
        {"asp", "htm", ""},
        {"ASPX", "htm", ""},
        {"zzz", "", ""},
        {"text/html; charset=utf-8", "", "htm"},
        {"application/pdf", "", "pdf"},
        {"text/html'", "", ""},
        {"x'; DROP TABLE mime_types; --", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(mgr.GetSaveAsFileExt(QString::fromLatin1(c.input)), QString::fromLatin1(c.saveAs));
        EXPECT_EQ(mgr.GetFileExtFromMimeType(QString::fromLatin1(c.input)), QString::fromLatin1(c.fromMime));
    }
    // The inputs with a quote must have been looked up as plain text: mime_types still exists and
    // has rows.
    EXPECT_GT(db.scalar(QStringLiteral("SELECT COUNT(*) FROM mime_types")).toInt32(), 0);
}

// A copy is still to do when its code is neither Success nor the truncated one and it has fewer
// than 10 tries: failed9 is returned, failed10 isn't. A Null code counts as unfinished, and Null
// tries count as attempts left.
TEST_F(DownloadMgrDao, NonDownloadedFilesAreTheRunsUnfinishedCopiesWithAttemptsLeft)
{
    const Variant null = Variant::null();
    const std::vector<DocRow> rows = {
        {"queued", Variant("Queued"), Variant(qint16(0)), Variant(""), null, true},
        {"success", Variant("Success"), Variant(qint16(1)), Variant("/tmp/s"), null, false},
        {"truncated", Variant(kTruncated), Variant(qint16(1)), Variant("/tmp/t"), null, false},
        {"failed9", Variant("Failed"), Variant(qint16(9)), Variant(""), null, true},
        {"failed10", Variant("Failed"), Variant(qint16(10)), Variant(""), null, false},
        {"nullcode", null, Variant(qint16(2)), Variant(""), null, true},
        {"nulltries", Variant("Failed"), null, Variant(""), null, true},
    };
    for (const DocRow& r : rows)
        addDoc(r);
    // Queued with 0 tries, it would be returned if the task weren't part of the condition.
    addDoc({"otherTask", Variant("Queued"), Variant(qint16(0)), Variant(""), null, false}, QStringLiteral("t2"));

    const db::Recordset rs = mgr.GetNonDownloadedFiles(QStringLiteral("j1"), QStringLiteral("t1"), runStart());
    for (const char* column : {"doc_id", "uri", "temp_uri", "copy_completion_code", "copy_completion_time",
                               "copy_try_count"})
        EXPECT_GE(rs.fieldIndex(QString::fromLatin1(column)), 0) << column;
    EXPECT_EQ(columnValues(rs, QStringLiteral("doc_id")), expectedIds(rows));
}

// The first round handles both documents; good gets Success and is gone from the next result. bad
// fails in ten rounds and drops out at 10 tries, so the eleventh query is empty and rounds stands
// at 10.
TEST_F(DownloadMgrDao, DownloadRoundsWriteThroughTheResultAndEnd)
{
    const Variant null = Variant::null();
    addDoc({"good", Variant("Queued"), Variant(qint16(0)), Variant(""), null, true});
    addDoc({"bad", Variant("Queued"), Variant(qint16(0)), Variant(""), null, true});
    const Date copied = Date::fromParts(2005, 3, 4, 13, 30, 0);

    // The download manager's loop: every round adds a try; "good" downloads
    // at once, "bad" fails every time.
    int rounds = 0;
    // The limit of 50 ends the test with a wrong count if a document never drops out of the
    // result.
    for (; rounds < 50; ++rounds) {
        db::Recordset rs = mgr.GetNonDownloadedFiles(QStringLiteral("j1"), QStringLiteral("t1"), runStart());
        if (rs.bof() && rs.eof())
            break;
        for (; !rs.eof(); rs.moveNext()) {
            const bool good = rs.value(QStringLiteral("doc_id")).toString() == u"good";
            // Counts the attempt whatever its outcome; without this a failing document would come
            // back in every round.
            rs.setValue(QStringLiteral("copy_try_count"),
                        Variant(qint16(rs.value(QStringLiteral("copy_try_count")).toInt16() + 1)));
            rs.setValue(QStringLiteral("copy_completion_code"), Variant(good ? "Success" : "Failed"));
            rs.setValue(QStringLiteral("copy_completion_time"), Variant(copied));
            if (good)
                rs.setValue(QStringLiteral("temp_uri"), Variant("/tmp/good.htm"));
            // Writes the pending changes of this row to the table, and so comes before moveNext.
            rs.update();
        }
    }
    EXPECT_EQ(rounds, 10);
    // good shows a double slash because the separator meets the leading slash of its path; bad
    // ends in a slash because its temp_uri stayed empty.
    EXPECT_EQ(text(db.scalar(QStringLiteral("SELECT group_concat(doc_id || '=' || copy_completion_code || '/' || "
                                            "copy_try_count || '/' || copy_completion_time || '/' || temp_uri, ' ') "
                                            "FROM task_instance_docs"))),
              QStringLiteral("good=Success/1/2005-03-04 13:30:00//tmp/good.htm bad=Failed/10/2005-03-04 13:30:00/"));
}

TEST_F(DownloadMgrDao, NonDownloadedFilesOfALargeRunCostTimeLinearInItsRows)
{
    // A run of 5,000 documents and one of 20,000, each interleaved with as
    // many of another run and with addresses long enough to be read as
    // shared texts: the run's rows lie apart on the table's pages.
    const testsupport::FreedMemoryKept kept;
    // Generates the numbers 1 to 2 * rows and gives the even ones to taskId and the odd ones to
    // t2, so 5000 rows take 10,000 inserts. The ids start with taskId to stay distinct between the
    // two calls, and i % 5 keeps the tries below 10, so that the whole run is selected.
    const auto addRun = [&](const QString& taskId, int rows) {
        rulesdb_test::addTaskRun(db, QStringLiteral("j1"), taskId, runStart());
        db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                               "INSERT INTO task_instance_docs (doc_id, task_id, job_id, job_start_time, uri, temp_uri, "
                               "copy_completion_code, copy_try_count) SELECT printf('%s-%030d', ?, i), "
                               "CASE WHEN i % 2 = 0 THEN ? ELSE 't2' END, 'j1', ?, "
                               "'http://shop.test/item/' || printf('%0300d', i), '', 'Queued', i % 5 FROM n"),
                {Variant(2 * rows), Variant(taskId), Variant(taskId), Variant(runStart())});
    };
    const int rows = 5000;
    const QString runs[] = {QStringLiteral("n1"), QStringLiteral("n4")};
    addRun(runs[0], rows);
    addRun(runs[1], 4 * rows);
    // The baseline reads the same rows of the same run through the same
    // index into a read-only result, back to back with the step: the same
    // pages and values, without the procedure's selection and the result's
    // binding to its table.
    const auto growth = testsupport::growthOverBaselineAt(
        rows, "rows",
        [&](int scale) {
            // Scale 1 reads n1 and any other scale n4, so the count check holds only for scales 1
            // and 4.
            const db::Recordset rs = mgr.GetNonDownloadedFiles(QStringLiteral("j1"), runs[scale == 1 ? 0 : 1], runStart());
            EXPECT_EQ(rs.recordCount(), scale * rows);
        },
        [&](int scale) {
            const db::Recordset rs = db.connect().execute(
                QStringLiteral("SELECT doc_id, task_id, job_id, job_start_time, uri, temp_uri, copy_completion_code, "
                               "copy_completion_time, doc_start_time, doc_completion_time, copy_try_count, "
                               "extraction_completion_code FROM task_instance_docs "
                               "WHERE job_id = 'j1' AND task_id = ? AND job_start_time = ? ORDER BY rowid"),
                {Variant(runs[scale == 1 ? 0 : 1]), Variant(runStart())});
            EXPECT_EQ(rs.recordCount(), scale * rows);
        });
    EXPECT_TRUE(testsupport::isLinearOverBaseline(growth));
}

// A document is changed when it has a code other than Success and fewer than 10 tries. Unlike in
// GetNonDownloadedFiles, a truncated copy is included, and a Null code or Null tries leaves the
// document alone. With temp_uri equal to uri, GetDownloadedDocs can then take the document as in
// place.
TEST_F(DownloadMgrDao, SetCachePathToSrcPathPointsUnfinishedCopiesAtTheirSource)
{
    const Variant null = Variant::null();
    // expected: temp_uri now equals uri
    const std::vector<DocRow> rows = {
        {"success", Variant("Success"), Variant(qint16(1)), Variant("/tmp/s"), null, false},
        {"truncated", Variant(kTruncated), Variant(qint16(1)), Variant("/tmp/t"), null, true},
        {"failed9", Variant("Failed"), Variant(qint16(9)), Variant("/tmp/f9"), null, true},
        {"failed10", Variant("Failed"), Variant(qint16(10)), Variant("/tmp/f10"), null, false},
        {"nullcode", null, Variant(qint16(1)), Variant("/tmp/nc"), null, false},
        {"nulltries", Variant("Failed"), null, Variant("/tmp/nt"), null, false},
    };
    for (const DocRow& r : rows)
        addDoc(r);
    // Its code and tries qualify, so only its task keeps it unchanged.
    addDoc({"otherTask", Variant("Failed"), Variant(qint16(1)), Variant("/tmp/o"), null, false}, QStringLiteral("t2"));

    mgr.SetCachePathToSrcPath(QStringLiteral("j1"), QStringLiteral("t1"), runStart());

    for (const DocRow& r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(tempUri(r.id), r.expected ? QStringLiteral("http://") + QString::fromLatin1(r.id)
                                            : r.tempUri.toString());
    }
    EXPECT_EQ(tempUri("otherTask"), QStringLiteral("/tmp/o"));
}

TEST_F(DownloadMgrDao, SetCachePathToSrcPathReportsWithoutArgumentValues)
{
    // Renaming a column the update needs makes the call fail in the database although its
    // arguments are valid.
    db.exec(QStringLiteral("ALTER TABLE task_instance_docs RENAME COLUMN temp_uri TO temp_path"));
    const Failure f = rulesdb_test::raisedFailure(
        [&] { mgr.SetCachePathToSrcPath(QStringLiteral("j1"), QStringLiteral("t1"), runStart()); });
    EXPECT_TRUE(f.description().contains(QStringLiteral("Call Stack: D_DownloadMgr.SetCachePathToSrcPath() ")))
        << f.description().toStdString();
    EXPECT_FALSE(f.description().contains(QStringLiteral("'j1'")));
}

// Queued and finished documents count alike. c belongs to t2 and is left out; a start time or a
// job without documents gives 0, not an error.
TEST_F(DownloadMgrDao, TotalDocCountCountsTheRunsDocuments)
{
    const Variant null = Variant::null();
    addDoc({"a", Variant("Queued"), Variant(qint16(0)), Variant(""), null, true});
    addDoc({"b", Variant("Success"), Variant(qint16(1)), Variant("/tmp/b"), null, true});
    addDoc({"c", Variant("Queued"), Variant(qint16(0)), Variant(""), null, true}, QStringLiteral("t2"));

    EXPECT_EQ(mgr.GetTotalDocCount(QStringLiteral("j1"), QStringLiteral("t1"), runStart()), 2);
    EXPECT_EQ(mgr.GetTotalDocCount(QStringLiteral("j1"), QStringLiteral("t1"), Date::fromParts(2005, 3, 5)), 0);
    EXPECT_EQ(mgr.GetTotalDocCount(QStringLiteral("j9"), QStringLiteral("t9"), runStart()), 0);
}

// A document is returned when its code is Success or the truncated one and temp_uri is neither
// empty nor Null, or when temp_uri equals uri, as for inPlace, which is still Queued. A set
// doc_completion_time takes a copied document out.
TEST_F(DownloadMgrDao, DownloadedDocsAreCopiedOrInPlaceAndNotYetExtracted)
{
    const Variant null = Variant::null();
    // A default Date is the zero date 1899-12-30. SaveDocument stores it for a new document
    // without a completion time, so it must count as not extracted.
    const Variant zero = Variant(Date());
    const Variant done = Variant(Date::fromParts(2005, 3, 4, 14, 0, 0));
    const std::vector<DocRow> rows = {
        {"success", Variant("Success"), Variant(qint16(1)), Variant("/tmp/s"), null, true},
        {"truncated", Variant(kTruncated), Variant(qint16(1)), Variant("/tmp/t"), zero, true},
        {"inPlace", Variant("Queued"), Variant(qint16(0)), Variant("http://inPlace"), null, true},
        {"failed", Variant("Failed"), Variant(qint16(3)), Variant("/tmp/f"), null, false},
        {"queued", Variant("Queued"), Variant(qint16(0)), Variant(""), null, false},
        {"noCopyPath", Variant("Success"), Variant(qint16(1)), null, null, false},
        {"emptyCopyPath", Variant("Success"), Variant(qint16(1)), Variant(""), null, false},
        {"extracted", Variant("Success"), Variant(qint16(1)), Variant("/tmp/x"), done, false},
    };
    for (const DocRow& r : rows)
        addDoc(r);
    addDoc({"otherTask", Variant("Success"), Variant(qint16(1)), Variant("/tmp/o"), null, false},
           QStringLiteral("t2"));

    db::Recordset rs = DTask().GetDownloadedDocs(QStringLiteral("j1"), QStringLiteral("t1"), runStart());
    for (const char* column : {"doc_id", "uri", "temp_uri", "copy_completion_time"})
        EXPECT_GE(rs.fieldIndex(QString::fromLatin1(column)), 0) << column;
    EXPECT_EQ(columnValues(rs, QStringLiteral("doc_id")), expectedIds(rows));

    // The result is editable: the extraction marks its documents through it.
    rs.moveFirst();
    // Edits and writes the first row, success, in one call. With its completion time set, the
    // repeated query leaves it out and the other two remain.
    rs.update({QStringLiteral("doc_completion_time")}, {done});
    EXPECT_EQ(columnValues(DTask().GetDownloadedDocs(QStringLiteral("j1"), QStringLiteral("t1"), runStart()),
                           QStringLiteral("doc_id")),
              QStringList({QStringLiteral("truncated"), QStringLiteral("inPlace")}));
}
