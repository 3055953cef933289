/*
 * Writing to SQLite tables through Connection is covered here, along with the INSERT text built
 * for each SQL dialect. The fixture tests use the ready connection conn, the dialect test calls a
 * static function without any connection, and the last test makes a database file of its own.
 * Connections to one file share its transaction, so savepoints opened by different connections
 * nest in each other, and ending an outer one also ends those inside it.
 */
#include <gtest/gtest.h>

#include "platform/data/DataErrors.h"
#include "platform/data/SqliteFile.h"
#include "platform/runtime/Failure.h"
#include "OwnServerFixture.h"

using namespace db;

namespace {

using SqliteOutputStore = OwnServerFixture;

TEST_F(SqliteOutputStore, ColumnsGiveSizesInOrderWithLongTextUnlimited)
{
    conn.executeNonQuery(QStringLiteral(
        "CREATE TABLE \"##7391Orders\" (\"Title\" VARCHAR(50), \"Body\" TEXT, \"Note\" VARCHAR, "
        "\"Count\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Price\" REAL, \"Big\" UNSIGNED BIG INT, \"Seen\" DATETIME, \"Any\")"));
    struct Expected {
        const char* name;
        qint32 size;
        bool numeric;
    };
    // Sizes follow from the declared type: VARCHAR(50) gives 50, while VARCHAR without a length,
    // TEXT and a column with no type at all are unlimited. Integers report 4, even UNSIGNED BIG
    // INT, and DATETIME reports 8 without counting as numeric.
    const std::vector<Expected> expected = {
        {"Title", 50, false},     {"Body", ColumnInfo::kUnlimited, false}, {"Note", ColumnInfo::kUnlimited, false},
        {"Count", 4, true},       {"Price", 8, true},                      {"Big", 4, true},
        {"Seen", 8, false},       {"Any", ColumnInfo::kUnlimited, false},
    };
    // The table was created as ##7391Orders. SQLite ignores the case of table names, so the lookup
    // has to find it under this spelling too.
    const std::vector<ColumnInfo> cols = conn.columns(QStringLiteral("##7391orders"));
    ASSERT_EQ(cols.size(), expected.size());
    for (size_t i = 0; i < cols.size(); ++i) {
        EXPECT_EQ(cols[i].name, QLatin1String(expected[i].name));
        EXPECT_EQ(cols[i].definedSize, expected[i].size) << expected[i].name;
        EXPECT_EQ(cols[i].numeric, expected[i].numeric) << expected[i].name;
    }
    try {
        conn.columns(QStringLiteral("Missing"));
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), err::kTableNotFound);
        EXPECT_TRUE(f.description().contains(QStringLiteral("Missing")));
    }
}

TEST_F(SqliteOutputStore, InsertWritesOnlyTheAssignedColumns)
{
    conn.executeNonQuery(QStringLiteral(
        "CREATE TABLE \"a\"\"b\" (\"x\"\"y\" VARCHAR(10), \"second\" TEXT, \"third\" TEXT DEFAULT 'd', "
        "\"id\" INTEGER PRIMARY KEY AUTOINCREMENT)"));
    // Names are passed plain, with a single quote mark inside, and insertRow doubles it. The
    // column third is left out of the statement, so its default d applies; writing null to it
    // would have suppressed that default.
    const WriteResult w = conn.insertRow(QStringLiteral("a\"b"), {QStringLiteral("x\"y"), QStringLiteral("second")},
                                         {QStringLiteral("one"), QStringLiteral("two")});
    EXPECT_EQ(w.rowsAffected, 1);
    // An insert without columns still adds a row: columns without a default become null, and third
    // again gets d.
    conn.insertRow(QStringLiteral("a\"b"), {}, {});
    const auto rows = conn.execute(QStringLiteral("SELECT \"x\"\"y\", \"second\", \"third\" FROM \"a\"\"b\" ORDER BY \"id\"")).rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<Variant>{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("d")}));
    EXPECT_EQ(rows[1], (std::vector<Variant>{Variant::null(), Variant::null(), QStringLiteral("d")}));
    // One column without a value for it is refused rather than filled with null.
    EXPECT_THROW(conn.insertRow(QStringLiteral("a\"b"), {QStringLiteral("second")}, {}), Failure);
}

