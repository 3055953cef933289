#include <gtest/gtest.h>

#include "platform/data/Connection.h"
#include "shared/metabase/MetaEntity.h"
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
    // A dataset of one or more sized fields f1, f2... cut between <fN> and
    // </fN> from rows "<tr>", with its table made.
    std::shared_ptr<Entity> extracting(const std::vector<qint32>& sizes)
    {
        auto entity = Entity::create();
        entity->setSelectedMetaFields(std::make_shared<MetaFields>());
        entity->setTableName(QStringLiteral("Orders"));
        entity->setInitString(QStringLiteral("<tr>"));
        entity->setDBConnStr(cnStr());
        qint16 step = 1;
        for (qint32 size : sizes) {
            auto field = entity->Attributes()->Add(Attrib::create(), {}, step);
            field->setColumnName(QStringLiteral("f%1").arg(step));
            field->setStartTag(QStringLiteral("<f%1>").arg(step));
            field->setEndTag(QStringLiteral("</f%1>").arg(step));
            field->setColumnSize(size);
            field->setStep(step++);
        }
        Tbl().Create(cnStr(), entity, false);
        return entity;
    }
    // The server's client's answer to sql on the test's database.
    QStringList client(const QString& sql)
    {
        QString error;
        const QStringList lines = MariaDbServer::clientQuery(*ep, name, sql, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return lines;
    }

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

// VARCHAR(8) holds eight characters, letters beyond the BMP included; a
// longer value keeps its first eight, read back with the server's client.
TEST_F(MariaDbTbl, ColumnSizesCountCharactersAsTheServerDoes)
{
    const QString clef = QStringLiteral("\U0001D11E");
    const QString smile = QStringLiteral("a\U0001F600");
    struct Case {
        QString value;
        QString kept;
    } cases[] = {
        {clef.repeated(8), clef.repeated(8)},
        {clef.repeated(9), clef.repeated(8)},
        {smile.repeated(6), smile.repeated(4)},
        {QStringLiteral("abcdefghij"), QStringLiteral("abcdefgh")},
    };
    auto entity = extracting({8});
    for (const Case& c : cases) {
        QString text = QStringLiteral("<tr><f1>") + c.value + QStringLiteral("</f1>");
        entity->Extract(text, false);
        EXPECT_EQ(entity->Metadata()->TotalErrorCount(), 0);
    }
    QStringList expected;
    for (const Case& c : cases)
        expected << QString::number(c.kept.toUcs4().size()) + u'\t' + c.kept;
    EXPECT_EQ(client(QStringLiteral("SELECT CHAR_LENGTH(f1), f1 FROM Orders")), expected);
}

// A size past a VARCHAR's 16,383 characters, and columns that together pass
// the server's row size, are made as text types that hold them, so the rows
// are written whole.
TEST_F(MariaDbTbl, ColumnsTheServerCannotMakeAsVarcharAreTextThatHoldsTheirSize)
{
    struct Case {
        std::vector<qint32> sizes;
        qint32 valueLength;
    } cases[] = {
        {{20000}, 20000},
        {{50486, 17003}, 17003},
        {{5000, 5000, 5000, 5000, 5000}, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sizes.size());
        db::Connection(cnStr()).executeNonQuery(QStringLiteral("DROP TABLE IF EXISTS Orders"));
        auto entity = extracting(c.sizes);
        QString text = QStringLiteral("<tr>");
        QString lengths;
        for (size_t i = 1; i <= c.sizes.size(); ++i) {
            text += QStringLiteral("<f%1>").arg(i) + QString(c.valueLength, u'\u00e9') + QStringLiteral("</f%1>").arg(i);
            lengths += (i > 1 ? QStringLiteral("\t") : QString()) + QString::number(c.valueLength);
        }
        entity->Extract(text, false);
        EXPECT_EQ(entity->Metadata()->TotalErrorCount(), 0);
        QStringList columns;
        for (size_t i = 1; i <= c.sizes.size(); ++i)
            columns << QStringLiteral("CHAR_LENGTH(f%1)").arg(i);
        EXPECT_EQ(client(QStringLiteral("SELECT ") + columns.join(u',') + QStringLiteral(" FROM Orders")),
                  QStringList{lengths});
    }
    EXPECT_EQ(client(QStringLiteral("SELECT DATA_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                                    "DATABASE() AND TABLE_NAME = 'Orders' AND COLUMN_NAME = 'f5'")),
              QStringList{QStringLiteral("text")});
}

// Any other refusal of a column is raised with the server's own reason.
TEST_F(MariaDbTbl, ColumnTheServerRefusesIsRaisedWithItsReason)
{
    auto entity = dataset(20);
    entity->Attributes()->Item(Variant(qint32(1)))->setColumnName(QString(70, u'n'));
    const Failure f = raisedFailure([&] { Tbl().Create(cnStr(), entity, false); });
    EXPECT_TRUE(f.description().contains(QStringLiteral("too long"))) << f.description().toStdString();
    EXPECT_FALSE(f.description().contains(QStringLiteral("Unknown column"))) << f.description().toStdString();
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
