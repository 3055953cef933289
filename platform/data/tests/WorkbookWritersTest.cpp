// Workbook stores with more than one writer, interrupted writers and wide
// input sheets; results read back by openpyxl (python3-openpyxl) and by our
// own reader.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <csignal>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

#include "platform/data/Connection.h"
#include "platform/data/WorkbookSession.h"
#include "platform/runtime/Failure.h"
#include "platform/workbook/ColumnName.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/WorkbookFileLock.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FileBytes.h"
#include "tests/support/Growth.h"
#include "tests/support/LibreOfficeCsv.h"
#include "tests/support/OpenpyxlReader.h"
#include "tests/support/OpenpyxlScript.h"
#include "tests/support/SyscallFilter.h"
#include "tests/support/WorkbookCnStr.h"

using namespace db;

namespace {

// A held run as a task makes it: one deferral around many transactions of
// one row each. Rows "<tag> <i>" for i in [0, rows). Returns the failure the
// run ended with ("" when none).
QString heldRun(const QString& file, const QString& tag, int rows)
{
    // The first failure wins. One raised by a statement is kept even if ending the deferral fails
    // as well, and one raised only at the end is caught by the outer handler.
    QString failure;
    try {
        WorkbookSession::beginDeferral();
        // The inner block makes sure endDeferral is reached after a failed statement too, so the
        // deferral begun above does not stay open. It also closes the connection before the
        // deferral ends.
        try {
            Connection c(workbookCnStr(file));
            try {
                // Two runs on one file both try this, and one of them finds the table already
                // there. The same happens to a second run made after the first, as in the test
                // with the user's workbook.
                c.executeNonQuery(QStringLiteral("CREATE TABLE \"Items\" (\"Name\" TEXT)"));
            } catch (const Failure&) {
                // made by the other writer
            }
            for (int i = 0; i < rows; ++i) {
                // Each row is a transaction of its own, so the deferral has many small commits to
                // gather and not one large one.
                c.savepoint();
                c.insertRow(QStringLiteral("Items"), {QStringLiteral("Name")}, {QStringLiteral("%1 %2").arg(tag).arg(i)});
                c.release();
            }
        } catch (const Failure& f) {
            failure = f.description();
        }
        // Rows that still wait are written here, so this call can fail even though each insert
        // went through. That is why it stands inside the outer try block.
        WorkbookSession::endDeferral();
    } catch (const Failure& f) {
        if (failure.isEmpty())
            failure = f.description();
    }
    return failure;
}

// The result is a set, so order and duplicates are lost: three rows named "row" give one element.
// Tests that count rows therefore give each row its own name. A failed read is reported but does
// not stop the caller.
QSet<QString> namesIn(const QString& file)
{
    const openpyxl_reader::Sheet seen = openpyxl_reader::read(file, QStringLiteral("Items"));
    EXPECT_TRUE(seen.ok) << seen.error.toStdString();
    const QStringList names = openpyxl_reader::column(seen, 0, 1);
    return QSet<QString>(names.begin(), names.end());
}

// The child half of the two-process tests: this same test program started
// again with GM_WORKBOOK_CHILD naming what to do.
TEST(WorkbookWriterChild, WritesWhenStartedAsTheSecondProcess)
{
    // In an ordinary run of the test program the variable is not set, qgetenv gives an empty array
    // and the test skips itself.
    const QByteArray role = qgetenv("GM_WORKBOOK_CHILD");
    if (role.isEmpty())
        GTEST_SKIP() << "run by the two-process tests only";
    const QString file = QString::fromLocal8Bit(qgetenv("GM_WORKBOOK_FILE"));
    if (role == "held") {
        const QString failure = heldRun(file, QStringLiteral("child"), qEnvironmentVariableIntValue("GM_WORKBOOK_ROWS"));
        QFile out(file + QStringLiteral(".child"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(failure.toUtf8());
    } else if (role == "hold") {
        // Holds the file's lock until it is killed.
        const auto lock = wb::WorkbookFileLock::hold(file, 10000);
        QFile(file + QStringLiteral(".holding")).open(QIODevice::WriteOnly);
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    } else if (role == "forever") {
        // Writes one row at a time until it is killed.
        Connection c(workbookCnStr(file));
        // The table must exist before this role starts, as nothing here creates it. The 200 extra
        // characters make each row, and with it the file being written, larger.
        for (int i = 0;; ++i)
            c.insertRow(QStringLiteral("Items"), {QStringLiteral("Name")}, {QStringLiteral("row %1 ").arg(i) + QString(200, u'x')});
    }
}

// Starts this same program with a filter that selects only the child test, and passes the role,
// the file and the row count through the environment. It returns as soon as the child is started;
// waiting for its end, or killing it, is up to the caller.
QProcess* startChild(QObject* parent, const QString& role, const QString& file, int rows = 0)
{
    // The parent object owns the process object. If a failed assertion leaves the test early,
    // destroying the owner destroys the QProcess too, which kills a child that is still running.
    auto* p = new QProcess(parent);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GM_WORKBOOK_CHILD"), role);
    env.insert(QStringLiteral("GM_WORKBOOK_FILE"), file);
    env.insert(QStringLiteral("GM_WORKBOOK_ROWS"), QString::number(rows));
    p->setProcessEnvironment(env);
    // The child's error output appears with that of this program, while its standard output stays
    // in the process object and does not mix a second test report into this one.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QCoreApplication::applicationFilePath(),
             {QStringLiteral("--gtest_filter=WorkbookWriterChild.WritesWhenStartedAsTheSecondProcess")});
    EXPECT_TRUE(p->waitForStarted(10000));
    return p;
}

class WorkbookWriters : public ::testing::Test {
protected:
    // A short interval lets held runs write while their loops are still going, so two writers
    // really meet on the file. The setting outlives the fixture, hence the former value is kept
    // and restored.
    void SetUp() override { previousInterval = WorkbookSession::setDeferralIntervalMs(50); }
    void TearDown() override { WorkbookSession::setDeferralIntervalMs(previousInterval); }
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    qint64 previousInterval = 0;
};

// The child is started first and the parent's run follows without waiting for it, so the two
// overlap. The test does not demand that both succeed; it demands that a run which reports no
// failure has all of its rows in the file.
TEST_F(WorkbookWriters, TwoProcessesWritingOneWorkbookKeepEveryRowOfBoth)
{
    const QString file = path(QStringLiteral("two.xlsx"));
    QObject owner;
    QProcess* child = startChild(&owner, QStringLiteral("held"), file, 1500);
    const QString failure = heldRun(file, QStringLiteral("parent"), 1500);
    ASSERT_TRUE(child->waitForFinished(180000));
    // Read only after the child has finished, because the child writes its report as its last
    // step.
    QFile report(file + QStringLiteral(".child"));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QString childFailure = QString::fromUtf8(report.readAll());
    const QSet<QString> names = namesIn(file);
    // Each run's rows are all in the file, or that run was told.
    for (const auto& [tag, said] : {std::pair{QStringLiteral("parent"), failure}, std::pair{QStringLiteral("child"), childFailure}}) {
        int present = 0;
        for (int i = 0; i < 1500; ++i)
            present += names.contains(QStringLiteral("%1 %2").arg(tag).arg(i)) ? 1 : 0;
        // An empty message is a claim that everything was written, so all 1500 rows must be found.
        // Otherwise the message must name the other run as the reason; how many rows got in is
        // then left open.
        if (said.isEmpty())
            EXPECT_EQ(present, 1500) << tag.toStdString();
        else
            EXPECT_TRUE(said.contains(QStringLiteral("another run"))) << said.toStdString();
    }
    // Without this, two refused runs would pass the loop above with an empty workbook.
    EXPECT_TRUE(failure.isEmpty() || childFailure.isEmpty()) << "neither run wrote";
}

// Stricter than the test with two processes: here neither thread may be refused, and all 800 rows,
// 400 from each, must be in the file.
TEST_F(WorkbookWriters, TwoThreadsWithTheirOwnHoldsKeepEveryRowOfBoth)
{
    const QString file = path(QStringLiteral("threads.xlsx"));
    // Each thread writes only its own element, and both are read after the joins, so the array
    // needs no lock.
    QString failures[2];
    std::thread a([&] { failures[0] = heldRun(file, QStringLiteral("a"), 400); });
    std::thread b([&] { failures[1] = heldRun(file, QStringLiteral("b"), 400); });
    a.join();
    b.join();
    EXPECT_TRUE(failures[0].isEmpty()) << failures[0].toStdString();
    EXPECT_TRUE(failures[1].isEmpty()) << failures[1].toStdString();
    const QSet<QString> names = namesIn(file);
    for (const char* tag : {"a", "b"})
        for (int i = 0; i < 400; ++i)
            EXPECT_TRUE(names.contains(QStringLiteral("%1 %2").arg(QLatin1StringView(tag)).arg(i))) << tag << " " << i;
}

TEST_F(WorkbookWriters, AWriterThatCannotHaveTheLockInTimeIsToldAndWritesNothing)
{
    const QString file = path(QStringLiteral("busy.xlsx"));
    {
        Connection c(workbookCnStr(file));
        c.executeNonQuery(QStringLiteral("CREATE TABLE \"Items\" (\"Name\" TEXT)"));
    }
    // Shortened so that the refused insert gives up after about 300 ms. The former wait is
    // restored once the holder has ended.
    const qint64 previousWait = WorkbookSession::setLockWaitMs(300);
    // Another thread's transaction holds the file.
    std::atomic<bool> holding = false, done = false;
    // The transaction stays open between savepoint and release, and the lock is held for that
    // time. The flag is raised only after the insert, so the main thread cannot try its own write
    // too early.
    std::thread holder([&] {
        Connection c(workbookCnStr(file));
        c.savepoint();
        c.insertRow(QStringLiteral("Items"), {QStringLiteral("Name")}, {QStringLiteral("held")});
        holding = true;
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        c.release();
    });
    while (!holding)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
        Connection c(workbookCnStr(file));
        // A second connection on the main thread tries while the holder still waits for done. It
        // has to fail with a message, and its row "late" must not turn up in the file later.
        const Failure f = raisedFailure([&] { c.insertRow(QStringLiteral("Items"), {QStringLiteral("Name")}, {QStringLiteral("late")}); });
        EXPECT_TRUE(f.description().contains(QStringLiteral("is being written by another run"))) << f.description().toStdString();
        // Reading needs no lock.
        EXPECT_NO_THROW(c.execute(QStringLiteral("SELECT * FROM \"Items\"")));
    }
    // Set only after the refused insert and the read. Earlier, the holder could release the file
    // and the insert would succeed.
    done = true;
    holder.join();
    WorkbookSession::setLockWaitMs(previousWait);
    // Exactly one name: the holder's row was written on release, and nothing of the refused insert
    // was.
    EXPECT_EQ(namesIn(file), QSet<QString>{QStringLiteral("held")});
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral(".~lock.busy.xlsx#"))));  // the last holder removed it
}

