#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <functional>
#include <map>
#include <QThread>

#include "platform/data/Connection.h"
#include "shared/model/DataPage.h"
#include "shared/metabase/MetaDoc.h"
#include "shared/metabase/MetaEntity.h"
#include "shared/metabase/MetaField.h"
#include "shared/metabase/MetaFields.h"
#include "shared/model/Attrib.h"
#include "shared/model/Attributes.h"
#include "shared/model/Entity.h"
#include "shared/model/ModelErrors.h"
#include "shared/model/Tbl.h"
#include "shared/model/tests/ModelTestSupport.h"
#include "tests/support/FakeDoc.h"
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

    // A dataset over a table the user made: one field per column, each cut
    // between <column> and </column>, of its size in sizes (0 when none).
    std::shared_ptr<Entity> overUserTable(const QString& create, const QStringList& columns,
                                          const std::vector<qint32>& sizes = {})
    {
        db::Connection(cnStr()).executeNonQuery(create);
        auto entity = Entity::create();
        entity->setSelectedMetaFields(std::make_shared<MetaFields>());
        entity->setEntityName(QStringLiteral("Orders"));
        entity->setTableName(QStringLiteral("Orders"));
        entity->setInitString(QStringLiteral("<tr>"));
        entity->setDBConnStr(cnStr());
        qint16 step = 1;
        for (const QString& column : columns) {
            auto field = entity->Attributes()->Add(Attrib::create(), {}, step);
            field->setColumnName(column);
            field->setStartTag(u'<' + column + u'>');
            field->setEndTag(QStringLiteral("</") + column + u'>');
            field->setColumnSize(size_t(step - 1) < sizes.size() ? sizes[size_t(step - 1)] : 0);
            field->setStep(step++);
        }
        return entity;
    }
    static QString row(const QStringList& columns, const QStringList& values)
    {
        QString text = QStringLiteral("<tr>");
        for (qsizetype i = 0; i < columns.size(); ++i)
            text += u'<' + columns[i] + u'>' + values[i] + QStringLiteral("</") + columns[i] + u'>';
        return text;
    }
    QString trace() const
    {
        QFile f(db.dataRoot() + QStringLiteral("/TraceFile.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    const MariaDbServer::Endpoint* ep = nullptr;
    QString name;
};

// A column of a table that exists is not changed when the run starts; a
// value longer than it grows it to that value's length (never to the
// field's size), and the text keeps its characters.
TEST_F(MariaDbTbl, ExistingColumnGrowsToItsValuesAndTextKeepsItsCharacters)
{
    auto entity = extracting({5});
    entity->Attributes()->Item(Variant(qint32(1)))->setColumnSize(400);
    Tbl().Create(cnStr(), entity, false);
    db::Connection conn(cnStr());
    EXPECT_EQ(conn.columns(QStringLiteral("Orders")).at(0).definedSize, 5);
    const QString text = QStringLiteral("Ünïcødé – 漢字 😀");
    QString page = QStringLiteral("<tr><f1>") + text + QStringLiteral("</f1>");
    entity->Extract(page, false);
    EXPECT_EQ(entity->Metadata()->TotalErrorCount(), 0);
    EXPECT_EQ(conn.columns(QStringLiteral("Orders")).at(0).definedSize, 14);
    EXPECT_EQ(client(QStringLiteral("SELECT f1 FROM Orders")), QStringList{text});

    Tbl().DeleteTableData(cnStr(), entity);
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

// A table the user made keeps every column's definition through runs: a
// column that holds what the run writes is left exactly as it is (a wider
// VARCHAR is not narrowed; an INT or a DECIMAL is not made text), and a text
// column too small for the dataset grows its size alone, keeping its
// character set, collation, NOT NULL, default and comment. SHOW CREATE TABLE,
// read with the server's client, differs from the user's only in those
// sizes, after two runs; a value an INT cannot take is refused at its row
// with the server's reason and every other row of both runs is stored.
TEST_F(MariaDbTbl, AUsersTableKeepsItsColumnsAndATooSmallTextColumnOnlyGrows)
{
    const QStringList columns{QStringLiteral("name"), QStringLiteral("price"), QStringLiteral("qty"),
                              QStringLiteral("amount"), QStringLiteral("note"), QStringLiteral("big")};
    auto entity = overUserTable(
        QStringLiteral("CREATE TABLE Orders (id INT AUTO_INCREMENT PRIMARY KEY, "
                       "name VARCHAR(10) CHARACTER SET latin1 COLLATE latin1_general_cs NOT NULL DEFAULT '' "
                       "COMMENT 'item name', price VARCHAR(10) NOT NULL DEFAULT 'n/a' COMMENT 'shown price', "
                       "qty INT NOT NULL DEFAULT 0 COMMENT 'count', amount DECIMAL(10,2) COMMENT 'sum', "
                       "note TINYTEXT COLLATE utf8mb4_bin COMMENT 'a note', big VARCHAR(200) COMMENT 'kept wide', "
                       "UNIQUE KEY uq_name (name)) DEFAULT CHARSET=utf8mb4"),
        columns, {50, 10, 10, 20, 100, 50});
    // The table's definition as the server's client shows it, but for the
    // counter of its AUTO_INCREMENT key, which the rows move.
    const auto definition = [&] {
        QString text = client(QStringLiteral("SHOW CREATE TABLE Orders")).join(u'\n');
        text.remove(QRegularExpression(QStringLiteral(" AUTO_INCREMENT=[0-9]+")));
        return text.toStdString();
    };
    const std::string before = definition();
    std::string expected = QString::fromStdString(before)
                               .replace(QStringLiteral("`name` varchar(10)"), QStringLiteral("`name` varchar(40)"))
                               .replace(QStringLiteral("`note` tinytext"), QStringLiteral("`note` text"))
                               .toStdString();
    ASSERT_NE(expected, before);

    const QString wide = QString(120, u'w');
    const QString note = QStringLiteral("\U0001F600").repeated(100);
    const QStringList pages[] = {
        {row(columns, {QStringLiteral("Apple"), QStringLiteral("1.50"), QStringLiteral("3"), QStringLiteral("4.50"),
                       note, wide}),
         row(columns, {QStringLiteral("apple"), QStringLiteral("2.00"), QStringLiteral("1"), QStringLiteral("2.00"),
                       note, wide})},
        {row(columns, {QStringLiteral("Pear"), QStringLiteral("n/a"), QStringLiteral("lots"), QStringLiteral("1.00"),
                       note, wide}),
         row(columns, {QStringLiteral("A longer name of 40 characters, kept...."), QStringLiteral("0.10"),
                       QStringLiteral("7"), QStringLiteral("0.70"), note, wide})},
    };
    qint32 errors = 0;
    for (const QStringList& page : pages) {
        Tbl().Create(cnStr(), entity, false);
        for (QString text : page)
            entity->Extract(text, false);
        errors = entity->Metadata()->TotalErrorCount();
    }
    EXPECT_EQ(definition(), expected);
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(trace().contains(QStringLiteral("The column name of the table Orders was grown from varchar(10) to "
                                                "varchar(40)")))
        << trace().left(3000).toStdString();
    EXPECT_TRUE(trace().contains(QStringLiteral("The column note of the table Orders was grown from tinytext to text")))
        << trace().left(3000).toStdString();
    EXPECT_EQ(client(QStringLiteral("SELECT name, qty, amount, CHAR_LENGTH(note), CHAR_LENGTH(big) FROM Orders "
                                    "ORDER BY id")),
              (QStringList{QStringLiteral("Apple\t3\t4.50\t100\t120"), QStringLiteral("apple\t1\t2.00\t100\t120"),
                           QStringLiteral("A longer name of 40 characters, kept....\t7\t0.70\t100\t120")}));
}

// A growth never changes what a key over the column is, and goes only as
// far as the values need: a value of 760 characters grows a utf8mb4
// VARCHAR(700) under a UNIQUE key and a plain key to 760, not to the field's
// 1000; one of 900 grows it to 768, the most either key holds as it is (past
// it the UNIQUE key would become HASH and the plain one a prefix), and is cut
// there, the cut said with the key's limit in the run's outcome. SHOW CREATE
// TABLE and SHOW INDEX, read with the server's client, differ only in the size.
TEST_F(MariaDbTbl, AGrowthNeverChangesTheKindOfAKeyOverTheColumn)
{
    const QStringList columns{QStringLiteral("name")};
    auto entity = overUserTable(
        QStringLiteral("CREATE TABLE Orders (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(700) CHARACTER SET "
                       "utf8mb4 NOT NULL DEFAULT 'n/a' COMMENT 'the name', up VARCHAR(10) AS (UPPER(name)) VIRTUAL, "
                       "UNIQUE KEY uq (name), KEY kn (name)) DEFAULT CHARSET=utf8mb4"),
        columns, {1000});
    const auto definition = [&] {
        QString text = client(QStringLiteral("SHOW CREATE TABLE Orders")).join(u'\n');
        text.remove(QRegularExpression(QStringLiteral(" AUTO_INCREMENT=[0-9]+")));
        return text.toStdString();
    };
    const QString indexes = QStringLiteral("SELECT INDEX_NAME, COLUMN_NAME, IFNULL(SUB_PART, '-'), INDEX_TYPE FROM "
                                           "information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND "
                                           "TABLE_NAME = 'Orders' ORDER BY INDEX_NAME, SEQ_IN_INDEX");
    const QStringList keys{QStringLiteral("kn\tname\t-\tBTREE"), QStringLiteral("PRIMARY\tid\t-\tBTREE"),
                           QStringLiteral("uq\tname\t-\tBTREE")};
    ASSERT_EQ(client(indexes), keys);
    const QString before = QString::fromStdString(definition());
    const auto grownTo = [&](int size) {
        return QString(before)
            .replace(QStringLiteral("`name` varchar(700)"), QStringLiteral("`name` varchar(%1)").arg(size))
            .toStdString();
    };

    Tbl().Create(cnStr(), entity, false);
    EXPECT_EQ(definition(), before.toStdString());
    QString text = row(columns, {QString(760, u'v')});
    entity->Extract(text, false);
    EXPECT_EQ(definition(), grownTo(760));
    EXPECT_EQ(client(indexes), keys);
    EXPECT_TRUE(trace().contains(QStringLiteral(
        "The column name of the table Orders was grown from varchar(700) to varchar(760): the dataset writes values "
        "of up to 760 characters. Its keys uq (BTREE), kn (BTREE) keep their kind and length. The generated columns "
        "up (varchar(10)) read it and keep their own types. Read back from the server, its character set, "
        "collation, NULL, default and comment are as they were.")))
        << trace().toStdString();

    for (QString text : {row(columns, {QString(900, u'x')}), row(columns, {QStringLiteral("short")}),
                         row(columns, {QString(800, u'y')})})
        entity->Extract(text, false);
    EXPECT_EQ(entity->Metadata()->TotalErrorCount(), 0);
    EXPECT_EQ(definition(), grownTo(768));
    EXPECT_EQ(client(indexes), keys);
    const QString limit = QStringLiteral(
        "the key's limit: as varchar(769), its key uq would become HASH instead of BTREE and its key kn would hold "
        "only the first 768 characters of it");
    EXPECT_TRUE(trace().contains(QStringLiteral("The column name of the table Orders was grown from varchar(760) to "
                                                "varchar(768): the dataset writes values of up to 900 characters. It "
                                                "holds no more: ") + limit + u'.'))
        << trace().toStdString();
    EXPECT_TRUE(trace().contains(QStringLiteral("has 800 characters; the column holds 768: it is cut to 768. It holds "
                                                "no more: ") + limit + u'.'))
        << trace().toStdString();
    EXPECT_EQ(client(QStringLiteral("SELECT CHAR_LENGTH(name) FROM Orders ORDER BY id")),
              (QStringList{QStringLiteral("760"), QStringLiteral("768"), QStringLiteral("5"), QStringLiteral("768")}));
}

// Names of 6, 6, 27 and 750 characters into a user's VARCHAR(12) are all
// stored whole, whatever key is over the column: a UNIQUE key stays BTREE
// (750 utf8mb4 characters are within its limit), and where the server makes
// no empty copy LIKE the table to ask (an InnoDB table with a FULLTEXT key,
// a partitioned table) the copy is made of its columns and keys, and the
// column grows all the same, every key of its kind.
TEST_F(MariaDbTbl, NamesAreStoredWholeUnderEveryKindOfKey)
{
    const struct {
        const char* name;
        const char* create;
        const char* keys;
    } cases[] = {
        {"UNIQUE", "CREATE TABLE Orders (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(12) NOT NULL UNIQUE) "
                   "DEFAULT CHARSET=utf8mb4",
         "PRIMARY\tid\tBTREE|name\tname\tBTREE"},
        {"FULLTEXT", "CREATE TABLE Orders (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(12) NOT NULL, "
                     "FULLTEXT KEY ft (name)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
         "PRIMARY\tid\tBTREE|ft\tname\tFULLTEXT"},
        {"UNIQUE and FULLTEXT", "CREATE TABLE Orders (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(12) NOT NULL "
                                "UNIQUE, FULLTEXT KEY ft (name)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
         "PRIMARY\tid\tBTREE|ft\tname\tFULLTEXT|name\tname\tBTREE"},
        {"partitioned", "CREATE TABLE Orders (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(12) NOT NULL, "
                        "KEY kn (name)) DEFAULT CHARSET=utf8mb4 PARTITION BY HASH (id) PARTITIONS 2",
         "PRIMARY\tid\tBTREE|kn\tname\tBTREE"},
    };
    const QStringList columns{QStringLiteral("name")};
    const QStringList names{QStringLiteral("pg_cla"), QStringLiteral("relkin"), QString(27, u'r'),
                            QString(749, u'n') + QStringLiteral("\u00e9")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client(QStringLiteral("DROP TABLE IF EXISTS Orders"));
        auto entity = overUserTable(QLatin1String(c.create), columns, {7864});
        Tbl().Create(cnStr(), entity, false);
        for (const QString& name : names) {
            QString text = row(columns, {name});
            entity->Extract(text, false);
        }
        EXPECT_EQ(entity->Metadata()->TotalErrorCount(), 0);
        EXPECT_EQ(client(QStringLiteral("SELECT CHAR_LENGTH(name) FROM Orders ORDER BY id")),
                  (QStringList{QStringLiteral("6"), QStringLiteral("6"), QStringLiteral("27"), QStringLiteral("750")}));
        EXPECT_EQ(client(QStringLiteral("SELECT name FROM Orders ORDER BY id")).value(3), names[3]);
        EXPECT_EQ(client(QStringLiteral("SELECT COLUMN_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                                        "DATABASE() AND TABLE_NAME = 'Orders' AND COLUMN_NAME = 'name'")),
                  QStringList{QStringLiteral("varchar(750)")});
        EXPECT_EQ(client(QStringLiteral("SELECT INDEX_NAME, COLUMN_NAME, INDEX_TYPE FROM information_schema.STATISTICS "
                                        "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'Orders' ORDER BY "
                                        "INDEX_NAME = 'PRIMARY' DESC, INDEX_NAME"))
                      .join(u'|'),
                  QLatin1String(c.keys));
    }
    client(QStringLiteral("DROP TABLE IF EXISTS Orders"));
}

// A column the server will not grow (a system-versioned table, a column in
// a foreign key, a key past the engine's limit) is said once with the
// server's reason, the table left as it was: the run stores every row whose
// value fits the column, and each longer value is refused by the server at
// its row, counted as the run's error with the server's reason.
TEST_F(MariaDbTbl, AColumnTheServerWillNotGrowCostsOnlyTheRowsThatDoNotFit)
{
    const struct {
        const char* name;
        const char* create;
        const char* reason;
    } cases[] = {
        {"system-versioned",
         "CREATE TABLE Orders (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(10)) WITH SYSTEM VERSIONING",
         "Not allowed for system-versioned"},
        {"foreign key",
         "CREATE TABLE Codes (code VARCHAR(10) PRIMARY KEY); INSERT INTO Codes VALUES ('a'), ('bb'); "
         "CREATE TABLE Orders (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(10), "
         "FOREIGN KEY (name) REFERENCES Codes (code))",
         "used in a foreign key constraint"},
        {"key past the engine's limit",
         "CREATE TABLE Orders (id INT AUTO_INCREMENT PRIMARY KEY, pad VARCHAR(750), name VARCHAR(10), "
         "KEY k (pad, name)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
         "max key length is 3072 bytes"},
    };
    const QStringList columns{QStringLiteral("name")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(db.dataRoot() + QStringLiteral("/TraceFile.txt"));
        client(QStringLiteral("DROP TABLE IF EXISTS Orders; DROP TABLE IF EXISTS Codes; ") + QLatin1String(c.create));
        auto entity = overUserTable(QStringLiteral("DO 0"), columns, {50});
        const auto definition = [&] {
            return client(QStringLiteral("SHOW CREATE TABLE Orders"))
                .join(u'\n')
                .remove(QRegularExpression(QStringLiteral(" AUTO_INCREMENT=[0-9]+")))
                .toStdString();
        };
        const std::string before = definition();
        Tbl().Create(cnStr(), entity, false);
        for (const QString& value : {QStringLiteral("a"), QString(30, u'x'), QStringLiteral("bb"), QString(11, u'y')}) {
            QString text = row(columns, {value});
            entity->Extract(text, false);
        }
        EXPECT_EQ(definition(), before);
        const QString said = trace();
        EXPECT_EQ(said.count(QStringLiteral("The column name of the table Orders (varchar(10)) is kept as it is: the "
                                            "server refuses to make it varchar(30) (")),
                  1)
            << said.toStdString();
        EXPECT_TRUE(said.contains(QLatin1String(c.reason))) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("Rows whose values fit the column are stored; the server refuses "
                                                 "each row with a longer value.")));
        EXPECT_EQ(entity->Metadata()->TotalErrorCount(), 2);
        EXPECT_EQ(trace().count(QStringLiteral("was refused by the store: Data too long for column 'name'")), 2)
            << trace().toStdString();
        EXPECT_EQ(client(QStringLiteral("SELECT name FROM Orders ORDER BY id")),
                  (QStringList{QStringLiteral("a"), QStringLiteral("bb")}));
    }
    client(QStringLiteral("DROP TABLE IF EXISTS Orders; DROP TABLE IF EXISTS Codes"));
}

// Numbers and dates go to the server as given, which converts them: a field
// of size 0 never cuts them to a width. An empty value is no value. Text in
// a VARCHAR as long as its field is cut to its characters, a letter beyond
// the BMP counting one.
TEST_F(MariaDbTbl, TypedColumnsOfAUsersTableTakeValuesAsGiven)
{
    const QStringList columns{QStringLiteral("n"),     QStringLiteral("d"),   QStringLiteral("day"),
                              QStringLiteral("at"),    QStringLiteral("t"),   QStringLiteral("price"),
                              QStringLiteral("big"),   QStringLiteral("code")};
    auto entity = overUserTable(
        QStringLiteral("CREATE TABLE Orders (id INT AUTO_INCREMENT PRIMARY KEY, n INT, d DOUBLE, day DATE, "
                       "at DATETIME, t TIME, price DECIMAL(12,4), big BIGINT, code VARCHAR(10)) "
                       "DEFAULT CHARSET=utf8mb4"),
        columns, {0, 0, 0, 0, 0, 0, 0, 10});
    const QString emoji = QStringLiteral("\U0001F600");
    const struct {
        QStringList given;
        QString read;
    } cases[] = {
        {{"123456", "3.14159265", "2024-01-15", "2024-01-15 10:30:00", "10:30:00", "12345.6789",
          "9007199254740993", "abcdefghijKLM"},
         "123456\t3.14159265\t2024-01-15\t2024-01-15 10:30:00\t10:30:00\t12345.6789\t9007199254740993\tabcdefghij"},
        {{"-7", "1e-300", "", "1999-12-31 23:59:59", "", "", "", emoji.repeated(12)},
         "-7\t1e-300\tNULL\t1999-12-31 23:59:59\tNULL\tNULL\tNULL\t" + emoji.repeated(10)},
    };
    QStringList expected;
    for (const auto& c : cases) {
        QString text = row(columns, c.given);
        entity->Extract(text, false);
        expected << c.read;
    }
    EXPECT_EQ(entity->Metadata()->TotalErrorCount(), 0);
    EXPECT_EQ(client(QStringLiteral("SELECT n, d, day, at, t, price, big, code FROM Orders ORDER BY id")), expected);
    EXPECT_EQ(client(QStringLiteral("SELECT CHAR_LENGTH(code) FROM Orders ORDER BY id")),
              (QStringList{QStringLiteral("10"), QStringLiteral("10")}));
}

// A TEXT column holds bytes of its character set: a value longer than a
// column that holds its field's size is cut at a character boundary to what
// the column holds, the row kept and the cut said with its lengths.
TEST_F(MariaDbTbl, LongTextIsCutToTheColumnsBytesAndTheRowKept)
{
    const QStringList columns{QStringLiteral("body"), QStringLiteral("tiny"), QStringLiteral("latin"),
                              QStringLiteral("note")};
    auto entity = overUserTable(
        QStringLiteral("CREATE TABLE Orders (id INT AUTO_INCREMENT PRIMARY KEY, body TEXT, tiny TINYTEXT, "
                       "latin TEXT CHARACTER SET latin1, note VARCHAR(20)) DEFAULT CHARSET=utf8mb4"),
        columns, {16383, 63, 65535, 20});
    const QString emoji = QStringLiteral("\U0001F600");
    const QString e = QStringLiteral("\u00e9");
    const struct {
        const char* name;
        QString body, tiny, latin;
        QString bodyKept, tinyKept, latinKept;
        const char* said;
    } cases[] = {
        {"20,000 emoji", emoji.repeated(20000), emoji.repeated(63), QStringLiteral("x"), emoji.repeated(16383),
         emoji.repeated(63), QStringLiteral("x"), "has 80000 bytes; the column holds 65535: it is cut to 65532."},
        {"40,000 accents", e.repeated(40000), e.repeated(200), e.repeated(40000), e.repeated(32767),
         e.repeated(127), e.repeated(40000), "has 80000 bytes; the column holds 65535: it is cut to 65534."},
        {"70,000 ASCII", QString(70000, u'a'), emoji.repeated(64), e.repeated(70000), QString(65535, u'a'),
         emoji.repeated(63), e.repeated(65535), "has 70000 bytes; the column holds 65535: it is cut to 65535."},
    };
    QStringList expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(db.dataRoot() + QStringLiteral("/TraceFile.txt"));
        QString text = row(columns, {c.body, c.tiny, c.latin, QStringLiteral("kept")});
        entity->Extract(text, false);
        EXPECT_TRUE(trace().contains(QStringLiteral("The value for the column body of dataset Orders on page ")))
            << trace().left(2000).toStdString();
        EXPECT_TRUE(trace().contains(QLatin1String(c.said))) << trace().left(2000).toStdString();
        const auto md5 = [](const QString& v) {
            return QString::fromLatin1(QCryptographicHash::hash(v.toUtf8(), QCryptographicHash::Md5).toHex());
        };
        expected << QStringList{QString::number(c.bodyKept.toUcs4().size()), md5(c.bodyKept), md5(c.tinyKept),
                                md5(c.latinKept), QStringLiteral("kept")}
                        .join(u'\t');
    }
    EXPECT_EQ(entity->Metadata()->TotalErrorCount(), 0);
    EXPECT_EQ(client(QStringLiteral("SELECT CHAR_LENGTH(body), MD5(body), MD5(tiny), "
                                    "MD5(CONVERT(latin USING utf8mb4)), note FROM Orders ORDER BY id")),
              expected);
}

// A value the server refuses loses its row, counted as the run's error; the
// run's status names the server's own reason, and the other rows are written.
TEST_F(MariaDbTbl, RefusedValueIsACountedErrorWithTheServersOwnReason)
{
    ASSERT_TRUE(client(QStringLiteral("SELECT @@GLOBAL.sql_mode")).value(0).contains(QStringLiteral("STRICT")));
    db::Connection(cnStr()).executeNonQuery(
        QStringLiteral("CREATE TABLE Orders (id INT AUTO_INCREMENT PRIMARY KEY, n INT, title VARCHAR(20)) "
                       "DEFAULT CHARSET=utf8mb4"));
    auto stored = savedPage();
    auto entity = savedEntity(stored, QStringLiteral("Orders"));
    entity->setDBConnStr(cnStr());
    entity->Save();
    savedField(entity, QStringLiteral("n"), 1, QStringLiteral("<n>"), QStringLiteral("</n>"));
    savedField(entity, QStringLiteral("title"), 2, QStringLiteral("<t>"), QStringLiteral("</t>"));
    auto page = DataPage::create();
    page->Load(stored->Id());
    QStringList statuses;
    QObject::connect(page.get(), &DataPage::OnStatusChange,
                     [&](const QString& text, bool&) { statuses << text; });
    QString text = QStringLiteral("<tr><n>1</n><t>one</t><tr><n>abc</n><t>two</t><tr><n>3</n><t>three</t>");
    page->Extract(text, false);
    EXPECT_EQ(page->RunErrorCount(), 1);
    EXPECT_EQ(page->FirstRunError().number(), model::err::kRowWriteFailed);
    const QString reason = page->FirstRunError().description();
    EXPECT_TRUE(reason.startsWith(QStringLiteral("Incorrect integer value: 'abc'"))) << reason.toStdString();
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.back(), QStringLiteral("1 row was not stored. Extraction complete with 1 errors; the first: ") +
                                   reason);
    EXPECT_EQ(client(QStringLiteral("SELECT n, title FROM Orders ORDER BY id")),
              (QStringList{QStringLiteral("1\tone"), QStringLiteral("3\tthree")}));
}

// Metadata goes into a user's typed columns as it is, never cut to a width:
// a start time into DATETIME, a count into INT.
TEST_F(MariaDbTbl, MetadataIntoTypedColumnsIsWrittenWhole)
{
    db::Connection(cnStr()).executeNonQuery(QStringLiteral(
        "CREATE TABLE Orders (id INT AUTO_INCREMENT PRIMARY KEY, title VARCHAR(20), meta_occur_count INT, "
        "meta_extraction_start DATETIME, meta_source_uri VARCHAR(2048)) DEFAULT CHARSET=utf8mb4"));
    auto stored = savedPage();
    auto entity = savedEntity(stored, QStringLiteral("Orders"));
    entity->setDBConnStr(cnStr());
    entity->Save();
    savedField(entity, QStringLiteral("title"), 1, QStringLiteral("<t>"), QStringLiteral("</t>"));
    auto meta = std::make_shared<MetaFields>();
    for (qint32 id : {8, 9, 20})
        meta->Add(std::make_shared<MetaField>()->Load(id));
    meta->SaveAll(entity->Id());
    auto page = DataPage::create();
    page->Load(stored->Id());
    auto doc = std::make_shared<FakeDoc>(FakeDoc::Fields{QStringLiteral("http://shop.test/list")});
    page->setDoc(doc);
    QString text = QStringLiteral("<tr><t>a</t><tr><t>b</t><tr><t>c</t>");
    page->Extract(text, false);
    EXPECT_EQ(page->RunErrorCount(), 0);
    const QString start = doc->Metadata()->ExtractionStart().toIsoText();
    ASSERT_EQ(start.size(), 19) << start.toStdString();
    const QString read = QStringLiteral("\t3\t") + start + QStringLiteral("\thttp://shop.test/list");
    EXPECT_EQ(client(QStringLiteral("SELECT title, meta_occur_count, meta_extraction_start, meta_source_uri "
                                    "FROM Orders ORDER BY id")),
              (QStringList{u'a' + read, u'b' + read, u'c' + read}));
}

// A server of its own, whose global sql_mode each case sets: every
// session of the run, and the client that declares the table, reads it.
class MariaDbModes : public ModelDbTest {
protected:
    void SetUp() override
    {
        GM_START_OWN_MARIADB(server);
        sql(QStringLiteral("CREATE DATABASE gm_modes"), QString());
    }
    void TearDown() override
    {
        if (server)
            server->stop();
    }
    QStringList sql(const QString& text, const QString& database = QStringLiteral("gm_modes"))
    {
        QString error;
        const QStringList lines = MariaDbServer::clientQuery(server->endpoint(), database, text, &error);
        EXPECT_TRUE(error.isEmpty()) << text.toStdString() << ": " << error.toStdString();
        return lines;
    }
    QString cnStr() const { return MariaDbServer::mySqlProvCnStr(server->endpoint(), QStringLiteral("gm_modes")); }

    std::unique_ptr<MariaDbServer> server;
};

// A user's columns, declared in the session's own sql_mode, keep what they
// were declared with through a run that grows them, whatever that mode: the
// server's SHOW CREATE TABLE, SHOW INDEX and information_schema read after
// the run as before it but for the sizes, in each mode, and the backslash of
// a default and a comment declared under NO_BACKSLASH_ESCAPES is still one
// backslash. The values are stored whole.
TEST_F(MariaDbModes, AUsersColumnsKeepTheirDeclarationInEverySqlMode)
{
    const struct {
        const char* mode;
        bool backslashEscapes;
    } modes[] = {
        {"STRICT_TRANS_TABLES", true}, {"ANSI_QUOTES", true}, {"NO_BACKSLASH_ESCAPES", false}, {"ANSI", true},
        {"ORACLE", true},
    };
    // The columns: each declaration with a backslash written as the mode
    // reads one (%1), its type before and after the run, the field's size.
    const struct {
        const char* name;
        const char* declared;
        const char* was;
        const char* grown;
        qint32 size;
    } columns[] = {
        {"name", "VARCHAR(10) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL DEFAULT 'C:%1dir' "
                 "COMMENT 'it''s C:%1dir'", "varchar(10)", "varchar(50)", 50},
        {"code", "CHAR(4) CHARACTER SET latin1 DEFAULT 'a\"b' COMMENT 'say \"hi\"'", "char(4)", "char(10)", 10},
        {"note", "TINYTEXT COLLATE utf8mb4_unicode_ci COMMENT 'tab%1there'", "tinytext", "text", 300},
        {"tag", "VARCHAR(8) DEFAULT concat('C:%1dir', '/') COMMENT 'line%1nnext'", "varchar(8)", "varchar(20)", 20},
    };
    const QString attributes = QStringLiteral(
        "SELECT COLUMN_NAME, COLUMN_TYPE, CHARACTER_SET_NAME, COLLATION_NAME, IS_NULLABLE, HEX(COLUMN_DEFAULT), "
        "HEX(COLUMN_COMMENT), EXTRA, GENERATION_EXPRESSION FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
        "DATABASE() AND TABLE_NAME = 'Orders' ORDER BY ORDINAL_POSITION");
    const QString indexes = QStringLiteral("SELECT INDEX_NAME, COLUMN_NAME, IFNULL(SUB_PART, '-'), INDEX_TYPE, "
                                           "NON_UNIQUE FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = "
                                           "DATABASE() AND TABLE_NAME = 'Orders' ORDER BY INDEX_NAME, SEQ_IN_INDEX");
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        sql(QStringLiteral("SET GLOBAL sql_mode = '%1'").arg(QLatin1String(m.mode)));
        QStringList declared;
        const QString backslash = m.backslashEscapes ? QStringLiteral("\\\\") : QStringLiteral("\\");
        for (const auto& c : columns)
            declared << QStringLiteral("`%1` ").arg(QLatin1String(c.name)) +
                            QString::fromLatin1(c.declared).replace(QStringLiteral("%1"), backslash);
        sql(QStringLiteral("DROP TABLE IF EXISTS Orders; CREATE TABLE Orders (id INT AUTO_INCREMENT PRIMARY KEY, ") +
            declared.join(QStringLiteral(", ")) + QStringLiteral(", UNIQUE KEY uq (name), KEY kc (code)) "
                                                                 "DEFAULT CHARSET=utf8mb4"));
        const QString create = sql(QStringLiteral("SHOW CREATE TABLE Orders")).join(u'\n');
        const QStringList read = sql(attributes);
        const QStringList keys = sql(indexes);
        // Declared under NO_BACKSLASH_ESCAPES or with an escaped backslash,
        // the text holds one backslash.
        ASSERT_EQ(sql(QStringLiteral("SELECT COLUMN_COMMENT FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                                     "DATABASE() AND TABLE_NAME = 'Orders' AND COLUMN_NAME = 'name'")),
                  QStringList{QStringLiteral("it's C:\\dir")});

        auto entity = Entity::create();
        entity->setSelectedMetaFields(std::make_shared<MetaFields>());
        entity->setEntityName(QStringLiteral("Orders"));
        entity->setTableName(QStringLiteral("Orders"));
        entity->setInitString(QStringLiteral("<tr>"));
        entity->setDBConnStr(cnStr());
        QString text = QStringLiteral("<tr>");
        qint16 step = 1;
        for (const auto& c : columns) {
            const QString name = QLatin1String(c.name);
            auto field = entity->Attributes()->Add(Attrib::create(), {}, step);
            field->setColumnName(name);
            field->setStartTag(u'<' + name + u'>');
            field->setEndTag(QStringLiteral("</") + name + u'>');
            field->setColumnSize(c.size);
            field->setStep(step++);
            text += u'<' + name + u'>' + QString(c.size, u'v') + QStringLiteral("</") + name + u'>';
        }
        Tbl().Create(cnStr(), entity, false);
        entity->Extract(text, false);
        EXPECT_EQ(entity->Metadata()->TotalErrorCount(), 0);

        QString grownCreate = create;
        QStringList grownRead = read;
        for (const auto& c : columns) {
            grownCreate.replace(QStringLiteral("`%1` %2").arg(QLatin1String(c.name), QLatin1String(c.was)),
                                QStringLiteral("`%1` %2").arg(QLatin1String(c.name), QLatin1String(c.grown)));
            grownCreate.replace(QStringLiteral("\"%1\" %2").arg(QLatin1String(c.name), QLatin1String(c.was)),
                                QStringLiteral("\"%1\" %2").arg(QLatin1String(c.name), QLatin1String(c.grown)));
            for (QString& line : grownRead)
                if (line.startsWith(QLatin1String(c.name) + u'\t'))
                    line.replace(QStringLiteral("\t%1\t").arg(QLatin1String(c.was)),
                                 QStringLiteral("\t%1\t").arg(QLatin1String(c.grown)));
        }
        ASSERT_NE(grownCreate, create);
        EXPECT_EQ(
            sql(QStringLiteral("SHOW CREATE TABLE Orders"))
                .join(u'\n')
                .remove(QRegularExpression(QStringLiteral(" AUTO_INCREMENT=[0-9]+")))
                .toStdString(),
            grownCreate.toStdString());
        EXPECT_EQ(sql(attributes), grownRead);
        EXPECT_EQ(sql(indexes), keys);
        EXPECT_EQ(sql(QStringLiteral("SELECT CHAR_LENGTH(name), CHAR_LENGTH(code), CHAR_LENGTH(note), "
                                     "CHAR_LENGTH(tag) FROM Orders")),
                  QStringList{QStringLiteral("50\t10\t300\t20")});
    }
}

// A DBA's table under ANSI_QUOTES, STRICT_ALL_TABLES and
// NO_BACKSLASH_ESCAPES, two rows of their own in it, a datapage run into
// it with the fields' automatic sizes (7,864 and 36,700): each column grows
// to what the values need (the UNIQUE name to 19, type to 12, description to
// 339), never to the fields' sizes, keeping its declaration and keys; the
// user's rows stay byte for byte. A remark no row of the table can hold
// grows to the largest VARCHAR the row allows and is cut there, and the
// run's end status, where the editor and a package say the outcome, counts
// the value cut in that column with the size kept and the row's limit.
TEST_F(MariaDbModes, ATableOfADbaHoldsEveryValueWholeOrSaysTheCutsPerColumn)
{
    sql(QStringLiteral("SET GLOBAL sql_mode = 'ANSI_QUOTES,STRICT_ALL_TABLES,NO_BACKSLASH_ESCAPES'"));
    sql(QStringLiteral(
        "CREATE TABLE catalog_columns (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(12) NOT NULL UNIQUE, "
        "type VARCHAR(8) NOT NULL DEFAULT '' COMMENT 'pg type', description VARCHAR(40) CHARACTER SET utf8mb4 "
        "COLLATE utf8mb4_unicode_ci, pad VARCHAR(15000) CHARACTER SET latin1, remark VARCHAR(10)) "
        "DEFAULT CHARSET=utf8mb4; "
        "INSERT INTO catalog_columns (name, type, description) VALUES ('own_one', 'text', 'C:\\temp''s'), "
        "('own_two', '', NULL)"));
    // The definition but for the counter of its key and the metadata
    // columns the run adds.
    const auto definition = [&] {
        return sql(QStringLiteral("SHOW CREATE TABLE catalog_columns"))
            .join(u'\n')
            .remove(QRegularExpression(QStringLiteral(" AUTO_INCREMENT=[0-9]+")))
            .remove(QRegularExpression(QStringLiteral("\n  \"meta_[a-z_]+\" [^\n]*")))
            .toStdString();
    };
    const QString before = QString::fromStdString(definition());
    const QStringList own = sql(QStringLiteral("SELECT HEX(name), HEX(type), HEX(description) FROM catalog_columns "
                                               "ORDER BY id"));
    ASSERT_EQ(own.value(0), QStringLiteral("6F776E5F6F6E65\t74657874\t433A5C74656D702773"));

    auto stored = savedPage();
    auto entity = savedEntity(stored, QStringLiteral("catalog_columns"));
    entity->setDBConnStr(cnStr());
    entity->Save();
    const struct {
        const char* column;
        qint32 size;
    } fields[] = {{"name", 7864}, {"type", 7864}, {"description", 36700}, {"remark", 36700}};
    qint16 step = 1;
    for (const auto& f : fields) {
        const QString column = QLatin1String(f.column);
        auto field = savedField(entity, column, step++, u'<' + column + u'>', QStringLiteral("</") + column + u'>');
        field->setColumnSize(f.size);
        field->Save();
    }
    auto page = DataPage::create();
    page->Load(stored->Id());
    page->CreateDB(false);
    QStringList statuses;
    QObject::connect(page.get(), &DataPage::OnStatusChange, [&](const QString& text, bool&) { statuses << text; });
    const QStringList names{QStringLiteral("attrelid_of_catalog"), QStringLiteral("attname"), QStringLiteral("atttypid")};
    const QStringList types{QStringLiteral("oid"), QStringLiteral("name"), QStringLiteral("_timestamptz")};
    const QStringList descriptions{QString(339, u'd'), QStringLiteral("C:\\temp's \"name\""), QString(40, u'e')};
    QString text;
    for (int i = 0; i < 3; ++i)
        text += QStringLiteral("<tr><name>%1</name><type>%2</type><description>%3</description><remark>%4</remark>")
                    .arg(names[i], types[i], descriptions[i], i == 0 ? QString(14000, u'r') : QStringLiteral("ok"));
    page->setDoc(std::make_shared<FakeDoc>(FakeDoc::Fields{QStringLiteral("http://catalog.test/columns")}));
    page->Extract(text, false);

    EXPECT_EQ(page->RunErrorCount(), 0) << page->FirstRunError().description().toStdString();
    const qint64 remark = sql(QStringLiteral("SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS WHERE "
                                             "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'catalog_columns' AND "
                                             "COLUMN_NAME = 'remark'"))
                              .value(0)
                              .toLongLong();
    EXPECT_GT(remark, 10000);
    EXPECT_LT(remark, 14000);
    const QString grown = QString(before)
                              .replace(QStringLiteral("\"name\" varchar(12)"), QStringLiteral("\"name\" varchar(19)"))
                              .replace(QStringLiteral("\"type\" varchar(8)"), QStringLiteral("\"type\" varchar(12)"))
                              .replace(QStringLiteral("\"description\" varchar(40)"),
                                       QStringLiteral("\"description\" varchar(339)"))
                              .replace(QStringLiteral("\"remark\" varchar(10)"),
                                       QStringLiteral("\"remark\" varchar(%1)").arg(remark));
    ASSERT_NE(grown, before);
    EXPECT_EQ(definition(), grown.toStdString());
    EXPECT_EQ(sql(QStringLiteral("SELECT HEX(name), HEX(type), HEX(description) FROM catalog_columns WHERE id <= 2 "
                                 "ORDER BY id")),
              own);
    EXPECT_EQ(sql(QStringLiteral("SELECT name, type, CHAR_LENGTH(description), CHAR_LENGTH(remark) FROM "
                                 "catalog_columns WHERE id > 2 ORDER BY id")),
              (QStringList{QStringLiteral("attrelid_of_catalog\toid\t339\t%1").arg(remark),
                           QStringLiteral("attname\tname\t16\t2"), QStringLiteral("atttypid\t_timestamptz\t40\t2")}));
    EXPECT_EQ(sql(QStringLiteral("SELECT description FROM catalog_columns WHERE name = 'attname'")),
              QStringList{QStringLiteral("C:\\temp's \"name\"")});
    const QString said = QStringLiteral("1 value of column remark of catalog_columns was cut to %1 characters: the row's "
                                        "limit: the server cannot make it varchar(%2) (")
                             .arg(remark)
                             .arg(remark + 1);
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_TRUE(statuses.back().startsWith(QStringLiteral("Extraction complete. ") + said)) << statuses.back().toStdString();
    EXPECT_TRUE(page->RunFindings().startsWith(said)) << page->RunFindings().toStdString();
}

// A run over many documents into MariaDB keeps its connection between them;
// a connection the server dropped (a restart, a crash and a start, an idle
// time-out, a killed session) is opened again before the next document, a
// document whose statements failed on the dropped connection is run again
// once on the new one, and a server that stays away costs only the
// documents it misses. The server of the test's own, restarted and killed;
// the rows are counted with the server's client.
class MariaDbKeptStores : public MariaDbModes {
protected:
    void TearDown() override
    {
        if (page)
            page->keepStoresOpen(false);
        page.reset();
        MariaDbModes::TearDown();
    }
    // A datapage of one dataset (n, v) into gm_modes.Items, its table made,
    // keeping its stores open as a package run does.
    void makePage()
    {
        auto stored = savedPage();
        auto entity = savedEntity(stored, QStringLiteral("Items"));
        entity->setDBConnStr(MariaDbServer::mySqlProvCnStr(server->endpoint(), QStringLiteral("gm_modes")));
        entity->Save();
        savedField(entity, QStringLiteral("n"), 1, QStringLiteral("<n>"), QStringLiteral("</n>"));
        savedField(entity, QStringLiteral("v"), 2, QStringLiteral("<v>"), QStringLiteral("</v>"));
        page = DataPage::create();
        page->Load(stored->Id());
        page->CreateDB(false);
        page->keepStoresOpen(true);
    }
    // Document i: kRows rows "i-0" ... "i-19".
    void extract(int i)
    {
        page->setDoc(std::make_shared<FakeDoc>(FakeDoc::Fields{QStringLiteral("http://shop.test/%1").arg(i)}));
        QString text;
        for (int r = 0; r < kRows; ++r)
            text += QStringLiteral("<tr><n>%1-%2</n><v>x</v>").arg(i).arg(r);
        page->Extract(text, false);
        EXPECT_EQ(page->RunErrorCount(), 0) << "document " << i << ": "
                                            << page->FirstRunError().description().toStdString();
    }
    // The rows stored, and how many distinct values of n they hold.
    QString counted() { return sql(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT n) FROM Items")).value(0); }
    // Ends the sessions of the run (every session on gm_modes but the client's).
    void killRunSessions()
    {
        const QStringList ids = sql(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = 'gm_modes' "
                                                   "AND ID <> CONNECTION_ID()"));
        ASSERT_FALSE(ids.isEmpty());
        for (const QString& id : ids)
            sql(QStringLiteral("KILL ") + id);
    }

    static constexpr int kRows = 20;
    std::shared_ptr<DataPage> page;
};

// 300 documents of 20 rows, the server restarted after the 150th: all
// 6,000 rows are stored, each once.
TEST_F(MariaDbKeptStores, ARunOfThreeHundredDocumentsOutlivesARestartOfTheServer)
{
    makePage();
    for (int i = 1; i <= 300; ++i) {
        extract(i);
        if (i == 150) {
            server->halt(false);
            QString why;
            ASSERT_TRUE(server->startAgain(&why)) << why.toStdString();
        }
    }
    EXPECT_EQ(counted(), QStringLiteral("6000\t6000"));
}

// Each way the server drops a kept connection between documents: the next
// document opens it again and stores all its rows; none is lost or doubled.
TEST_F(MariaDbKeptStores, AConnectionTheServerDroppedIsOpenedAgainBeforeTheNextDocument)
{
    // Sessions opened from now on end after two idle seconds.
    sql(QStringLiteral("SET GLOBAL wait_timeout = 2"));
    makePage();
    const struct {
        const char* name;
        std::function<void()> drop;
    } cases[] = {
        {"kill -9 and a start",
         [this] {
             // What was committed reaches the disk within a second.
             QThread::msleep(1500);
             server->halt(true);
             QString why;
             ASSERT_TRUE(server->startAgain(&why)) << why.toStdString();
             sql(QStringLiteral("SET GLOBAL wait_timeout = 2"));
         }},
        {"idle past wait_timeout", [] { QThread::msleep(3500); }},
        {"its session killed", [this] { killRunSessions(); }},
    };
    int doc = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 2; ++i)
            extract(++doc);
        c.drop();
        for (int i = 0; i < 2; ++i)
            extract(++doc);
        EXPECT_EQ(counted(), QStringLiteral("%1\t%1").arg(doc * kRows));
    }
    sql(QStringLiteral("SET GLOBAL wait_timeout = DEFAULT"));
}

