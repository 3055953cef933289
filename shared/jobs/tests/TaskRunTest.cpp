/*
 * Drives Task::Execute through its task types and its ways of ending, which are completion,
 * failure and cancel, and checks the events raised, the rows in the rules database and the files
 * left behind. The fixture makes a job and scratch storage, task() builds a saved task, and
 * listen() records its signals in the order they come. Much of the checking happens inside signal
 * handlers, because temporary files, open handles and uncommitted work can be seen only while the
 * run is under way. Plug-in and download manager factories, the page size cap and HOME are
 * settings of the whole process, so the tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "errors/ExceptionHandler.h"
#include "shared/download/FileSaver.h"
#include "shared/http/HttpClient.h"
#include "shared/jobs/DocSource.h"
#include "shared/jobs/DocSources.h"
#include "shared/jobs/Job.h"
#include "shared/jobs/Task.h"
#include "shared/jobs/TaskTypes.h"
#include "shared/rulesdb/Settings.h"
#include "platform/data/Connection.h"
#include "platform/data/SqliteFile.h"
#include "platform/html/Decoded.h"
#include "tests/support/FailureOf.h"
#include "tests/support/MariaDbServer.h"
#include <limits>
#include "tests/support/RulesDbFixture.h"

#include <sqlite3.h>

#include "ListPages.h"
#include "RecordingDocPlugin.h"
#include "ScratchSqlite.h"
#include "ScriptedDownloadManager.h"
#include "TaskEventLog.h"

namespace {

// The common ground of the tests: a rules database and scratch folder of their own, one saved job,
// and an event log. Unlike a test of real downloads it starts no server; the web addresses in
// these tests are either never reached or handled by a scripted manager.
class TaskRunTest : public ::testing::Test {
protected:
    RulesDbFixture db;
    QTemporaryDir scratch;
    std::shared_ptr<Job> job;
    // Made without a filter, so each status is recorded, relayed ones included. An exact
    // comparison of events therefore also shows that no unexpected status was raised.
    TaskEventLog log;
    QStringList& events = log.events;

    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        job = Job::create();
        job->setJobName(QStringLiteral("Run"));
        job->Save();
        job->setStartTime(Date::fromParts(2026, 4, 2, 9, 30, 0));
    }

    // For queries that give one number, read from the first value of the result.
    qint32 count(const QString& sql, const std::vector<Variant>& params = {})
    {
        return db.scalar(sql, params).toInt32();
    }

    // A connection string turns the sources into SQL sources that hold statements. Without one
    // they keep their default type and hold an address, a path or a command line, depending on the
    // task type.
    std::shared_ptr<Task> task(qint32 type, const QStringList& sources = {}, const QString& connStr = QString())
    {
        auto t = Task::create();
        t->setTaskName(QStringLiteral("T"));
        t->setTaskType(type);
        t->setJob(job);
        for (const QString& text : sources) {
            auto source = std::make_shared<DocSource>();
            source->setSource(text);
            if (!connStr.isEmpty()) {
                source->setSourceType(DocSource::SQL);
                source->setConnStr(connStr);
            }
            t->DocSources()->Add(source);
        }
        t->Save();
        return t;
    }

    // Records the task's own events; statuses as "S:<text>".
    void listen(const std::shared_ptr<Task>& t, const TaskEventLog::StatusListener& onStatus = {})
    {
        log.listen(t, onStatus);
    }

    // Takes the row whether or not the run has finished, and expects one run for the task: a
    // second run of the same task would add a row and leave open which one is read.
    Variant runCode(const std::shared_ptr<Task>& t)
    {
        return db.scalar(QStringLiteral("SELECT completion_code FROM task_instances WHERE task_id = ?"),
                         {Variant(t->TaskId())});
    }
};

// Uses task types that download nothing. A disabled task skips AllDownloadsBegin but still raises
// both completion events and closes its row, so what follows it in a job can go on as after any
// other run.
TEST_F(TaskRunTest, OwnEventsByTaskTypeAndTheRunRow)
{
    struct Case {
        qint32 type;
        bool disabled;
        QStringList expected;
    };
    const Case cases[] = {
        {GotoTask, true, {"ExtractionComplete", "ExecuteComplete"}},
        {GotoTask, false, {"AllDownloadsBegin", "ExtractionComplete", "ExecuteComplete"}},
        {SQLStatement, false, {"AllDownloadsBegin", "ExtractionComplete", "ExecuteComplete"}},
    };
    for (const auto& c : cases) {
        events.clear();
        auto t = task(c.type);
        t->setIsDisabled(c.disabled);
        listen(t);
        // A null client is passed on purpose: these types must not create one, so it has to be
        // null afterwards too.
        std::shared_ptr<HttpClient> ancestral;
        EXPECT_EQ(t->Execute(QString(), QString(), ancestral), "");
        EXPECT_EQ(events, c.expected) << c.type;
        EXPECT_FALSE(t->IsInstance());
        EXPECT_FALSE(t->WasCancelled());
        EXPECT_FALSE(t->CompleteTime().isZero());
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM task_instances WHERE task_id = ? AND "
                                       "task_completion_time IS NOT NULL"),
                        {Variant(t->TaskId())}),
                  1)
            << c.type;
        EXPECT_EQ(ancestral, nullptr);
    }
}

// The address passed to Execute takes the place of the task's own source, which must not be
// queued. As nothing is downloaded, the caller's client must come back as the same object.
TEST_F(TaskRunTest, DocumentsReadInPlaceQueueOnlyThePassedUriAndKeepTheClient)
{
    const QString page = scratch.filePath(QStringLiteral("page.html"));
    {
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<p>x</p>");
    }
    auto t = task(DownloadAndExtract, {QStringLiteral("http://127.0.0.1:9/never")});
    t->setDisableLocalFileCopy(true);
    listen(t);
    auto ancestral = std::make_shared<HttpClient>();
    const auto before = ancestral;
    t->Execute(page, QString(), ancestral);
    EXPECT_EQ(ancestral, before);
    // A run without a datapage raises ExtractionComplete twice, but ExtractionBegin once.
    EXPECT_EQ(events, (QStringList{"AllDownloadsBegin", "AllDownloadsComplete", "ExtractionBegin",
                                   "ExtractionComplete", "ExtractionComplete", "ExecuteComplete"}));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT uri FROM task_instance_docs WHERE task_id = ?"), {Variant(t->TaskId())})
                  .toString(),
              page);
    // Counted over the whole table, so a row for the task's own source would be noticed as well.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM task_instance_docs")), 1);
}

// The two arguments exclude each other, and the check comes after the run's row is written. The
// failed run therefore leaves a row and raises ExecuteComplete, and a listener that waits for the
// end of a run gets it in this case too.
TEST_F(TaskRunTest, UriAndTextTogetherFailAfterTheRunStarts)
{
    auto t = task(DownloadOnly);
    listen(t);
    const Failure f = raisedFailure([&] { t->Execute(QStringLiteral("/x"), QStringLiteral("y")); });
    expectRaised(f, 0xAA931984, "Task.Execute",
                 "Both the URI and the SourceText Parameters were specified.  Please choose only one or the other, "
                 "or neither.",
                 "Task.Execute");
    EXPECT_EQ(events, QStringList{"ExecuteComplete"});
    EXPECT_FALSE(t->IsInstance());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM task_instances WHERE task_id = ?"), {Variant(t->TaskId())}),
              1);
}

// The page a run is given is held in UTF-8, a page's own size, and read
// back whole by the reader a run uses; a page past the size a page read
// may have is refused with that limit's sentence, before any document.
TEST_F(TaskRunTest, SourceTextBecomesTheOnlyDocumentAndItsFileGoesAtTheEnd)
{
    // The file for a passed text is created in this folder. It is the bare scratch folder here, so
    // that a handler can find the file by listing it.
    Settings().PutOption(QStringLiteral("StringFileCreatePath"), Variant(scratch.path()), Settings::DataType::Str);
    // The cap holds for the whole process. A destructor puts it back, because an ASSERT leaves the
    // test body at once and would skip a plain call at the end.
    struct CapBack {
        ~CapBack() { html::setFileSizeCap(0); }
    } capBack;
    html::setFileSizeCap(1024);
    // Within the limit held as it is (twice the limit in UTF-16), and one past it.
    const QString within = QStringLiteral("<p>Grüße</p>") + QString(600, u'x');
    // The first text has 612 characters: 614 bytes in UTF-8, well below 1024, but 1224 in UTF-16.
    // This one has 3 + 1021 = 1024 bytes, and the three bytes of the UTF-8 mark written before it
    // bring the file to 1027.
    const QString past = QStringLiteral("<p>") + QString(1021, u'x');
    for (const QString& text : {within, past}) {
        auto t = task(GotoTask, {QStringLiteral("/never/queued")});
        QByteArray seen;
        QString seenPath, readBack;
        // The file has to be looked at from inside the run, since it is gone when Execute returns.
        // An ASSERT here leaves only the handler, not the test.
        QObject::connect(t.get(), &Task::OnAllDownloadsBegin, [&] {
            const QStringList files = QDir(scratch.path()).entryList(QDir::Files);
            ASSERT_EQ(files.size(), 1);
            EXPECT_TRUE(files[0].endsWith(QStringLiteral(".txt")));
            // A name of 36 characters and the four of ".txt".
            EXPECT_EQ(files[0].size(), 36 + 4);
            seenPath = scratch.filePath(files[0]);
            QFile file(seenPath);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            seen = file.readAll();
            readBack = html::readTextFile(seenPath);
        });
        if (text == past) {
            const Failure f = raisedFailure([&] { t->Execute(QString(), text); });
            EXPECT_TRUE(f.description().contains(QStringLiteral("The page is larger than its size limit of 1024 bytes")))
                << f.description().toStdString();
            EXPECT_FALSE(f.description().contains(QStringLiteral("Out of memory")));
            // The handler never filled this in, so the refusal came before AllDownloadsBegin, and
            // the count below shows that no document had been queued.
            EXPECT_TRUE(seen.isEmpty());
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM task_instance_docs WHERE task_id = ?"), {Variant(t->TaskId())}),
                      0);
            continue;
        }
        t->Execute(QString(), text);
        // On disk the text follows the three-byte UTF-8 mark. The reader takes the mark off again,
        // so readBack equals the text that was passed.
        EXPECT_EQ(seen, QByteArray("\xEF\xBB\xBF") + text.toUtf8());
        EXPECT_EQ(readBack, text);
        EXPECT_TRUE(QDir(scratch.path()).entryList(QDir::Files).isEmpty());
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT uri FROM task_instance_docs WHERE task_id = ?"), {Variant(t->TaskId())})
                      .toString(),
                  seenPath);
        // The count is over the whole table and holds because the accepted text runs first in the
        // loop. The task's own source, /never/queued, has no row.
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM task_instance_docs")), 1);
    }
}

TEST_F(TaskRunTest, SqlTaskRunsEverySourceScriptAndFailsOnABadOne)
{
    const QString cn = ScratchSqlite::create(scratch.filePath(QStringLiteral("out.db")));
    // create() reports a file it cannot make with an EXPECT, which does not end the test, so that
    // is checked here before the file is used.
    ASSERT_FALSE(HasFailure());
    auto t = task(SQLStatement,
                  {QStringLiteral("CREATE TABLE t (x INT); INSERT INTO t VALUES (1);"),
                   QStringLiteral("INSERT INTO t VALUES (2); INSERT INTO t VALUES (3)")},
                  cn);
    t->Execute();
    db::Connection out(cn);
    // The values 1, 2 and 3 come from two sources, the second with two statements, so a sum of 6
    // means that each source ran to its last statement.
    EXPECT_EQ(out.execute(QStringLiteral("SELECT SUM(x) FROM t")).value(0).toInt32(), 6);
    out.close();

    auto bad = task(SQLStatement, {QStringLiteral("INSERT INTO missing VALUES (1)")}, cn);
    listen(bad);
    const Failure f = raisedFailure([&] { bad->Execute(); });
    EXPECT_NE(f.number(), 0);
    EXPECT_TRUE(f.description().contains(QStringLiteral("Task.DoSQLTask"))) << f.description().toStdString();
    // A failed run has no ExtractionComplete but does raise ExecuteComplete, while a cancelled run
    // raises neither. Listeners can tell the two endings apart by this.
    EXPECT_EQ(events, (QStringList{"AllDownloadsBegin", "ExecuteComplete"}));
    EXPECT_FALSE(bad->IsInstance());
}

// Neither an exit code other than zero nor a program that cannot be started fails the run. Each is
// reported as a status and the next command follows.
TEST_F(TaskRunTest, CommandLinesReportEachOutcomeAndACancelIsRecorded)
{
    auto t = task(CmdLine, {QStringLiteral("true"), QStringLiteral("sh -c \"exit 3\""),
                            QStringLiteral("/no/such/program-x Password=secret")});
    listen(t);
    t->Execute();
    // AllDownloadsBegin, one status for each of the three commands, ExtractionComplete and
    // ExecuteComplete.
    ASSERT_EQ(events.size(), 6) << events.join('|').toStdString();
    EXPECT_EQ(events[1], "S:Command line finished with exit code 0: true");
    EXPECT_EQ(events[2], "S:Command line finished with exit code 3: sh -c \"exit 3\"");
    EXPECT_TRUE(events[3].startsWith("S:Command line could not be started (")) << events[3].toStdString();
    // The command line is shown in the status with its password masked, also when the program did
    // not start.
    EXPECT_TRUE(events[3].endsWith("): /no/such/program-x Password=****")) << events[3].toStdString();
    EXPECT_EQ(events[5], "ExecuteComplete");
    EXPECT_FALSE(t->WasCancelled());

    // A listener's cancel at the first command stops the run: no further
    // command, no completion events, the run row closed as cancelled.
    const QString marker = scratch.filePath(QStringLiteral("second-ran"));
    // The second command would create the marker file, so its absence shows that the cancel took
    // effect between the commands.
    auto c = task(CmdLine, {QStringLiteral("true"), QStringLiteral("touch ") + marker});
    events.clear();
    listen(c, [](const QString&, bool& cancel) { cancel = true; });
    EXPECT_EQ(c->Execute(), "");
    EXPECT_EQ(events, (QStringList{"AllDownloadsBegin", "S:Command line finished with exit code 0: true"}));
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_TRUE(c->WasCancelled());
    EXPECT_FALSE(c->IsInstance());
    EXPECT_EQ(runCode(c).toInt32(), 5);
    EXPECT_FALSE(c->CompleteTime().isZero());
}

// The second Execute is called from a handler of the first, while the task is in the middle of its
// run. It has to fail without disturbing the outer run, which goes on and leaves the task free.
TEST_F(TaskRunTest, ASecondExecuteOfARunningTaskIsRefused)
{
    auto t = task(GotoTask);
    Failure inner;
    QObject::connect(t.get(), &Task::OnAllDownloadsBegin, [&] { inner = raisedFailure([&] { t->Execute(); }); });
    t->Execute();
    expectRaised(inner, 0x86125346, "Task.Execute", "This task is already running.", "Task.Execute");
    EXPECT_FALSE(t->IsInstance());
    // The handler is still connected, so this run is entered a second time as well, and the outer
    // call must again end normally.
    t->Execute();  // a finished run leaves the task ready for the next
}

TEST_F(TaskRunTest, SqlStatementsStopAtTheFirstFailureAndStoresLinuxLacksFailClearly)
{
    const QString cn =
        ScratchSqlite::create(scratch.filePath(QStringLiteral("three.db")), QStringLiteral("CREATE TABLE t (x INT)"));

    // A passed Uri is queued as the run's one row; the task still runs its own statements.
    auto t = task(SQLStatement,
                  {QStringLiteral("INSERT INTO t VALUES (1); INSERT INTO missing VALUES (2); "
                                  "INSERT INTO t VALUES (3)")},
                  cn);
    listen(t);
    EXPECT_NE(failureNumber([&] { t->Execute(QStringLiteral("http://127.0.0.1:9/queued")); }), 0);
    db::Connection out(cn);
    // Only the 1 is there. The statement before the failing one stays in effect, and the one after
    // it was not run, though the three came in one source.
    EXPECT_EQ(out.execute(QStringLiteral("SELECT group_concat(x) FROM t")).value(qint32(0)).toString(), "1");
    out.close();
    EXPECT_EQ(events, (QStringList{"AllDownloadsBegin", "ExecuteComplete"}));
    // The address is recorded as the run's document even though an SQL task does nothing with it.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT uri FROM task_instance_docs WHERE task_id = ?"), {Variant(t->TaskId())})
                  .toString(),
              "http://127.0.0.1:9/queued");

    struct Case {
        QString cn;
        // Unsigned, because a number such as 0xBCD0239A is larger than the highest qint32.
        quint32 number;
        QString description;
    } cases[] = {
        {QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + scratch.filePath(QStringLiteral("a.mdb")),
         0xBCD0239A,
         QStringLiteral("Access databases (Microsoft.Jet.OLEDB) are not available on Linux.  Use an SQLite database "
                        "file instead: Provider=SQLite;Data Source=<path of the file>.")},
        {QStringLiteral("Provider=Nope;Data Source=x"), 3706,
         QStringLiteral("Provider cannot be found. It may not be properly installed. (Nope)")},
    };
    // Opening the connection fails before a statement is sent, so the harmless SELECT plays no
    // part. The descriptions are compared whole, because they are what the user reads.
    for (const Case& c : cases) {
        auto bad = task(SQLStatement, {QStringLiteral("SELECT 1")}, c.cn);
        expectRaised(raisedFailure([&] { bad->Execute(); }), c.number, "Connection.Open", c.description,
                     "Task.Execute");
    }
}

// A command line is split into a program and its arguments and started directly. Shell syntax has
// an effect only where the line starts a shell itself, as the sh -c lines here do.
TEST_F(TaskRunTest, CommandLinesRunWithoutAShellInOrderAndStopOnRequest)
{
    const QString f = scratch.filePath(QStringLiteral("f"));
    // With no shell in between, the semicolon, "touch" and the path are plain arguments for echo,
    // so the file x must not come into being.
    QStringList sources{QStringLiteral("echo a ; touch ") + scratch.filePath(QStringLiteral("x"))};
    // Each command appends its number to the same file, so the file's content shows the order in
    // which they ran and that none overlapped another.
    for (int n = 1; n <= 3; ++n)
        sources << QStringLiteral("sh -c \"echo %1 >> '%2'\"").arg(n).arg(f);
    auto t = task(CmdLine, sources);
    listen(t);
    t->Execute();
    EXPECT_FALSE(QFile::exists(scratch.filePath(QStringLiteral("x"))));
    QFile out(f);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), "1\n2\n3\n");
    // The echo line and the three sh lines.
    EXPECT_EQ(events.filter(QStringLiteral("exit code 0")).size(), 4);

    // A cancel requested while a command runs stops the child at once.
    events.clear();
    auto slow = task(CmdLine, {QStringLiteral("sleep 30"), QStringLiteral("touch ") + scratch.filePath("late")});
    listen(slow);
    // The cancel is timed from the start of the command loop, so a slow set-up
    // on a loaded machine cannot make it land before the child runs.
    QObject::connect(slow.get(), &Task::OnAllDownloadsBegin, slow.get(),
                     [&] { QTimer::singleShot(200, slow.get(), [&] { slow->RequestCancel(); }); });
    // The limit of 10 seconds lies far below the 30 seconds of the sleep and far above the 200 ms
    // of the timer. A run that waited for its child would break it, and a slow machine should not.
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(slow->Execute(), "");
    EXPECT_LT(timer.elapsed(), 10000);
    // The stopped command has a status of its own instead of an exit code, and no completion event
    // comes after it.
    EXPECT_EQ(events, (QStringList{"AllDownloadsBegin", "S:Command line was stopped: sleep 30"}));
    EXPECT_FALSE(QFile::exists(scratch.filePath("late")));
    EXPECT_TRUE(slow->WasCancelled());
    EXPECT_EQ(runCode(slow).toInt32(), 5);
}

// Rows of the output table as a reader outside this process's handles sees
// them: only what was committed.
qint32 committedRows(const QString& path, const char* count = "SELECT COUNT(*) FROM Items")
{
    // -1 stays when the file, the table or the query is not there, so "nothing to read" cannot be
    // taken for an empty table, which gives 0.
    sqlite3* raw = nullptr;
    qint32 rows = -1;
    sqlite3_stmt* st = nullptr;
    // Opened read-only through SQLite itself and not through db::Connection, whose cached handle
    // would also show rows that are not yet committed.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(raw, count, -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        rows = sqlite3_column_int(st, 0);
    // Both calls run on every path: SQLite takes a null statement here without harm, and a handle
    // must be closed even when opening it failed.
    sqlite3_finalize(st);
    sqlite3_close(raw);
    return rows;
}

// A page a run is given at the scale of a large listing under the real page
// limit: 39.9 MB of rows (UTF-8, a name and a note with letters past ASCII
// each) read in place gives every row to the store, as the reader outside the
// run sees the catalog; a page one byte past the limit in UTF-8 is refused
// before any document with the limit's own sentence, never "Out of memory",
// and stores nothing.
TEST_F(TaskRunTest, AFortyMegabytePageGivesEveryRowAndOnePastThePageLimitIsRefusedWithItsSentence)
{
    Settings().PutOption(QStringLiteral("StringFileCreatePath"), Variant(scratch.path()), Settings::DataType::Str);
    const QString outCn = QStringLiteral("Provider=SQLOLEDB;Initial Catalog=BigPage;Data Source=(local)\\TallowindStd");
    const QString catalog = db.dataRoot() + QStringLiteral("/databases/BigPage.sqlite");
    // The column size is 0 for unlimited, because the notes have 376 characters and the 100 of the
    // usual list datapage would not hold them. The metadata columns are left out, so the table has
    // only the two fields.
    const auto dataPage = jobs_test::savedDataPage(QStringLiteral("Big"), QStringLiteral("Items"), QStringLiteral("<li>"),
                                                   outCn, {{"name", "<b>", "</b>"}, {"note", "<i>", "</i>"}}, false, 0);
    // 16 characters of text and 360 times "n" make 376 characters. In UTF-8 they take 379 bytes,
    // as ü, ß and ö need two each.
    const QString note = QStringLiteral("Grüße aus Köln, ") + QString(360, u'n');
    const qint64 target = 39'900'000;
    QString page = QStringLiteral("<html><body><ul>\n");
    qint32 rows = 0;
    // The size is added up row by row, because encoding the whole page again for each row would
    // make the loop quadratic. A row takes about 410 bytes, so the loop ends near 97,000 rows and
    // passes the target by less than one row.
    qint64 bytes = page.toUtf8().size();
    while (bytes < target) {
        const QString row = QStringLiteral("<li><b>r%1</b> <i>%2</i></li>\n").arg(rows).arg(note);
        page += row;
        bytes += row.toUtf8().size();
        ++rows;
    }
    page += QStringLiteral("</ul></body></html>\n");
    // The 3 stands for the UTF-8 mark that is written before the text and counts towards the
    // limit.
    ASSERT_LT(page.toUtf8().size() + 3, html::fileSizeCap());
    ASSERT_GT(qint64(page.size()) * 2, html::fileSizeCap());  // past the limit as UTF-16

    auto big = task(DownloadAndExtract);
    big->setDataPage(dataPage);
    big->setDisableLocalFileCopy(true);
    big->Save();
    EXPECT_NO_THROW(big->Execute(QString(), page));
    EXPECT_EQ(committedRows(catalog), rows);
    // The plain count would also be right if one row were stored twice and another lost. The names
    // run r0, r1, r2 and so on, so as many different names as rows rules that out.
    EXPECT_EQ(committedRows(catalog, "SELECT COUNT(DISTINCT name) FROM Items"), rows);
    // SQLite's length counts characters of a text, not bytes, so 376 shows that no note was cut,
    // and the LIKE shows that the letters past ASCII came through intact.
    EXPECT_EQ(committedRows(catalog, "SELECT COUNT(*) FROM Items WHERE note LIKE 'Grüße aus Köln, n%' AND length(note) = 376"),
              rows);
    // Gives back the memory of the big page before a second text of similar size is built.
    page.clear();

    // The largest text the limit takes is its size less the mark; one more byte is refused.
    const QString past = QStringLiteral("<li><b>x</b>") + QString(html::fileSizeCap() - 3 - 12 + 1, u'x');
    // The start "<li><b>x</b>" has 12 characters. With the x's added the text is two bytes short
    // of the limit, and the mark's three bytes take it one past.
    ASSERT_EQ(past.toUtf8().size() + 3, html::fileSizeCap() + 1);
    auto refused = task(DownloadAndExtract);
    refused->setDataPage(dataPage);
    refused->setDisableLocalFileCopy(true);
    refused->Save();
    const Failure f = raisedFailure([&] { refused->Execute(QString(), past); });
    EXPECT_TRUE(f.description().contains(
        QStringLiteral("The page is larger than its size limit of %1 bytes").arg(html::fileSizeCap())))
        << f.description().toStdString();
    EXPECT_FALSE(f.description().contains(QStringLiteral("Out of memory")));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM task_instance_docs WHERE task_id = ?"), {Variant(refused->TaskId())}),
              0);
    // Nothing was added to the rows of the first run, and the refused run did not clear them
    // either.
    EXPECT_EQ(committedRows(catalog), rows);
    // The files of both passed texts are gone, the refused one's included.
    EXPECT_TRUE(QDir(scratch.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(TaskRunTest, ARunFailingAfterItsThirdDocumentKeepsTheRowsOfTheFirstThree)
{
    const QString outCn = QStringLiteral("Provider=SQLOLEDB;Initial Catalog=HeldOut;Data Source=(local)\\TallowindStd");
    const QString catalog = db.dataRoot() + QStringLiteral("/databases/HeldOut.sqlite");
    const QString folder = scratch.filePath(QStringLiteral("pages"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int p = 1; p <= 4; ++p) {
        QFile f(folder + QStringLiteral("/p%1.html").arg(p));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(jobs_test::listPage(p));
    }
    Settings().PutOption(QStringLiteral("DefaultDownloadPath"), Variant(scratch.filePath(QStringLiteral("dl"))),
                         Settings::DataType::Str);
    auto t = task(DownloadAndExtract, {folder});
    t->setDataPage(jobs_test::savedListDataPage(outCn));
    // The pages are read from their folder and not downloaded first.
    t->setDisableLocalFileCopy(true);
    t->Save();
    // At each document's opening: the catalog's open handles in this
    // process, and the rows a reader outside them sees.
    std::vector<std::pair<int, qint32>> seen;
    // The extracted documents' records in the rules database, as a reader
    // outside this process's handles sees them.
    std::vector<qint32> records;
    auto plugin = std::make_shared<RecordingDocPlugin>();
    // Runs as each document is opened, before any of its rows exist. The entry for document n
    // therefore describes what the n - 1 documents before it have left behind.
    plugin->onOpen = [&](const QString&) {
        seen.emplace_back(db::SqliteFile::cachedHandleCount(catalog), committedRows(catalog));
        records.push_back(committedRows(
            db.catalogPath(),
            "SELECT COUNT(*) FROM task_instance_docs WHERE extraction_completion_code <> 0"));
        // Thrown out of the plug-in after the fourth observation was taken, so `seen` has four
        // entries while only three documents are stored.
        if (seen.size() == 4)
            throw Failure(75, QStringLiteral("Test"), QStringLiteral("the fourth document cannot be read"));
    };
    Task::setDocPluginFactory([plugin] { return plugin; });
    const qint32 number = failureNumber([&] { t->Execute(); });
    // failureNumber takes the exception, so this line is reached although the run failed, and
    // later tests get the real plug-in again.
    Task::setDocPluginFactory({});

    EXPECT_EQ(number, 75);
    // The catalog stays open from the first document on, and each
    // document's rows are committed before the next one starts.
    const std::vector<std::pair<int, qint32>> expected{{1, 0}, {1, 20}, {1, 40}, {1, 60}};
    EXPECT_EQ(seen, expected);
    // The document records advance together with the rows. If a run breaks off, the rules database
    // does not claim a document whose rows are missing, nor miss one whose rows are there.
    EXPECT_EQ(records, (std::vector<qint32>{0, 1, 2, 3}));
    // The failed run let the catalog go and kept the first three documents.
    EXPECT_EQ(db::SqliteFile::cachedHandleCount(catalog), 0);
    EXPECT_EQ(committedRows(catalog), 60);
}

// A package run into MariaDB whose server goes away before its third
// document and is back by its fourth: the third document is not stored,
// said with the store's reason and graded with no rows, and the run goes on
// to the end, every other document's rows stored (read with the server's
// client).
TEST_F(TaskRunTest, APackageRunGoesOnPastTheDocumentsItsMariaDbServerMissed)
{
    std::unique_ptr<MariaDbServer> server;
    GM_START_OWN_MARIADB(server);
    QString why;
    // The database is made before the run with the server's own client, so the run needs only to
    // make its table in it.
    MariaDbServer::clientQuery(server->endpoint(), QString(), QStringLiteral("CREATE DATABASE gm_task"), &why);
    const QString folder = scratch.filePath(QStringLiteral("pages"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int p = 1; p <= 4; ++p) {
        QFile f(folder + QStringLiteral("/p%1.html").arg(p));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(jobs_test::listPage(p));
    }
    Settings().PutOption(QStringLiteral("DefaultDownloadPath"), Variant(scratch.filePath(QStringLiteral("dl"))),
                         Settings::DataType::Str);
    auto t = task(DownloadAndExtract, {folder});
    t->setDataPage(jobs_test::savedListDataPage(MariaDbServer::mySqlProvCnStr(server->endpoint(), "gm_task")));
    t->setDisableLocalFileCopy(true);
    t->Save();
    int opened = 0;
    auto plugin = std::make_shared<RecordingDocPlugin>();
    // Opening a document comes before storing its rows. A halt at the third opening therefore hits
    // the storing of the third document, while the first two are already in the table.
    plugin->onOpen = [&](const QString&) {
        if (++opened == 3)
            server->halt(false);
        // Started again at the fourth opening, so the server is back when that document's rows are
        // to be stored. The run has to reconnect by itself, as nothing here gives it a new
        // connection.
        if (opened == 4) {
            ASSERT_TRUE(server->startAgain(&why)) << why.toStdString();
        }
    };
    Task::setDocPluginFactory([plugin] { return plugin; });
    EXPECT_NO_THROW(t->Execute());
    Task::setDocPluginFactory({});

    EXPECT_EQ(opened, 4);
    // Four pages of 20 rows less the missed one.
    EXPECT_EQ(MariaDbServer::clientQuery(server->endpoint(), QStringLiteral("gm_task"),
                                         QStringLiteral("SELECT COUNT(*) FROM Items")),
              QStringList{QStringLiteral("60")});
    // Every document has its record; the missed one is graded apart.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM task_instance_docs")), 4);
    // Two different codes: one shared by the three stored documents and another for the missed
    // one.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(DISTINCT extraction_completion_code) FROM task_instance_docs")), 2);
    QFile trace(db.dataRoot() + QStringLiteral("/TraceFile.txt"));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(trace.readAll()).contains(QStringLiteral("p3.html was not stored: ")));
}

TEST_F(TaskRunTest, ThePassedTextsFileGoesOnEveryWayOut)
{
    // The option empty: the system's temporary folder.
    Settings().PutOption(QStringLiteral("StringFileCreatePath"), Variant(QString()), Settings::DataType::Str);
    // The first way out is a normal end. The path of the file is read from the document's row
    // while the run is on, because the system's temporary folder also holds files that are not the
    // test's.
    auto plain = task(GotoTask);
    QString seen;
    QObject::connect(plain.get(), &Task::OnAllDownloadsBegin, [&] {
        seen = db.scalar(QStringLiteral("SELECT uri FROM task_instance_docs WHERE task_id = ?"),
                         {Variant(plain->TaskId())})
                   .toString();
        EXPECT_TRUE(QFile::exists(seen));
    });
    plain->Execute(QString(), QStringLiteral("text"));
    EXPECT_EQ(QFileInfo(seen).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_FALSE(QFile::exists(seen));

    Settings().PutOption(QStringLiteral("StringFileCreatePath"), Variant(scratch.path()), Settings::DataType::Str);
    const QString cn = QStringLiteral("Provider=Nope");
    auto failing = task(SQLStatement, {QStringLiteral("SELECT 1")}, cn);
    // The second way out is a failure: the provider does not exist, so the connection cannot be
    // opened after the text's file has been made.
    EXPECT_EQ(failureNumber([&] { failing->Execute(QString(), QStringLiteral("text")); }), 3706);
    auto cancelled = task(CmdLine, {QStringLiteral("true"), QStringLiteral("true")});
    // The third way out is a cancel at the first command's status.
    listen(cancelled, [](const QString&, bool& cancel) { cancel = true; });
    cancelled->Execute(QString(), QStringLiteral("text"));
    EXPECT_TRUE(cancelled->WasCancelled());
    // Each of the three runs queued its text as one document, although the SQL and command tasks
    // worked on their own sources.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM task_instance_docs")), 3);
    EXPECT_TRUE(QDir(scratch.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(TaskRunTest, RelaysOfTheDownloadManagerCarryItsFlagAndACappedMajorMaximum)
{
    // From here to the end of the test, tasks get the scripted manager, so the addresses below are
    // never contacted. Its destructor clears the factory again.
    ScriptedDownloadManager::Install scripted;
    const qint32 intMax = std::numeric_limits<qint32>::max();
    // The major maximum is four times the download's: 2 gives 8, and 536870911 gives 2147483644,
    // the largest product that still fits a qint32. 600000000 would give 2400000000, which does
    // not fit, so it is held at the highest qint32 and does not turn negative.
    const std::pair<qint32, qint32> maxima[] = {{2, 8}, {536870911, 2147483644}, {600000000, intMax}};
    for (const auto& [m, major] : maxima) {
        scripted.log->progressMax = m;
        auto t = task(DownloadOnly, {QStringLiteral("http://127.0.0.1:9/x")});
        QList<std::pair<qint32, qint32>> minors, majors;
        QObject::connect(t.get(), &Task::OnMinorProgressChange, [&](qint32 a, qint32 b) { minors.append({a, b}); });
        QObject::connect(t.get(), &Task::OnMajorProgressChange, [&](qint32 a, qint32 b) { majors.append({a, b}); });
        t->Execute();
        // The scripted manager raises one progress event for each call, so there is one minor and
        // one major event and nothing else.
        EXPECT_EQ(minors, (QList<std::pair<qint32, qint32>>{{1, m}}));
        EXPECT_EQ(majors, (QList<std::pair<qint32, qint32>>{{1, major}})) << m;
    }

    // A listener's cancel on a relayed status goes back to the manager; so
    // does a cancel the run was asked for, even when the listener leaves
    // the flag alone.
    auto t = task(CrawlOnly, {QStringLiteral("http://127.0.0.1:9/x")});
    listen(t, [](const QString& s, bool& cancel) { cancel = s == QLatin1String("Scripted download"); });
    t->Execute();
    auto asked = task(CrawlOnly, {QStringLiteral("http://127.0.0.1:9/x")});
    // Asked for before the download starts and with no status listener connected, so the true flag
    // that the manager finds can come only from the run itself.
    QObject::connect(asked.get(), &Task::OnAllDownloadsBegin, [&] { asked->RequestCancel(); });
    asked->Execute();
    auto plain = task(CrawlOnly, {QStringLiteral("http://127.0.0.1:9/x")});
    plain->Execute();
    // One flag for each manager call, in order: the three downloads of the loop, then the crawl
    // cancelled by its listener, the crawl cancelled by request, and the plain crawl. The last
    // false shows that a cancel does not carry over to another task.
    EXPECT_EQ(scripted.log->flagsAfterStatus, (std::vector<bool>{false, false, false, true, true, false}));
}

TEST_F(TaskRunTest, AChildDatasetNamingTheRulesDatabaseNeverClearsIt)
{
    const QString outCn = QStringLiteral("Provider=SQLite;Data Source=") + scratch.filePath(QStringLiteral("out.sqlite"));
    auto page = jobs_test::savedListDataPage(outCn);
    // The child's table and store name the rules database's own datapages table.
    auto child = Entity::create();
    child->setDatapageId(page->Id());
    // At this point the rules database holds one entity, the parent made by savedListDataPage, so
    // the query needs no condition.
    child->setParentEntityID(db.scalar(QStringLiteral("SELECT entity_id FROM entities")).toString());
    child->setEntityName(QStringLiteral("Planted"));
    child->setTableName(QStringLiteral("datapages"));
    child->setInitString(QStringLiteral("<b>"));
    // The detour through ".." names the same file in other words, so a check that only compared
    // the two path strings would not recognise it.
    child->setDBConnStr(QStringLiteral("Provider=SQLite;Data Source=") + db.dataRoot() +
                        QStringLiteral("/databases/../databases/TallowindDB.sqlite"));
    child->Save();
    const QString file = scratch.filePath(QStringLiteral("list.html"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(jobs_test::listPage(1));
    }
    auto t = task(DownloadAndExtract, {file});
    t->setDataPage(page);
    t->setDisableLocalFileCopy(true);
    // With this set, the run deletes the rows of its output tables first. For the child that would
    // be the list of datapages itself.
    t->setClearTableBeforeExtraction(true);
    t->Save();
    const auto rulesCounts = [&] {
        return QStringList{db.scalar(QStringLiteral("SELECT COUNT(*) FROM datapages")).toString(),
                           db.scalar(QStringLiteral("SELECT COUNT(*) FROM entities")).toString(),
                           db.scalar(QStringLiteral("SELECT COUNT(*) FROM attributes")).toString()};
    };
    const QStringList before = rulesCounts();
    // One datapage; two entities, the list and its child; and two attributes, name and note, as
    // the child has none.
    ASSERT_EQ(before, (QStringList{"1", "2", "2"}));
    t->Execute();
    EXPECT_EQ(rulesCounts(), before);
    db::Connection out(outCn);
    // The refused child does not stop the run: its parent's rows are extracted as usual.
    EXPECT_EQ(out.execute(QStringLiteral("SELECT COUNT(*) FROM Items")).value(qint32(0)).toInt32(), 20);
    QFile trace(db.dataRoot() + QStringLiteral("/TraceFile.txt"));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    // Execute does not fail over the child, so the trace file is where the refusal can be found.
    EXPECT_TRUE(QString::fromUtf8(trace.readAll()).contains(QStringLiteral("The rules database cannot hold output tables.")));
}

TEST_F(TaskRunTest, AStatementWithAQuotingSlipFailsTheRunWithItsPasswordMasked)
{
    // The slip is in the control after the password's, whatever the
    // password's control is named.
    for (const QString& name : {QStringLiteral("pass"), QStringLiteral("pw"), QStringLiteral("login_pw")}) {
        SCOPED_TRACE(name.toStdString());
        // Removed on each pass, so that a masked line left by an earlier name cannot satisfy the
        // checks.
        QFile::remove(db.dataRoot() + QStringLiteral("/LogFile.txt"));
        // The apostrophe in 'it's on' closes the quoted value too early, which makes the statement
        // unreadable after the password was already read. The message quotes the statement, and so
        // the password has to be masked in a text that could not be parsed as a whole.
        auto t = task(DownloadOnly, {QStringLiteral("http://127.0.0.1:9/x<formvars><ctrl name='user' val='alice' /><ctrl "
                                                    "name='%1' val='hunter2' /><ctrl name='remember' val='it's on' />"
                                                    "</formvars>")
                                         .arg(name)});
        listen(t);
        const Failure f = raisedFailure([&] { t->Execute(); });
        EXPECT_TRUE(f.description().startsWith(QStringLiteral("The Form Submit Statement is formatted incorrectly.")))
            << f.description().toStdString();
        EXPECT_TRUE(f.description().contains(QStringLiteral("<control id='%1' value=**** />").arg(name)))
            << f.description().toStdString();
        EXPECT_FALSE(f.description().contains(QStringLiteral("hunter2"))) << f.description().toStdString();
        // The same failure at the top level: its report goes to the log.
        errors::guard("TaskRunTest.Run", Variant(), [&] { t->Execute(); });
        // The log holds the statement in two spellings, the <control id= value=> form of the
        // message and the <ctrl name= val=> form of the source, so masking has to cover both.
        QFile logFile(db.dataRoot() + QStringLiteral("/LogFile.txt"));
        ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
        const QByteArray logged = logFile.readAll();
        EXPECT_TRUE(logged.contains(QStringLiteral("<control id='%1' value=**** />").arg(name).toUtf8()))
            << logged.constData();
        EXPECT_TRUE(logged.contains(QStringLiteral("<ctrl name='%1' val=**** />").arg(name).toUtf8()))
            << logged.constData();
        EXPECT_FALSE(logged.contains("hunter2")) << logged.constData();
    }
}

// One line with four ways to write a password: as an assignment, as the word after an option,
// joined to an option by "=", and quoted with a blank inside. The -h option at the end is no
// password and must stay readable.
TEST_F(TaskRunTest, ACommandLinesPasswordsAreMaskedInItsStatusAndTraceLine)
{
    QFile::remove(db.dataRoot() + QStringLiteral("/TraceFile.txt"));
    // The program `true` ignores its arguments and exits with 0, so the line can carry any options
    // and still finish.
    auto t = task(CmdLine, {QStringLiteral("true PGPASSWORD=Zq1 --password Zq2 --db-pass=Zq3 -pw 'Zq 4' -h db")});
    listen(t);
    t->Execute();
    const QString shown = QStringLiteral("true PGPASSWORD=**** --password **** --db-pass=**** -pw **** -h db");
    EXPECT_TRUE(events.contains(QStringLiteral("S:Command line finished with exit code 0: ") + shown))
        << events.join('|').toStdString();
    QFile trace(db.dataRoot() + QStringLiteral("/TraceFile.txt"));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QString traced = QString::fromUtf8(trace.readAll());
    EXPECT_TRUE(traced.contains(shown)) << traced.toStdString();
    // The four made-up passwords begin with the same letters, so one search finds whichever was
    // left unmasked, even the first half of 'Zq 4'.
    EXPECT_FALSE(traced.contains(QStringLiteral("Zq"))) << traced.toStdString();
}

// Covers options whose meaning depends on the program, such as -p for 7z, -P for unzip and -u for
// curl, where the option's name alone does not say that a password follows.
TEST_F(TaskRunTest, ProgramsOwnPasswordOptionsAreMaskedInTheStatusAndTraceLine)
{
    QFile::remove(db.dataRoot() + QStringLiteral("/TraceFile.txt"));
    // The paths do not exist, so nothing is started. The status and the trace line still show the
    // command, which is what the test needs.
    const QStringList lines = {
        QStringLiteral("/no/such/7z x -phunter2 a.7z"),
        QStringLiteral("/no/such/unzip -P hunter2 a.zip"),
        QStringLiteral("/no/such/gpg --passphrase hunter2 -d f.gpg"),
        QStringLiteral("/no/such/openssl enc -d -passin pass:hunter2"),
        QStringLiteral("/no/such/curl -u bob:hunter2 http://127.0.0.1:9/"),
        QStringLiteral("/no/such/smbclient //h/s -U bob%hunter2"),
        QStringLiteral("/no/such/tool --token hunter2 --api-key hunter2"),
    };
    auto t = task(CmdLine, lines);
    listen(t);
    t->Execute();
    EXPECT_FALSE(events.join('|').contains(QStringLiteral("hunter2"))) << events.join('|').toStdString();
    // Only the part after the colon is masked. The user name and the address stay, so the line can
    // still be recognised.
    EXPECT_TRUE(events.join('|').contains(QStringLiteral("/no/such/curl -u bob:**** http://127.0.0.1:9/")))
        << events.join('|').toStdString();
    QFile trace(db.dataRoot() + QStringLiteral("/TraceFile.txt"));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QString traced = QString::fromUtf8(trace.readAll());
    EXPECT_FALSE(traced.contains(QStringLiteral("hunter2"))) << traced.toStdString();
    EXPECT_TRUE(traced.contains(QStringLiteral("/no/such/7z x -p**** a.7z"))) << traced.toStdString();
}

TEST_F(TaskRunTest, ARootTheSaverRefusesFailsTheRunWithTheRefusal)
{
    // HOME belongs to the whole process. It is kept here and set back after the loop, since later
    // tests run in the same process.
    const QByteArray savedHome = qgetenv("HOME");
    const QString home = scratch.filePath(QStringLiteral("home/u"));
    QDir().mkpath(home);
    QFile keep(home + QStringLiteral("/keep"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    // A scratch folder plays the home folder, so the real one is never the folder named for
    // emptying.
    qputenv("HOME", QFile::encodeName(home));
    const struct {
        QString root;
        QString reason;
    } cases[] = {
        {home, QStringLiteral("the home folder or a folder that holds it")},
        {QStringLiteral("relative/root"), QStringLiteral("not an absolute path")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root.toStdString());
        events.clear();
        auto t = task(DownloadOnly, {QStringLiteral("http://127.0.0.1:9/never")});
        // The refusal matters only with this option set: it has the run empty the root folder
        // before it downloads.
        t->setClearRootFolderBeforeDownload(true);
        t->SaveAsTemplate()->setRootFolder(c.root);
        listen(t);
        expectRaised(raisedFailure([&] { t->Execute(); }), 0x801380E9, "",
                     "The root folder '" + c.root + "' was not emptied: it is " + c.reason
                         + ".  Choose another root folder, or uncheck the 'Delete all files and folders in the root "
                           "folder each time this task starts' checkbox on the Download Path dialog and use a "
                           "[DATETIME], [PKGTIME], or similar prefix to the Package Folder as a way of versioning the "
                           "package.",
                     "Task.Execute");
        // The run fails before AllDownloadsBegin, so nothing was requested from the address.
        EXPECT_EQ(events, QStringList{"ExecuteComplete"});
        EXPECT_FALSE(t->IsInstance());
    }
    qputenv("HOME", savedHome);
    EXPECT_TRUE(QFile::exists(home + QStringLiteral("/keep")));
}

TEST_F(TaskRunTest, ARootThatCannotBeEmptiedFailsTheRunWithTheCause)
{
    // Deeper than a clear walks: the walk fails there, as a delete refused
    // by the file system would.
    const QString root = scratch.filePath(QStringLiteral("deep"));
    // 300 nested folders, each named "d".
    QDir().mkpath(root + QStringLiteral("/d").repeated(300));
    auto t = task(DownloadOnly, {QStringLiteral("http://127.0.0.1:9/never")});
    t->setClearRootFolderBeforeDownload(true);
    t->SaveAsTemplate()->setRootFolder(root);
    listen(t);
    const Failure f = raisedFailure([&] { t->Execute(); });
    // The literal does not fit a signed 32-bit number, while number() is compared as a qint32, so
    // it is converted first to give the same negative value.
    EXPECT_EQ(f.number(), qint32(0x801380E9));
    // Only the text before the first " \r\n" is examined. Where that mark is absent, indexOf gives
    // -1 and left(-1) returns the whole string, so the checks still have something to read.
    const QString shown = f.description().left(f.description().indexOf(QStringLiteral(" \r\n")));
    EXPECT_TRUE(shown.startsWith("Could not delete all files and folders in the root directory (" + root + "): "))
        << shown.toStdString();
    // The message names the folder at which the walk failed and not just the root, so the user can
    // find what stands in the way.
    EXPECT_TRUE(shown.contains("/d/d/d'.  One or more files or folders in it may be protected from deletion (a "
                               "folder without write permission, a read-only file system).  Try deleting the "
                               "folder's contents yourself.  If the problem persists, uncheck the"))
        << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("Windows")));
    EXPECT_EQ(events, QStringList{"ExecuteComplete"});
}

// A root folder that leads through a symbolic link could empty a folder elsewhere. Both spellings
// below end in a part that is not itself the link, so looking at the last part of the path alone
// would miss it.
TEST_F(TaskRunTest, ASavedRootSpelledThroughALinkIsNotEmptiedByTheRun)
{
    const QString victim = scratch.path() + QStringLiteral("/victim");
    QDir().mkpath(victim);
    QFile keep(victim + QStringLiteral("/keep"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    const QString link = scratch.path() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(victim, link));
    for (const QString& root : {link + QStringLiteral("/."), link + QStringLiteral("/x/..")}) {
        // The settings travel as a task's saved text (and in job packages).
        auto saved = task(DownloadOnly, {QStringLiteral("http://127.0.0.1:9/never")});
        saved->setClearRootFolderBeforeDownload(true);
        saved->SaveAsTemplate()->setRootFolder(root);
        auto t = task(DownloadOnly, {QStringLiteral("http://127.0.0.1:9/never")});
        // The settings go through the saved text. The two ASSERTs then make sure that the option
        // is still on and that the path arrived exactly as spelled; otherwise the refusal below
        // would prove nothing.
        t->Deserialize(saved->Serialize());
        ASSERT_TRUE(t->ClearRootFolderBeforeDownload());
        ASSERT_EQ(t->SaveAsTemplate()->RootFolder()->ToString(), root);
        listen(t);
        // The same failure number as for a root that cannot be emptied, and the file behind the
        // link is still there afterwards.
        EXPECT_EQ(raisedFailure([&] { t->Execute(); }).number(), qint32(0x801380E9)) << root.toStdString();
        EXPECT_TRUE(QFile::exists(victim + QStringLiteral("/keep"))) << root.toStdString();
    }
}

}  // namespace

namespace {

// A task without the editor over SQLite's opcode page (Debian's sqlite3-doc,
// kept as the model tests' fixture): its datapage has a name field whose
// start tag the inference left empty and a description field (<td> .. <p)
// that 67 one-paragraph rows lack the end tag of. The table keeps the name
// column, no empty row is stored, and the task says both.
TEST_F(TaskRunTest, ARunOverTheOpcodePageSaysTheUntaggedFieldAndTheRowsWithoutAnEndTag)
{
    const QString out = QStringLiteral("Provider=SQLite;Data Source=") + scratch.filePath(QStringLiteral("op.sqlite"));
    // Each row starts at this tag. Abortable is given an empty start tag and _DESCRIPTION ends at
    // "<p", the two conditions the messages below report.
    const auto page = jobs_test::savedDataPage(
        QStringLiteral("Opcodes"), QStringLiteral("Opcodes"), QStringLiteral("<tr><td valign=\"top\" align=\"center\">"),
        out, {{"Abortable", "", "<td"}, {"_DESCRIPTION", "<td>", "<p"}}, false, 0);
    auto t = task(DownloadAndExtract);
    t->setDataPage(page);
    t->setDisableLocalFileCopy(true);  // the page is read where it lies
    t->Save();
    listen(t);
    // The page is passed as the address, so the task needs no source of its own.
    t->Execute(QStringLiteral(GM_OPCODE_PAGE));

    db::Connection conn(out);
    db::Recordset rows = conn.execute(QStringLiteral("SELECT Abortable, _DESCRIPTION FROM Opcodes"));
    qint32 n = 0;
    // In each stored row the untagged column is empty and the description is not: a row with
    // neither field found is left out of the table.
    for (rows.moveFirst(); !rows.eof(); rows.moveNext(), ++n) {
        EXPECT_EQ(rows.value(qint32(0)).toString(), QString());
        EXPECT_FALSE(rows.value(qint32(1)).toString().isEmpty());
    }
    // 119 rows are stored and 67 are reported as not written, so the page has 186 rows in all.
    EXPECT_EQ(n, 119);
    const QStringList said = events.filter(QStringLiteral("Column Abortable of Opcodes is empty: no start tag was "
                                                          "found; set one on Tags (Manual)."));
    // The run gathers its remarks into one status, so the three sentences checked here are found
    // in the same entry and not in one for each row or column.
    ASSERT_EQ(said.size(), 1) << events.join('\n').toStdString();
    // The message lists the first ten row numbers and gives the rest as a count: 10 and 57 make
    // the 67.
    EXPECT_TRUE(said[0].contains(QStringLiteral("Column _DESCRIPTION of Opcodes is empty in 67 rows: its end tag <p "
                                                "was not found (rows 2, 13, 14, 15, 16, 18, 20, 21, 24, 29 and 57 more).")))
        << said[0].toStdString();
    EXPECT_TRUE(said[0].contains(QStringLiteral("67 rows of Opcodes were not written: none of their fields was found.")));
}

}  // namespace
