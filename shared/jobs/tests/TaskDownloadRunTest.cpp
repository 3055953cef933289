/*
 * Runs whole tasks against a scripted HTTP server on this machine and compares the events they
 * raise, the rows they store and the requests the server saw. Each test builds tasks with the
 * fixture's task(), attaches the event log with listen(), calls Execute and then reads the output
 * catalog and the run's row in the rules database. The output catalog, the datapage and the
 * server's request list are shared by the runs of one test, so row and request counts build up
 * from run to run and the order of the runs matters.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/data/Connection.h"
#include "shared/http/HttpClient.h"
#include "shared/jobs/DocSource.h"
#include "shared/jobs/DocSources.h"
#include "shared/jobs/Job.h"
#include "shared/jobs/Task.h"
#include "shared/jobs/TaskTypes.h"
#include "shared/rulesdb/Settings.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/net/LoopbackSite.h"
#include "tests/support/net/NetworkTest.h"

#include "ListPages.h"
#include "RecordingDocPlugin.h"
#include "TaskEventLog.h"

namespace {

// The output store of the extracting tasks. Though the string names SQLOLEDB, the catalog ends up
// as the file databases/TaskRunOut.sqlite under the fixture's data root, which outputCatalogExists
// looks for.
const QString kOutCn = QStringLiteral("Provider=SQLOLEDB;Initial Catalog=TaskRunOut;Data Source=(local)\\TallowindStd");

// Task runs that download, crawl and extract through the scripted server
// and the real download manager, plug-in and datapage.
class TaskDownloadRunTest : public NetworkTest {
protected:
    // Declared first, so it is destroyed after the job, the datapage and the log below it.
    RulesDbFixture db;
    QTemporaryDir scratch;
    ScriptedHttpServer* server = nullptr;
    std::shared_ptr<Job> job;
    std::shared_ptr<DataPage> page;
    // The filter keeps only these statuses out of the events, because the texts relayed from the
    // download manager would make exact comparisons depend on the download. A status listener
    // passed to listen() still sees the dropped ones and can cancel at them.
    TaskEventLog log{[](const QString& s) {
        return s == QLatin1String("Creating Database") || s == QLatin1String("Deleting Existing Data...") ||
               s == QLatin1String("Datapage Extraction Complete") || s.startsWith(QLatin1String("Command line"));
    }};
    // An alias of the log's own list: events.clear() between two runs empties the list that the
    // connected handlers append to.
    QStringList& events = log.events;

    void SetUp() override
    {
        NetworkTest::SetUp();
        ASSERT_TRUE(scratch.isValid());
        server = &newServer(40, 30000);
        // Downloads go below the scratch folder, so they are removed with it.
        Settings().PutOption(QStringLiteral("DefaultDownloadPath"), Variant(scratch.filePath(QStringLiteral("dl"))),
                             Settings::DataType::Str);
        // Each page holds 20 rows, which is where the row counts in the tests come from: one page
        // gives 20, both give 40.
        for (int p = 1; p <= 2; ++p)
            server->script("/p" + QByteArray::number(p) + ".html",
                           {ScriptedAnswer::ok(jobs_test::listPage(p), "Content-Type: text/html\r\n")});
        LoopbackSite(*server).page("/index.html", {});
        job = Job::create();
        job->setJobName(QStringLiteral("Run"));
        job->Save();
        job->setStartTime(Date::fromParts(2026, 4, 3, 10, 0, 0));
        page = jobs_test::savedListDataPage(kOutCn);
    }

    // Makes a new saved task of the shared job at each call. The sources are added before Save.
    // With withPage set, the tasks hold the same datapage object, so state left on it by one run
    // is there for the next.
    std::shared_ptr<Task> task(qint32 type, const QStringList& sources, bool withPage = false)
    {
        auto t = Task::create();
        t->setTaskName(QStringLiteral("T"));
        t->setTaskType(type);
        t->setJob(job);
        if (withPage)
            t->setDataPage(page);
        for (const QString& text : sources) {
            auto source = std::make_shared<DocSource>();
            source->setSource(text);
            t->DocSources()->Add(source);
        }
        t->Save();
        return t;
    }

    QStringList pages(int n) const
    {
        QStringList out;
        for (int p = 1; p <= n; ++p)
            out << server->url("/p" + QByteArray::number(p) + ".html");
        return out;
    }

    // The task's own events; its own statuses as "S:<text>", relayed ones left out.
    void listen(const std::shared_ptr<Task>& t, const TaskEventLog::StatusListener& onStatus = {})
    {
        log.listen(t, onStatus);
    }

    // Counts the rows of the Items table over the runs so far, not those of the last run alone.
    // The connection is opened and closed for each count.
    qint32 outputRows()
    {
        db::Connection out(kOutCn);
        const qint32 n = out.execute(QStringLiteral("SELECT COUNT(*) FROM Items")).value(qint32(0)).toInt32();
        out.close();
        return n;
    }

    bool outputCatalogExists() const
    {
        return QFile::exists(db.dataRoot() + QStringLiteral("/databases/TaskRunOut.sqlite"));
    }

    // Only a closed run is read: while the row has no completion time the result is empty, so a
    // test that finds a value here also knows that the run was closed.
    Variant runCode(const std::shared_ptr<Task>& t)
    {
        return db.scalar(QStringLiteral("SELECT completion_code FROM task_instances WHERE task_id = ? AND "
                                        "task_completion_time IS NOT NULL"),
                         {Variant(t->TaskId())});
    }

    // Counts over the server's whole life in this test. A test that asks about one run has to take
    // the count before it and compare.
    int requestsFor(const QByteArray& target) const
    {
        int n = 0;
        for (const auto& r : server->requests())
            n += r.target == target ? 1 : 0;
        return n;
    }
};

// One table of runs by task type. The cases are not independent: the rows and requests of one are
// the starting point of the next, so a case added or moved changes the numbers after it.
TEST_F(TaskDownloadRunTest, OwnEventsByTaskTypeWithRealDownloadsAndExtraction)
{
    // A folder with nothing in it is a source that yields no document, for the case where
    // extraction begins and ends with nothing between.
    const QString emptyFolder = scratch.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(emptyFolder));
    // With a datapage, one ExtractionBegin and ExtractionComplete pair comes before the database
    // is created. The extraction of the documents then has its own pair, which twoDocs adds with
    // one status for each document.
    const QStringList withPage{"AllDownloadsBegin", "AllDownloadsComplete", "ExtractionBegin", "ExtractionComplete",
                               "S:Creating Database"};
    const QStringList twoDocs{"ExtractionBegin", "S:Datapage Extraction Complete", "S:Datapage Extraction Complete",
                              "ExtractionComplete", "ExecuteComplete"};
    struct Case {
        const char* name;
        qint32 type;
        QStringList sources;
        bool withPage, clear;
        QStringList expected;
        // Follows the table from run to run: -1 up to the first extraction, then 40 rows from two
        // pages, 80 when the same pages are added again, 40 after a run that clears first, and
        // still 40 after the empty folder and the command lines.
        qint32 rowsAfter;  // -1: no output table expected yet
        bool clientReplaced;
    } cases[] = {
        {"crawl", CrawlOnly, {server->url("/index.html")}, false, false,
         {"AllDownloadsBegin", "AllDownloadsComplete", "ExtractionComplete", "ExecuteComplete"}, -1, true},
        {"download", DownloadOnly, pages(1), false, false,
         {"AllDownloadsBegin", "AllDownloadsComplete", "ExtractionBegin", "ExtractionComplete", "ExtractionComplete",
          "ExecuteComplete"},
         -1, true},
        {"extract without datapage", DownloadAndExtract, pages(1), false, false,
         {"AllDownloadsBegin", "AllDownloadsComplete", "ExtractionBegin", "ExtractionComplete", "ExtractionComplete",
          "ExecuteComplete"},
         -1, true},
        {"extract two, keeping rows", DownloadAndExtract, pages(2), true, false, withPage + twoDocs, 40, true},
        {"extract two, keeping rows again", DownloadAndExtract, pages(2), true, false, withPage + twoDocs, 80, true},
        {"extract two, clearing", DownloadAndExtract, pages(2), true, true,
         withPage + QStringList{"S:Deleting Existing Data..."} + twoDocs, 40, true},
        {"extract none", DownloadAndExtract, {emptyFolder}, true, false,
         withPage + QStringList{"ExtractionBegin", "ExtractionComplete", "ExecuteComplete"}, 40, true},
        {"command lines", CmdLine, {"true", "false"}, false, false,
         {"AllDownloadsBegin", "S:Command line finished with exit code 0: true",
          "S:Command line finished with exit code 1: false", "ExtractionComplete", "ExecuteComplete"},
         40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        auto t = task(c.type, c.sources, c.withPage);
        t->setClearTableBeforeExtraction(c.clear);
        listen(t);
        // Execute takes the client by reference and may put another in its place. The copy of the
        // pointer shows whether it did: the downloading and crawling cases replace it, the command
        // lines leave it.
        auto ancestral = std::make_shared<HttpClient>();
        const auto before = ancestral;
        EXPECT_EQ(t->Execute(QString(), QString(), ancestral), "");
        EXPECT_EQ(events, c.expected);
        EXPECT_EQ(ancestral != before, c.clientReplaced);
        EXPECT_NE(ancestral, nullptr);
        EXPECT_FALSE(t->IsInstance());
        EXPECT_FALSE(t->CompleteTime().isZero());
        EXPECT_FALSE(runCode(t).isEmpty());
        if (c.rowsAfter >= 0)
            EXPECT_EQ(outputRows(), c.rowsAfter);
        else
            EXPECT_FALSE(outputCatalogExists());
    }
    // Only the crawl asks for the index. The first page is fetched by five cases, namely the plain
    // download, the extraction without a datapage and the three extractions of two pages; the
    // second page only by those three.
    EXPECT_EQ(requestsFor("/index.html"), 1);
    EXPECT_EQ(requestsFor("/p1.html"), 5);
    EXPECT_EQ(requestsFor("/p2.html"), 3);
}

// Checks how the two progress signals fit together. A major event comes either right after a minor
// one relayed from the download manager, or right after a page was extracted, and lastWasPageDone
// tells the handler which of the two it has.
TEST_F(TaskDownloadRunTest, RelaysCarryProgressAndTheMajorMaximumIsFourTimesTheDownloads)
{
    auto t = task(DownloadAndExtract, pages(2), true);
    QStringList relays;
    qint32 downloadMax = 0;
    qint32 majorAfterPageDone = -1;
    qint32 pageDone = 0;
    qint32 pageBegun = 0;
    bool lastWasPageDone = false;
    QObject::connect(t.get(), &Task::OnMinorProgressChange, [&](qint32 change, qint32 max) {
        relays << QStringLiteral("minor %1/%2").arg(change).arg(max);
        lastWasPageDone = false;
    });
    QObject::connect(t.get(), &Task::OnMajorProgressChange, [&](qint32 change, qint32 max) {
        if (lastWasPageDone) {
            EXPECT_EQ(change, 3);
            majorAfterPageDone = max;
        } else {
            // Follows the download manager's own event, relayed as minor.
            ASSERT_FALSE(relays.isEmpty());
            // mid(6) cuts off "minor ", so "minor 1/7" becomes "1/7" and splits into change 1 and
            // maximum 7. The major event must then carry the same change and four times that
            // maximum, 28.
            const QStringList last = relays.last().mid(6).split(u'/');
            EXPECT_EQ(change, last[0].toInt());
            downloadMax = last[1].toInt();
            EXPECT_EQ(max, 4 * downloadMax);
        }
        relays << QStringLiteral("major %1/%2").arg(change).arg(max);
        lastWasPageDone = false;
    });
    QObject::connect(t.get(), &Task::OnDatapageExtractBegin, [&] { ++pageBegun; });
    // Sets the mark that the next major event reads. Either progress handler clears it again, so
    // it covers only the event that directly follows.
    QObject::connect(t.get(), &Task::OnDatapageExtractComplete, [&] {
        ++pageDone;
        lastWasPageDone = true;
    });
    t->Execute();
    EXPECT_GT(downloadMax, 0);
    EXPECT_EQ(pageBegun, 2);
    EXPECT_EQ(pageDone, 2);
    // Steps for extracted pages are counted on the same scale as the download steps, so the
    // maximum does not change between the two phases.
    EXPECT_EQ(majorAfterPageDone, 4 * downloadMax);
    EXPECT_TRUE(relays.filter(QStringLiteral("minor")).size() > 2) << relays.join(u'|').toStdString();
}

TEST_F(TaskDownloadRunTest, CancelsAtTheRunsOwnStatusesAreRecorded)
{
    // At "Creating Database": no table is made and no further own event.
    auto atCreate = task(DownloadAndExtract, pages(1), true);
    // The flag is combined with its old value, so a cancel already set on the event is not taken
    // back by this listener.
    listen(atCreate,
           [](const QString& s, bool& cancel) { cancel = cancel || s == QLatin1String("Creating Database"); });
    EXPECT_EQ(atCreate->Execute(), "");
    // A cancelled run ends without ExecuteComplete, so the status at which it was cancelled is the
    // last entry.
    EXPECT_EQ(events, (QStringList{"AllDownloadsBegin", "AllDownloadsComplete", "ExtractionBegin",
                                   "ExtractionComplete", "S:Creating Database"}));
    EXPECT_FALSE(outputCatalogExists());
    EXPECT_FALSE(atCreate->IsInstance());
    EXPECT_TRUE(atCreate->WasCancelled());
    // 5 is the completion code these tests find in the row of a cancelled run.
    EXPECT_EQ(runCode(atCreate).toInt32(), 5);

    // At the first of two "Datapage Extraction Complete": the second
    // document is not extracted. The datapage object is the one the
    // cancelled task above still holds: its old flag must not stop this run.
    events.clear();
    auto atFirst = task(DownloadAndExtract, pages(2), true);
    listen(atFirst, [](const QString& s, bool& cancel) {
        cancel = cancel || s == QLatin1String("Datapage Extraction Complete");
    });
    atFirst->Execute();
    // Two documents were queued. One status and 20 rows, not 40, show that the run stopped between
    // them.
    EXPECT_EQ(events.count(QStringLiteral("S:Datapage Extraction Complete")), 1);
    EXPECT_FALSE(events.contains(QStringLiteral("ExecuteComplete")));
    EXPECT_EQ(outputRows(), 20);
    EXPECT_EQ(runCode(atFirst).toInt32(), 5);

    // RequestCancel during the download stops the download manager at its
    // next status and the run at its next own one.
    events.clear();
    auto early = task(DownloadAndExtract, pages(2), true);
    // The run before has already fetched this page, so the count is compared with its value here
    // and not with zero.
    const int p2Before = requestsFor("/p2.html");
    // The listener leaves its flag alone and asks the task itself, so this takes the RequestCancel
    // path. The task is captured by reference: a captured shared pointer would be held by the
    // task's own connection and keep the task alive.
    listen(early, [&](const QString& s, bool&) {
        if (s.startsWith(QLatin1String("Downloading ")))
            early->RequestCancel();
    });
    early->Execute();
    EXPECT_EQ(requestsFor("/p2.html"), p2Before);
    EXPECT_EQ(events.last(), "S:Creating Database");
    EXPECT_TRUE(early->WasCancelled());
    // Still the 20 rows of the second run, so the run cancelled while downloading added none.
    EXPECT_EQ(outputRows(), 20);
}

TEST_F(TaskDownloadRunTest, DocumentsReadInPlaceAreExtractedFromACopyAndTheUsersFileStays)
{
    const QString mine = scratch.filePath(QStringLiteral("mine.html"));
    {
        QFile f(mine);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(jobs_test::listPage(1));
    }
    // The cleanse of this plug-in appends a byte to the file it is given, so a cleanse of the
    // user's own file would show up when mine.html is compared below.
    auto plugin = std::make_shared<RecordingDocPlugin>();
    Task::setDocPluginFactory([plugin] { return plugin; });
    auto t = task(DownloadAndExtract, {mine}, true);
    t->setDisableLocalFileCopy(true);
    t->setDocCleanseMethod(QStringLiteral("DEFAULT"));
    t->setDocCleanseMethod2(QStringLiteral("OBJECTS"));
    t->Execute();
    // The factory is a static setting of Task and is taken out again, so that later tests do not
    // get this plug-in.
    Task::setDocPluginFactory({});

    QFile f(mine);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), jobs_test::listPage(1));
    ASSERT_EQ(plugin->calls.size(), 4);
    // The two cleanse methods make entries 0 and 1, so entry 2 is the open, and mid(5) removes
    // "open " to leave the path. The path is the copy's, which is known only from here.
    const QString copy = plugin->calls[2].mid(5);
    EXPECT_NE(copy, mine);
    EXPECT_TRUE(copy.endsWith(QStringLiteral(".html")));
    EXPECT_EQ(plugin->calls[0], "cleanse " + copy + " DEFAULT ");
    // The copy lasts only as long as the run.
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_EQ(outputRows(), 20);
    EXPECT_EQ(server->requests().size(), 0);
}

}  // namespace
