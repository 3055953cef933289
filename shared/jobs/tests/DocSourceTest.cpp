/*
 * Exercises how a task's document sources turn into rows of task_instance_docs: folder listings,
 * single paths and addresses, SQL lists from databases and workbooks, and sets of links. The
 * fixture saves a job and a task and records one run of them, and tests then add sources to that
 * task, queue them and read the rows back in the order they were written. Further tests cover
 * saving and loading a source, yielding to the event loop around a transaction, and the Docs
 * collection with its metadata.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/data/Connection.h"
#include "shared/jobs/Doc.h"
#include "shared/jobs/DocSource.h"
#include "shared/jobs/DocSources.h"
#include "shared/jobs/Docs.h"
#include "shared/jobs/Job.h"
#include "shared/jobs/JobYield.h"
#include "shared/jobs/Task.h"
#include "shared/metabase/MetaDoc.h"
#include "shared/rulesdb/DTask.h"
#include "shared/rulesdb/Database.h"
#include "shared/rulesdb/RulesTransaction.h"
#include "shared/uri/Uri.h"
#include "shared/uri/UriList.h"
#include "tests/support/FailureOf.h"
#include "tests/support/ResidentPeak.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ZipBuilder.h"
#include "tests/support/OpenpyxlScript.h"
#include "tests/support/WorkbookCnStr.h"

#include "ScratchSqlite.h"

namespace {

// Gives each test its own rules database with one job, one task and one run. Sources made by
// source() belong to that task, while a DocSource built directly in a test has no task and serves
// only for listing or loading.
class DocSourceTest : public ::testing::Test {
protected:
    RulesDbFixture db;
    std::shared_ptr<Job> job;
    std::shared_ptr<Task> task;
    // One moment serves as the job's start time, as the start of the recorded run and as the
    // argument of CreateDocList, so queued rows can be compared with it.
    Date start = Date::fromParts(2026, 4, 1, 9, 30, 0);

    // The order matters: the job and the task are saved before SaveInstance records a run that
    // refers to both by id.
    void SetUp() override
    {
        job = Job::create();
        job->Save();
        job->setStartTime(start);
        task = Task::create();
        task->setJob(job);
        task->Save();
        DTask().SaveInstance(task->TaskId(), job->JobId(), start, start, Variant(), Variant(), 0);
    }

    // Reads through a fresh connection and orders by rowid, which follows the order of insertion
    // here, so the tests check the sequence of the queue as well as its content.
    QStringList queued()
    {
        QStringList out;
        db::Connection conn = db.connect();
        db::Recordset rs = conn.execute(QStringLiteral("SELECT uri FROM task_instance_docs ORDER BY rowid"));
        // moveFirst is called only when there are rows, so an empty queue gives an empty list.
        if (rs.recordCount() > 0)
            for (rs.moveFirst(); !rs.eof(); rs.moveNext())
                out << rs.value(qint32(0)).toString();
        return out;
    }

    // Builds a source and attaches it to the fixture's task. The source stays in the task's
    // collection, so a later CreateDocList covers all sources added so far, in the order of the
    // calls.
    std::shared_ptr<DocSource> source(const QString& text, qint32 type = DocSource::path)
    {
        auto s = std::make_shared<DocSource>();
        s->setSource(text);
        s->setSourceType(type);
        task->DocSources()->Add(s);
        return s;
    }

    // Lists what a source would queue without writing any row. The column is read by its name,
    // URI, so the helper depends on that name but not on its position.
    static QStringList listing(DocSource& s)
    {
        QStringList out;
        db::Recordset rs = s.UriList();
        if (rs.recordCount() > 0)
            for (rs.moveFirst(); !rs.eof(); rs.moveNext())
                out << rs.value(QStringLiteral("URI")).toString();
        return out;
    }
};

// Writes a file of one byte. A failed ASSERT in here leaves only this helper and marks the test as
// failed; the calling test runs on.
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// Pins down which entries of a folder count as documents and in what order. Names sort by
// character code, so ".hidden" comes before "B.htm" and that before "b.htm"; this needs a file
// system that keeps the two letter cases apart.
TEST_F(DocSourceTest, FolderListingOrderLinksAndSpecialFiles)
{
    QTemporaryDir tmp;
    const QString root = tmp.path() + QStringLiteral("/src");
    QDir().mkpath(root + QStringLiteral("/a/sub"));
    for (const char* f : {"b.htm", "B.htm", ".hidden", "a/x.htm", "a/sub/y.htm"})
        touch(root + QLatin1Char('/') + QLatin1String(f));
    // A link to a regular file is listed under the link's own path, so b.htm turns up twice under
    // two names.
    ASSERT_EQ(::symlink((root + "/b.htm").toLocal8Bit().constData(), (root + "/link.htm").toLocal8Bit().constData()),
              0);
    // This link leads from a back to the root. Following it would list the root's files again and
    // could go round without end, so the expected list shows nothing below it.
    ASSERT_EQ(::symlink("..", (root + "/a/up").toLocal8Bit().constData()), 0);
    // The target does not exist, so the entry is left out of the listing.
    ASSERT_EQ(::symlink((root + "/none").toLocal8Bit().constData(), (root + "/dangling").toLocal8Bit().constData()),
              0);
    // A pipe is not a document; opening one to read would block until something writes to it.
    ASSERT_EQ(::mkfifo((root + "/pipe").toLocal8Bit().constData(), 0600), 0);

    DocSource s;
    s.setSource(root);
    EXPECT_EQ(listing(s), QStringList({root + "/.hidden", root + "/B.htm", root + "/b.htm", root + "/link.htm"}));
    // With subfolders included, a folder's own files still come first, followed by those of a and
    // then of a/sub.
    s.setIncludeSubFolders(true);
    EXPECT_EQ(listing(s), QStringList({root + "/.hidden", root + "/B.htm", root + "/b.htm", root + "/link.htm",
                                       root + "/a/x.htm", root + "/a/sub/y.htm"}));
}

// Four sources give two rows: the existing file and the address are queued, the empty text and the
// empty folder add nothing. The address is queued as it stands, although .test is a reserved
// domain where no such page can be expected.
TEST_F(DocSourceTest, PathSourcesQueueRowsOfTheRun)
{
    QTemporaryDir tmp;
    touch(tmp.path() + QStringLiteral("/one.htm"));
    QDir().mkpath(tmp.path() + QStringLiteral("/empty"));
    source(tmp.path() + QStringLiteral("/one.htm"));
    source(QStringLiteral("http://example.test/missing"));
    source(QString());
    source(tmp.path() + QStringLiteral("/empty"));
    // Queues all of the task's sources in one call, under the ids and start time of the recorded
    // run.
    task->DocSources()->CreateDocList(job->JobId(), task->TaskId(), start);
    EXPECT_EQ(queued(), QStringList({tmp.path() + "/one.htm", "http://example.test/missing"}));
    db::Connection conn = db.connect();
    db::Recordset rs = conn.execute(QStringLiteral(
        "SELECT task_id, job_id, job_start_time, temp_uri, copy_completion_code, copy_try_count, "
        "extraction_completion_code, length(doc_id) FROM task_instance_docs ORDER BY rowid"));
    // The first row stands for both; its fields show the state of a document nobody has worked on
    // yet.
    rs.moveFirst();
    EXPECT_EQ(rs.value(qint32(0)).toString(), task->TaskId());
    EXPECT_EQ(rs.value(qint32(1)).toString(), job->JobId());
    EXPECT_EQ(rs.value(qint32(2)).toDate(), start);
    // Still empty, because no local copy has been made at this point.
    EXPECT_EQ(rs.value(qint32(3)).toString(), "");
    EXPECT_EQ(rs.value(qint32(4)).toString(), "Queued");
    EXPECT_EQ(rs.value(qint32(5)).toInt32(), 0);
    EXPECT_EQ(rs.value(qint32(6)).toInt32(), 0);
    // The length of a GUID written with hyphens and without braces: 8+4+4+4+12 digits plus 4
    // hyphens is 36.
    EXPECT_EQ(rs.value(qint32(7)).toInt32(), 36);
}

// Shows which values of the first column count as an address and how incomplete sources are
// reported.
TEST_F(DocSourceTest, SqlSourcesSkipEmptyFirstColumnsAndReportMissingParts)
{
    QTemporaryDir tmp;
    // Column u has no type, so SQLite keeps the 0 as a number. NULL, the empty text and 0 are all
    // passed over, which leaves rows 1 and 5 of the five.
    const QString cn = ScratchSqlite::create(
        tmp.path() + QStringLiteral("/list.db"),
        QStringLiteral("CREATE TABLE l (u, other); INSERT INTO l VALUES ('http://a.test/', 1); "
                       "INSERT INTO l VALUES (NULL, 2); INSERT INTO l VALUES ('', 3); "
                       "INSERT INTO l VALUES (0, 4); INSERT INTO l VALUES ('http://b.test/', 5);"));
    ASSERT_FALSE(HasFailure());
    auto s = source(QStringLiteral("SELECT u, other FROM l ORDER BY other"), DocSource::SQL);
    s->setConnStr(cn);
    s->BuildDocTableFromURIList();
    EXPECT_EQ(queued(), QStringList({"http://a.test/", "http://b.test/"}));
    // The condition is false for every row. An empty result is no failure and leaves the two
    // earlier rows as they were.
    s->setSource(QStringLiteral("SELECT u FROM l WHERE 0"));
    s->BuildDocTableFromURIList();
    EXPECT_EQ(queued().size(), 2);

    s->setSource(QString());
    expectRaised(raisedFailure([&] { s->GetURIListFromSQL(); }), 0xA5915D98, "DocSource.GetURIListFromSQL",
                 "No SQL statement was specified.  Please specify as valid SQL Select Statement.",
                 "DocSource.GetURIListFromSQL");
    // The statement is still empty here as well, so this also fixes the order of the checks: the
    // connection string is tested before the statement.
    s->setConnStr(QString());
    expectRaised(raisedFailure([&] { s->GetURIListFromSQL(); }), 0xA5915D8F, "DocSource.GetURIListFromSQL",
                 "Connection String empty.  Please enter a valid connection string.", "DocSource.GetURIListFromSQL");
}

// Both catalogs hold a table of the same name, and its single row carries the catalog's name, so
// the queued address tells which catalog was read.
TEST_F(DocSourceTest, SqlSourcesOnTheOwnServerReadTheCatalogDBNameNames)
{
    const QString cn = QStringLiteral("Provider=SQLOLEDB;Initial Catalog=ListA;Data Source=(local)\\TallowindStd");
    Database().Create(cn, QStringLiteral("ListA"));
    Database().Create(cn, QStringLiteral("ListB"));
    for (const char* catalog : {"ListA", "ListB"}) {
        // ChangeDefaultDB gives a connection string for the other catalog, so each table is
        // created in its own database.
        db::Connection conn(Database().ChangeDefaultDB(cn, QString::fromLatin1(catalog)));
        conn.executeScript(QStringLiteral("CREATE TABLE l (u); INSERT INTO l VALUES ('http://%1.test/');")
                               .arg(QString::fromLatin1(catalog)));
        conn.close();
    }
    auto s = source(QStringLiteral("SELECT u FROM l"), DocSource::SQL);
    s->setConnStr(cn);
    s->BuildDocTableFromURIList();
    // The connection string still names ListA; the DBName set on the source takes precedence over
    // it. Without one, the catalog of the connection string was used above.
    s->setDBName(QStringLiteral("ListB"));
    s->BuildDocTableFromURIList();
    EXPECT_EQ(queued(), QStringList({"http://ListA.test/", "http://ListB.test/"}));
}

// Follows one source through insert, update and load, with the connection string kept from
// standing readable in the table.
TEST_F(DocSourceTest, SaveLoadAndConnectionStrings)
{
    auto s = source(QStringLiteral("SELECT 1"), DocSource::SQL);
    s->setConnStr(QStringLiteral("Provider=SQLite;Data Source=/tmp/x.db;Password=s3cret"));
    s->setDBName(QStringLiteral("cat"));
    s->Save();
    const QString id = s->DocSrcId();
    EXPECT_EQ(id.size(), 36);
    // Read straight from the table, past DocSource, to see what is really stored: the password
    // must not appear in it as plain text.
    const QString stored = db.scalar(QStringLiteral("SELECT conn_str FROM task_doc_locations")).toString();
    EXPECT_FALSE(stored.contains(QStringLiteral("s3cret")));
    // A second Save updates the row of the same id; a new row would make the count 2.
    s->setSource(QStringLiteral("SELECT 2"));
    s->Save();
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM task_doc_locations")).toInt32(), 1);

    // A separate object, so the values compared can only come from the database. The connection
    // string must come back in full, password included.
    DocSource back;
    back.Load(id);
    EXPECT_EQ(back.ConnStr(), s->ConnStr());
    EXPECT_EQ(back.Source(), "SELECT 2");
    EXPECT_EQ(back.DBName(), "cat");
    EXPECT_EQ(back.SourceType(), DocSource::SQL);

    // A row may also hold its connection string as plain text; Load must hand that back unchanged.
    db.exec(QStringLiteral("UPDATE task_doc_locations SET conn_str = 'Provider=SQLite;Data Source=/c.db'"));
    back.Load(id);
    EXPECT_EQ(back.ConnStr(), "Provider=SQLite;Data Source=/c.db");

    // A failed Load leaves the object's fields alone, so the source set before the call is still
    // there afterwards.
    DocSource missing;
    missing.setSource(QStringLiteral("kept"));
    expectRaised(raisedFailure([&] { missing.Load(QStringLiteral("nope")); }), 0xAAB19D7B, "DocSource.Load",
                 "The specified Document Source Id does not exist.", "DocSource.Load");
    EXPECT_EQ(missing.Source(), "kept");
}

// Queuing a source is not all or nothing: rows written before a failure stay. The second half adds
// a set of links behind those rows.
TEST_F(DocSourceTest, QueuingKeepsRowsBeforeAFailureAndLinkSetsQueueEveryEntry)
{
    QTemporaryDir tmp;
    for (int i = 1; i <= 6; ++i)
        touch(tmp.path() + QStringLiteral("/f%1.htm").arg(i));
    // Makes the database refuse exactly the fifth file. f1 to f4 are already in by then, and f6 is
    // not reached, hence four rows.
    db.exec(QStringLiteral("CREATE TRIGGER fail5 BEFORE INSERT ON task_instance_docs WHEN NEW.uri LIKE '%f5.htm' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    auto s = source(tmp.path());
    EXPECT_NE(failureNumber([&] { s->BuildDocTableFromURIList(); }), 0);
    EXPECT_EQ(queued().size(), 4);

    // The links are queued for the same task, so they follow the four rows left from above: 4 + 2
    // = 6, with the new ones at index 4 and 5.
    UriList links;
    Uri a;
    a.Parse(QStringLiteral("http://example.test/a b"));
    links.Add(a);
    Uri b;
    b.Parse(QStringLiteral("http://example.test/c"));
    links.Add(b);
    links.SaveToDB(task);
    const QStringList rows = queued();
    ASSERT_EQ(rows.size(), 6);
    // The space was given raw to Parse and arrives in the queue percent-encoded.
    EXPECT_EQ(rows[4], "http://example.test/a%20b");
    EXPECT_EQ(rows[5], "http://example.test/c");
}

// yieldOnce normally lets waiting events run, but must not do so while a transaction is open,
// since an event handler could then run in the middle of it.
TEST_F(DocSourceTest, YieldSkipsThePumpInsideARollbackTransaction)
{
    int delivered = 0;
    QObject target;
    // A queued call is only posted, even within the same thread, so the counter stays at 0 until
    // something processes events.
    QMetaObject::invokeMethod(&target, [&] { ++delivered; }, Qt::QueuedConnection);
    {
        // The block bounds the transaction's lifetime: it ends with the closing brace, and the
        // same event, still waiting, is delivered by the next yield.
        RulesTransaction transaction;
        jobs::yieldOnce();
        EXPECT_EQ(delivered, 0);
    }
    jobs::yieldOnce();
    EXPECT_EQ(delivered, 1);
}

// Covers keys, positions and the metadata object of a document.
TEST_F(DocSourceTest, DocsCollectionAndMetadata)
{
    Docs docs;
    docs.Add(task, QStringLiteral("/l1"), QStringLiteral("http://a/"), start, QStringLiteral("D1"), QStringLiteral("A"));
    // Keys are compared without letter case, so "a" collides with "A" and raises 457. The refused
    // document must not remain in the list, which the count of 1 confirms.
    EXPECT_EQ(failureNumber([&] {
                  docs.Add(task, QStringLiteral("/l2"), QStringLiteral("http://b/"), start, QStringLiteral("D2"),
                           QStringLiteral("a"));
              }),
              457);
    EXPECT_EQ(docs.Count(), 1);
    // A document may be added without a task and without a key; it is then reached by position.
    docs.Add(nullptr, QStringLiteral("/l3"), QStringLiteral("http://c/"), start, QStringLiteral("D3"));
    auto first = docs.Item(Variant(qint32(1)));
    auto meta = first->Metadata();
    // Repeated calls return the same object, so whatever is recorded in it is still there on the
    // next call.
    EXPECT_EQ(first->Metadata(), meta);
    // The metadata took the address when it was first asked for; a later change to the document
    // does not reach it.
    first->setSourceUri(QStringLiteral("changed"));
    EXPECT_EQ(meta->SourceUri(), "http://a/");
    EXPECT_EQ(meta->DatapageId(), "");
    // Removing the first document moves the next one up, so position 1 now holds D3.
    docs.Remove(Variant(qint32(1)));
    EXPECT_EQ(docs.Item(Variant(qint32(1)))->DocId(), "D3");
}

// A formula cell another program wrote without a result reads as empty
// (never as its text); the addresses beside it are read, not the workbook
// refused.
TEST_F(DocSourceTest, WorkbookListWithAFormulaWithoutResultReadsItsAddresses)
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/list.xlsx");
    // openpyxl stores a formula without a computed result, which is just the cell needed here. One
    // formula would give a text and the other a number, so both kinds are covered.
    openpyxl_script::run(
        QStringLiteral(
            "import sys, openpyxl\n"
            "wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Sheet1'\n"
            "ws.append(['URI', 'Note'])\n"
            "ws.append(['http://a.test/', '=A1'])\n"
            "ws.append(['http://b.test/', '=LEN(A2)'])\n"
            "wb.save(sys.argv[1])\n"),
        {path});
    ASSERT_FALSE(HasFailure());
    auto s = source(QStringLiteral("SELECT * FROM [Sheet1$]"), DocSource::SQL);
    s->setConnStr(workbookCnStr(path));
    db::Recordset rs = s->GetURIListFromSQL();
    // The sheet has three rows, but the first supplies the column names, which leaves two records.
    ASSERT_EQ(rs.recordCount(), 2);
    rs.moveFirst();
    EXPECT_EQ(rs.value(qint32(0)).toString(), QStringLiteral("http://a.test/"));
    EXPECT_TRUE(rs.value(qint32(1)).isNull()) << rs.value(qint32(1)).toString().toStdString();
    s->BuildDocTableFromURIList();
    EXPECT_EQ(queued(), QStringList({"http://a.test/", "http://b.test/"}));
}

// One 32,000-character shared string in 20,000 cells (a file of about
// 100 KB) is held once, by the reader and by the list: the read stays within
// 256 MB where a copy per cell would take more than a gigabyte. (openpyxl
// writes its strings inline, so the shared-string file is made here.)
TEST_F(DocSourceTest, WorkbookListHoldsASharedStringOnce)
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/shared.xlsx");
    QByteArray sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                       "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>URI</t></is></c>"
                       "<c r=\"B1\" t=\"inlineStr\"><is><t>Text</t></is></c></row>";
    // Rows 2 to 20001 make 20,000 records below the header. Each has its own address in column A
    // and, in column B, only the index 0 into the shared strings.
    for (int r = 2; r <= 20001; ++r)
        sheet += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r)
                 + "\" t=\"inlineStr\"><is><t>http://a.test/" + QByteArray::number(r) + "</t></is></c><c r=\"B"
                 + QByteArray::number(r) + "\" t=\"s\"><v>0</v></c></row>";
    sheet += "</sheetData></worksheet>";
    const ZipEntries entries{
        {QStringLiteral("[Content_Types].xml"),
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {QStringLiteral("_rels/.rels"),
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
         "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"xl/workbook.xml\"/></Relationships>"},
        {QStringLiteral("xl/workbook.xml"),
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet "
         "name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
         "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
         "Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
         "Target=\"sharedStrings.xml\"/></Relationships>"},
        {QStringLiteral("xl/sharedStrings.xml"),
         "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>" + QByteArray(32000, 'w')
             + "</t></si></sst>"},
        {QStringLiteral("xl/worksheets/sheet1.xml"), sheet},
    };
    ASSERT_TRUE(writeZip(path, entries));
    auto s = source(QStringLiteral("SELECT * FROM [Sheet1$]"), DocSource::SQL);
    s->setConnStr(workbookCnStr(path));
    // The peak is a high-water mark of the whole process, so it has to be reset; otherwise memory
    // used by an earlier test would count as well.
    ASSERT_TRUE(testsupport::resetPeakResident());
    const qint64 before = testsupport::statusKb("VmRSS:");
    qint64 rows = 0;
    qsizetype textLength = 0;
    {
        // The whole list is in use while the last row is read, so the peak includes both the
        // reader and the finished recordset. Its release at the end of the block does not lower
        // the mark.
        db::Recordset rs = s->GetURIListFromSQL();
        rows = rs.recordCount();
        rs.moveLast();
        textLength = rs.value(qint32(1)).toString().size();
    }
    const qint64 peak = testsupport::statusKb("VmHWM:") - before;
    EXPECT_EQ(rows, 20000);
    EXPECT_EQ(textLength, 32000);
    // Both figures are in kB, so the limit is 262,144 kB. A copy per cell would need 20,000 x
    // 32,000 characters of two bytes, about 1.28 GB.
    EXPECT_LT(peak, 256 * 1024) << peak << " kB";
    std::printf("20,000 cells of one 32,000-character shared string: peak growth %lld MB\n", peak / 1024);
}

}  // namespace
