/*
 * Writing rows to MariaDB tables is checked from several sides: which connections share a server
 * session, what sizes and units columns report, what an insert does to columns it does not name,
 * and how unsuitable values are refused. The fixture gives each of its tests a utf8mb4 database
 * and drops it afterwards, while the strict-session test starts its own server because it changes
 * a global setting. Connections to the same database share one transaction, so the order of
 * savepoint, rollbackTo and release across them matters.
 */
#include <gtest/gtest.h>

#include "platform/data/Connection.h"
#include "platform/data/DataErrors.h"
#include "platform/runtime/Failure.h"
#include "tests/support/FailureOf.h"
#include "tests/support/MariaDbServer.h"

using namespace db;

namespace {

// A database of its own on the run's server, dropped afterwards.
class MariaDbOutputStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        GM_REQUIRE_MARIADB(server);
        ep = server;
        name = MariaDbServer::uniqueName(QStringLiteral("gm_out"));
        Connection admin(MariaDbServer::msdasqlCnStr(*ep, QString()));
        // The character set is stated so that the server's default does not decide what tables
        // without one of their own can store.
        admin.executeNonQuery(QStringLiteral("CREATE DATABASE ") + admin.quoteIdentifier(name)
                              + QStringLiteral(" DEFAULT CHARSET=utf8mb4"));
    }
    void TearDown() override
    {
        // Without an endpoint SetUp created nothing, so there is nothing to drop.
        if (!ep)
            return;
        Connection admin(MariaDbServer::msdasqlCnStr(*ep, QString()));
        admin.executeNonQuery(QStringLiteral("DROP DATABASE IF EXISTS ") + admin.quoteIdentifier(name));
    }
    // Names the database along with the table, for connections that were opened without one. Both
    // parts go in as they are, so t must not contain a backtick.
    QString table(const QString& t) const { return QStringLiteral("`") + name + QStringLiteral("`.`") + t + u'`'; }

    const MariaDbServer::Endpoint* ep = nullptr;
    QString name;
};

TEST_F(MariaDbOutputStore, OneServerConnectionPerDatabase)
{
    Connection run(MariaDbServer::mySqlProvCnStr(*ep, name));
    Connection other(MariaDbServer::msdasqlCnStr(*ep, name));  // the other provider form, same database
    Connection elsewhere(MariaDbServer::msdasqlCnStr(*ep, QString()));
    // CONNECTION_ID() is the server's number for the session. Equal numbers prove that two
    // Connection objects share one, and the connection opened without a database gets a different
    // one.
    const QString id = QStringLiteral("SELECT CONNECTION_ID()");
    EXPECT_EQ(run.execute(id).value(0), other.execute(id).value(0));
    EXPECT_NE(run.execute(id).value(0), elsewhere.execute(id).value(0));

    // MariaDB commits implicitly on CREATE TABLE, so the table has to exist before the first
    // savepoint opens the transaction.
    run.executeNonQuery(QStringLiteral("CREATE TABLE `Rows` (`n` INT)"));
    run.savepoint();
    run.insertRow(QStringLiteral("Rows"), {QStringLiteral("n")}, {qint32(1)});
    // The second connection works inside the open transaction rather than
    // waiting on its locks, and its savepoint nests instead of committing it.
    EXPECT_TRUE(other.inTransaction());
    other.savepoint();
    other.insertRow(QStringLiteral("Rows"), {QStringLiteral("n")}, {qint32(2)});
    // Only the row with 2 is undone. The row with 1 was written before the inner savepoint and
    // stays, so the shared session counts one row.
    other.rollbackTo();
    EXPECT_EQ(other.execute(QStringLiteral("SELECT COUNT(*) FROM `Rows`")).value(0), Variant(qint32(1)));
    // This connection has its own session and sees committed rows only: none while the outer
    // savepoint is open, and one after run releases it and the transaction commits.
    EXPECT_EQ(elsewhere.execute(QStringLiteral("SELECT COUNT(*) FROM ") + table(QStringLiteral("Rows"))).value(0),
              Variant(qint32(0)));
    run.release();
    EXPECT_EQ(elsewhere.execute(QStringLiteral("SELECT COUNT(*) FROM ") + table(QStringLiteral("Rows"))).value(0),
              Variant(qint32(1)));
}

