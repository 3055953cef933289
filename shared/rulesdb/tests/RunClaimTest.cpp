#include <gtest/gtest.h>

#include "platform/runtime/Failure.h"
#include "shared/rulesdb/DJob.h"
#include "shared/rulesdb/DTask.h"
#include "shared/rulesdb/RulesTransaction.h"
#include "tests/support/RulesDbFixture.h"

namespace {

class RunClaim : public ::testing::Test {
protected:
    RulesDbFixture db;

    int rows(const QString& sql, const std::vector<Variant>& params = {}) const
    {
        return db.scalar(sql, params).toInt32();
    }
};

TEST_F(RunClaim, ClaimInstanceWinsOncePerSecond)
{
    const Date start = Date::fromParts(2026, 5, 1, 8, 0, 0, 500);
    EXPECT_TRUE(DJob().ClaimInstance(QStringLiteral("j1"), start));
    EXPECT_FALSE(DJob().ClaimInstance(QStringLiteral("j1"), Date::fromParts(2026, 5, 1, 8, 0, 0)));
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM job_instances WHERE job_completion_time IS NULL AND "
                                  "completion_code IS NULL")),
              1);
    EXPECT_TRUE(DJob().ClaimInstance(QStringLiteral("j1"), Date::fromParts(2026, 5, 1, 8, 0, 1)));
}

TEST_F(RunClaim, CloseOpenInstancesTouchesOnlyTheRunsOpenRows)
{
    const Date run = Date::fromParts(2026, 5, 1, 8, 0, 0);
    const Date other = Date::fromParts(2026, 5, 2, 8, 0, 0);
    const Date done = Date::fromParts(2026, 5, 1, 9, 0, 0);
    const Date now = Date::fromParts(2026, 5, 3, 8, 0, 0);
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
        EXPECT_EQ(RulesTransaction::rollbackDepth(), 1);
        DJob().Save(QStringLiteral("j1"), run, run, QStringLiteral("News"), QString());
        DTask().SaveInstance(QStringLiteral("t1"), QStringLiteral("j1"), run, run, Variant(), Variant(), 0);
    }
    EXPECT_EQ(RulesTransaction::rollbackDepth(), 0);
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM jobs")), 0);
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM task_instances")), 0);

    try {
        RulesTransaction transaction(RulesTransaction::Mode::CommitOnExit);
        EXPECT_EQ(RulesTransaction::rollbackDepth(), 0);
        DJob().Save(QStringLiteral("j1"), run, run, QStringLiteral("News"), QString());
        DTask().SaveInstance(QStringLiteral("t1"), QStringLiteral("j1"), run, run, Variant(), Variant(), 0);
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
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM jobs")), 2);
}

}  // namespace
