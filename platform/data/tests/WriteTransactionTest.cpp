#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QElapsedTimer>
#include <QFile>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/data/SqliteHandle.h"
#include "platform/data/WriteTransaction.h"
#include "tests/support/FailureOf.h"
#include "OwnServerFixture.h"

using namespace db;

namespace {

class WriteTransactionTest : public OwnServerFixture {
protected:
    qint32 count()
    {
        return conn.execute(QStringLiteral("SELECT COUNT(*) FROM parent")).value(0).toInt32();
    }
    // BEGIN IMMEDIATE on a second handle: SQLITE_BUSY while anyone holds the write lock.
    int otherWriter()
    {
        sqlite3* raw = nullptr;
        sqlite3_open(QFile::encodeName(catalogFile()).constData(), &raw);
        const int rc = sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
        return rc;
    }
};

TEST_F(WriteTransactionTest, TakesTheLockAtOnceAndNestsSavepoints)
{
    {
        WriteTransaction tx(conn);
        EXPECT_TRUE(conn.inTransaction());
        EXPECT_EQ(otherWriter(), SQLITE_BUSY);  // before any write
        addParent("a", "kept");
        {
            Connection second(ownCnStr(QStringLiteral("Test")));
            WriteTransaction inner(second);  // a savepoint on the same handle
            addParent("b", "undone");
        }
        conn.savepoint();
        addParent("c", "kept too");
        conn.release();
        tx.commit();
    }
    EXPECT_FALSE(conn.inTransaction());
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(otherWriter(), SQLITE_OK);

    {
        WriteTransaction tx(conn);
        addParent("d", "rolled back");
    }
    EXPECT_EQ(count(), 2);
    EXPECT_FALSE(conn.inTransaction());
}

// A plain outermost savepoint takes the write lock at once as well: a writer
// on another handle (connections on another thread) that reads before it
// writes waits on the busy time-out for the first to commit, instead of
// failing with "database is locked" when its read would have to upgrade.
TEST_F(WriteTransactionTest, OutermostSavepointMakesASecondWriterWait)
{
    SqliteHandle::setBusyTimeoutForTests(20000);
    std::atomic<bool> bStarting{false};
    std::atomic<bool> aCommitted{false};
    bool bCommittedAfterA = false;
    qint32 bSaw = -1;
    QString bError;
    QElapsedTimer wall;
    wall.start();

    conn.savepoint();  // A: holds the write lock from here
    EXPECT_EQ(otherWriter(), SQLITE_BUSY);
    addParent("a", "first writer");
    std::thread b([&] {
        try {
            Connection second(ownCnStr(QStringLiteral("Test")));
            bStarting = true;
            second.savepoint();  // waits until A commits
            bCommittedAfterA = aCommitted.load();
            bSaw = second.execute(QStringLiteral("SELECT COUNT(*) FROM parent")).value(0).toInt32();
            second.executeNonQuery(QStringLiteral("INSERT INTO parent (id, name) VALUES (?, ?)"),
                                   {Variant(QStringLiteral("b")), Variant(QStringLiteral("second writer"))});
            second.release();
        } catch (const Failure& f) {
            bError = f.description();
        }
    });
    while (!bStarting)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    aCommitted = true;  // set just before the commit: B cannot pass before it
    conn.release();
    b.join();
    SqliteHandle::setBusyTimeoutForTests(300000);

    EXPECT_TRUE(bError.isEmpty()) << bError.toStdString();
    EXPECT_TRUE(bCommittedAfterA);
    EXPECT_EQ(bSaw, 1);  // B's transaction began after A's row was committed
    EXPECT_EQ(count(), 2);
    EXPECT_FALSE(conn.inTransaction());
    EXPECT_LT(wall.elapsed(), 15000);

    // Undone outermost savepoint: the transaction ends and nothing stays.
    conn.savepoint();
    addParent("c", "undone");
    conn.savepoint();
    addParent("d", "undone too");
    conn.rollbackTo();
    conn.rollbackTo();
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(otherWriter(), SQLITE_OK);
}

}  // namespace
