#include <gtest/gtest.h>

#include "platform/data/Connection.h"
#include "shared/metabase/MetaFields.h"
#include "shared/model/Attrib.h"
#include "shared/model/Attributes.h"
#include "shared/model/Entity.h"
#include "shared/model/ModelErrors.h"
#include "shared/model/Tbl.h"
#include "shared/model/tests/ModelTestSupport.h"
#include "tests/support/MariaDbServer.h"

using namespace model_test;

namespace {

// A database of its own on the run's server, dropped afterwards.
class MariaDbTbl : public ModelDbTest {
protected:
    void SetUp() override
    {
        GM_REQUIRE_MARIADB(server);
        ep = server;
        name = MariaDbServer::uniqueName(QStringLiteral("gm_model"));
        db::Connection admin(MariaDbServer::msdasqlCnStr(*ep, QString()));
        admin.executeNonQuery(QStringLiteral("CREATE DATABASE ") + admin.quoteIdentifier(name));
    }
    void TearDown() override
    {
        if (!ep)
            return;
        db::Connection admin(MariaDbServer::msdasqlCnStr(*ep, QString()));
        admin.executeNonQuery(QStringLiteral("DROP DATABASE IF EXISTS ") + admin.quoteIdentifier(name));
    }
    std::shared_ptr<Entity> dataset(qint32 titleSize)
    {
        auto entity = Entity::create();
        entity->setSelectedMetaFields(std::make_shared<MetaFields>());
        entity->setTableName(QStringLiteral("Orders"));
        auto field = entity->Attributes()->Add(Attrib::create());
        field->setColumnName(QStringLiteral("Title"));
        field->setColumnSize(titleSize);
        return entity;
    }
    QString cnStr() const { return MariaDbServer::mySqlProvCnStr(*ep, name); }

    const MariaDbServer::Endpoint* ep = nullptr;
    QString name;
};

TEST_F(MariaDbTbl, ExistingColumnIsChangedAndTextKeepsItsCharacters)
{
    Tbl().Create(cnStr(), dataset(5), false);
    Tbl().Create(cnStr(), dataset(40), false);
    db::Connection conn(cnStr());
    const auto cols = conn.columns(QStringLiteral("Orders"));
    ASSERT_EQ(cols.size(), 1u);
    EXPECT_EQ(cols[0].definedSize, 40);
    const QString text = QStringLiteral("Ünïcødé – 漢字 😀");
    conn.insertRow(QStringLiteral("Orders"), {QStringLiteral("Title")}, {Variant(text)});
    EXPECT_EQ(conn.execute(QStringLiteral("SELECT Title FROM Orders")).value(0).toString(), text);

    Tbl().DeleteTableData(cnStr(), dataset(40));
    EXPECT_EQ(conn.execute(QStringLiteral("SELECT * FROM Orders")).recordCount(), 0);
}

TEST_F(MariaDbTbl, ValidateReportsTableThatCannotBeRead)
{
    db::Connection admin(MariaDbServer::msdasqlCnStr(*ep, QString()));
    const QString user = name.right(12) + QStringLiteral("_w");
    admin.executeNonQuery(QStringLiteral("CREATE USER '%1'@'%' IDENTIFIED BY 'pw'").arg(user));
    admin.executeNonQuery(QStringLiteral("GRANT CREATE, ALTER, INSERT ON %1.* TO '%2'@'%'")
                              .arg(admin.quoteIdentifier(name), user));
    MariaDbServer::Endpoint writer = *ep;
    writer.rootUser = user;
    writer.rootPassword = QStringLiteral("pw");

    auto page = savedPage();
    auto entity = savedEntity(page, QStringLiteral("Orders"));
    entity->setDBConnStr(MariaDbServer::mySqlProvCnStr(writer, name));
    entity->Save();
    savedField(entity, QStringLiteral("Title"), 1);
    auto loaded = Entity::create();
    loaded->Load(entity->Id());
    const Failure f = raisedFailure([&] { loaded->Validate(); });
    admin.executeNonQuery(QStringLiteral("DROP USER '%1'@'%'").arg(user));
    EXPECT_EQ(f.number(), model::err::kSelectFailed) << f.description().toStdString();
    EXPECT_FALSE(f.description().contains(QStringLiteral("Password=pw")));
}

}  // namespace
