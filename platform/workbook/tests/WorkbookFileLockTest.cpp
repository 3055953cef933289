// The writer's lock against lock files other writers leave: a line of ours
// from another machine, another program's line caught while it is written,
// and a wait that a window ends.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "platform/workbook/WorkbookFileLock.h"

namespace {

using wb::WorkbookFileLock;

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class WorkbookFileLockTest : public ::testing::Test {
protected:
    QString book() const { return dir.filePath(QStringLiteral("book.xlsx")); }
    QString lockFile() const { return WorkbookFileLock::pathFor(book()); }
    QTemporaryDir dir;
};

TEST_F(WorkbookFileLockTest, ALineOfOursNamingAnotherHostIsThatMachinesRunRefusedAndLeftAsItIs)
{
    const QByteArray theirs = ",Glenmarrow,far-pc,14.12.2026 10:00,glenmarrow:77;";
    ASSERT_NE(QSysInfo::machineHostName(), QStringLiteral("far-pc"));
    writeBytes(lockFile(), theirs);
    WorkbookFileLock::Refusal why = WorkbookFileLock::Refusal::None;
    QString text;
    EXPECT_EQ(WorkbookFileLock::take(book(), 200, &why, &text), nullptr);
    EXPECT_EQ(why, WorkbookFileLock::Refusal::OtherHost);
    EXPECT_TRUE(text.contains(QStringLiteral("is being written by a run on another computer, far-pc")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("removing the lock file \"%1\" lets the run write").arg(lockFile())))
        << text.toStdString();
    EXPECT_EQ(bytesOf(lockFile()), theirs);

    // This machine's line, left by a run that ended: taken over.
    writeBytes(lockFile(), ",Glenmarrow," + QSysInfo::machineHostName().toUtf8() + ",14.12.2026 10:00,glenmarrow:77;");
    EXPECT_NE(WorkbookFileLock::take(book(), 200, &why, &text), nullptr) << text.toStdString();
}

TEST_F(WorkbookFileLockTest, AnotherProgramsRefusalNamesTheLockFileAPersonMayRemove)
{
    writeBytes(lockFile(), ",Jane Doe,janes-pc,14.12.2026 10:00,file:///home/jane/.config/office;");
    WorkbookFileLock::Refusal why = WorkbookFileLock::Refusal::None;
    QString text;
    EXPECT_EQ(WorkbookFileLock::take(book(), 0, &why, &text), nullptr);
    EXPECT_EQ(why, WorkbookFileLock::Refusal::OpenElsewhere);
    EXPECT_EQ(text, QStringLiteral("The workbook \"%1\" is open in another program by Jane Doe on janes-pc; close it "
                                   "there and run again. These changes are not written. If no program has the "
                                   "workbook open (a program that crashed leaves its lock file behind), removing the "
                                   "lock file \"%2\" lets the run write.")
                        .arg(book(), lockFile()));
}

// Another program's line written while the lock is taken: the file read
// empty or in part is read again after a moment, so the line that arrives
// meanwhile refuses the lock and stays as it was written.
TEST_F(WorkbookFileLockTest, ALockFileEmptyOrInPartWhenReadIsReadAgainBeforeItIsTaken)
{
    const QByteArray office = ",Jane Doe,janes-pc,14.12.2026 10:00,file:///home/jane/.config/office;";
    for (const QByteArray& start : {QByteArray(), QByteArray(","), QByteArray(",Glen")}) {
        SCOPED_TRACE(start.toStdString());
        writeBytes(lockFile(), start);
        std::thread writer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            QFile f(lockFile());  // the same file, as the program writes its line into it
            if (f.open(QIODevice::ReadWrite)) {
                f.write(office);
                f.resize(office.size());
            }
        });
        WorkbookFileLock::Refusal why = WorkbookFileLock::Refusal::None;
        QString text;
        auto held = WorkbookFileLock::take(book(), 0, &why, &text);
        writer.join();
        EXPECT_EQ(held, nullptr);
        EXPECT_EQ(why, WorkbookFileLock::Refusal::OpenElsewhere);
        EXPECT_TRUE(text.contains(QStringLiteral("by Jane Doe on janes-pc"))) << text.toStdString();
        EXPECT_EQ(bytesOf(lockFile()), office);
        ASSERT_TRUE(QFile::remove(lockFile()));
    }
    // Still empty after the moment: a run of ours ended while writing it.
    writeBytes(lockFile(), QByteArray());
    WorkbookFileLock::Refusal why = WorkbookFileLock::Refusal::None;
    QString text;
    {
        auto held = WorkbookFileLock::take(book(), 0, &why, &text);
        EXPECT_NE(held, nullptr) << text.toStdString();
        EXPECT_TRUE(bytesOf(lockFile()).startsWith(",Glenmarrow,"));
    }
    EXPECT_FALSE(QFile::exists(lockFile()));
}

TEST_F(WorkbookFileLockTest, AWaitIsPassedToTheCallerBetweenTriesAndEndsWhenItSaysSo)
{
    const auto holder = WorkbookFileLock::hold(book(), 1000);
    int calls = 0;
    WorkbookFileLock::Refusal why = WorkbookFileLock::Refusal::None;
    QString text;
    QElapsedTimer clock;
    clock.start();
    auto second = WorkbookFileLock::take(book(), 60'000, &why, &text, [&] { return ++calls < 5; });
    EXPECT_EQ(second, nullptr);
    EXPECT_LT(clock.elapsed(), 30'000);
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(why, WorkbookFileLock::Refusal::Busy);
    EXPECT_TRUE(text.contains(QStringLiteral("was cancelled"))) << text.toStdString();
}

}  // namespace