TEST_F(WorkbookWriters, AStatementRunsAgainOnAFileAnotherWriterChanged)
{
    const QString file = path(QStringLiteral("changed.xlsx"));
    // This connection stays open for the whole test, so when the file changes on disk the session
    // has already worked with an older state of it.
    Connection c(workbookCnStr(file));
    c.executeNonQuery(QStringLiteral("CREATE TABLE \"Items\" (\"Name\" TEXT)"));
    c.insertRow(QStringLiteral("Items"), {QStringLiteral("Name")}, {QStringLiteral("first")});
    // Another program adds a row behind the session's back.
    wb::Workbook other;
    // Read and saved through the workbook classes directly, so the open connection is not told of
    // the new row.
    other.read(file);
    other.findSheet(QStringLiteral("Items"))->appendRow({QStringLiteral("theirs")});
    other.save(file);
    c.insertRow(QStringLiteral("Items"), {QStringLiteral("Name")}, {QStringLiteral("second")});
    // If the second insert were written from the state the session had before, "theirs" would be
    // missing. All three names show that the statement was applied to the changed file.
    EXPECT_EQ(namesIn(file), (QSet<QString>{QStringLiteral("first"), QStringLiteral("theirs"), QStringLiteral("second")}));
}

TEST_F(WorkbookWriters, KilledWritersLeaveAFileOpenpyxlOpensAndTheirTemporariesGoAtTheNextOpen)
{
    const QString file = path(QStringLiteral("killed.xlsx"));
    {
        Connection c(workbookCnStr(file));
        c.executeNonQuery(QStringLiteral("CREATE TABLE \"Items\" (\"Name\" TEXT)"));
        for (int i = 0; i < 300; ++i)
            c.insertRow(QStringLiteral("Items"), {QStringLiteral("Name")}, {QStringLiteral("seed %1 ").arg(i) + QString(200, u'x')});
    }
    // A fixed seed gives the same sequence of delays in each run of the test, though the point of
    // the write they hit still depends on the machine.
    std::mt19937 random(7);
    QObject owner;
    for (int round = 0; round < 3; ++round) {
        // Taken before the child starts, so that a changed stamp can only mean that the child has
        // replaced or altered the file.
        const wb::Workbook::FileStamp before = wb::Workbook::stampOf(file);
        QProcess* child = startChild(&owner, QStringLiteral("forever"), file);
        // Once it writes, it is killed at some point of a later write.
        QElapsedTimer waited;
        waited.start();
        while (wb::Workbook::stampOf(file) == before && waited.elapsed() < 30000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Between 0 and 399 ms after the first visible write. The child writes without pause, so
        // the kill can land before, during or after one of its later writes.
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 400));
        ::kill(pid_t(child->processId()), SIGKILL);
        child->waitForFinished(10000);
        const openpyxl_reader::Sheet seen = openpyxl_reader::read(file, QStringLiteral("Items"));
        ASSERT_TRUE(seen.ok) << "round " << round << ": " << seen.error.toStdString();
        // One header and 300 seed rows are the least that must be there. Rows the killed children
        // managed to add come on top, and their number is not known.
        EXPECT_GE(seen.rows.size(), 301u);
    }
    // What an interrupted write leaves looks like this; the next open removes it.
    const QString temporary = QFileInfo(wb::Workbook::temporaryPrefix(dir.path(), QStringLiteral("killed.xlsx"))).fileName();
    // Two shapes of leftover name: the prefix with a short suffix, and the same with a second
    // suffix after a dot. Both files are empty, so it is the name that has to mark them as
    // temporaries.
    for (const QString& name : {temporary + QStringLiteral("k3j9x2"), temporary + QStringLiteral("k3j9x2.Ab12Cd")}) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The user's own files beside it, however like a temporary they look, stay.
    const QStringList mine{QStringLiteral(".~killed.xlsx notes.txt"), QStringLiteral(".~killed.xlsx.bak"),
                           QStringLiteral(".~killed.xlsx.notes1"), temporary + QStringLiteral("mine.txt")};
    // These names resemble the temporaries, and the last one even shares their full prefix. A
    // clean-up that matched on the prefix alone would delete a user's file here.
    for (const QString& name : mine) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Opened afresh (a thread's first session reads the file).
    std::thread([&] {
        Connection c(workbookCnStr(file));
        // Counts the seed rows only, because the children's rows start with "row" and vary in
        // number. All 300 must have survived the three kills.
        EXPECT_EQ(c.execute(QStringLiteral("SELECT COUNT(*) FROM \"Items\" WHERE \"Name\" LIKE 'seed%'")).value(0),
                  Variant(qint32(300)));
    }).join();
    // QDir::Hidden is needed because the temporaries and the user's lookalikes start with a dot
    // and would otherwise be left out. The exact comparison below also fails on a lock file left
    // by a killed child.
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    QStringList expected = mine + QStringList{QStringLiteral("killed.xlsx")};
    expected.sort();
    EXPECT_EQ(left, expected);
}

