/*
 * Checks how a connection treats the SQL text it is handed: execute takes a single statement and
 * refuses a second, executeNonQuery and executeScript run several, and rowsAffected gives the
 * changes of the statement just run. The fixture tests start from a table nokey seeded with twelve
 * rows, so their expected numbers follow from that seed and from what ran earlier in the same
 * test. The last two tests check parts of the same rules against a workbook file and a MariaDB
 * server, each making its own store.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/data/DataErrors.h"
#include "platform/workbook/Workbook.h"
#include "tests/support/FailureOf.h"
#include "tests/support/MariaDbServer.h"
#include "OwnServerFixture.h"

using namespace db;

namespace {

// Leaves nokey holding a = 0 to 11 with b = 'x'. The conditions used below, such as a < 5 or a >=
// 10, count on exactly that range.
class StatementRules : public OwnServerFixture {
protected:
    void SetUp() override
    {
        OwnServerFixture::SetUp();
        for (int i = 0; i < 12; ++i)
            conn.executeNonQuery(QStringLiteral("INSERT INTO nokey VALUES (?, 'x')"), {qint32(i)});
    }
    // The condition is pasted into the SQL as it stands. COUNT(*) yields a row even when nothing
    // matches, so value(0) needs no eof check.
    qint32 count(const char* where)
    {
        return conn.execute(QStringLiteral("SELECT COUNT(*) FROM nokey WHERE ") + QLatin1String(where)).value(0).toInt32();
    }
};

}  // namespace

TEST_F(StatementRules, ExecuteRefusesASecondStatementBeforeAnythingRuns)
{
    // Each text opens with an UPDATE that would touch all twelve rows, so a first statement run
    // before the refusal would show in count. An empty statement or comments between the two do
    // not hide the second one.
    const QString texts[] = {
        QStringLiteral("UPDATE nokey SET b = 'y'; DELETE FROM nokey"),
        QStringLiteral("UPDATE nokey SET b = 'y';;DELETE FROM nokey;"),
        QStringLiteral("UPDATE nokey SET b = 'y' /* c */ ; -- c\n SELECT 1"),
        QStringLiteral("UPDATE nokey SET b = 'y'; CREATE TABLE later (a INT)"),
    };
    for (const QString& sql : texts) {
        SCOPED_TRACE(sql.toStdString());
        const Failure f = raisedFailure([&] { conn.execute(sql); });
        EXPECT_EQ(f.number(), err::kErrorsInCommand);
        EXPECT_EQ(f.description(), QStringLiteral("Only one statement can be run at a time."));
        EXPECT_EQ(count("b = 'x'"), 12);
    }
    // The last text would have created this table; its absence shows that the second statement did
    // not run either.
    EXPECT_EQ(conn.execute(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'later'")).value(0).toInt32(), 0);
}

TEST_F(StatementRules, TrailingBlanksCommentsAndSemicolonsAreNoStatement)
{
    // Semicolons inside a comment separate nothing, and in the last text the unclosed comment
    // swallows SELECT 2 up to the end of the text.
    const QString texts[] = {
        QStringLiteral("SELECT COUNT(*) FROM nokey;"),
        QStringLiteral("  SELECT COUNT(*) FROM nokey ; ; \r\n"),
        QStringLiteral("-- leading\nSELECT COUNT(*) FROM nokey; -- trailing"),
        QStringLiteral("SELECT COUNT(*) FROM nokey /* a; b */ ; /* unclosed ; SELECT 2"),
    };
    for (const QString& sql : texts) {
        SCOPED_TRACE(sql.toStdString());
        EXPECT_EQ(conn.execute(sql).value(0).toInt32(), 12);
    }
    // With no statement at all the call raises nothing and returns a recordset that is not open.
    EXPECT_FALSE(conn.execute(QStringLiteral(" -- nothing\n ;")).isOpen());
}

TEST_F(StatementRules, ScriptsAndNonQueriesStillRunSeveralStatements)
{
    // Rows 0 to 4 are updated and rows 10 and 11 deleted: 5 + 2 = 7, the sum over both statements
    // rather than the count of the last.
    EXPECT_EQ(conn.executeNonQuery(QStringLiteral("UPDATE nokey SET b = 'y' WHERE a < 5; DELETE FROM nokey WHERE a >= 10")), 7);
    conn.executeScript(QStringLiteral("CREATE TABLE s1 (a INT); INSERT INTO s1 VALUES (1); INSERT INTO s1 VALUES (2);"));
    EXPECT_EQ(conn.execute(QStringLiteral("SELECT COUNT(*) FROM s1")).value(0).toInt32(), 2);
}

TEST_F(StatementRules, RowsAffectedCountsOnlyTheStatementsOwnChanges)
{
    Recordset up = conn.execute(QStringLiteral("UPDATE nokey SET b = 'z'"));
    EXPECT_FALSE(up.isOpen());
    EXPECT_EQ(up.rowsAffected(), 12);
    EXPECT_EQ(conn.execute(QStringLiteral("DELETE FROM nokey WHERE a < 3")).rowsAffected(), 3);
    // The DELETE left a = 3 to 11, of which only 10 and 11 are above 9, so two rows are copied.
    EXPECT_EQ(conn.execute(QStringLiteral("INSERT INTO nokey SELECT a, b FROM nokey WHERE a > 9")).rowsAffected(), 2);
    // The handle's last change count is stale for statements that change no rows.
    EXPECT_EQ(conn.execute(QStringLiteral("CREATE TABLE other (a INT)")).rowsAffected(), 0);
    EXPECT_EQ(conn.execute(QStringLiteral("UPDATE nokey SET b = 'q' WHERE a = -1")).rowsAffected(), 0);
    EXPECT_EQ(conn.execute(QStringLiteral("SELECT * FROM nokey")).rowsAffected(), 0);
}

TEST_F(StatementRules, OpenOptionsLeaveFileStoresAsTheyAre)
{
    Connection c;
    c.open(ownCnStr(QStringLiteral("Test")), OpenOptions{5});
    EXPECT_EQ(c.execute(QStringLiteral("SELECT COUNT(*) FROM nokey")).value(0).toInt32(), 12);
    EXPECT_EQ(c.storeInfo().connectTimeoutSec, 5);
    // The connection is still open on Test here; the failing open raises a driver error, with the
    // time-out given just as before.
    EXPECT_EQ(failureNumber([&] { c.open(ownCnStr(QStringLiteral("Missing")), OpenOptions{5}); }), err::kDriver);
}

TEST(WorkbookJetSheets, SheetNamesReadTheWritableTablesAndNeverBecomeSheets)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("book.xlsx"));
    {
        wb::Workbook book;
        wb::Worksheet& s = book.addSheet(QStringLiteral("Orders"));
        s.setCell(0, 0, QStringLiteral("Title"));
        s.setCell(0, 1, QStringLiteral("Price"));
        for (int r = 1; r <= 3; ++r) {
            s.setCell(r, 0, QStringLiteral("T%1").arg(r));
            s.setCell(r, 1, double(r));
        }
        book.write(file);
    }
    const QString cn = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + file
                       + QStringLiteral(";Extended Properties=\"Excel 8.0;\";Persist Security Info=False");
    Connection c(cn);
    EXPECT_EQ(c.execute(QStringLiteral("INSERT INTO Orders (Title, Price) VALUES ('T4', 4)")).rowsAffected(), 1);
    // Three rows were written below the header and one was inserted, so each spelling of the sheet
    // name, with or without the $ and in either case, must find 4.
    for (const char* sql : {"SELECT COUNT(*) FROM [Orders$]", "SELECT COUNT(*) FROM [orders$]", "SELECT COUNT(*) FROM Orders$",
                            "SELECT COUNT(*) FROM [Orders]"}) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(c.execute(QLatin1String(sql)).value(0).toInt32(), 4);
    }
    EXPECT_EQ(failureNumber([&] { c.execute(QStringLiteral("SELECT 1; DELETE FROM Orders")); }), err::kErrorsInCommand);
    EXPECT_EQ(c.execute(QStringLiteral("SELECT COUNT(*) FROM Orders")).value(0).toInt32(), 4);
    // Closed before the file is read back, so the check sees what the connection left on disk:
    // still one sheet, none added for the $ names.
    c.close();
    wb::Workbook back;
    back.read(file);
    ASSERT_EQ(back.sheetCount(), 1);
    EXPECT_EQ(back.sheet(0).name(), QStringLiteral("Orders"));
}