// A session killed while a document writes its rows: the document's
// statements after it fail, and the document is run again on a new
// connection, its rows stored once. A server that is down when a document
// starts fails that document only, said as the store's absence
// (StoreLost, which a package run goes on past); once it is back the next
// document is stored.
TEST_F(MariaDbKeptStores, ADocumentWhoseConnectionWasLostIsRunAgainAndAnAbsentServerCostsOnlyItsDocuments)
{
    makePage();
    extract(1);
    int progress = 0;
    bool killed = false;
    QObject::connect(page.get(), &DataPage::OnProgressChange, [&](qint32, qint32) {
        if (++progress == 10 && !killed) {
            killed = true;
            killRunSessions();
        }
    });
    extract(2);
    EXPECT_TRUE(killed);
    EXPECT_EQ(counted(), QStringLiteral("40\t40"));

    server->halt(false);
    page->setDoc(std::make_shared<FakeDoc>(FakeDoc::Fields{QStringLiteral("http://shop.test/3")}));
    QString text = QStringLiteral("<tr><n>3-0</n><v>x</v>");
    EXPECT_THROW(page->Extract(text, false), Failure);
    EXPECT_TRUE(page->StoreLost());
    QString why;
    ASSERT_TRUE(server->startAgain(&why)) << why.toStdString();
    extract(4);
    EXPECT_FALSE(page->StoreLost());
    EXPECT_EQ(counted(), QStringLiteral("60\t60"));
}