TEST_F(WorkbookWriters, AReadOnlyWorkbookIsRefusedWithAClearMessage)
{
    const QString file = path(QStringLiteral("ro.xlsx"));
    {
        Connection c(workbookCnStr(file));
        c.executeNonQuery(QStringLiteral("CREATE TABLE \"Items\" (\"Name\" TEXT)"));
    }
    // The connection used for the insert is opened after this, so it meets a file that is already
    // read-only.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The content is kept to show that the refusal comes before anything is changed; the file is
    // read afresh from disk after the failed insert.
    const QByteArray bytes = f.readAll();
    f.close();
    Connection c(workbookCnStr(file));
    const Failure failure = raisedFailure([&] { c.insertRow(QStringLiteral("Items"), {QStringLiteral("Name")}, {QStringLiteral("x")}); });
    EXPECT_TRUE(failure.description().contains(QStringLiteral("read-only"))) << failure.description().toStdString();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);
}

// A sheet read as an input list, with its addresses in column A and one
// stray cell far to the right.
void writeWideSheet(const QString& file, int strayColumn)
{
    // Rows and columns count from 0: the header is in row 0 and the addresses are in rows 1 to 4.
    // The stray cell is in the header row, so it widens the sheet without adding a data row.
    wb::Workbook book;
    wb::Worksheet& sheet = book.addSheet(QStringLiteral("Sheet1"));
    sheet.setCell(0, 0, QStringLiteral("Address"));
    for (int r = 1; r <= 4; ++r)
        sheet.setCell(r, 0, QStringLiteral("http://shop.test/%1").arg(r));
    sheet.setCell(0, strayColumn, QStringLiteral("stray"));
    book.write(file);
}

