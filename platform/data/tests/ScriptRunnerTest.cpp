/*
 * Checks how a script is cut into batches and how those batches run. The splitting tests pass text
 * straight to ScriptRunner::batches and look at the returned parts, so they need no database. The
 * running tests take an open connection from the fixture, pass it whole scripts and query it
 * afterwards. Success must leave the work of the batches in place, failure must leave none of it,
 * and in both cases no savepoint may stay open.
 */
#include <gtest/gtest.h>

#include "platform/data/DataErrors.h"
#include "platform/data/ScriptRunner.h"
#include "platform/runtime/Failure.h"
#include "OwnServerFixture.h"

using namespace db;

namespace {

TEST(ScriptRunnerBatches, SplitAtLinesHoldingOnlyGo)
{
    // Five GO lines give three parts. The CRLF line ends the first and the indented lower-case one
    // ends the second. The GO after the blank line would end an empty batch, which is dropped, and
    // the last GO needs no line break after it. GO inside a comment, a literal or the word GOTO
    // cuts nothing.
    const QString script = QStringLiteral(
        "CREATE TABLE a (x INT);\r\nGO\r\n"
        "INSERT INTO a VALUES (1); -- GO in a comment\n  go  \n\nGO\n"
        "SELECT 'GO' AS gone FROM [***dbname***];\nGOTO\nGO");
    const auto parts = ScriptRunner::batches(script, QStringLiteral("TallowindDB"));
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_TRUE(parts[0].startsWith(QStringLiteral("CREATE TABLE a")));
    EXPECT_TRUE(parts[1].contains(QStringLiteral("-- GO in a comment")));
    EXPECT_TRUE(parts[2].contains(QStringLiteral("[TallowindDB]")));
    EXPECT_TRUE(parts[2].contains(QStringLiteral("GOTO")));
}

TEST(ScriptRunnerBatches, PlaceholderListReplacesInAnyCase)
{
    const QString script = QStringLiteral("CREATE TABLE [***dbname***_t] (p TEXT DEFAULT '***DATAPATH***');\nGO\n"
                                          "INSERT INTO x VALUES ('***DataPath***');");
    const ScriptRunner::Placeholders schema = {{QStringLiteral("***DBName***"), QStringLiteral("TallowindDB")},
                                               {QStringLiteral("***DataPath***"), QStringLiteral("/data/db/")}};
    auto parts = ScriptRunner::batches(script, schema);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_TRUE(parts[0].contains(QStringLiteral("[TallowindDB_t] (p TEXT DEFAULT '/data/db/')")));
    EXPECT_TRUE(parts[1].contains(QStringLiteral("('/data/db/')")));
    // The base data replaces the database name only.
    parts = ScriptRunner::batches(script, ScriptRunner::Placeholders{{QStringLiteral("***DBName***"), QStringLiteral("TallowindDB")}});
    EXPECT_TRUE(parts[1].contains(QStringLiteral("('***DataPath***')")));
}

using ScriptRunnerRun = OwnServerFixture;

TEST_F(ScriptRunnerRun, RunsEveryBatchInOrder)
{
    // The first batch holds two statements and the second two more on one line, so the sum 1 + 2 +
    // 3 = 6 shows that none was skipped.
    ScriptRunner::run(conn, QStringLiteral("CREATE TABLE t (x INT);\nINSERT INTO t VALUES (1);\nGO\n"
                                           "INSERT INTO t VALUES (2); INSERT INTO t VALUES (3);\nGO\n"));
    EXPECT_EQ(conn.execute(QStringLiteral("SELECT sum(x) FROM t")).value(0), Variant(qint32(6)));
    EXPECT_EQ(conn.savepointDepth(), 0);
}

TEST_F(ScriptRunnerRun, FailingLastBatchRollsBackEverything)
{
    try {
        // Batches are counted from 1 in the message, so the foreign key failure is reported as
        // batch 3.
        ScriptRunner::run(conn, QStringLiteral("CREATE TABLE t (x INT);\nGO\nINSERT INTO t VALUES (1);\nGO\n"
                                               "INSERT INTO child (parent_id) VALUES ('none');\nGO\n"));
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), err::kDriver);
        EXPECT_TRUE(f.description().startsWith(QStringLiteral("Batch 3 of the script failed: ")))
            << f.description().toStdString();
        EXPECT_TRUE(f.description().contains(QStringLiteral("FOREIGN KEY")));
    }
    // SQLite can roll back CREATE TABLE too, so the table made by batch 1 must be gone, not merely
    // empty.
    EXPECT_EQ(conn.execute(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 't'")).value(0),
              Variant(qint32(0)));
    EXPECT_EQ(conn.savepointDepth(), 0);
}

}  // namespace