TEST(MariaDbStatementRules, RowsAffectedAndAConnectTimeOut)
{
    GM_REQUIRE_MARIADB(ep);
    const QString name = MariaDbServer::uniqueName(QStringLiteral("gm_rows"));
    Connection admin;
    // No database is named, because the one this test uses is only created by the next statement.
    admin.open(MariaDbServer::msdasqlCnStr(*ep, QString()), OpenOptions{5});
    admin.executeNonQuery(QStringLiteral("CREATE DATABASE ") + admin.quoteIdentifier(name));
    {
        // The block ends this connection before admin drops the database it uses.
        Connection c(MariaDbServer::msdasqlCnStr(*ep, name));
        c.executeNonQuery(QStringLiteral("CREATE TABLE t (a INT)"));
        c.executeNonQuery(QStringLiteral("INSERT INTO t VALUES (1), (2), (3)"));
        EXPECT_EQ(c.execute(QStringLiteral("UPDATE t SET a = a + 10")).rowsAffected(), 3);
        // The UPDATE turned 1, 2, 3 into 11, 12, 13, so one row matches.
        EXPECT_EQ(c.execute(QStringLiteral("DELETE FROM t WHERE a = 11")).rowsAffected(), 1);
    }
    admin.executeNonQuery(QStringLiteral("DROP DATABASE ") + admin.quoteIdentifier(name));
}