TEST_F(WorkbookWriters, AnInputListWithACellFarToTheRightReadsItsAddressesInLinearTime)
{
    // Index 1999 makes a sheet 2,000 columns wide, so the first three values lie on both sides of
    // that width, and 16383 is the last column an xlsx sheet can have. Only two columns are in use
    // each time, so all four must be readable.
    for (const int column : {1998, 1999, 2000, 16383}) {
        const QString file = path(QStringLiteral("wide%1.xlsx").arg(column));
        writeWideSheet(file, column);
        Connection c(workbookCnStr(file));
        const Recordset rs = c.execute(QStringLiteral("SELECT [Address] FROM [Sheet1$]"));
        ASSERT_EQ(rs.recordCount(), 4) << "column " << column;
        EXPECT_EQ(rs.value(0), Variant(QStringLiteral("http://shop.test/1")));
        const Recordset all = c.execute(QStringLiteral("SELECT * FROM [Sheet1$]"));
        EXPECT_EQ(all.recordCount(), 4);
    }
    // The time grows with the sheet's width no faster than the width: a
    // stray cell in column 4,000 against one in column 16,000 (as far right
    // as a sheet goes), against a header of as many column names and their
    // index made back to back.
    int round = 0;
    const testsupport::BaselinedGrowth growth = testsupport::timedGrowthOverBaseline(
        4000, "columns",
        [&](qint64 columns) {
            const QString file = path(QStringLiteral("growth%1.xlsx").arg(++round));
            // The growth test hands over a number of columns while writeWideSheet takes an index
            // from 0, hence the minus one: 4,000 columns put the stray cell at index 3999.
            writeWideSheet(file, int(columns) - 1);
            // Both inner lambdas are returned and run after this one has ended, so they capture
            // file and columns by value.
            return testsupport::StepAndBaseline{[file] {
                                                    const qint64 start = testsupport::threadCpuNanos();
                                                    // CPU time of this thread and not clock time, so
                                                    // other load on the machine disturbs the measurement
                                                    // less. Opening, reading and closing are all
                                                    // counted.
                                                    Connection c(workbookCnStr(file));
                                                    c.execute(QStringLiteral("SELECT [Address] FROM [Sheet1$]"));
                                                    c.close();
                                                    // Taken before the file is touched, so that the
                                                    // reading and saving below, needed only for the next
                                                    // round, is not part of the measured time.
                                                    const qint64 spent = testsupport::threadCpuNanos() - start;
                                                    wb::Workbook touch;
                                                    touch.read(file);
                                                    touch.save(file);  // a new version: the next connection reads it again
                                                    return spent;
                                                },
                                                [columns] {
                                                    // The baseline does the least a reader of such a
                                                    // header must do: make each column's name and enter
                                                    // it in an index. Dividing by it takes out costs
                                                    // that grow with the width for any reader.
                                                    QStringList names;
                                                    QHash<QString, int> at;
                                                    for (int c = 0; c < int(columns); ++c) {
                                                        names << wb::columnName(c);
                                                        at.insert(names.back(), c);
                                                    }
                                                }};
        },
        {.mostSize = 4000});
    EXPECT_TRUE(testsupport::isLinearOverBaseline(growth));
}

TEST_F(WorkbookWriters, ASheetUsingMoreColumnsThanATableHoldsIsRefusedByItsWidth)
{
    // The limit is met from both sides: 2000 used columns can still be read, 2001 cannot.
    for (const auto& [used, readable] : {std::pair{1999, true}, std::pair{2000, true}, std::pair{2001, false}}) {
        const QString file = path(QStringLiteral("used%1.xlsx").arg(used));
        wb::Workbook book;
        wb::Worksheet& sheet = book.addSheet(QStringLiteral("Sheet1"));
        // Only every third column gets a cell, so 2000 used columns reach index 5997. That the
        // sheet is still readable shows that the used columns are counted and not the distance to
        // the last one.
        for (int c = 0; c < used; ++c)
            sheet.setCell(0, c * 3, QStringLiteral("h%1").arg(c));
        sheet.setCell(1, 0, QStringLiteral("value"));
        book.write(file);
        Connection c(workbookCnStr(file));
        if (readable) {
            const Recordset rs = c.execute(QStringLiteral("SELECT * FROM [Sheet1$]"));
            EXPECT_EQ(rs.recordCount(), 1) << used;
        } else {
            const Failure f = raisedFailure([&] { c.execute(QStringLiteral("SELECT * FROM [Sheet1$]")); });
            // The message must give the number of columns in use, 2001, and not the last position,
            // which would be 6001.
            EXPECT_TRUE(f.description().contains(QStringLiteral("uses 2001 columns"))) << f.description().toStdString();
        }
    }
}

TEST_F(WorkbookWriters, ADroppedSheetLeavesTheUserSheetsAndAWorkbookOpenpyxlOpens)
{
    const QString file = path(QStringLiteral("drop.xlsx"));
    {
        Connection c(workbookCnStr(file));
        c.executeNonQuery(QStringLiteral("CREATE TABLE \"Gone\" (\"a\" TEXT)"));
        c.executeNonQuery(QStringLiteral("CREATE TABLE \"Items\" (\"Name\" TEXT)"));
        c.insertRow(QStringLiteral("Items"), {QStringLiteral("Name")}, {QStringLiteral("kept")});
        // Dropped on a connection that goes on writing to another table. The insert after it shows
        // that the session still finds "Items", whose position in the workbook has changed from
        // second to first.
        c.executeNonQuery(QStringLiteral("DROP TABLE \"Gone\""));
        c.insertRow(QStringLiteral("Items"), {QStringLiteral("Name")}, {QStringLiteral("after")});
    }
    // The file is read by the project's own reader for the list of sheets and by openpyxl for the
    // rows, so it has to be sound for both.
    wb::Workbook back;
    back.read(file);
    ASSERT_EQ(back.sheetCount(), 1);
    EXPECT_EQ(back.sheet(0).name(), QStringLiteral("Items"));
    EXPECT_EQ(namesIn(file), (QSet<QString>{QStringLiteral("kept"), QStringLiteral("after")}));
}

// The user's workbook (formulas, bold text, a fill and merged cells) with a
// second formula.
const char* const kMoreInUserBook = R"PY(
ws["C3"] = "=SUM(C2:C2)"
)PY";

// Prints a single JSON array, which the test compares as text with one expected line. The formulas
// come as their text because the workbook is loaded without cached values.
const char* const kDescribeUserSheet = R"PY(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb["Sheet1"]
print(json.dumps([wb.sheetnames, ws["C2"].value, ws["C3"].value, bool(ws["A1"].font.bold),
                  ws["C2"].fill.fgColor.rgb, [str(r) for r in ws.merged_cells.ranges]]))
)PY";

// trimmed() removes the line end that print adds, so the output can be compared with a literal.
QByteArray runPython(const char* script, const QString& file)
{
    return openpyxl_script::run(QString::fromUtf8(script), {file}).trimmed();
}