// One server of this file's own for the tests that set its globals (the
// sql_mode every session of a run reads, max_allowed_packet), started on
// first use and stopped after the last; each test sets the globals it needs
// and starts from an empty database.
class MariaDbGlobals : public ModelDbTest {
protected:
    static void TearDownTestSuite()
    {
        if (shared)
            shared->stop();
        shared.reset();
    }
    void SetUp() override
    {
        if (!shared)
            GM_START_OWN_MARIADB(shared);
        sql(QStringLiteral("SET GLOBAL sql_mode = DEFAULT; SET GLOBAL max_allowed_packet = DEFAULT; "
                           "DROP DATABASE IF EXISTS gm_globals; CREATE DATABASE gm_globals"),
            QString());
    }
    void TearDown() override
    {
        if (page)
            page->keepStoresOpen(false);
        page.reset();
    }
    QStringList sql(const QString& text, const QString& database = QStringLiteral("gm_globals"))
    {
        QString error;
        const QStringList lines = MariaDbServer::clientQuery(shared->endpoint(), database, text, &error);
        EXPECT_TRUE(error.isEmpty()) << text.toStdString() << ": " << error.toStdString();
        return lines;
    }
    QString cnStr() const { return MariaDbServer::mySqlProvCnStr(shared->endpoint(), QStringLiteral("gm_globals")); }
    // A datapage of one dataset into gm_globals.<table>, one field per
    // column (cut between <column> and </column>, of size: 0 for none), with
    // the metadata columns of ids meta, its tables made; kept open between
    // documents as a package run keeps it.
    void makePage(const QString& table, const QStringList& columns, qint32 size, std::initializer_list<qint32> meta = {})
    {
        auto stored = savedPage();
        auto entity = savedEntity(stored, table);
        entity->setDBConnStr(cnStr());
        entity->Save();
        qint16 step = 1;
        for (const QString& c : columns) {
            auto field = savedField(entity, c, step++, u'<' + c + u'>', QStringLiteral("</") + c + u'>');
            field->setColumnSize(size);
            field->Save();
        }
        auto fields = std::make_shared<MetaFields>();
        for (qint32 id : meta)
            fields->Add(std::make_shared<MetaField>()->Load(id));
        fields->SaveAll(entity->Id());
        page = DataPage::create();
        page->Load(stored->Id());
        QObject::connect(page.get(), &DataPage::OnStatusChange, [this](const QString& text, bool&) { status = text; });
        page->CreateDB(false);
        page->keepStoresOpen(true);
    }
    // Runs the page over document i made of rows, each "<tr>" + its text.
    void extract(int i, const QStringList& rows)
    {
        page->setDoc(std::make_shared<FakeDoc>(FakeDoc::Fields{QStringLiteral("http://shop.test/%1").arg(i)}));
        QString text;
        for (const QString& r : rows)
            text += QStringLiteral("<tr>") + r;
        page->Extract(text, false);
    }
    QString trace() const
    {
        QFile f(db.dataRoot() + QStringLiteral("/TraceFile.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    static inline std::unique_ptr<MariaDbServer> shared;
    std::shared_ptr<DataPage> page;
    QString status;  // the page's last status
};

const char* const kSixModes[] = {"DEFAULT",          "'ANSI_QUOTES'",           "'STRICT_ALL_TABLES'",
                                 "'NO_BACKSLASH_ESCAPES'", "'PAD_CHAR_TO_FULL_LENGTH'", "'ORACLE'"};

// A DBA's UNIQUE keys USING HASH (one over a short column, one over two
// columns with a comment), a descending key and a UNIQUE BTREE key keep
// their kind through every ALTER of a run, in each sql_mode: the metadata
// columns the run adds, the growth of the short column for a value of 2,000
// characters, and the checks on a copy of the table. MariaDB rebuilds a
// HASH key over a short column as BTREE on any ALTER of its table; each is
// declared again as it was. SHOW CREATE TABLE (read without the mode's
// omissions) and SHOW INDEX are as before but for the grown columns and the
// added ones; the long value is stored whole; a value past what the BTREE
// key holds (in two of the modes: its search is the costly part) is cut with
// that key's own limit, the HASH keys declared again on each copy it is
// checked on.
TEST_F(MariaDbGlobals, AUsersHashKeysStayHashThroughEveryAlterOfARunInEverySqlMode)
{
    const QString indexes = QStringLiteral("SELECT INDEX_NAME, SEQ_IN_INDEX, COLUMN_NAME, IFNULL(SUB_PART, '-'), "
                                           "IFNULL(COLLATION, '-'), INDEX_TYPE, NON_UNIQUE, INDEX_COMMENT FROM "
                                           "information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND "
                                           "TABLE_NAME = 'h' ORDER BY INDEX_NAME, SEQ_IN_INDEX");
    // The table as SHOW CREATE TABLE writes it, but for the counter of its
    // key and the metadata columns the run adds, its keys in name order (a
    // key declared again comes after the others).
    const auto definition = [&] {
        const QStringList lines = sql(QStringLiteral("SET SESSION sql_mode = ''; SHOW CREATE TABLE h"))
                                      .join(u'\n')
                                      .remove(QRegularExpression(QStringLiteral(" AUTO_INCREMENT=[0-9]+")))
                                      .remove(QRegularExpression(QStringLiteral("\n  `meta_[a-z_]+` [^\n]*")))
                                      .split(u'\n');
        const QRegularExpression isKey(QStringLiteral("^  (PRIMARY |UNIQUE |FULLTEXT |SPATIAL )?KEY "));
        QStringList out, keys;
        qsizetype at = -1;
        for (QString line : lines) {
            if (line.endsWith(u','))
                line.chop(1);
            if (!line.contains(isKey)) {
                out << line;
            } else {
                at = at < 0 ? out.size() : at;
                keys << line;
            }
        }
        keys.sort();
        for (qsizetype i = 0; i < keys.size(); ++i)
            out.insert(at + i, keys[i]);
        return out.join(u'\n');
    };
    const QStringList columns{QStringLiteral("name"), QStringLiteral("code")};
    int doc = 0;
    for (const char* mode : kSixModes) {
        SCOPED_TRACE(mode);
        // The code's value, and what the column holds of it.
        const bool past = mode == kSixModes[0] || mode == std::end(kSixModes)[-1];
        const int code = past ? 768 : 20;
        sql(QStringLiteral("SET GLOBAL sql_mode = %1; DROP TABLE IF EXISTS h").arg(QLatin1String(mode)));
        sql(QStringLiteral(
            "SET SESSION sql_mode = ''; CREATE TABLE h (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(12), "
            "code VARCHAR(10), tag VARCHAR(5), UNIQUE KEY uq_hash (name) USING HASH, UNIQUE KEY uq_pair (tag, code) "
            "USING HASH COMMENT 'pair\\\\s ''key''', KEY k_tag (tag DESC), UNIQUE KEY uq_code (code)) "
            "DEFAULT CHARSET=utf8mb4"));
        const QString before = definition();
        const QStringList keys = sql(indexes);
        ASSERT_EQ(keys.filter(QRegularExpression(QStringLiteral("^uq_hash\t1\tname\t.*\tHASH\t0\t"))).size(), 1)
            << keys.join(u'|').toStdString();

        makePage(QStringLiteral("h"), columns, 7864, {8, 9, 20});
        ASSERT_EQ(sql(indexes), keys);
        extract(++doc, {QStringLiteral("<name>a</name><code>x</code>"),
                        QStringLiteral("<name>%1</name><code>%2</code>").arg(QString(2000, u'n'), QString(past ? 800 : 20, u'c')),
                        QStringLiteral("<name>b</name><code>y</code>")});
        EXPECT_EQ(page->RunErrorCount(), 0) << page->FirstRunError().description().toStdString();
        EXPECT_EQ(sql(indexes), keys);
        EXPECT_EQ(definition().toStdString(), QString(before)
                                                  .replace(QStringLiteral("`name` varchar(12)"),
                                                           QStringLiteral("`name` varchar(2000)"))
                                                  .replace(QStringLiteral("`code` varchar(10)"),
                                                           QStringLiteral("`code` varchar(%1)").arg(code))
                                                  .toStdString());
        EXPECT_EQ(sql(QStringLiteral("SELECT CHAR_LENGTH(name), CHAR_LENGTH(code), meta_occur_count FROM h ORDER BY "
                                     "id")),
                  (QStringList{QStringLiteral("1\t1\t3"), QStringLiteral("2000\t%1\t3").arg(code),
                               QStringLiteral("1\t1\t3")}));
        EXPECT_EQ(status.contains(QStringLiteral(
                      "1 value of column code of h was cut to 768 characters: the key's limit: as varchar(769), its "
                      "key uq_code would become HASH instead of BTREE.")),
                  past)
            << status.toStdString();
        page->keepStoresOpen(false);
    }
    const QString said = trace();
    EXPECT_TRUE(said.contains(QStringLiteral("The column meta_occur_count was added to the table h. The server rebuilt "
                                             "keys of the table on the change, each declared again as it was: ")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("uq_hash (made BTREE, declared again as HASH)"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("uq_hash would become"))) << said.toStdString();
}

// A server that takes at most 16,384 bytes in one statement, in each
// sql_mode: a row past it is that row's failure, said with the server's
// limit and how to raise it, and the document's other rows are stored, on
// the connection the run keeps between documents. A row whose values alone
// are past the limit is refused before it is sent; a row just under it
// whose statement is past it is refused by the server, which ends the
// connection: the connection is opened again and the document run again
// without that row (twice for a document of two). Every row not stored is
// counted in the document's status. A row of 16,000 characters, and one of
// 6,000 two-byte characters, fit and are stored; 9,000 two-byte characters
// do not.
TEST_F(MariaDbGlobals, ARowPastTheServersPacketLimitIsThatRowsFailureAndTheDocumentsOtherRowsAreStored)
{
    sql(QStringLiteral("SET GLOBAL max_allowed_packet = 16384"));
    ASSERT_EQ(sql(QStringLiteral("SELECT @@GLOBAL.max_allowed_packet")), QStringList{QStringLiteral("16384")});
    const auto key = [](int d, int r) { return QStringLiteral("%1-%2").arg(d).arg(r); };
    // The columns n (the document and row) and v of a document's 20 rows.
    const auto rows = [&](int d, const std::map<int, QString>& longs) {
        QStringList out;
        for (int r = 0; r < 20; ++r) {
            const auto it = longs.find(r);
            out << QStringLiteral("<n>%1</n><v>%2</v>").arg(key(d, r), it == longs.end() ? QStringLiteral("x") : it->second);
        }
        return out;
    };
    // Under the limit by its values, past it by its statement: the values
    // and the execute's least header are 16,382 bytes.
    const auto nearly = [&](int d, int r) { return QString(16372 - key(d, r).size(), u'k'); };
    const QString packet = QStringLiteral("The server takes at most 16384 bytes in one statement (its "
                                          "max_allowed_packet), and this one takes %1. An administrator "
                                          "can raise the limit: SET GLOBAL max_allowed_packet = 1048576 (for "
                                          "connections opened afterwards), or max_allowed_packet = 1M in the [mysqld] "
                                          "section of the server's configuration.");
    const QString unsent = QStringLiteral("The statement was not sent: it is larger than the server takes. ");
    const auto atLeast = [](qint64 n) { return QStringLiteral("at least %1 bytes").arg(n); };
    int doc = 0;
    for (const char* mode : kSixModes) {
        SCOPED_TRACE(mode);
        sql(QStringLiteral("SET GLOBAL sql_mode = %1; DROP TABLE IF EXISTS Items").arg(QLatin1String(mode)));
        makePage(QStringLiteral("Items"), {QStringLiteral("n"), QStringLiteral("v")}, 0);
        const int b = doc;  // the documents b+1 ... b+5
        const struct {
            std::map<int, QString> longs;  // by row
            qint64 notStored;
            QString first;  // how the first error starts, and its end
            QString limit;
        } docs[] = {
            {{{3, QString(16000, u'f')}, {9, QString(6000, QChar(0xe9))}}, 0, {}, {}},
            {{{5, QString(40000, u'l')}}, 1, unsent, packet.arg(atLeast(10 + key(b + 2, 5).size() + 40000))},
            {{{2, QString(9000, QChar(0xe9))}}, 1, unsent, packet.arg(atLeast(10 + key(b + 3, 2).size() + 18000))},
            // The server's own words ("Got a packet bigger than...", or
            // "Server has gone away" when it closed first), then the bounds
            // of the execute: its header, the two values with their types
            // and length prefixes.
            {{{3, nearly(b + 4, 3)}, {12, nearly(b + 4, 12)}}, 2, QString(),
             packet.arg(QStringLiteral("from 16382 to %1 bytes").arg(16382 + 1 + 1 + 4 + 9 + 9))},
            {{}, 0, {}, {}},
        };
        for (const auto& d : docs) {
            SCOPED_TRACE(doc + 1);
            ++doc;
            extract(doc, rows(doc, d.longs));
            EXPECT_EQ(page->RowsNotStored(), d.notStored);
            EXPECT_EQ(page->RunErrorCount(), d.notStored) << page->FirstRunError().description().toStdString();
            if (d.notStored == 0)
                continue;
            const QString error = page->FirstRunError().description();
            EXPECT_TRUE(error.startsWith(d.first)) << error.toStdString();
            EXPECT_TRUE(error.endsWith(d.limit)) << error.toStdString();
            EXPECT_TRUE(status.startsWith(DataPage::rowsNotStoredSaid(d.notStored) +
                                          QStringLiteral("Extraction complete with %1 errors; the first: ")
                                              .arg(d.notStored)))
                << status.toStdString();
        }
        // Each document's rows but those refused, each once.
        EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT n), SUM(CHAR_LENGTH(v) > 1) FROM Items")),
                  QStringList{QStringLiteral("96\t96\t2")});
        EXPECT_EQ(sql(QStringLiteral("SELECT n FROM Items WHERE n IN ('%1', '%2', '%3', '%4', '%5')")
                          .arg(key(b + 2, 5), key(b + 3, 2), key(b + 4, 3), key(b + 4, 12), key(b + 4, 4))),
                  QStringList{key(b + 4, 4)});
        page->keepStoresOpen(false);
    }
}

}  // namespace
