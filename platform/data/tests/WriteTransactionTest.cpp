#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>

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

}  // namespace