TEST_F(WorkbookWriters, TwoRunsIntoAUserWorkbookKeepItsFormulasBoldFillAndMerges)
{
    const QString file = path(QStringLiteral("user.xlsx"));
    openpyxl_script::makeUserBook(file, kMoreInUserBook);
    // Two separate held runs, because the second reads a file the first has already written. The
    // first one creates "Items" beside the user's sheet; the second finds it there.
    for (int run = 1; run <= 2; ++run) {
        const QString failure = heldRun(file, QStringLiteral("run%1").arg(run), 30);
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    }
    // The order of the sheets is part of the check: the new one comes after the user's. In
    // "00FFFF00" the first two digits are the alpha that openpyxl puts before a colour given with
    // six.
    EXPECT_EQ(runPython(kDescribeUserSheet, file).toStdString(),
              R"js([["Sheet1", "Items"], "=A2*B2", "=SUM(C2:C2)", true, "00FFFF00", ["A1:C1"]])js");
    const QSet<QString> names = namesIn(file);
    // The tags run1 and run2 keep the names apart, so 2 x 30 rows give 60 elements in the set.
    EXPECT_EQ(names.size(), 60);
}

// A user's workbook with print areas (names that belong to one sheet, by its
// position) and a chart sheet.
const char* const kMakeBookWithNames = R"PY(
import sys, openpyxl
from openpyxl.chart import BarChart, Reference
wb = openpyxl.Workbook()
keep = wb.active
keep.title = "Keep"
for r in range(1, 5):
    keep.append([r, r * r])
keep.print_area = "A1:B4"
gone = wb.create_sheet("Gone")
gone["A1"] = "a"
gone.print_area = "A1:A1"
last = wb.create_sheet("Last")
last["A1"] = "z"
last.print_area = "A1:C3"
chart = wb.create_chartsheet("Chart")
bar = BarChart()
bar.add_data(Reference(keep, min_col=2, min_row=1, max_row=4))
chart.add_chart(bar)
wb.save(sys.argv[1])
)PY";

// Reads the print areas through their sheets, so a name tied to the wrong position shows up as a
// wrong or missing area. The charts are counted to see that the chart sheet kept its content.
const char* const kDescribeNames = R"PY(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print(json.dumps([wb.sheetnames, wb["Keep"].print_area, wb["Last"].print_area, len(wb["Chart"]._charts)]))
)PY";

// Before the drop the positions are Keep 0, Gone 1, Last 2 and Chart 3. Afterwards Last is 1 and
// Chart 2, so a print area still tied to position 2 would belong to the chart sheet.
TEST_F(WorkbookWriters, ADroppedUserSheetTakesItsNamesAlongAndLeavesTheOthersPointingRight)
{
    const QString file = path(QStringLiteral("names.xlsx"));
    runPython(kMakeBookWithNames, file);
    {
        Connection c(workbookCnStr(file));
        c.executeNonQuery(QStringLiteral("DROP TABLE \"Gone\""));
        c.executeNonQuery(QStringLiteral("CREATE TABLE \"Items\" (\"Name\" TEXT)"));
        c.insertRow(QStringLiteral("Items"), {QStringLiteral("Name")}, {QStringLiteral("row")});
    }
    EXPECT_EQ(runPython(kDescribeNames, file).toStdString(),
              R"js([["Keep", "Last", "Chart", "Items"], ["$A$1:$B$4"], ["$A$1:$C$3"], 1])js");
    EXPECT_EQ(namesIn(file), QSet<QString>{QStringLiteral("row")});
}

