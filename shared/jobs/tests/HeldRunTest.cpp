// A package run into a workbook holds its rows in memory between writes;
// its record must never say more than the file holds: a document is marked
// done only once the write holding its rows is on disk, a cancelled run
// makes its last write before it ends, and a last write that fails is the
// run's failure. Files are read back with openpyxl, the record with SQL on
// the rules database, and real runs are killed at random points.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <optional>

#include "platform/data/WorkbookSession.h"
#include "platform/runtime/Failure.h"
#include "platform/workbook/Workbook.h"
#include "shared/jobs/DocSource.h"
#include "shared/jobs/DocSources.h"
#include "shared/jobs/Job.h"
#include "shared/jobs/Task.h"
#include "shared/jobs/TaskTypes.h"
#include "shared/rulesdb/Settings.h"
#include "tests/support/FailureOf.h"
#include "tests/support/OpenpyxlReader.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/WorkbookCnStr.h"

#include "ListPages.h"
#include "RecordingDocPlugin.h"

namespace {

constexpr int kRowsPerPage = 20;  // of jobs_test::listPage

void writePages(const QString& folder, int count)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int p = 1; p <= count; ++p) {
        QFile f(folder + QStringLiteral("/p%1.html").arg(p));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(jobs_test::listPage(p));
    }
}

// The page numbers of the documents the record marks done (an extraction
// completion code set).
QList<int> markedPages(const RulesDbFixture& db)
{
    QList<int> pages;
    const db::Recordset rs = db.connect().execute(QStringLiteral(
        "SELECT uri FROM task_instance_docs WHERE extraction_completion_code IS NOT NULL "
        "AND extraction_completion_code <> 0"));
    static const QRegularExpression page(QStringLiteral("/p(\\d+)\\.html$"));
    for (const auto& row : rs.rows()) {
        const auto m = page.match(row[0].toString());
        EXPECT_TRUE(m.hasMatch()) << row[0].toString().toStdString();
        pages << m.captured(1).toInt();
    }
    std::sort(pages.begin(), pages.end());
    return pages;
}

// The names the workbook's sheet Items holds, in order, as openpyxl reads
// them; empty when there is no file yet.
QStringList nameListInWorkbook(const QString& path)
{
    if (!QFileInfo::exists(path))
        return {};
    const auto sheet = openpyxl_reader::read(path, QStringLiteral("Items"));
    EXPECT_TRUE(sheet.ok) << sheet.error.toStdString();
    return openpyxl_reader::column(sheet, 0, 1);
}

QSet<QString> namesInWorkbook(const QString& path)
{
    const QStringList names = nameListInWorkbook(path);
    return QSet<QString>(names.begin(), names.end());
}

// The marked pages whose rows are not all in the file.
QList<int> marksWithoutTheirRows(const QList<int>& marked, const QSet<QString>& names)
{
    QList<int> missing;
    for (int p : marked)
        for (int r = 1; r <= kRowsPerPage; ++r)
            if (!names.contains(QStringLiteral("p%1r%2").arg(p).arg(r))) {
                missing << p;
                break;
            }
    return missing;
}

class HeldRunTest : public ::testing::Test {
protected:
    QTemporaryDir scratch;

    // A saved task extracting the pages of folder into book (the rules
    // database of a fixture alive).
    std::shared_ptr<Task> workbookTask(const QString& folder, const QString& book)
    {
        Settings().PutOption(QStringLiteral("DefaultDownloadPath"), Variant(scratch.filePath(QStringLiteral("dl"))),
                             Settings::DataType::Str);
        auto job = Job::create();
        job->setJobName(QStringLiteral("Run"));
        job->Save();
        job->setStartTime(Date::fromParts(2026, 4, 2, 9, 30, 0));
        auto t = Task::create();
        t->setTaskName(QStringLiteral("T"));
        t->setTaskType(DownloadAndExtract);
        t->setJob(job);
        auto source = std::make_shared<DocSource>();
        source->setSource(folder);
        t->DocSources()->Add(source);
        t->setDataPage(jobs_test::savedListDataPage(workbookCnStr(book), false));
        t->setDisableLocalFileCopy(true);
        t->Save();
        return t;
    }

    void SetUp() override { ASSERT_TRUE(scratch.isValid()); }
    void TearDown() override
    {
        db::WorkbookSession::setDeferralIntervalMs(5000);
        wb::Workbook::setBeforeReplaceHook({});
        Task::setDocPluginFactory({});
    }
};

