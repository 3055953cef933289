/*
 * Tests how a job run is claimed, how its open task rows are closed and how transactions around
 * such writes end. Writes go through short-lived DJob and DTask objects that are never handed the
 * transaction, so the tests also show that these objects join whichever one is open. Results are
 * read back with plain SQL through the fixture's database, or through a second SQLite handle where
 * the question is what has really been committed. Steps inside a test build on the rows left by
 * earlier steps, so their order matters.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QFile>
#include <functional>

#include "platform/runtime/Failure.h"
#include "shared/rulesdb/DJob.h"
#include "shared/rulesdb/DTask.h"
#include "shared/rulesdb/RulesTransaction.h"
#include "tests/support/FailureOf.h"
#include "tests/support/RulesDbFixture.h"

namespace {

// GoogleTest builds a new fixture object for each test, so one test's rows are not carried into
// the next through this member.
class RunClaim : public ::testing::Test {
protected:
    RulesDbFixture db;

    // Turns the single value of a query into a number. Checks that expect Null call db.scalar
    // directly and keep the Variant, so that Null is not confused with a number.
    int rows(const QString& sql, const std::vector<Variant>& params = {}) const
    {
        return db.scalar(sql, params).toInt32();
    }
};

TEST_F(RunClaim, ClaimInstanceWinsOncePerSecond)
{
    // The first claim carries 500 ms and the second none, yet the second must lose: 8:00:00.500
    // and 8:00:00.000 name the same run, because claims are told apart by whole seconds.
    const Date start = Date::fromParts(2026, 5, 1, 8, 0, 0, 500);
    EXPECT_TRUE(DJob().ClaimInstance(QStringLiteral("j1"), start));
    EXPECT_FALSE(DJob().ClaimInstance(QStringLiteral("j1"), Date::fromParts(2026, 5, 1, 8, 0, 0)));
    // Counted before the next claim is made: the losing call must not add a row, and the winner's
    // row is still open in both completion columns.
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM job_instances WHERE job_completion_time IS NULL AND "
                                  "completion_code IS NULL")),
              1);
    // One second later is another run, and it can be claimed although the first is still open.
    EXPECT_TRUE(DJob().ClaimInstance(QStringLiteral("j1"), Date::fromParts(2026, 5, 1, 8, 0, 1)));
}

TEST_F(RunClaim, CloseOpenInstancesTouchesOnlyTheRunsOpenRows)
{
    const Date run = Date::fromParts(2026, 5, 1, 8, 0, 0);
    const Date other = Date::fromParts(2026, 5, 2, 8, 0, 0);
    const Date done = Date::fromParts(2026, 5, 1, 9, 0, 0);
    const Date now = Date::fromParts(2026, 5, 3, 8, 0, 0);
    // Three rows cover the choices: t1 open in the run, t2 already finished in it with code 4, and
    // t1 open in another run. Only the first may change.
    DTask().SaveInstance(QStringLiteral("t1"), QStringLiteral("j1"), run, run, Variant(), Variant(), 0);
    DTask().SaveInstance(QStringLiteral("t2"), QStringLiteral("j1"), run, run, Variant(done), Variant(qint16(4)), 0);
    DTask().SaveInstance(QStringLiteral("t1"), QStringLiteral("j1"), other, other, Variant(), Variant(), 0);
    DTask().CloseOpenInstances(QStringLiteral("j1"), run, now, 5);
    EXPECT_EQ(rows(QStringLiteral("SELECT completion_code FROM task_instances WHERE task_id = 't1' AND "
                                  "job_start_time = ?"),
                   {Variant(run)}),
              5);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT task_completion_time FROM task_instances WHERE task_id = 't1' AND "
                                       "job_start_time = ?"),
                        {Variant(run)})
                  .toDate(),
              now);
    // Code 4 instead of 5 shows that a finished row keeps its own result.
    EXPECT_EQ(rows(QStringLiteral("SELECT completion_code FROM task_instances WHERE task_id = 't2'")), 4);
    EXPECT_TRUE(db.scalar(QStringLiteral("SELECT completion_code FROM task_instances WHERE job_start_time = ?"),
                          {Variant(other)})
                    .isNull());
}

TEST_F(RunClaim, TransactionRollsBackUnlessCommittedOrCommitOnExit)
{
    const Date run = Date::fromParts(2026, 5, 1, 8, 0, 0);
    {
        RulesTransaction transaction;
        // The depth counts open transactions that would roll back at scope exit. It is 1 here, but
        // 0 in CommitOnExit mode and 0 again once commit() has run.
        EXPECT_EQ(RulesTransaction::rollbackDepth(), 1);
        DJob().Save(QStringLiteral("j1"), run, run, QStringLiteral("News"), QString());
        DTask().SaveInstance(QStringLiteral("t1"), QStringLiteral("j1"), run, run, Variant(), Variant(), 0);
    }
    EXPECT_EQ(RulesTransaction::rollbackDepth(), 0);
    // Both tables are checked because the writes came from two different objects and have to
    // vanish together.
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM jobs")), 0);
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM task_instances")), 0);

    try {
        RulesTransaction transaction(RulesTransaction::Mode::CommitOnExit);
        EXPECT_EQ(RulesTransaction::rollbackDepth(), 0);
        DJob().Save(QStringLiteral("j1"), run, run, QStringLiteral("News"), QString());
        DTask().SaveInstance(QStringLiteral("t1"), QStringLiteral("j1"), run, run, Variant(), Variant(), 0);
        // The writes are done when this leaves the block, so unwinding ends the transaction. In
        // CommitOnExit mode the rows stay, and the counts below are 1 and 1.
        throw Failure(5, QStringLiteral("test"), QStringLiteral("after the writes"));
    } catch (const Failure&) {
    }
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM jobs")), 1);
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM task_instances")), 1);

    {
        RulesTransaction transaction;
        DJob().Save(QStringLiteral("j2"), run, run, QStringLiteral("Two"), QString());
        transaction.commit();
        EXPECT_EQ(RulesTransaction::rollbackDepth(), 0);
    }
    // j1 from the second block plus j2 from this one makes 2. The j1 of the first block was rolled
    // back, which is why it could be saved again.
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM jobs")), 2);
}

TEST_F(RunClaim, AFailingCommitRollsBackAndRaisesUnlessAnotherFailureIsLeaving)
{
    // A deferred foreign key is checked by COMMIT itself.
    db.exec(QStringLiteral("CREATE TABLE claim_parent (id INTEGER PRIMARY KEY)"));
    db.exec(QStringLiteral("CREATE TABLE claim_child (parent_id INTEGER REFERENCES claim_parent(id) "
                           "DEFERRABLE INITIALLY DEFERRED)"));
    const Date run = Date::fromParts(2026, 5, 1, 8, 0, 0);
    // The jobs a reader with a handle of its own sees: only committed ones.
    const auto committedJobs = [&] {
        sqlite3* h = nullptr;
        sqlite3_stmt* st = nullptr;
        // Stays -1 if opening, preparing or stepping fails, so a reader that could not read is
        // never taken for one that found 0 jobs.
        int n = -1;
        if (sqlite3_open_v2(QFile::encodeName(db.catalogPath()).constData(), &h, SQLITE_OPEN_READONLY, nullptr)
                == SQLITE_OK
            && sqlite3_prepare_v2(h, "SELECT COUNT(*) FROM jobs", -1, &st, nullptr) == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int(st, 0);
        // Both calls accept a null pointer, so a failure at an early step needs no branch. The
        // statement goes first, because sqlite3_close refuses to close a handle that still has
        // one.
        sqlite3_finalize(st);
        sqlite3_close(h);
        return n;
    };
    const auto writeDoomedRows = [&] {
        DJob().Save(QStringLiteral("j1"), run, run, QStringLiteral("News"), QString());
        // No parent 7 exists, but the deferred check lets the insert itself pass. The failure then
        // comes from COMMIT, after the writes.
        db.exec(QStringLiteral("INSERT INTO claim_child VALUES (7)"));
    };
    struct Case {
        const char* name;
        std::function<void()> body;
        bool raises;  // the commit's failure reaches the caller
    };
    const std::vector<Case> cases = {
        {"commit on exit",
         [&] {
             // The commit runs as this object is destroyed, so its failure has to leave through a
             // destructor.
             RulesTransaction transaction(RulesTransaction::Mode::CommitOnExit);
             writeDoomedRows();
         },
         true},
        {"commit()",
         [&] {
             RulesTransaction transaction;
             writeDoomedRows();
             transaction.commit();
         },
         true},
        {"commit on exit while another failure leaves",
         [&] {
             RulesTransaction transaction(RulesTransaction::Mode::CommitOnExit);
             writeDoomedRows();
             // A second exception thrown out of a destructor during unwinding would end the
             // program. The commit's failure is therefore dropped and the caller gets this one,
             // number 5.
             throw Failure(5, QStringLiteral("test"), QStringLiteral("after the writes"));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Failure f = failureOf(c.body);
        if (c.raises) {
            EXPECT_EQ(f.number(), qint32(0x80004005));
            EXPECT_TRUE(f.description().contains(QStringLiteral("FOREIGN KEY"), Qt::CaseInsensitive))
                << f.description().toStdString();
        } else {
            EXPECT_EQ(f.number(), 5);
        }
        EXPECT_EQ(RulesTransaction::rollbackDepth(), 0);
        // Nothing of the failed transaction stays, and none of it is left
        // open: the next write commits on its own.
        EXPECT_EQ(committedJobs(), 0);
        DJob().Save(QStringLiteral("j2"), run, run, QStringLiteral("Next"), QString());
        EXPECT_EQ(committedJobs(), 1);
        // Brings the committed count back to 0, which the next case expects after its own
        // rollback.
        db.exec(QStringLiteral("DELETE FROM jobs"));
    }
}

}  // namespace