TEST_F(WorkbookWriters, AHeldRunCanWriteItsWaitingRowsAndLearnThatTheyAreOnDisk)
{
    // An hour, so that no write is made by the interval during the test. What reaches the file
    // then comes from the create, from flushDeferred or from the end of the deferral.
    const qint64 previous = WorkbookSession::setDeferralIntervalMs(3'600'000);
    const QString file = path(QStringLiteral("flush.xlsx"));
    WorkbookSession::beginDeferral();
    {
        Connection c(workbookCnStr(file));
        c.executeNonQuery(QStringLiteral("CREATE TABLE \"Items\" (\"Name\" TEXT)"));
        for (const char* name : {"one", "two"}) {
            c.savepoint();
            c.insertRow(QStringLiteral("Items"), {QStringLiteral("Name")}, {QString::fromLatin1(name)});
            c.release();
        }
        // The table was written when it was made; both rows wait.
        EXPECT_TRUE(WorkbookSession::deferredWritesPending());
        // The sheet can be read and has no rows yet, so the two inserts exist only in the session
        // at this point.
        EXPECT_EQ(namesIn(file), QSet<QString>{});
        WorkbookSession::flushDeferred();
        EXPECT_FALSE(WorkbookSession::deferredWritesPending());
        EXPECT_EQ(namesIn(file), (QSet<QString>{QStringLiteral("one"), QStringLiteral("two")}));
        // A write that fails is said, and its rows keep waiting.
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
        c.savepoint();
        c.insertRow(QStringLiteral("Items"), {QStringLiteral("Name")}, {QStringLiteral("three")});
        c.release();
        // The failure must reach the caller, because a run that flushes wants to know whether its
        // rows are on disk.
        const Failure f = raisedFailure([] { WorkbookSession::flushDeferred(); });
        EXPECT_TRUE(f.description().contains(QStringLiteral("read-only"))) << f.description().toStdString();
        EXPECT_TRUE(WorkbookSession::deferredWritesPending());
        // Made writable again before the deferral ends, so that the waiting row "three" can be
        // written then.
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    }
    // Writes what still waits. The final check finds "three" next to the two rows flushed earlier,
    // which proves that the failed flush did not drop it.
    WorkbookSession::endDeferral();
    WorkbookSession::setDeferralIntervalMs(previous);
    EXPECT_EQ(namesIn(file), (QSet<QString>{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
}

// Every waiting file is written whatever the others do, when the run ends
// and when it flushes alike; the first failure is said after the last. At
// the run's end the failed files' rows go, and the failure names every one
// of them with the rows it lost; a flush leaves them waiting.
TEST_F(WorkbookWriters, EveryWaitingFileIsWrittenAndEveryFailureIsSaidAfterTheLast)
{
    const qint64 previous = WorkbookSession::setDeferralIntervalMs(3'600'000);
    // The same three files are played through twice, once written by endDeferral and once by
    // flushDeferred. The expectations differ only in what is said about lost rows and in what the
    // refused files hold at the end.
    for (const bool atEnd : {true, false}) {
        SCOPED_TRACE(atEnd ? "the run's end" : "a flush");
        // Both rounds share one folder, so the prefix keeps the second round from finding the
        // tables of the first.
        const QString at = atEnd ? QStringLiteral("end-") : QStringLiteral("flush-");
        const QString refused[] = {path(at + QStringLiteral("refused-a.xlsx")), path(at + QStringLiteral("refused-b.xlsx"))};
        const QString written = path(at + QStringLiteral("written.xlsx"));
        WorkbookSession::beginDeferral();
        Failure said;
        {
            // The writable file is opened between the two that will be refused. If the first
            // failure ended the work, "written" would stay empty and the third file would not be
            // mentioned.
            Connection first(workbookCnStr(refused[0])), second(workbookCnStr(written)), third(workbookCnStr(refused[1]));
            int rows = 0;
            for (Connection* c : {&first, &second, &third}) {
                c->executeNonQuery(QStringLiteral("CREATE TABLE \"Items\" (\"Name\" TEXT)"));
                c->savepoint();
                ++rows;  // one row in the first, two in the second, three in the third
                for (int i = 0; i < rows; ++i)
                    c->insertRow(QStringLiteral("Items"), {QStringLiteral("Name")}, {QStringLiteral("row")});
                c->release();
            }
            // Only now, since each table is written to its file when it is made. From here on just
            // the inserted rows are waiting, and two of the three files refuse them.
            for (const QString& file : refused)
                ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
            if (!atEnd) {
                // The flush runs while the connections are still open. The run's end is tried
                // further down, after they have closed, as it is in heldRun.
                said = raisedFailure([] { WorkbookSession::flushDeferred(); });
                EXPECT_TRUE(WorkbookSession::deferredWritesPending());
            }
        }
        if (atEnd)
            said = raisedFailure([] { WorkbookSession::endDeferral(); });
        const QString text = said.description();
        EXPECT_TRUE(text.contains(QStringLiteral("read-only"))) << text.toStdString();
        // Comparing with atEnd checks both directions in one line: the sentence must be there at
        // the run's end, where the row is lost, and must be absent after a flush, where it still
        // waits.
        EXPECT_EQ(text.contains(QStringLiteral("The 1 row waiting for this write is not kept in \"%1\".").arg(refused[0])),
                  atEnd)
            << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral("\"%1\" could not be written either: ").arg(refused[1])), atEnd)
            << text.toStdString();
        // The third file had three rows waiting, so this also checks the plural wording, against
        // "The 1 row ... is" for the first file.
        EXPECT_EQ(text.contains(QStringLiteral("The 3 rows waiting for this write are not kept in \"%1\".").arg(refused[1])),
                  atEnd)
            << text.toStdString();
        EXPECT_FALSE(text.contains(written)) << text.toStdString();
        // Both rows of this file are called "row", so the set shows one element. It proves that
        // the file was written, not how many rows it got.
        EXPECT_EQ(namesIn(written), QSet<QString>{QStringLiteral("row")});
        for (const QString& file : refused) {
            EXPECT_EQ(namesIn(file), QSet<QString>{});
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
        }
        // The files were made writable again just above, so this end succeeds and raises nothing.
        if (!atEnd)
            WorkbookSession::endDeferral();  // the rows still waiting are written now
        EXPECT_FALSE(WorkbookSession::deferredWritesPending());
        for (const QString& file : refused)
            EXPECT_EQ(namesIn(file), atEnd ? QSet<QString>{} : QSet<QString>{QStringLiteral("row")});
    }
    WorkbookSession::setDeferralIntervalMs(previous);
}

}  // namespace

// One writer per file at a time, on every road, and no write without the
// lock; another program's lock or file is never removed. The roads: a
// statement of its own, a transaction, a held run (a task's, the editor's
// extraction), and a workbook written whole (the Query Editor's export, a
// transform package, a list the environment builds).
namespace {

// The failure of each road into the file, "" where the road wrote.
std::vector<std::pair<QString, QString>> writeOnEveryRoad(const QString& file)
{
    // The roads are tried one after the other, each in its own attempt, so a refusal of one does
    // not keep the next from being tried. The callers expect all of them to be refused and then
    // compare the file's bytes.
    std::vector<std::pair<QString, QString>> said;
    // Turns a Failure into its text and leaves the text empty when the road wrote. Other
    // exceptions are not caught and would fail the calling test.
    const auto attempt = [&](const char* road, const std::function<void()>& fn) {
        QString text;
        try {
            fn();
        } catch (const Failure& f) {
            text = f.description();
        }
        said.emplace_back(QString::fromLatin1(road), text);
    };
    attempt("statement", [&] {
        Connection c(workbookCnStr(file));
        c.insertRow(QStringLiteral("Items"), {QStringLiteral("Name")}, {QStringLiteral("statement")});
    });
    attempt("transaction", [&] {
        Connection c(workbookCnStr(file));
        // A failed statement inside a transaction is rolled back before the failure is passed on,
        // so the savepoint is not left open when the connection closes.
        c.savepoint();
        try {
            c.executeNonQuery(QStringLiteral("UPDATE \"Items\" SET \"Name\" = 'updated'"));
        } catch (...) {
            c.rollbackTo();
            throw;
        }
        c.release();
    });
    // Needs no attempt around it, as heldRun already returns its failure as text.
    said.emplace_back(QStringLiteral("held run"), heldRun(file, QStringLiteral("held"), 3));
    // Writes a new workbook over the file without reading it first. If this were let through,
    // "Items" would be gone, which the callers' byte comparison would show.
    attempt("whole workbook", [&] {
        wb::Workbook book;
        book.addSheet(QStringLiteral("Export")).appendRow({QStringLiteral("x")});
        book.write(file);
    });
    // Reads without a lock and only then saves, so a refusal has to come from save.
    attempt("read and saved", [&] {
        wb::Workbook book;
        book.read(file);
        book.findSheet(QStringLiteral("Items"))->appendRow({QStringLiteral("saved")});
        book.save(file);
    });
    return said;
}

}  // namespace