// Kill -9 at random points of a real run: whatever the moment, every
// document the record marks done has all its rows in the file.
TEST_F(HeldRunTest, EveryDocumentMarkedDoneHasAllItsRowsInTheFileWhenTheRunIsKilled)
{
    constexpr int kPages = 300;
    const QString folder = scratch.filePath(QStringLiteral("pages"));
    writePages(folder, kPages);
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    int killedMidRun = 0;
    for (int round = 0; round < 5; ++round) {
        RulesDbFixture db;
        const QString book = scratch.filePath(QStringLiteral("book%1.xlsx").arg(round));
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.setReadChannel(QProcess::StandardOutput);
        child.start(QStringLiteral(GM_HELD_RUN_CHILD), {folder, book, QStringLiteral("40")});
        ASSERT_TRUE(child.waitForStarted(10000));
        while (!child.canReadLine() && child.state() == QProcess::Running)
            child.waitForReadyRead(100);
        ASSERT_TRUE(child.readLine().startsWith("extracting")) << child.readAllStandardError().toStdString();
        // After a random number of documents, and a random moment more.
        const int target = int(random.bounded(kPages));
        const int delayMs = int(random.bounded(40));
        int seen = 0;
        while (seen < target && child.state() == QProcess::Running) {
            if (!child.canReadLine() && !child.waitForReadyRead(1000))
                continue;
            while (child.canReadLine())
                if (child.readLine().startsWith("done"))
                    ++seen;
        }
        QThread::msleep(ulong(delayMs));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(30000));
        if (child.exitStatus() == QProcess::CrashExit)
            ++killedMidRun;
        else
            EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();

        const QList<int> marked = markedPages(db);
        const QSet<QString> names = namesInWorkbook(book);
        EXPECT_EQ(marksWithoutTheirRows(marked, names), QList<int>())
            << "round " << round << ", killed after " << seen << " documents: " << marked.size()
            << " documents marked, " << names.size() << " rows in the file";
        std::printf("round %d: killed after %d documents and %d ms, %lld documents marked, %lld rows in the file\n",
                    round, seen, delayMs, qlonglong(marked.size()), qlonglong(names.size()));
    }
    std::printf("%d of 5 runs killed before their end\n", killedMidRun);
}