// Text columns report what they hold in the server's own units: CHAR and
// VARCHAR characters, the TEXT types bytes of their character set (LONGTEXT
// unlimited); numbers, dates and member lists are never cut.
TEST_F(MariaDbOutputStore, ColumnsReportWhatTheyHoldInTheServersUnits)
{
    Connection c(MariaDbServer::msdasqlCnStr(*ep, name));
    c.executeNonQuery(QStringLiteral(
        "CREATE TABLE `Orders` (`Title` VARCHAR(50) NULL, `Body` LONGTEXT NULL, `Note` TEXT NULL, `Id` INT, "
        "`Price` DECIMAL(10,2), `Seen` DATETIME, `Tiny` TINYTEXT, `Medium` MEDIUMTEXT, "
        "`Latin` TEXT CHARACTER SET latin1, `Wide` TEXT CHARACTER SET utf16, `Code` CHAR(3), "
        "`Raw` VARBINARY(20), `Blob` BLOB, `Day` DATE, `At` TIME, `Ratio` DOUBLE, `Big` BIGINT, "
        "`Kind` ENUM('a','bb'), `Sjis` TEXT CHARACTER SET sjis) DEFAULT CHARSET=utf8mb4"));
    struct Expected {
        const char* name;
        qint32 size;
        bool numeric;
        SizeUnit unit;
    };
    // The unit says how a text is measured against the size. A TEXT column holds 65535 bytes, so
    // 16383 characters of four bytes still fit. An sjis character takes up to two bytes, so that
    // column reports 65535 / 2 = 32767 characters. For ENUM the size is the longest member, bb.
    // Where the unit is Never, the size is no limit on text, so 4 for a BIGINT cuts nothing.
    const std::vector<Expected> expected = {
        {"Title", 50, false, SizeUnit::CodePoints},
        {"Body", ColumnInfo::kUnlimited, false, SizeUnit::Utf8Bytes},
        {"Note", 65535, false, SizeUnit::Utf8Bytes},
        {"Id", 4, true, SizeUnit::Never},
        {"Price", 8, true, SizeUnit::Never},
        {"Seen", 8, false, SizeUnit::Never},
        {"Tiny", 255, false, SizeUnit::Utf8Bytes},
        {"Medium", 16777215, false, SizeUnit::Utf8Bytes},
        {"Latin", 65535, false, SizeUnit::SingleBytes},
        {"Wide", 65535, false, SizeUnit::Utf16Bytes},
        {"Code", 3, false, SizeUnit::CodePoints},
        {"Raw", 20, false, SizeUnit::Utf8Bytes},
        {"Blob", 65535, false, SizeUnit::Utf8Bytes},
        {"Day", 8, false, SizeUnit::Never},
        {"At", 8, false, SizeUnit::Never},
        {"Ratio", 8, true, SizeUnit::Never},
        {"Big", 4, true, SizeUnit::Never},
        {"Kind", 2, false, SizeUnit::Never},
        {"Sjis", 65535 / 2, false, SizeUnit::CodePoints},
    };
    const std::vector<ColumnInfo> cols = c.columns(QStringLiteral("Orders"));
    // Both lists are walked by one index below, so a different length has to end the test here.
    ASSERT_EQ(cols.size(), expected.size());
    for (size_t i = 0; i < cols.size(); ++i) {
        EXPECT_EQ(cols[i].name, QLatin1String(expected[i].name));
        EXPECT_EQ(cols[i].definedSize, expected[i].size) << expected[i].name;
        EXPECT_EQ(cols[i].numeric, expected[i].numeric) << expected[i].name;
        EXPECT_EQ(int(cols[i].unit), int(expected[i].unit)) << expected[i].name;
    }
    try {
        c.columns(QStringLiteral("orders"));  // table names keep their case on this server
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), err::kTableNotFound);
    }
}