TEST_F(WorkbookWriters, AnotherProgramsLockFileStopsEveryRoadAndIsLeftAsItIs)
{
    const QString file = path(QStringLiteral("book.xlsx"));
    {
        Connection c(workbookCnStr(file));
        c.executeNonQuery(QStringLiteral("CREATE TABLE \"Items\" (\"Name\" TEXT)"));
        c.insertRow(QStringLiteral("Items"), {QStringLiteral("Name")}, {QStringLiteral("before")});
    }
    // The name office programs give the lock beside an open document: ".~lock.", the file's name,
    // then "#". Writers here use the same name, so each side sees the other.
    const QString lock = path(QStringLiteral(".~lock.book.xlsx#"));
    // Fields are separated by commas and the first one is empty. The second and third, the user
    // and the host, are the ones the expected message quotes.
    const QByteArray theirs = ",Jane Doe,janes-pc,14.12.2026 10:00,file:///home/jane/.config/office;";
    writeBytes(lock, theirs);
    // The file's identity is kept along with its content, because a lock that was removed and
    // written again with the same bytes would pass a comparison of content alone.
    struct stat lockBefore {};
    ASSERT_EQ(::stat(QFile::encodeName(lock).constData(), &lockBefore), 0);
    const QByteArray bookBefore = fileBytes(file);

    for (const auto& [road, said] : writeOnEveryRoad(file))
        EXPECT_TRUE(said.contains(QStringLiteral("\"%1\" is open in another program by Jane Doe on janes-pc; close it "
                                                 "there and run again")
                                      .arg(file)))
            << road.toStdString() << ": " << said.toStdString();
    EXPECT_EQ(fileBytes(file), bookBefore);
    EXPECT_EQ(fileBytes(lock), theirs);
    struct stat lockAfter {};
    ASSERT_EQ(::stat(QFile::encodeName(lock).constData(), &lockAfter), 0);
    // The same inode shows that the file was not replaced, and the unchanged modification time
    // that it was not rewritten in place.
    EXPECT_EQ(lockAfter.st_ino, lockBefore.st_ino);
    EXPECT_EQ(lockAfter.st_mtim.tv_nsec, lockBefore.st_mtim.tv_nsec);
    {
        // Reading needs no lock.
        Connection c(workbookCnStr(file));
        EXPECT_EQ(c.execute(QStringLiteral("SELECT COUNT(*) FROM \"Items\"")).value(0), Variant(qint32(1)));
    }

    // Closed there: the next run writes, and an office program reads it.
    ASSERT_TRUE(QFile::remove(lock));
    {
        // The same insert that was refused before now succeeds, which ties the refusals to the
        // lock file alone.
        Connection c(workbookCnStr(file));
        c.insertRow(QStringLiteral("Items"), {QStringLiteral("Name")}, {QStringLiteral("after")});
    }
    EXPECT_FALSE(QFileInfo::exists(lock));
    EXPECT_EQ(libreoffice_csv::read(file), (std::vector<QStringList>{{QStringLiteral("Name")}, {QStringLiteral("before")},
                                                                     {QStringLiteral("after")}}));
}

TEST_F(WorkbookWriters, ALockNameThatCannotBeOursRefusesEveryRoadWithItsReason)
{
    // Only root can give a file to another user. Without root the third case makes the lock file
    // read-only instead, and a different reason is expected.
    const bool root = ::geteuid() == 0;
    // One thing that may stand at the lock's name, a function that puts it there, and the part of
    // the message that must explain the refusal.
    struct Case {
        const char* what;
        std::function<void(const QString& lock)> make;
        QString reason;
    };
    const QString elsewhere = path(QStringLiteral("elsewhere.txt"));
    // Written in the form of this program's own lock line, so the content does not rule out taking
    // the lock over. What must stop the writer is who owns the file or its mode.
    const QByteArray ownLine = ",Glenmarrow,other-pc,01.12.2026 09:00,glenmarrow:4242;";
    const std::vector<Case> cases{
        {"a folder", [](const QString& lock) { ASSERT_TRUE(QDir().mkdir(lock)); }, QStringLiteral("is a folder")},
        {"a link",
         [&](const QString& lock) {
             writeBytes(elsewhere, "not a lock");
             ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(lock).constData()), 0);
         },
         QStringLiteral("is a symbolic link")},
        {"another user's file",
         [&](const QString& lock) {
             // A lock of ours another user's run left, as the umask makes it.
             writeBytes(lock, ownLine);
             const QByteArray name = QFile::encodeName(lock);
             if (root) {
                 ASSERT_EQ(::chown(name.constData(), 65534, 65534), 0);
             }
             ASSERT_EQ(::chmod(name.constData(), root ? 0644 : 0444), 0);
         },
         root ? QStringLiteral("belongs to another user") : QStringLiteral("is read-only")},
    };
    for (const Case& c : cases) {
        // Each case has a workbook of its own, so what one case leaves at the lock's name cannot
        // affect the next.
        const QString file = path(QStringLiteral("book %1.xlsx").arg(QLatin1StringView(c.what)));
        {
            Connection conn(workbookCnStr(file));
            conn.executeNonQuery(QStringLiteral("CREATE TABLE \"Items\" (\"Name\" TEXT)"));
        }
        const QString lock = wb::WorkbookFileLock::pathFor(file);
        c.make(lock);
        const QByteArray bookBefore = fileBytes(file);
        // A folder has no bytes to read and gets an empty array. For the link, isFile follows it,
        // so these are the bytes of the target.
        const QByteArray lockBefore = QFileInfo(lock).isFile() ? fileBytes(lock) : QByteArray();
        for (const auto& [road, said] : writeOnEveryRoad(file))
            EXPECT_TRUE(said.contains(QStringLiteral("cannot be locked for writing: its lock file")) && said.contains(c.reason))
                << c.what << ", " << road.toStdString() << ": " << said.toStdString();
        EXPECT_EQ(fileBytes(file), bookBefore) << c.what;
        // exists() follows a link and would be false for one whose target is gone, so the link
        // itself is asked for as well.
        EXPECT_TRUE(QFileInfo(lock).exists() || QFileInfo(lock).isSymLink()) << c.what;
        // Only the plain lock file is compared here. The link's target is checked once at the end,
        // where it must still hold its own text.
        if (QFileInfo(lock).isFile() && !QFileInfo(lock).isSymLink()) {
            EXPECT_EQ(fileBytes(lock), lockBefore) << c.what;
        }
    }
    EXPECT_EQ(fileBytes(elsewhere), QByteArray("not a lock"));
}