TEST(OutputStoreStatements, InsertTextFollowsTheDialect)
{
    // Each name contains a character that closes a quoted name in one dialect. Only that dialect
    // doubles it: SQL Server turns Ti]tle into [Ti]]tle], MySQL turns a`b into `a``b`, and SQLite
    // leaves both as they are.
    const std::vector<QString> two = {QStringLiteral("Ti]tle"), QStringLiteral("a`b")};
    struct Case {
        Dialect dialect;
        std::vector<QString> columns;
        QString sql;
    };
    // With no columns, SQL Server and SQLite take DEFAULT VALUES. MySQL does not have that form
    // and needs empty lists instead.
    const std::vector<Case> cases = {
        {Dialect::SqlServer, two, QStringLiteral("INSERT INTO [##7391Orders] ([Ti]]tle], [a`b]) VALUES (?, ?)")},
        {Dialect::MySql, two, QStringLiteral("INSERT INTO `##7391Orders` (`Ti]tle`, `a``b`) VALUES (?, ?)")},
        {Dialect::Sqlite, two, QStringLiteral("INSERT INTO \"##7391Orders\" (\"Ti]tle\", \"a`b\") VALUES (?, ?)")},
        {Dialect::SqlServer, {}, QStringLiteral("INSERT INTO [##7391Orders] DEFAULT VALUES")},
        {Dialect::Sqlite, {}, QStringLiteral("INSERT INTO \"##7391Orders\" DEFAULT VALUES")},
        {Dialect::MySql, {}, QStringLiteral("INSERT INTO `##7391Orders` () VALUES ()")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Connection::insertStatement(QStringLiteral("##7391Orders"), c.columns, c.dialect), c.sql);
}

TEST_F(SqliteOutputStore, ConnectionsToOneFileShareItsTransaction)
{
    conn.executeNonQuery(QStringLiteral("CREATE TABLE \"Rows\" (\"n\" INTEGER)"));
    Connection run(ownCnStr(QStringLiteral("Test")));
    // The first savepoint opens the transaction, and it is run that holds the outer level until
    // its release further down.
    run.savepoint();
    run.insertRow(QStringLiteral("Rows"), {QStringLiteral("n")}, {qint32(1)});
    EXPECT_TRUE(conn.inTransaction());  // the handle's transaction, not only run's

    // A second connection nests inside the open transaction instead of waiting on it.
    conn.savepoint();
    conn.insertRow(QStringLiteral("Rows"), {QStringLiteral("n")}, {qint32(2)});
    conn.rollbackTo();
    conn.savepoint();
    // Row 2 was rolled back above, and row 3 is kept by the release that follows. That release
    // closes only the inner level, so nothing is committed until run releases its own, after which
    // the table holds 1 and 3.
    conn.insertRow(QStringLiteral("Rows"), {QStringLiteral("n")}, {qint32(3)});
    conn.release();
    EXPECT_TRUE(run.inTransaction());
    run.release();
    EXPECT_FALSE(conn.inTransaction());
    EXPECT_EQ(conn.execute(QStringLiteral("SELECT group_concat(\"n\") FROM \"Rows\"")).value(0), Variant(QStringLiteral("1,3")));

    // Ending the outer savepoint first ends the inner one with it.
    run.savepoint();
    conn.savepoint();
    conn.insertRow(QStringLiteral("Rows"), {QStringLiteral("n")}, {qint32(4)});
    run.release();
    conn.release();  // already ended: nothing to do
    EXPECT_EQ(conn.savepointDepth(), 0);
    // Now conn holds the outer level and run the inner one, so releasing conn ends both. A later
    // release has nothing left to do and is tolerated, but rollbackTo throws, because the work it
    // should undo is already kept.
    conn.savepoint();
    run.savepoint();
    conn.release();
    EXPECT_THROW(run.rollbackTo(), Failure);
    // Rows 1, 3 and 4 remain. Row 4 was kept when run released the outer savepoint, although conn
    // had written it in the inner one.
    EXPECT_EQ(conn.execute(QStringLiteral("SELECT COUNT(*) FROM \"Rows\"")).value(0), Variant(qint32(3)));
}

TEST(SqliteFileOutputStore, LongTextIsUnlimitedInAFileStoreToo)
{
    TempDataRoot root;
    const QString file = root.dataRoot() + QStringLiteral("/out.db");
    // The file is created first, and the connection then names it directly by its path under the
    // temporary data root.
    SqliteFile::create(file);
    Connection c(QStringLiteral("Provider=SQLite;Data Source=") + file);
    c.executeNonQuery(QStringLiteral("CREATE TABLE \"Orders\" (\"Title\" VARCHAR(50), \"Body\" TEXT)"));
    const std::vector<ColumnInfo> cols = c.columns(QStringLiteral("Orders"));
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[0].definedSize, 50);
    EXPECT_EQ(cols[1].definedSize, ColumnInfo::kUnlimited);
}

}  // namespace
