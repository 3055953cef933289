#include <gtest/gtest.h>

#include "platform/data/Connection.h"
#include "platform/data/DataErrors.h"
#include "platform/runtime/Failure.h"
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
        admin.executeNonQuery(QStringLiteral("CREATE DATABASE ") + admin.quoteIdentifier(name)
                              + QStringLiteral(" DEFAULT CHARSET=utf8mb4"));
    }
    void TearDown() override
    {
        if (!ep)
            return;
        Connection admin(MariaDbServer::msdasqlCnStr(*ep, QString()));
        admin.executeNonQuery(QStringLiteral("DROP DATABASE IF EXISTS ") + admin.quoteIdentifier(name));
    }
    QString table(const QString& t) const { return QStringLiteral("`") + name + QStringLiteral("`.`") + t + u'`'; }

    const MariaDbServer::Endpoint* ep = nullptr;
    QString name;
};

TEST_F(MariaDbOutputStore, OneServerConnectionPerDatabase)
{
    Connection run(MariaDbServer::mySqlProvCnStr(*ep, name));
    Connection other(MariaDbServer::msdasqlCnStr(*ep, name));  // the other provider form, same database
    Connection elsewhere(MariaDbServer::msdasqlCnStr(*ep, QString()));
    const QString id = QStringLiteral("SELECT CONNECTION_ID()");
    EXPECT_EQ(run.execute(id).value(0), other.execute(id).value(0));
    EXPECT_NE(run.execute(id).value(0), elsewhere.execute(id).value(0));

    run.executeNonQuery(QStringLiteral("CREATE TABLE `Rows` (`n` INT)"));
    run.savepoint();
    run.insertRow(QStringLiteral("Rows"), {QStringLiteral("n")}, {qint32(1)});
    // The second connection works inside the open transaction rather than
    // waiting on its locks, and its savepoint nests instead of committing it.
    EXPECT_TRUE(other.inTransaction());
    other.savepoint();
    other.insertRow(QStringLiteral("Rows"), {QStringLiteral("n")}, {qint32(2)});
    other.rollbackTo();
    EXPECT_EQ(other.execute(QStringLiteral("SELECT COUNT(*) FROM `Rows`")).value(0), Variant(qint32(1)));
    EXPECT_EQ(elsewhere.execute(QStringLiteral("SELECT COUNT(*) FROM ") + table(QStringLiteral("Rows"))).value(0),
              Variant(qint32(0)));
    run.release();
    EXPECT_EQ(elsewhere.execute(QStringLiteral("SELECT COUNT(*) FROM ") + table(QStringLiteral("Rows"))).value(0),
              Variant(qint32(1)));
}

TEST_F(MariaDbOutputStore, ColumnsReportLongTextAsInt32Max)
{
    Connection c(MariaDbServer::msdasqlCnStr(*ep, name));
    c.executeNonQuery(QStringLiteral(
        "CREATE TABLE `Orders` (`Title` VARCHAR(50) NULL, `Body` LONGTEXT NULL, `Note` TEXT NULL, `Id` INT, "
        "`Price` DECIMAL(10,2), `Seen` DATETIME) DEFAULT CHARSET=utf8mb4"));
    struct Expected {
        const char* name;
        qint32 size;
        bool numeric;
    };
    const std::vector<Expected> expected = {{"Title", 50, false}, {"Body", ColumnInfo::kUnlimited, false},
                                            {"Note", ColumnInfo::kUnlimited, false}, {"Id", 4, true},
                                            {"Price", 8, true},  {"Seen", 8, false}};
    const std::vector<ColumnInfo> cols = c.columns(QStringLiteral("Orders"));
    ASSERT_EQ(cols.size(), expected.size());
    for (size_t i = 0; i < cols.size(); ++i) {
        EXPECT_EQ(cols[i].name, QLatin1String(expected[i].name));
        EXPECT_EQ(cols[i].definedSize, expected[i].size) << expected[i].name;
        EXPECT_EQ(cols[i].numeric, expected[i].numeric) << expected[i].name;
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
    c.executeNonQuery(QStringLiteral(
        "CREATE TABLE `a``b` (`Title` VARCHAR(50) NULL, `Body` LONGTEXT NULL, `Note` TEXT NULL, "
        "`Id` INT AUTO_INCREMENT PRIMARY KEY) DEFAULT CHARSET=utf8mb4"));
    c.insertRow(QStringLiteral("a`b"), {QStringLiteral("Title"), QStringLiteral("Body")},
                {QStringLiteral("Ünïcode ") + QString::fromUcs4(U"\U0001F600"), QStringLiteral("body")});
    c.insertRow(QStringLiteral("a`b"), {}, {});
    const auto rows = c.execute(QStringLiteral("SELECT `Title`, `Body`, `Note` FROM `a``b` ORDER BY `Id`")).rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<Variant>{QStringLiteral("Ünïcode ") + QString::fromUcs4(U"\U0001F600"),
                                             QStringLiteral("body"), Variant::null()}));
    EXPECT_EQ(rows[1], (std::vector<Variant>{Variant::null(), Variant::null(), Variant::null()}));
}

}  // namespace