TEST_F(MariaDbOutputStore, InsertOfTwoAssignedColumnsLeavesTheOthersNull)
{
    Connection c(MariaDbServer::mySqlProvCnStr(*ep, name));
    // The doubled backtick makes the table name a`b. insertRow is given that plain name and does
    // the quoting itself.
    c.executeNonQuery(QStringLiteral(
        "CREATE TABLE `a``b` (`Title` VARCHAR(50) NULL, `Body` LONGTEXT NULL, `Note` TEXT NULL, "
        "`Id` INT AUTO_INCREMENT PRIMARY KEY) DEFAULT CHARSET=utf8mb4"));
    // The last character lies beyond the basic plane: two units in a QString and four bytes in
    // UTF-8. It survives only if both the session and the column use utf8mb4.
    c.insertRow(QStringLiteral("a`b"), {QStringLiteral("Title"), QStringLiteral("Body")},
                {QStringLiteral("Ünïcode ") + QString::fromUcs4(U"\U0001F600"), QStringLiteral("body")});
    // With no columns assigned a row is still written. The three text columns come out null, and
    // Id numbers itself, which gives the SELECT below its order.
    c.insertRow(QStringLiteral("a`b"), {}, {});
    const auto rows = c.execute(QStringLiteral("SELECT `Title`, `Body`, `Note` FROM `a``b` ORDER BY `Id`")).rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<Variant>{QStringLiteral("Ünïcode ") + QString::fromUcs4(U"\U0001F600"),
                                             QStringLiteral("body"), Variant::null()}));
    EXPECT_EQ(rows[1], (std::vector<Variant>{Variant::null(), Variant::null(), Variant::null()}));
}

// A server whose own mode is not strict (sql_mode ''), where INT 'abc'
// would become 0 and DATE '2024-02-30' 0000-00-00 without a word: the
// store's session is strict all the same, so each such value is refused
// with the server's own reason and the other rows are written. Read back
// with the mariadb client.
TEST(MariaDbStrictSession, ValuesAColumnCannotTakeAreRefusedWithTheServersReason)
{
    std::unique_ptr<MariaDbServer> server;
    // SET GLOBAL would also reach other tests on a shared server, so this test runs one of its
    // own.
    GM_START_OWN_MARIADB(server);
    const MariaDbServer::Endpoint& ep = server->endpoint();
    QString error;
    // A global sql_mode applies only to sessions opened after it is set, so this has to run before
    // the connection under test is made.
    MariaDbServer::clientQuery(ep, QString(),
                               QStringLiteral("SET GLOBAL sql_mode = ''; CREATE DATABASE gm_strict; "
                                              "CREATE TABLE gm_strict.t (id INT, n INT, d DATE, s TINYINT, "
                                              "e ENUM('a','b'))"),
                               &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    Connection c(MariaDbServer::msdasqlCnStr(ep, QStringLiteral("gm_strict")));
    // Confirms that the server's own mode really is empty, so the refusals below can only come
    // from what the store sets for its session.
    EXPECT_EQ(c.execute(QStringLiteral("SELECT @@GLOBAL.sql_mode")).value(0), Variant(QString()));
    // Each value fails for a different reason: no number at all, one more than the INT maximum, a
    // day February does not have, 300 where a TINYINT ends at 127, and a word the ENUM does not
    // list.
    const struct {
        const char* column;
        const char* value;
        const char* reason;
    } cases[] = {
        {"n", "abc", "Incorrect integer value"}, {"n", "2147483648", "Out of range value"},
        {"d", "2024-02-30", "Incorrect date value"}, {"s", "300", "Out of range value"},
        {"e", "c", "Data truncated"},
    };
    // Refused rows use up ids 1 to 5 and the good row takes 100, so a row that slipped through
    // would be recognisable in the final listing.
    int id = 0;
    for (const auto& k : cases) {
        const Failure f = failureOf([&] {
            c.insertRow(QStringLiteral("t"), {QStringLiteral("id"), QString::fromLatin1(k.column)},
                        {Variant(qint32(++id)), Variant(QString::fromLatin1(k.value))});
        });
        EXPECT_TRUE(f.description().contains(QLatin1String(k.reason)))
            << k.column << " <- " << k.value << ": " << f.number() << " " << f.description().toStdString();
    }
    // These are the nearest values that do fit: the INT and TINYINT maximum, the leap day of 2024
    // and a listed member. They are sent as text too, so strictness must not block ordinary
    // conversion.
    c.insertRow(QStringLiteral("t"),
                {QStringLiteral("id"), QStringLiteral("n"), QStringLiteral("d"), QStringLiteral("s"), QStringLiteral("e")},
                {Variant(qint32(100)), Variant(QStringLiteral("2147483647")), Variant(QStringLiteral("2024-02-29")),
                 Variant(QStringLiteral("127")), Variant(QStringLiteral("b"))});
    // A single line in the result shows that none of the five refused inserts left a row behind.
    // The client separates columns with tabs.
    EXPECT_EQ(MariaDbServer::clientQuery(ep, QStringLiteral("gm_strict"), QStringLiteral("SELECT id, n, d, s, e FROM t")),
              QStringList{QStringLiteral("100\t2147483647\t2024-02-29\t127\tb")});
    c.close();
}

}  // namespace
