/*
 * Connection is run against a real MariaDB server to check both connection string forms, read-only
 * and editable results, column metadata and error reporting. SetUp creates a uniquely named
 * database through a connection that names none, each test connects to it by that name, and
 * TearDown drops it. The endpoint pointer stays null until a server is at hand, and TearDown
 * relies on that.
 */
#include <gtest/gtest.h>

#include "platform/data/Connection.h"
#include "platform/data/DataErrors.h"
#include "platform/runtime/Failure.h"
#include "tests/support/MariaDbServer.h"

using namespace db;

namespace {

// A database of its own on the run's server, dropped afterwards.
class MariaDbConnection : public ::testing::Test {
protected:
    void SetUp() override
    {
        GM_REQUIRE_MARIADB(server);
        ep = server;
        name = MariaDbServer::uniqueName(QStringLiteral("gm_data"));
        // The database does not exist yet, so this connection names none. Its name cannot be bound
        // as a parameter in CREATE DATABASE and is quoted as an identifier instead.
        Connection admin(MariaDbServer::msdasqlCnStr(*ep, QString()));
        admin.executeNonQuery(QStringLiteral("CREATE DATABASE ") + admin.quoteIdentifier(name));
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp ended early, and then there is neither a database to drop
        // nor an endpoint to connect to.
        if (!ep)
            return;
        Connection admin(MariaDbServer::msdasqlCnStr(*ep, QString()));
        admin.executeNonQuery(QStringLiteral("DROP DATABASE IF EXISTS ") + admin.quoteIdentifier(name));
    }

    const MariaDbServer::Endpoint* ep = nullptr;
    QString name;
};

TEST_F(MariaDbConnection, OpensThroughBothProviderForms)
{
    Connection odbcForm(MariaDbServer::msdasqlCnStr(*ep, name));
    EXPECT_EQ(odbcForm.reportedProvider(), QStringLiteral("MSDASQL.1"));
    EXPECT_EQ(odbcForm.kind(), StoreKind::MySql);
    EXPECT_EQ(odbcForm.dialect(), Dialect::MySql);
    // The server itself is asked for the current database, which shows that the name in the
    // connection string reached the session and was not merely parsed.
    EXPECT_EQ(odbcForm.execute(QStringLiteral("SELECT DATABASE()")).value(0), Variant(name));

    Connection provForm(MariaDbServer::mySqlProvCnStr(*ep, name));
    EXPECT_EQ(provForm.reportedProvider(), QStringLiteral("MySQLProv"));
    EXPECT_EQ(provForm.execute(QStringLiteral("SELECT DATABASE()")).value(0), Variant(name));
}

TEST_F(MariaDbConnection, ReadOnlyAndEditableResults)
{
    Connection c(MariaDbServer::mySqlProvCnStr(*ep, name));
    c.executeNonQuery(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(50), seen DATETIME)"));
    // The date is bound as a value, not as text, and has to come back from the DATETIME column
    // equal down to the second.
    c.executeNonQuery(QStringLiteral("INSERT INTO t VALUES (?, ?, ?)"),
                      {qint32(1), QStringLiteral("one"), ::Date::fromParts(2005, 3, 4, 13, 5, 0)});

    Recordset ro = c.execute(QStringLiteral("SELECT id, name, seen FROM t"));
    EXPECT_EQ(ro.value(QStringLiteral("name")), Variant(QStringLiteral("one")));
    EXPECT_EQ(ro.value(QStringLiteral("seen")), Variant(::Date::fromParts(2005, 3, 4, 13, 5, 0)));
    EXPECT_FALSE(ro.isUpdatable());

    // An editable result needs a key to find its row again. The binding takes it from the table's
    // primary key, here id, without the caller naming it.
    Recordset rw = c.execute(QStringLiteral("SELECT id, name FROM t WHERE id = ?"), {qint32(1)}, CursorMode::Editable);
    EXPECT_EQ(rw.binding().keyColumns, std::vector<QString>{QStringLiteral("id")});
    rw.update({QStringLiteral("name")}, {QStringLiteral("uno")});
    // By default the server reports zero affected rows when an UPDATE changes nothing, so that
    // count alone would not tell this case from a row that is gone.
    rw.update({QStringLiteral("name")}, {QStringLiteral("uno")});  // an unchanged row is still found
    rw.addNew({QStringLiteral("id"), QStringLiteral("name")}, {qint32(2), QStringLiteral("two")});
    c.close();

    // The changes are read through another connection after the first was closed, so update and
    // addNew must have written them by then and not left them waiting for rw.close.
    Connection other(MariaDbServer::msdasqlCnStr(*ep, name));
    Recordset check = other.execute(QStringLiteral("SELECT name FROM t ORDER BY id"));
    EXPECT_EQ(check.value(0), Variant(QStringLiteral("uno")));
    check.moveNext();
    EXPECT_EQ(check.value(0), Variant(QStringLiteral("two")));
    rw.close();

    // A row of a join does not belong to one table row that could be written back, so asking for
    // an editable cursor fails instead of quietly giving a read-only one.
    EXPECT_THROW(other.execute(QStringLiteral("SELECT a.id FROM t a JOIN t b ON a.id = b.id"), {}, CursorMode::Editable),
                 Failure);
}

TEST_F(MariaDbConnection, DefinedSizeCountsCharactersOnUtf8mb4)
{
    Connection c(MariaDbServer::msdasqlCnStr(*ep, name));
    // A character takes up to four bytes in utf8mb4, so VARCHAR(50) can hold 200 bytes. The
    // defined size has to be the 50 characters of the declaration, not the byte length.
    c.executeNonQuery(QStringLiteral(
        "CREATE TABLE sized (code VARCHAR(50), note TEXT, n SMALLINT, d DOUBLE) CHARACTER SET utf8mb4"));
    const Recordset rs = c.execute(QStringLiteral("SELECT code, note, n, d FROM sized"));
    EXPECT_EQ(rs.field(QStringLiteral("code")).definedSize(), 50);
    EXPECT_EQ(rs.field(QStringLiteral("code")).type(), qint32(FieldType::VarChar));
    EXPECT_EQ(rs.field(QStringLiteral("note")).type(), qint32(FieldType::LongVarChar));
    EXPECT_EQ(rs.field(QStringLiteral("n")).type(), qint32(FieldType::SmallInt));
    EXPECT_EQ(rs.field(QStringLiteral("d")).type(), qint32(FieldType::Double));
}

TEST_F(MariaDbConnection, DriverFailuresCarryProviderAndNativeCode)
{
    Connection c(MariaDbServer::mySqlProvCnStr(*ep, name));
    try {
        c.execute(QStringLiteral("SELECT * FROM missing_table"));
        // FAIL leaves the test at once, so the checks in the handler run only for a failure that
        // was really raised.
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), err::kDriver);
        EXPECT_EQ(f.source(), QStringLiteral("MySQLProv"));
        EXPECT_TRUE(f.description().contains(QStringLiteral("missing_table")));
        // The failure carries the general driver number, while the server's own code is kept on
        // the connection. 1146 is its code for a table that does not exist.
        EXPECT_EQ(c.lastNativeError(), 1146);
    }

    // The third argument selects a login that may not create databases. The server answers 1044,
    // access denied to a database, and the failed call must still leave that code readable.
    Connection low(MariaDbServer::msdasqlCnStr(*ep, QString(), true));
    EXPECT_THROW(low.executeNonQuery(QStringLiteral("CREATE DATABASE ") + low.quoteIdentifier(name + QStringLiteral("_x"))),
                 Failure);
    EXPECT_EQ(low.lastNativeError(), 1044);
}

}  // namespace
