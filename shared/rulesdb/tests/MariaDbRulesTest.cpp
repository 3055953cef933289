/*
 * Creates databases on a MariaDB server through Database::Create, and reads and edits a table
 * there through CDisconnRS, with both the ODBC and the data provider form of the connection
 * string. Each test stores the server's endpoint in endpoint_ and takes its database names from
 * newName. TearDown relies on both to drop what the test left behind.
 */
#include <gtest/gtest.h>

#include "platform/data/Connection.h"
#include "shared/rulesdb/CDisconnRS.h"
#include "shared/rulesdb/Database.h"
#include "shared/rulesdb/tests/RulesDbTestSupport.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/RulesDbFixture.h"

namespace {

class MariaDbOutputStores : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The endpoint is still null when a test ended before setting it, and then there is no
        // server to clean up.
        if (!endpoint_)
            return;
        // A failed clean-up is swallowed so that it does not change the test's result. The first
        // drop that throws ends the loop, and the remaining databases stay.
        try {
            db::Connection root(MariaDbServer::msdasqlCnStr(*endpoint_, QString()));
            for (const QString& name : created_)
                root.executeNonQuery(QStringLiteral("DROP DATABASE IF EXISTS ") + root.quoteIdentifier(name));
        } catch (...) {
        }
    }

    QString newName(const QString& prefix)
    {
        const QString name = MariaDbServer::uniqueName(prefix);
        // The name is recorded before anything is created, so a half-finished Create is cleaned up
        // too. Some names may never come to exist, hence IF EXISTS in the drop.
        created_ << name;
        return name;
    }

    // Connects without a default database and binds the name as a parameter, so a name with a
    // backtick needs no quoting here.
    bool databaseExists(const QString& name) const
    {
        db::Connection root(MariaDbServer::msdasqlCnStr(*endpoint_, QString()));
        const db::Recordset rs = root.execute(
            QStringLiteral("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?"), {Variant(name)});
        return !(rs.bof() && rs.eof());
    }

    RulesDbFixture rules;
    const MariaDbServer::Endpoint* endpoint_ = nullptr;
    QStringList created_;
};

}  // namespace

TEST_F(MariaDbOutputStores, CreateThroughTheOdbcFormTwiceAndWithABacktick)
{
    GM_REQUIRE_MARIADB(ep);
    endpoint_ = ep;
    Database database;
    for (const QString& name : {newName(QStringLiteral("out")), newName(QStringLiteral("we`ird"))}) {
        const QString cnStr = MariaDbServer::msdasqlCnStr(*ep, QString()) + QStringLiteral(";Initial Catalog=") + name;
        database.Create(cnStr);
        // The second call finds the database already there and must succeed all the same.
        database.Create(cnStr);
        EXPECT_TRUE(databaseExists(name)) << name.toStdString();
    }
    // The database named inside the ODBC attributes.
    const QString inAttributes = newName(QStringLiteral("attr"));
    database.Create(MariaDbServer::msdasqlCnStr(*ep, inAttributes));
    EXPECT_TRUE(databaseExists(inAttributes));
}

TEST_F(MariaDbOutputStores, CreateThroughTheDataProviderFormTakesDBName)
{
    GM_REQUIRE_MARIADB(ep);
    endpoint_ = ep;
    const QString name = newName(QStringLiteral("prov"));
    // The connection string names "unused", but the DBName argument wins, and the returned string
    // carries the new name as its Data Source.
    const QString returned = Database().Create(MariaDbServer::mySqlProvCnStr(*ep, QStringLiteral("unused")), name);
    EXPECT_TRUE(databaseExists(name));
    EXPECT_TRUE(returned.contains(QStringLiteral("Data Source=") + name));
}

TEST_F(MariaDbOutputStores, CreateRefusedToTheUserRaises)
{
    GM_REQUIRE_MARIADB(ep);
    endpoint_ = ep;
    const QString name = newName(QStringLiteral("denied"));
    // The last argument selects a login for which creating the database must fail.
    const QString cnStr = MariaDbServer::msdasqlCnStr(*ep, QString(), true) + QStringLiteral(";Initial Catalog=") + name;
    const Failure f = rulesdb_test::raisedFailure([&] { Database().Create(cnStr); });
    EXPECT_NE(f.number(), 0);
    EXPECT_TRUE(f.description().contains(QStringLiteral("Database.CreateMySQL(CnStr=")));
    EXPECT_FALSE(databaseExists(name));
}

TEST_F(MariaDbOutputStores, QueryRunnerReadsAndEditsThroughBothForms)
{
    GM_REQUIRE_MARIADB(ep);
    endpoint_ = ep;
    const QString name = newName(QStringLiteral("rq"));
    {
        // Set up with direct SQL, so this test does not depend on Database::Create.
        db::Connection root(MariaDbServer::msdasqlCnStr(*ep, QString()));
        root.executeNonQuery(QStringLiteral("CREATE DATABASE ") + root.quoteIdentifier(name)
                             + QStringLiteral(" CHARACTER SET utf8mb4"));
    }
    CDisconnRS runner;
    runner.setRulesDBConnStr(MariaDbServer::msdasqlCnStr(*ep, name));
    // RunQuery also takes statements that return no rows, such as this one and the insert.
    runner.RunQuery(QStringLiteral("CREATE TABLE items (id INT PRIMARY KEY, label VARCHAR(50)) CHARACTER SET utf8mb4"));
    runner.RunQuery(QStringLiteral("INSERT INTO items VALUES (1, 'one')"));

    for (const QString& cnStr : {MariaDbServer::msdasqlCnStr(*ep, name), MariaDbServer::mySqlProvCnStr(*ep, name)}) {
        runner.setRulesDBConnStr(cnStr);
        const db::Recordset readOnly = runner.RunQuery(QStringLiteral("SELECT id, label FROM items ORDER BY id"));
        EXPECT_EQ(readOnly.value(QStringLiteral("label")).toString(), QStringLiteral("one"));
        // The size is in characters, as in VARCHAR(50). Counted in bytes, at up to four per
        // utf8mb4 character, it would be 200.
        EXPECT_EQ(readOnly.field(QStringLiteral("label")).definedSize(), 50);
    }

    runner.setRulesDBConnStr(MariaDbServer::mySqlProvCnStr(*ep, name));
    db::Recordset editable = runner.RunQuery(QStringLiteral("SELECT * FROM items"), false);
    editable.addNew({QStringLiteral("id"), QStringLiteral("label")}, {Variant(qint32(2)), Variant(QStringLiteral("two"))});
    // The cursor has to go back to row 1 after addNew, or the update would not change 'one' to
    // 'uno'.
    editable.moveFirst();
    editable.update({QStringLiteral("label")}, {Variant(QStringLiteral("uno"))});
    // A new query reads from the server, which proves that the edits were written there and not
    // just kept in the recordset.
    const db::Recordset after = runner.RunQuery(QStringLiteral("SELECT label FROM items ORDER BY id"));
    EXPECT_EQ(after.recordCount(), 2);
    EXPECT_EQ(after.value(0).toString(), QStringLiteral("uno"));
}