// In one process: a run into a workbook whose writes follow every commit
// until its second document is done and then wait for an hour, cancelled or
// not, its writes failing or not. The record marks exactly the documents
// whose rows the file holds, never one whose write is still to come or
// failed, and a failed last write is the run's failure.
TEST_F(HeldRunTest, TheRecordMarksExactlyTheDocumentsWhoseRowsTheFileHolds)
{
    constexpr int kPages = 4;
    const QString folder = scratch.filePath(QStringLiteral("pages"));
    writePages(folder, kPages);
    struct Case {
        const char* name;
        int cancelAfter;  // documents done when a listener cancels; 0: never
        int failAfter;    // documents done when every later write fails; 0: never, -1: from the start
        bool runFails;
        int lastMarkable;  // no later page is marked
        bool allMarkable;  // pages 1..lastMarkable are all marked
    } cases[] = {
        {"whole run", 0, 0, false, 4, true},
        {"cancelled after three", 3, 0, false, 3, true},
        {"the last write fails", 0, 2, true, 2, false},
        {"cancelled after three, its last write fails", 3, 2, true, 2, false},
        {"cancelled after three, every write fails", 3, -1, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RulesDbFixture db;
        const QString book = scratch.filePath(QString::fromLatin1(c.name) + QStringLiteral(".xlsx"));
        const auto t = workbookTask(folder, book);

        db::WorkbookSession::setDeferralIntervalMs(0);
        bool failing = c.failAfter < 0;
        wb::Workbook::setBeforeReplaceHook([&failing](const QString&) {
            if (failing)
                throw Failure(75, QStringLiteral("Test"), QStringLiteral("No space left on device"));
        });
        int done = 0;
        QObject::connect(t.get(), &Task::OnStatusChange, [&](const QString& status, bool& cancel) {
            if (status != QLatin1String("Datapage Extraction Complete"))
                return;
            ++done;
            if (done == 2)
                db::WorkbookSession::setDeferralIntervalMs(3'600'000);
            if (done == c.failAfter)
                failing = true;
            if (done == c.cancelAfter)
                cancel = true;
        });
        auto plugin = std::make_shared<RecordingDocPlugin>();
        Task::setDocPluginFactory([plugin] { return plugin; });
        const Failure f = failureOf([&] { t->Execute(); });
        wb::Workbook::setBeforeReplaceHook({});

        EXPECT_EQ(f.number() != 0, c.runFails) << f.description().toStdString();
        if (c.runFails)
            EXPECT_TRUE(f.description().contains(QStringLiteral("No space left on device")))
                << f.description().toStdString();
        else
            EXPECT_EQ(t->WasCancelled(), c.cancelAfter > 0);
        const QList<int> marked = markedPages(db);
        const QSet<QString> names = namesInWorkbook(book);
        // Whole documents only, and exactly the marked ones.
        EXPECT_EQ(names.size(), marked.size() * kRowsPerPage);
        EXPECT_EQ(marksWithoutTheirRows(marked, names), QList<int>());
        EXPECT_TRUE(marked.isEmpty() || marked.back() <= c.lastMarkable) << marked.size();
        if (c.allMarkable) {
            EXPECT_EQ(marked.size(), c.lastMarkable);
        }
        std::printf("%s: %lld documents marked, %lld rows in the file\n", c.name, qlonglong(marked.size()),
                    qlonglong(names.size()));
    }
}

// A run whose last (held) write fails, then a run over the documents it
// left unmarked, on the same thread and into the same file: the first run's
// unwritten rows are dropped with its failure, not carried into the second
// run's write, so the file holds every row once.
TEST_F(HeldRunTest, AFailedLastWriteLeavesNothingForTheNextRun)
{
    constexpr int kPages = 4;
    const QString folder = scratch.filePath(QStringLiteral("pages"));
    writePages(folder, kPages);
    RulesDbFixture db;
    const QString book = scratch.filePath(QStringLiteral("book.xlsx"));
    const auto first = workbookTask(folder, book);

    db::WorkbookSession::setDeferralIntervalMs(0);
    bool failing = false;
    wb::Workbook::setBeforeReplaceHook([&failing](const QString&) {
        if (failing)
            throw Failure(75, QStringLiteral("Test"), QStringLiteral("Not a directory"));
    });
    int done = 0;
    QObject::connect(first.get(), &Task::OnStatusChange, [&](const QString& status, bool&) {
        if (status != QLatin1String("Datapage Extraction Complete"))
            return;
        if (++done == 2) {
            db::WorkbookSession::setDeferralIntervalMs(3'600'000);
            failing = true;
        }
    });
    auto plugin = std::make_shared<RecordingDocPlugin>();
    Task::setDocPluginFactory([plugin] { return plugin; });
    const Failure f = failureOf([&] { first->Execute(); });
    ASSERT_NE(f.number(), 0);
    EXPECT_TRUE(f.description().contains(QStringLiteral("Not a directory"))) << f.description().toStdString();
    EXPECT_TRUE(f.description().contains(QStringLiteral("not kept"))) << f.description().toStdString();
    const QList<int> markedFirst = markedPages(db);
    EXPECT_LE(markedFirst.size(), 2);
    EXPECT_EQ(nameListInWorkbook(book).size(), markedFirst.size() * kRowsPerPage);

    // The rerun: the documents the record left unmarked, writes working.
    failing = false;
    const QString rest = scratch.filePath(QStringLiteral("rest"));
    ASSERT_TRUE(QDir().mkpath(rest));
    for (int p = 1; p <= kPages; ++p) {
        if (!markedFirst.contains(p)) {
            ASSERT_TRUE(QFile::copy(folder + QStringLiteral("/p%1.html").arg(p), rest + QStringLiteral("/p%1.html").arg(p)));
        }
    }
    const auto second = workbookTask(rest, book);
    const Failure g = failureOf([&] { second->Execute(); });
    EXPECT_EQ(g.number(), 0) << g.description().toStdString();
    wb::Workbook::setBeforeReplaceHook({});

    QStringList names = nameListInWorkbook(book);
    QStringList expected;
    for (int p = 1; p <= kPages; ++p)
        for (int r = 1; r <= kRowsPerPage; ++r)
            expected << QStringLiteral("p%1r%2").arg(p).arg(r);
    names.sort();
    expected.sort();
    EXPECT_EQ(names.join(u' ').toStdString(), expected.join(u' ').toStdString());
    EXPECT_EQ(markedPages(db), (QList<int>{1, 2, 3, 4}));
}

// A task into a workbook a person has open in an office program: no row is
// written, no document marked, the run says who has it open, and the
// program's lock file stays as it is.
TEST_F(HeldRunTest, ARunIntoAWorkbookOpenInAnotherProgramWritesNothingAndSaysWhoHasIt)
{
    const QString folder = scratch.filePath(QStringLiteral("pages"));
    writePages(folder, 2);
    RulesDbFixture db;
    const QString book = scratch.filePath(QStringLiteral("book.xlsx"));
    {
        wb::Workbook made;
        made.addSheet(QStringLiteral("Items")).appendRow({QStringLiteral("Name")});
        made.write(book);
    }
    const QString lock = scratch.filePath(QStringLiteral(".~lock.book.xlsx#"));
    const QByteArray theirs = ",Jane Doe,janes-pc,14.12.2026 10:00,file:///home/jane/.config/office;";
    {
        QFile f(lock);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(theirs);
    }
    QFile bookFile(book);
    ASSERT_TRUE(bookFile.open(QIODevice::ReadOnly));
    const QByteArray bookBefore = bookFile.readAll();
    bookFile.close();
    const auto t = workbookTask(folder, book);
    QStringList said;
    QObject::connect(t.get(), &Task::OnStatusChange, [&](const QString& status, bool&) { said << status; });
    auto plugin = std::make_shared<RecordingDocPlugin>();
    Task::setDocPluginFactory([plugin] { return plugin; });
    const Failure f = failureOf([&] { t->Execute(); });
    said << f.description();
    const QString who = QStringLiteral("is open in another program by Jane Doe on janes-pc; close it there and run again");
    EXPECT_TRUE(said.join(u'\n').contains(who)) << said.join(u'\n').toStdString();
    EXPECT_EQ(markedPages(db), QList<int>());
    ASSERT_TRUE(bookFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(bookFile.readAll(), bookBefore);
    QFile lockFile(lock);
    ASSERT_TRUE(lockFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(lockFile.readAll(), theirs);
}

}  // namespace