TEST_F(WorkbookWriters, WhileARunHoldsTheWorkbookItsLockSaysSoAndAKilledRunsLockIsTakenOver)
{
    const QString file = path(QStringLiteral("held.xlsx"));
    {
        Connection c(workbookCnStr(file));
        c.executeNonQuery(QStringLiteral("CREATE TABLE \"Items\" (\"Name\" TEXT)"));
    }
    QObject owner;
    QProcess* child = startChild(&owner, QStringLiteral("hold"), file);
    QElapsedTimer waited;
    waited.start();
    // The child makes the marker after it has the lock, so this waits for the lock and not merely
    // for the process to start. The assertion after the loop catches the case where 30 seconds
    // were not enough.
    while (!QFileInfo::exists(file + QStringLiteral(".holding")) && waited.elapsed() < 30000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(QFileInfo::exists(file + QStringLiteral(".holding")));
    const QString lock = path(QStringLiteral(".~lock.held.xlsx#"));
    // The line an office program reads: this program, on this host.
    const QByteArray line = fileBytes(lock);
    // The host's name is included because another machine that shares the folder must be able to
    // tell where the file is open.
    EXPECT_TRUE(line.startsWith(",Glenmarrow," + QSysInfo::machineHostName().toUtf8() + ',')) << line.constData();
    EXPECT_TRUE(line.endsWith(';')) << line.constData();

    const qint64 previousWait = WorkbookSession::setLockWaitMs(200);
    {
        Connection c(workbookCnStr(file));
        // The holder is another process this time, and the refusal has to read the same as for a
        // thread of the same process.
        const Failure f = raisedFailure([&] { c.insertRow(QStringLiteral("Items"), {QStringLiteral("Name")}, {QStringLiteral("busy")}); });
        EXPECT_TRUE(f.description().contains(QStringLiteral("is being written by another run"))) << f.description().toStdString();
    }
    ::kill(pid_t(child->processId()), SIGKILL);
    ASSERT_TRUE(child->waitForFinished(10000));
    // SIGKILL gives the child no chance to clean up, so its lock file stays. The test needs this
    // leftover, as the next insert has to get past it.
    EXPECT_EQ(fileBytes(lock), line) << "left behind as it was";
    {
        Connection c(workbookCnStr(file));
        // The lock file still names a run, but the process behind it is dead. The insert must
        // notice that and succeed within the wait of 200 ms that is still set.
        c.insertRow(QStringLiteral("Items"), {QStringLiteral("Name")}, {QStringLiteral("after the kill")});
    }
    WorkbookSession::setLockWaitMs(previousWait);
    EXPECT_FALSE(QFileInfo::exists(lock));
    EXPECT_EQ(libreoffice_csv::read(file),
              (std::vector<QStringList>{{QStringLiteral("Name")}, {QStringLiteral("after the kill")}}));
}

// Both writers find a symbolic link where the lock file should be, and both links would lead to
// one target. A run may be refused for that reason, but a run that reports no failure must have
// all 600 of its rows in the file.
TEST_F(WorkbookWriters, TwoProcessesWithALinkedLockNameWriteEveryRowOrSaySo)
{
    const QString target = path(QStringLiteral("target"));
    writeBytes(target, QByteArray());
    QObject owner;
    for (int round = 0; round < 20; ++round) {
        const QString file = path(QStringLiteral("linked%1.xlsx").arg(round));
        // Placed before either writer starts, so both meet the link from their first attempt.
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                            QFile::encodeName(wb::WorkbookFileLock::pathFor(file)).constData()),
                  0);
        QProcess* child = startChild(&owner, QStringLiteral("held"), file, 600);
        const QString failure = heldRun(file, QStringLiteral("parent"), 600);
        ASSERT_TRUE(child->waitForFinished(180000));
        const QString childFailure = QString::fromUtf8(fileBytes(file + QStringLiteral(".child")));
        // If both runs are refused, the workbook is not created at all. That counts as no rows,
        // where namesIn would report a failed read.
        const QSet<QString> names = QFileInfo::exists(file) ? namesIn(file) : QSet<QString>();
        for (const auto& [tag, said] : {std::pair{QStringLiteral("parent"), failure}, std::pair{QStringLiteral("child"), childFailure}}) {
            int present = 0;
            for (int i = 0; i < 600; ++i)
                present += names.contains(QStringLiteral("%1 %2").arg(tag).arg(i)) ? 1 : 0;
            if (said.isEmpty())
                EXPECT_EQ(present, 600) << "round " << round << ", " << tag.toStdString();
            else
                EXPECT_TRUE(said.contains(QStringLiteral("is a symbolic link"))) << said.toStdString();
        }
    }
    // Still empty after 20 rounds: no writer followed the link and put its lock line into the
    // target.
    EXPECT_EQ(fileBytes(target), QByteArray());
}

TEST_F(WorkbookWriters, AFileSystemWithoutByteLocksRefusesTheWriteWithThatReason)
{
    const QString file = path(QStringLiteral("nolocks.xlsx"));
    {
        // Written by the test process itself, where locks work, so there is an existing file to
        // compare with afterwards.
        wb::Workbook book;
        book.addSheet(QStringLiteral("Items")).appendRow({QStringLiteral("Name")});
        book.write(file);
    }
    const QByteArray before = fileBytes(file);
    // The filter makes fcntl fail with ENOLCK, as it does on a file system that cannot lock. It
    // runs in a child process because a seccomp filter cannot be taken off again and would stay on
    // for later tests.
    const int refused = inChildWhere({__NR_fcntl}, SECCOMP_RET_ERRNO | (ENOLCK & SECCOMP_RET_DATA), [&] {
        try {
            wb::Workbook book;
            book.addSheet(QStringLiteral("Items")).appendRow({QStringLiteral("new")});
            book.write(file);
        } catch (const Failure& f) {
            // The result comes back from the child as a number: 1 when the write was refused for
            // the expected reason, 0 when it was refused for another one. A write that goes
            // through ends at the return below, also with 0.
            return f.description().contains(QStringLiteral("keeps no byte-range locks"));
        }
        return false;
    });
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(fileBytes(file), before);
    // The lock file made for the attempt must not stay behind either, or it would look as if
    // someone had the workbook open.
    EXPECT_FALSE(QFileInfo::exists(wb::WorkbookFileLock::pathFor(file)));
}
