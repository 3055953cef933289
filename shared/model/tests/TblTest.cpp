/*
 * Checks how a dataset's output table is created, completed, rebuilt and cleared on SQL Server,
 * MySQL, SQLite and workbooks. The first group compares generated SQL text and parsed definitions
 * without opening a store. The TblStores tests then run the real path: dataset() builds an Entity
 * from a column list, Tbl().Create makes or adapts its table, Entity::Extract fills it from tagged
 * text, and the result is read back through a Connection, a workbook reader or the sqlite3
 * command. Tables are made before rows are extracted into them. Messages that are logged rather
 * than raised are read from TraceFile.txt under the fixture's data root.
 */
#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <ostream>
#include <thread>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "platform/data/Connection.h"
#include "platform/workbook/Workbook.h"
#include "shared/metabase/MetaEntity.h"
#include "shared/metabase/MetaField.h"
#include "shared/metabase/MetaFields.h"
#include "shared/model/Attrib.h"
#include "shared/model/Attributes.h"
#include "shared/model/Entity.h"
#include "shared/model/ModelErrors.h"
#include "shared/model/Tbl.h"
#include "shared/model/tests/ModelTestSupport.h"
#include "shared/rulesdb/Database.h"
#include "tests/support/OpenpyxlReader.h"
#include "tests/support/WorkbookCnStr.h"

using namespace model_test;

namespace {

// One shape serves the three dialect goldens, so a change here changes each expected text below.
// It covers a sized field, the two unsized forms, a metadata column and a generated key.
Tbl::Shape ordersShape()
{
    Tbl::Shape s;
    s.tableName = QStringLiteral("Orders");
    // A positive size becomes VARCHAR(n), so 50 gives VARCHAR(50). Both -1 and 0 mean unlimited
    // text: VARCHAR(Max) on SQL Server, LONGTEXT on MySQL and TEXT on SQLite.
    s.fields = {{QStringLiteral("Title"), 50}, {QStringLiteral("Body"), -1}, {QStringLiteral("Note"), 0}};
    // Metadata columns are a list of their own because they follow the dataset's fields in the
    // table, and on SQL Server and MySQL come after the placeholder column is dropped.
    s.metaColumns = {{QStringLiteral("meta_source_uri"), 2048}};
    s.pkColumn = QStringLiteral("OrderId");
    s.isPKSurrogate = true;
    return s;
}

// Keeps the SQL text in execution order and leaves out each statement's fallback and raises flag,
// so those are checked separately where they matter.
QStringList sqlOf(const std::vector<Tbl::Statement>& statements)
{
    QStringList out;
    for (const auto& s : statements)
        out << s.sql;
    return out;
}

TEST(TblDdl, SqlServerGoldenText)
{
    // The physical table name is passed apart from the shape, whose own name stays Orders. The
    // prefixed name must reach each statement, the name of the key constraint included.
    const auto statements = Tbl::sqlServerStatements(ordersShape(), QStringLiteral("##7391Orders"));
    // The order matters: a table cannot be created without a column, so a placeholder comes first
    // and is dropped once real fields exist. The key goes last, after the metadata column.
    EXPECT_EQ(sqlOf(statements),
              QStringList({
                  "CREATE TABLE [##7391Orders]([xxx_temp_column_delete_later_xxx] [int])",
                  "ALTER TABLE [##7391Orders] ADD [Title] VARCHAR(50) NULL",
                  "ALTER TABLE [##7391Orders] ADD [Body] VARCHAR(Max) NULL",
                  "ALTER TABLE [##7391Orders] ADD [Note] VARCHAR(Max) NULL",
                  "ALTER TABLE [##7391Orders] DROP COLUMN xxx_temp_column_delete_later_xxx",
                  "ALTER TABLE [##7391Orders] ADD [meta_source_uri] VARCHAR(2048) NULL",
                  "ALTER TABLE [##7391Orders] ADD [OrderId] INT IDENTITY",
                  "ALTER TABLE [##7391Orders] ADD CONSTRAINT [PK_##7391Orders] PRIMARY KEY ([OrderId])",
              }));
    // Index 0 is the CREATE, so index 1 adds Title. Its fallback alters the column to the same
    // type, which suits a table that already has a Title column.
    EXPECT_EQ(statements[1].fallback,
              QStringLiteral("ALTER TABLE [##7391Orders] ALTER COLUMN [Title] VARCHAR(50) NULL"));
    // The flag is set on a field's ADD and clear on the CREATE, so the two statements are not
    // interchangeable to whatever runs them.
    EXPECT_TRUE(statements[1].raises);
    EXPECT_FALSE(statements[0].raises);
}

TEST(TblDdl, MySqlGoldenText)
{
    // Takes no separate table name, so the shape's own name is used. The shape asks for the key
    // OrderId, yet no statement here adds it.
    const auto statements = Tbl::mySqlStatements(ordersShape());
    // The comparison is exact to the byte, so the doubled spaces before DROP COLUMN and before the
    // metadata column's name are part of the expected text.
    EXPECT_EQ(sqlOf(statements),
              QStringList({
                  "CREATE TABLE IF NOT EXISTS `Orders` ( xxx_temp_column_delete_later_xxx INT) DEFAULT CHARSET=utf8mb4",
                  "ALTER TABLE `Orders` ADD `Title` VARCHAR(50) NULL",
                  "ALTER TABLE `Orders` ADD `Body` LONGTEXT NULL",
                  "ALTER TABLE `Orders` ADD `Note` LONGTEXT NULL",
                  "ALTER TABLE `Orders`  DROP COLUMN xxx_temp_column_delete_later_xxx",
                  "ALTER TABLE `Orders` ADD  `meta_source_uri` VARCHAR(2048) NULL",
              }));
    EXPECT_EQ(statements[1].fallback, QStringLiteral("ALTER TABLE `Orders`  CHANGE `Title` `Title` VARCHAR(50) NULL"));
}

TEST(TblDdl, SqliteGoldenText)
{
    // SQLite gets a single CREATE with no placeholder step. The generated key is declared inline
    // as INTEGER PRIMARY KEY, the form SQLite requires for AUTOINCREMENT.
    EXPECT_EQ(Tbl::sqliteCreateStatement(ordersShape(), QStringLiteral("##7391Orders")),
              QStringLiteral("CREATE TABLE IF NOT EXISTS \"##7391Orders\" (\"Title\" VARCHAR(50), \"Body\" TEXT, "
                             "\"Note\" TEXT, \"meta_source_uri\" VARCHAR(2048), \"OrderId\" INTEGER PRIMARY KEY "
                             "AUTOINCREMENT)"));
    // The same shape under its plain name differs in the table name alone.
    EXPECT_EQ(Tbl::sqliteCreateStatement(ordersShape(), QStringLiteral("Orders")),
              QStringLiteral("CREATE TABLE IF NOT EXISTS \"Orders\" (\"Title\" VARCHAR(50), \"Body\" TEXT, "
                             "\"Note\" TEXT, \"meta_source_uri\" VARCHAR(2048), \"OrderId\" INTEGER PRIMARY KEY "
                             "AUTOINCREMENT)"));
}

// One raw name with the quoted form expected from each dialect. The rule is that the dialect's
// closing quote is doubled inside the name and other characters stay as they are.
struct QuoteCase {
    const char* name;
    const char* sqlServer;
    const char* mySql;
    const char* sqlite;
};

// Google Test finds this by argument-dependent lookup and prints the raw name for a failing case
// instead of a dump of the struct's bytes.
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }

class TblQuoting : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(TblQuoting, NamesAreQuotedPerDialect)
{
    const QuoteCase& c = GetParam();
    // The shape has no key and no metadata columns, so the SQLite text holds just one column and
    // the SQL Server and MySQL lists have the field's ADD at index 1.
    Tbl::Shape s;
    s.tableName = QString::fromLatin1(c.name);
    // The same name serves as table and column, so both places where an identifier is written go
    // through the quoting. QString::arg fills both %1 markers from one argument.
    s.fields = {{QString::fromLatin1(c.name), 10}};
    const QString n = QString::fromLatin1(c.name);
    EXPECT_EQ(Tbl::sqlServerStatements(s, n)[1].sql,
              QStringLiteral("ALTER TABLE %1 ADD %1 VARCHAR(10) NULL").arg(QString::fromLatin1(c.sqlServer)));
    EXPECT_EQ(Tbl::mySqlStatements(s)[1].sql,
              QStringLiteral("ALTER TABLE %1 ADD %1 VARCHAR(10) NULL").arg(QString::fromLatin1(c.mySql)));
    EXPECT_EQ(Tbl::sqliteCreateStatement(s, n),
              QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%1 VARCHAR(10))").arg(QString::fromLatin1(c.sqlite)));
    // A DELETE takes the bare name and a dialect, so it is checked apart from the CREATE and ALTER
    // texts.
    EXPECT_EQ(Tbl::deleteStatement(n, db::Dialect::SqlServer),
              QStringLiteral("DELETE FROM ") + QString::fromLatin1(c.sqlServer));
    EXPECT_EQ(Tbl::deleteStatement(n, db::Dialect::MySql),
              QStringLiteral("DELETE FROM ") + QString::fromLatin1(c.mySql));
    EXPECT_EQ(Tbl::deleteStatement(n, db::Dialect::Sqlite),
              QStringLiteral("DELETE FROM ") + QString::fromLatin1(c.sqlite));
}

// Each name holds a quote character of one dialect. For a]b, SQL Server doubles the bracket to
// [a]]b], while MySQL and SQLite leave it alone inside their own quotes.
INSTANTIATE_TEST_SUITE_P(Names, TblQuoting,
                         ::testing::Values(QuoteCase{"a]b", "[a]]b]", "`a]b`", "\"a]b\""},
                                           QuoteCase{"a`b", "[a`b]", "`a``b`", "\"a`b\""},
                                           QuoteCase{"a\"b", "[a\"b]", "`a\"b`", "\"a\"\"b\""}));

TEST(TblDdl, KeyRules)
{
    // The shape still says the key is surrogate after its name is cleared, so this shows that an
    // empty key name alone is enough to leave the key out.
    Tbl::Shape s = ordersShape();
    s.pkColumn.clear();
    EXPECT_FALSE(Tbl::sqliteCreateStatement(s, QStringLiteral("t")).contains(QStringLiteral("PRIMARY KEY")));
    EXPECT_FALSE(
        sqlOf(Tbl::sqlServerStatements(s, QStringLiteral("t"))).join(u'\n').contains(QStringLiteral("IDENTITY")));
    // The shape already has a field Title, and names compare without case. Adding a key named
    // title would declare the same column twice, so no key is written.
    s.pkColumn = QStringLiteral("title");
    EXPECT_FALSE(Tbl::sqliteCreateStatement(s, QStringLiteral("t")).contains(QStringLiteral("PRIMARY KEY")));
}

// The CREATE text of a rebuild: only the named column's type changes, the
// key goes after the last column (before the table's constraints), the
// table gets its new name, and every other byte stays, whatever the text's
// quoting and comments.
TEST(TblDdl, RevisedCreateChangesOnlyTheNamedTypesAndKeepsEveryOtherByte)
{
    // The first texts put commas and parentheses inside strings, quoted names and comments, where
    // they must not split columns: "title," is another column than title. An untyped title gains a
    // type, and a schema prefix such as main. goes with the old name. A view, a CREATE TABLE AS,
    // an unclosed parenthesis, a list with no column and an empty text each give an empty result,
    // which tells the caller that there is nothing usable.
    const struct {
        const char* create;
        const char* revised;  // empty: not a text the revision reads
    } cases[] = {
        {"CREATE TABLE Orders (id INTEGER PRIMARY KEY, Title VARCHAR(5) NOT NULL DEFAULT 'a,b', qty INT CHECK "
         "(qty > 0), UNIQUE (Title))",
         "CREATE TABLE \"new\" (id INTEGER PRIMARY KEY, Title VARCHAR(80) NOT NULL DEFAULT 'a,b', qty INT CHECK "
         "(qty > 0), \"k\" INTEGER, UNIQUE (Title))"},
        {"CREATE TABLE \"Or\"\"ders\" (\"TiTle\" varchar ( 5 ) COLLATE NOCASE, [b, c] TEXT, `d``)` CHARACTER "
         "VARYING(9), \"title,\" VARCHAR(5))",
         "CREATE TABLE \"new\" (\"TiTle\" VARCHAR(80) COLLATE NOCASE, [b, c] TEXT, `d``)` CHARACTER VARYING(9), "
         "\"title,\" VARCHAR(5), \"k\" INTEGER)"},
        {"CREATE TABLE main.t(-- a comment, with (parens\n title /* VARCHAR(1), x */ NVARCHAR(5), untyped)",
         "CREATE TABLE \"new\"(-- a comment, with (parens\n title /* VARCHAR(1), x */ VARCHAR(80), untyped, \"k\" "
         "INTEGER)"},
        {"CREATE TABLE t (untyped, title) WITHOUT ROWID", "CREATE TABLE \"new\" (untyped, title VARCHAR(80), \"k\" INTEGER) WITHOUT ROWID"},
        {"CREATE TABLE IF NOT EXISTS t (TITLE VARCHAR(5))", "CREATE TABLE IF NOT EXISTS \"new\" (TITLE VARCHAR(80), \"k\" INTEGER)"},
        {"CREATE VIEW t AS SELECT 1", ""},
        {"CREATE TABLE t AS SELECT 1 AS title", ""},
        {"CREATE TABLE t (title VARCHAR(5)", ""},
        {"CREATE TABLE t (CHECK (1))", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.create);
        // The change is asked for as title while the texts spell it Title, TiTle and TITLE, so the
        // match ignores case and the text's own spelling stays. The new name and the key column
        // are passed as finished SQL, already quoted.
        EXPECT_EQ(Tbl::revisedSqliteCreate(QString::fromUtf8(c.create), QStringLiteral("\"new\""),
                                           {{QStringLiteral("title"), QStringLiteral("VARCHAR(80)")}},
                                           {QStringLiteral("\"k\" INTEGER")}),
                  QString::fromUtf8(c.revised));
    }
}

// A column's definition as the server's SHOW CREATE TABLE reports it: the
// type apart from the rest, found by its name in any case, a doubled
// backquote in a name read as one, keys and other columns skipped.
TEST(TblDdl, MySqlColumnDefinitionIsReadFromTheServersCreateText)
{
    // The doubled backslash keeps \n as two characters within the comment, as the server prints
    // it, so a column's definition stays on one line. The key also called name and the quoted name
    // inside the comment are there to mislead a loose search.
    const QString create = QStringLiteral(
        "CREATE TABLE `Orders` (\n"
        "  `id` int(11) NOT NULL AUTO_INCREMENT,\n"
        "  `name` varchar(10) CHARACTER SET latin1 COLLATE latin1_general_cs NOT NULL DEFAULT '' COMMENT "
        "'a `name`, with\\nlines',\n"
        "  `we``ird` tinytext DEFAULT NULL,\n"
        "  `qty` int(11) NOT NULL DEFAULT 0,\n"
        "  PRIMARY KEY (`id`),\n"
        "  UNIQUE KEY `name` (`name`)\n"
        ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci");
    // NAME finds name in another case, and we`ird finds the doubled spelling. The name weird is no
    // column, and Orders is the table itself, so both give an empty type and an empty rest.
    const struct {
        const char* column;
        const char* type;
        const char* rest;
    } cases[] = {
        {"NAME", "varchar(10)",
         " CHARACTER SET latin1 COLLATE latin1_general_cs NOT NULL DEFAULT '' COMMENT 'a `name`, with\\nlines'"},
        {"we`ird", "tinytext", " DEFAULT NULL"},
        {"qty", "int(11)", " NOT NULL DEFAULT 0"},
        {"weird", "", ""},
        {"Orders", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        // The rest keeps its leading space, so a new type can be put directly in front of it to
        // form a complete definition again.
        const auto [type, rest] = Tbl::mySqlColumnDefinition(create, QString::fromUtf8(c.column));
        EXPECT_EQ(type, QString::fromUtf8(c.type));
        EXPECT_EQ(rest, QString::fromUtf8(c.rest));
    }
}

// The same definition in a session of another sql_mode: under ANSI_QUOTES
// the server writes names in double quotes; under NO_BACKSLASH_ESCAPES the
// rest is written again so that each string, which the server writes with
// backslash escapes whatever the mode, reads back as the same text, and
// names (in either quote) and expressions keep every byte.
TEST(TblDdl, MySqlColumnDefinitionIsWrittenForTheSessionsMode)
{
    // Two layers of escaping meet here. The C++ text C:\\\\dir is C:\\dir in the server's output,
    // which stands for the value C:\dir.
    const QString backquoted = QStringLiteral(
        "CREATE TABLE `o` (\n"
        "  `na\"me` varchar(10) NOT NULL DEFAULT 'C:\\\\dir' COMMENT 'it''s C:\\\\dir\\n\\ttab',\n"
        "  `e` varchar(10) DEFAULT concat('a\\\\b','it\\'s',`na\"me`) COMMENT 'x\\\\%\\0y\\Z',\n"
        "  PRIMARY KEY (`id`)\n"
        ")");
    // The name with a double quote inside is rewritten first, because that quote must be doubled
    // once it becomes the delimiter. After a plain swap of backquotes the name would read "na"me"
    // and could no longer be found by this replacement.
    QString ansi = backquoted;
    ansi.replace(QStringLiteral("`na\"me`"), QStringLiteral("\"na\"\"me\"")).replace(u'`', u'"');
    // With backslash escapes on, the rest comes back unchanged. With them off, C:\\dir becomes
    // C:\dir, \n and \t become a real line feed and tab, it\'s becomes it''s, \0 becomes a NUL
    // character and \Z the character 0x1A. The pair \\% becomes \%, since only the first backslash
    // was an escape.
    const struct {
        const char* name;
        bool backslashEscapes;
        bool ansiQuotes;
        const char* column;
        QString rest;
    } cases[] = {
        {"default", true, false, "na\"me",
         QStringLiteral(" NOT NULL DEFAULT 'C:\\\\dir' COMMENT 'it''s C:\\\\dir\\n\\ttab'")},
        {"no backslash escapes", false, false, "na\"me",
         QStringLiteral(" NOT NULL DEFAULT 'C:\\dir' COMMENT 'it''s C:\\dir\n\ttab'")},
        {"expression", false, false, "e",
         QStringLiteral(" DEFAULT concat('a\\b','it''s',`na\"me`) COMMENT 'x\\%") + QChar(u'\0') + u'y' +
             QChar(char16_t(0x1A)) + u'\''},
        {"ANSI quotes", true, true, "na\"me",
         QStringLiteral(" NOT NULL DEFAULT 'C:\\\\dir' COMMENT 'it''s C:\\\\dir\\n\\ttab'")},
        {"ANSI quotes, no backslash escapes", false, true, "e",
         QStringLiteral(" DEFAULT concat('a\\b','it''s',\"na\"\"me\") COMMENT 'x\\%") + QChar(u'\0') + u'y' +
             QChar(char16_t(0x1A)) + u'\''},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both flags are set for each case, so a case does not depend on the mode's defaults.
        db::MySqlMode mode;
        mode.backslashEscapes = c.backslashEscapes;
        mode.ansiQuotes = c.ansiQuotes;
        // The create text must be quoted as the mode says, so the matching one of the two texts is
        // chosen here.
        const auto [type, rest] = Tbl::mySqlColumnDefinition(c.ansiQuotes ? ansi : backquoted,
                                                             QString::fromUtf8(c.column), mode);
        EXPECT_EQ(type, QStringLiteral("varchar(10)"));
        EXPECT_EQ(rest, c.rest);
        // The other quote does not start a column's line.
        mode.ansiQuotes = !c.ansiQuotes;
        // An empty type is how a column that was not found is reported, the same as for an unknown
        // name.
        EXPECT_TRUE(Tbl::mySqlColumnDefinition(c.ansiQuotes ? ansi : backquoted, QString::fromUtf8(c.column), mode)
                        .first.isEmpty());
    }
}

// Datasets built in memory, with the metadata columns the test names.
class TblStores : public ModelDbTest {
public:
    // Builds an unsaved dataset whose fields have a name, a size and a step but no tags. That is
    // enough to create a table; a test that extracts rows must also set the connection string, the
    // row's start text and each field's tags.
    std::shared_ptr<Entity> dataset(const QString& table, const std::vector<Tbl::Column>& fields)
    {
        auto entity = Entity::create();
        // A new Entity selects default metadata columns. The empty set replaces them, so a created
        // table holds just the fields the test lists.
        entity->setSelectedMetaFields(std::make_shared<MetaFields>());
        entity->setTableName(table);
        qint16 step = 1;
        for (const auto& c : fields) {
            // Add and setStep get the same number, since the step is raised only after setStep has
            // taken it. Two fields therefore get steps 1 and 2, in table order.
            auto field = entity->Attributes()->Add(Attrib::create(), {}, step);
            field->setColumnName(c.name);
            field->setColumnSize(c.size);
            field->setStep(step++);
        }
        return entity;
    }

protected:
    // The form of connection string that the tests use for the program's own server, where the
    // catalog name picks the database.
    static QString ownServer(const QString& catalog)
    {
        return QStringLiteral("Provider=SQLOLEDB;Initial Catalog=") + catalog +
               QStringLiteral(";Data Source=HOST\\TallowindStd");
    }
    // The file lies under the fixture's data root, so a bare name such as out.sqlite is enough and
    // tests can find the same file again.
    QString sqliteFile(const QString& name) const
    {
        return QStringLiteral("Provider=SQLite;Data Source=") + db.dataRoot() + u'/' + name;
    }
    // The extension in the name selects the kind of workbook; the tests below use both .xls and
    // .xlsx.
    QString workbook(const QString& name) const
    {
        return workbookCnStr(db.dataRoot() + u'/' + name);
    }
    // Names come in the order the connection reports the columns, so a comparison with a list also
    // checks where an added column landed.
    static QStringList columnNames(db::Connection& conn, const QString& table)
    {
        QStringList out;
        for (const auto& c : conn.columns(table))
            out << c.name;
        return out;
    }
};

TEST_F(TblStores, TemporaryTableIsReadableFromAnotherConnectionUntilDropDB)
{
    auto orders = dataset(QStringLiteral("Orders"), {{QStringLiteral("Title"), 50}});
    const QString cnStr = ownServer(QStringLiteral("TestRun_1a"));
    {
        // The Tbl ends with this block, so the connection opened after it shows that the temporary
        // table outlives the object that made it.
        Tbl tbl;
        // The temporary flag puts ## before the prefix, so Orders with prefix 7391 is stored as
        // ##7391Orders.
        tbl.Create(cnStr, orders, true, QStringLiteral("7391"));
        db::Connection other(cnStr);
        EXPECT_EQ(columnNames(other, QStringLiteral("##7391Orders")), QStringList({"Title"}));
    }
    db::Connection after(cnStr);
    EXPECT_NO_THROW(after.columns(QStringLiteral("##7391Orders")));
    // Closed before the drop, so the test holds no connection of its own on the catalog being
    // removed.
    after.close();
    Database().Drop(cnStr);
    db::Connection gone;
    // After the drop the failure must come from opening the catalog, not merely from looking up a
    // table in it.
    EXPECT_ANY_THROW(gone.open(cnStr));
}

TEST_F(TblStores, PrefixWithoutTemporaryTablesAndPlainNamesElsewhere)
{
    auto orders = dataset(QStringLiteral("Orders"), {{QStringLiteral("Title"), 50}});
    // Without the temporary flag the prefix is still used but ## is not, so the table is
    // 7391Orders.
    Tbl().Create(ownServer(QStringLiteral("Out")), orders, false, QStringLiteral("7391"));
    db::Connection own(ownServer(QStringLiteral("Out")));
    EXPECT_NO_THROW(own.columns(QStringLiteral("7391Orders")));
    // For a SQLite file both the temporary flag and the prefix are ignored, and the table keeps
    // the dataset's plain name.
    Tbl().Create(sqliteFile(QStringLiteral("out.sqlite")), orders, true, QStringLiteral("7391"));
    db::Connection file(sqliteFile(QStringLiteral("out.sqlite")));
    EXPECT_NO_THROW(file.columns(QStringLiteral("Orders")));
}

TEST_F(TblStores, RulesCatalogIsRefusedInAnyCase)
{
    auto orders = dataset(QStringLiteral("Orders"), {{QStringLiteral("Title"), 50}});
    // The second name differs in letter case alone, so a comparison that minds case would let it
    // through.
    for (const QString& catalog : {QStringLiteral("TallowindDB"), QStringLiteral("tallowinddb")}) {
        const Failure f = raisedFailure([&] { Tbl().Create(ownServer(catalog), orders, false); });
        EXPECT_EQ(f.number(), model::err::kRulesCatalogRefused);
        EXPECT_TRUE(f.description().startsWith(QStringLiteral("The rules database cannot hold output tables.")));
    }
}

// What output must never change in the rules database: the rows of its
// definition tables and its schema.
QStringList rulesState(const RulesDbFixture& db)
{
    // Returns a flat list of text lines, so two states can be compared as a whole and a difference
    // shows in the failure message.
    QStringList out;
    // The counts reveal rows that an output run added or removed.
    for (const char* table : {"datapages", "entities", "attributes"})
        out << QString::fromLatin1(table) + u'=' +
                   db.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + QString::fromLatin1(table)).toString();
    db::Connection conn = db.connect();
    // SQLite keeps a null sql for the indexes it makes itself, so COALESCE turns it into empty
    // text. The fixed order makes two snapshots comparable line by line.
    db::Recordset schema = conn.execute(QStringLiteral("SELECT type, name, COALESCE(sql, '') FROM sqlite_master ORDER BY type, name"));
    for (schema.moveFirst(); !schema.eof(); schema.moveNext())
        out << schema.value(0).toString() + u' ' + schema.value(1).toString() + u' ' + schema.value(2).toString();
    return out;
}

TEST_F(TblStores, RulesDatabaseIsRefusedUnderEverySpellingForEveryWrite)
{
    // Stores a page with an entity and a field first, so the definition tables have rows that a
    // wrongly accepted clear would remove.
    auto stored = savedPage();
    savedField(savedEntity(stored, QStringLiteral("Books")), QStringLiteral("Title"), 1);
    const QString file = db.catalogPath();
    const QString link = db.dataRoot() + QStringLiteral("/rules-link.sqlite");
    // A link with an unrelated name shows that the refusal must follow the path to the real file
    // and not look at the file name.
    ASSERT_TRUE(QFile::link(file, link));
    const QString sqlite = QStringLiteral("Provider=SQLite;Data Source=");
    // Eight ways to reach one database: three by catalog name, four by file path and one through
    // an ODBC driver string. A check of the string alone would miss several of them.
    const struct {
        const char* name;
        QString cnStr;
    } spellings[] = {
        {"catalog", ownServer(QStringLiteral("TallowindDB"))},
        {"catalog in small letters", ownServer(QStringLiteral("tallowinddb"))},
        {"catalog in capitals", ownServer(QStringLiteral("TALLOWINDDB"))},
        {"file", sqlite + file},
        {"file through a symlink", sqlite + link},
        {"file with ..", sqlite + db.dataRoot() + QStringLiteral("/databases/../databases/TallowindDB.sqlite")},
        {"file relative to the working folder", sqlite + QDir::current().relativeFilePath(file)},
        {"file as an ODBC database", QStringLiteral("Driver=SQLite3;Database=") + file},
    };
    const QString tracePath = db.dataRoot() + QStringLiteral("/TraceFile.txt");
    const QString refused = QString::number(model::err::kRulesCatalogRefused);
    // Each operation returns the refusal's number, whatever way it learns it, so the loop below
    // can treat raised and logged refusals alike.
    const struct {
        const char* name;
        std::function<qint32(TblStores&, const QString&)> run;  // the number of the refusal seen
    } operations[] = {
        {"create",
         [](TblStores& t, const QString& cn) {
             return failureOf([&] { Tbl().Create(cn, t.dataset(QStringLiteral("Books"), {{"Title", 50}}), false); })
                 .number();
         }},
        {"size-change rebuild",
         [](TblStores& t, const QString& cn) {
             // Asks for another size of a column in a table called settings, so the write tried is
             // a change to an existing table and not the creation of a new one.
             return failureOf([&] { Tbl().Create(cn, t.dataset(QStringLiteral("settings"), {{"name", 7}}), false); })
                 .number();
         }},
        {"clear",
         [&](TblStores& t, const QString& cn) {
             // A failed clear raises nothing, so its refusal has to be read from the trace. The
             // file is removed first so that a refusal logged by an earlier case cannot count for
             // this one.
             QFile::remove(tracePath);
             Tbl().DeleteTableData(cn, t.dataset(QStringLiteral("datapages"), {}));
             QFile trace(tracePath);
             return trace.open(QIODevice::ReadOnly) && QString::fromUtf8(trace.readAll()).contains(refused)
                        ? model::err::kRulesCatalogRefused
                        : 0;
         }},
        {"extract",
         [](TblStores& t, const QString& cn) {
             // No Create is called here: Extract itself must refuse to store the row. The text
             // holds one complete row with both columns, so there is something to write.
             auto rows = t.dataset(QStringLiteral("datapages"), {{"datapage_id", 36}, {"display_name", 50}});
             rows->setDBConnStr(cn);
             rows->setInitString(QStringLiteral("<tr>"));
             for (const auto& field : *rows->Attributes()) {
                 field->setStartTag(QStringLiteral("<td>"));
                 field->setEndTag(QStringLiteral("</td>"));
             }
             QString text = QStringLiteral("<tr><td>DP-extracted</td><td>Planted</td>");
             return failureOf([&] { rows->Extract(text, false); }).number();
         }},
    };
    // Taken once and compared after each of the 32 pairs of spelling and operation, so even damage
    // that a later step might hide is seen where it happens.
    const QStringList before = rulesState(db);
    for (const auto& spelling : spellings) {
        for (const auto& op : operations) {
            SCOPED_TRACE(std::string(spelling.name) + ", " + op.name);
            EXPECT_EQ(op.run(*this, spelling.cnStr), model::err::kRulesCatalogRefused);
            EXPECT_EQ(rulesState(db), before);
        }
    }
}

TEST_F(TblStores, SqliteCompletionAddsColumnsAndRebuildKeepsRows)
{
    const QString cnStr = sqliteFile(QStringLiteral("c.sqlite"));
    // The first run makes the table that the two later runs have to adapt.
    Tbl().Create(cnStr, dataset(QStringLiteral("Orders"), {{QStringLiteral("Title"), 5}, {QStringLiteral("Old"), 10}}),
                 false);
    {
        db::Connection conn(cnStr);
        conn.executeNonQuery(QStringLiteral("INSERT INTO Orders (Title, Old) VALUES ('abcde', 'kept')"));
    }
    // This dataset has no Old and brings New. A column that the dataset lacks stays with its
    // values, and the new one is appended, giving Title, Old, New.
    Tbl().Create(cnStr, dataset(QStringLiteral("Orders"), {{QStringLiteral("Title"), 5}, {QStringLiteral("New"), 10}}),
                 false);
    db::Connection conn(cnStr);
    EXPECT_EQ(columnNames(conn, QStringLiteral("Orders")), QStringList({"Title", "Old", "New"}));

    // Title grows from 5 to 80. SQLite cannot alter a column's declared type in place, so the
    // table is rebuilt and its rows are copied.
    Tbl().Create(cnStr, dataset(QStringLiteral("Orders"), {{QStringLiteral("Title"), 80}, {QStringLiteral("New"), 10}}),
                 false);
    // This connection was opened before the rebuild, so it must also read the new schema and not
    // an earlier one.
    const auto cols = conn.columns(QStringLiteral("Orders"));
    // Stops the test on a wrong count, since the next line indexes the list.
    ASSERT_EQ(cols.size(), 3u);
    EXPECT_EQ(cols[0].definedSize, 80);
    db::Recordset rows = conn.execute(QStringLiteral("SELECT Title, Old FROM Orders"));
    ASSERT_EQ(rows.recordCount(), 1);
    EXPECT_EQ(rows.value(QStringLiteral("Title")).toString(), QStringLiteral("abcde"));
    // Old is not in the dataset that caused the rebuild, so this shows that the copy takes the
    // table's columns and not just the dataset's.
    EXPECT_EQ(rows.value(QStringLiteral("Old")).toString(), QStringLiteral("kept"));
}

TEST_F(TblStores, ClearingOneDatasetKeepsOtherSheets)
{
    const QString cnStr = workbook(QStringLiteral("book.xls"));
    auto a = dataset(QStringLiteral("A"), {{QStringLiteral("x"), 10}});
    auto b = dataset(QStringLiteral("B"), {{QStringLiteral("y"), 10}});
    // Each dataset becomes a sheet of its own in the same workbook file.
    Tbl().Create(cnStr, a, false);
    Tbl().Create(cnStr, b, false);
    {
        // The connection ends with the block, so the clear that follows works on what was stored
        // in the file.
        db::Connection conn(cnStr);
        conn.executeNonQuery(QStringLiteral("INSERT INTO \"A\" (x) VALUES ('1')"));
        conn.executeNonQuery(QStringLiteral("INSERT INTO \"B\" (y) VALUES ('2')"));
    }
    Tbl().DeleteTableData(cnStr, a);
    db::Connection conn(cnStr);
    // The sheet A must still be there to be selected from: clearing takes its rows and leaves the
    // sheet, and B keeps its row.
    EXPECT_EQ(conn.execute(QStringLiteral("SELECT * FROM \"A\"")).recordCount(), 0);
    EXPECT_EQ(conn.execute(QStringLiteral("SELECT * FROM \"B\"")).recordCount(), 1);
}

TEST_F(TblStores, WorkbookSheetRules)
{
    const QString cnStr = workbook(QStringLiteral("w.xls"));
    auto orders = dataset(QStringLiteral("Orders"), {{QStringLiteral("Title"), 50}, {QStringLiteral("Body"), -1}});
    // A fresh Entity is made just for its default metadata selection, because dataset() emptied
    // the one in orders.
    auto withMeta = Entity::create();  // the default metadata columns
    orders->setSelectedMetaFields(withMeta->SelectedMetaFields());
    QStringList header = {QStringLiteral("Title"), QStringLiteral("Body")};
    const db::Recordset meta = orders->CustomColumns();
    for (const auto& f : meta.fields())
        header << f.name;
    // Two fields and two metadata columns. The check on the count guards against an empty metadata
    // set, which would make the header comparison prove less.
    ASSERT_EQ(header.size(), 4);
    Tbl().Create(cnStr, orders, false);
    // A dataset without fields has no header to write, so Create makes no sheet for it and raises
    // no error.
    Tbl().Create(cnStr, dataset(QStringLiteral("Empty"), {}), false);
    wb::Workbook book;
    // Reads the file with the workbook code directly, so the header row is checked as stored cells
    // and not as a connection presents it.
    book.read(db.dataRoot() + QStringLiteral("/w.xls"));
    EXPECT_EQ(book.findSheet(QStringLiteral("Empty")), nullptr);
    const wb::Worksheet* sheet = book.findSheet(QStringLiteral("Orders"));
    ASSERT_NE(sheet, nullptr);
    QStringList actual;
    for (qsizetype c = 0; c < sheet->columnCount(); ++c)
        actual << std::get<QString>(sheet->cell(0, c));
    EXPECT_EQ(actual, header);

    const Failure f = raisedFailure([&] {
        // Excel does not allow a colon in a sheet name, so the dataset's name is refused and not
        // quietly altered.
        Tbl().Create(cnStr, dataset(QStringLiteral("a:b"), {{QStringLiteral("x"), 10}}), false);
    });
    EXPECT_EQ(f.number(), model::err::kBadWorksheetName);
}

TEST_F(TblStores, ClearingOwnServerWithExcelInCatalogDeletesRowsNotFiles)
{
    // The catalog's name contains Excel, but the string still points to the server. A choice made
    // by searching the whole string for that word would treat it as a workbook.
    const QString cnStr = ownServer(QStringLiteral("ExcelReports"));
    auto orders = dataset(QStringLiteral("Orders"), {{QStringLiteral("Title"), 50}});
    Tbl().Create(cnStr, orders, false);
    {
        db::Connection conn(cnStr);
        conn.executeNonQuery(QStringLiteral("INSERT INTO Orders (Title) VALUES ('x')"));
    }
    Tbl().DeleteTableData(cnStr, orders);
    db::Connection conn(cnStr);
    // The select succeeds with no rows, so the table and its database are still there and just the
    // rows are gone.
    EXPECT_EQ(conn.execute(QStringLiteral("SELECT * FROM Orders")).recordCount(), 0);
}

TEST_F(TblStores, AccessStringRaisesAccessError)
{
    auto orders = dataset(QStringLiteral("Orders"), {{QStringLiteral("Title"), 50}});
    const Failure f = raisedFailure([&] {
        Tbl().Create(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + db.dataRoot() +
                         QStringLiteral("/x.mdb"),
                     orders, false);
    });
    // The expected number is taken from the connection's own error, so the test follows that error
    // if its number changes.
    EXPECT_EQ(f.number(), db::Connection::accessUnavailable(QString()).number());
}

TEST_F(TblStores, WorkbookRowsKeepLongValuesAndGainLaterFields)
{
    const QString cnStr = workbook(QStringLiteral("rows.xlsx"));
    // A size of -1 asks for unlimited text, which the value of 300 characters below relies on.
    auto orders = dataset(QStringLiteral("Orders"), {{QStringLiteral("a"), -1}});
    orders->setDBConnStr(cnStr);
    orders->setInitString(QStringLiteral("<tr>"));
    // Items are numbered from 1, so this is the dataset's one field.
    auto a = orders->Attributes()->Item(Variant(qint32(1)));
    a->setStartTag(QStringLiteral("<a>"));
    a->setEndTag(QStringLiteral("</a>"));
    Tbl().Create(cnStr, orders, false);
    const QString longValue(300, u'x');
    QString text = QStringLiteral("<tr><a>") + longValue + QStringLiteral("</a>");
    orders->Extract(text, false);

    // The second field joins the dataset after the sheet exists and holds a row, so the next
    // Create has to extend the sheet and not make it.
    auto b = orders->Attributes()->Add(Attrib::create(), {}, 2);
    b->setColumnName(QStringLiteral("b"));
    b->setStep(2);
    b->setStartTag(QStringLiteral("<b>"));
    b->setEndTag(QStringLiteral("</b>"));
    Tbl().Create(cnStr, orders, false);
    text = QStringLiteral("<tr><a>1</a><b>2</b>");
    orders->Extract(text, false);

    db::Connection conn(cnStr);
    db::Recordset rows = conn.execute(QStringLiteral("SELECT a, b FROM \"Orders\""));
    // Two rows mean that the second Create kept the first run's row while it added column b.
    ASSERT_EQ(rows.recordCount(), 2);
    rows.moveFirst();
    EXPECT_EQ(rows.value(QStringLiteral("a")).toString(), longValue);
    rows.moveNext();
    EXPECT_EQ(rows.value(QStringLiteral("b")).toString(), QStringLiteral("2"));
    // Extraction can count an error without raising it, so a run without an exception is not yet
    // proof that each row was stored.
    EXPECT_EQ(orders->Metadata()->TotalErrorCount(), 0);
}

TEST_F(TblStores, OverlongWorkbookValueIsCutToACellNotRaised)
{
    const QString cnStr = workbook(QStringLiteral("long.xlsx"));
    auto orders = dataset(QStringLiteral("Orders"), {{QStringLiteral("a"), -1}});
    orders->setDBConnStr(cnStr);
    orders->setInitString(QStringLiteral("<tr>"));
    auto a = orders->Attributes()->Item(Variant(qint32(1)));
    a->setStartTag(QStringLiteral("<a>"));
    a->setEndTag(QStringLiteral("</a>"));
    Tbl().Create(cnStr, orders, false);
    // One character more than the 32,767 that an Excel cell can hold, so the stored value must
    // lose exactly its last character.
    QString text = QStringLiteral("<tr><a>") + QString(32768, u'y') + QStringLiteral("</a>");
    EXPECT_NO_THROW(orders->Extract(text, false));
    // The cut is not treated as an error either, so the count stays at zero.
    EXPECT_EQ(orders->Metadata()->TotalErrorCount(), 0);
    db::Connection conn(cnStr);
    EXPECT_EQ(conn.execute(QStringLiteral("SELECT a FROM \"Orders\"")).value(qint32(0)).toString(),
              QString(32767, u'y'));
}

TEST_F(TblStores, SurrogateKeyAddedLaterRebuildsAndKeepsRows)
{
    const QString cnStr = sqliteFile(QStringLiteral("k.sqlite"));
    auto orders = dataset(QStringLiteral("Orders"), {{QStringLiteral("Title"), 20}});
    Tbl().Create(cnStr, orders, false);
    {
        db::Connection conn(cnStr);
        conn.executeNonQuery(QStringLiteral("INSERT INTO Orders (Title) VALUES ('kept')"));
    }
    // The key is requested after the table has a row. SQLite cannot add a primary key column to an
    // existing table, so this forces a rebuild.
    orders->setPKColumn(QStringLiteral("OrderId"));
    orders->setIsPKSurrogate(true);
    Tbl().Create(cnStr, orders, false);
    db::Connection conn(cnStr);
    EXPECT_EQ(columnNames(conn, QStringLiteral("Orders")), QStringList({"Title", "OrderId"}));
    conn.executeNonQuery(QStringLiteral("INSERT INTO Orders (Title) VALUES ('new')"));
    db::Recordset rows = conn.execute(QStringLiteral("SELECT Title, OrderId FROM Orders ORDER BY OrderId"));
    ASSERT_EQ(rows.recordCount(), 2);
    EXPECT_EQ(rows.value(QStringLiteral("Title")).toString(), QStringLiteral("kept"));
    rows.moveNext();
    // The rebuild gave the kept row key 1, so the row inserted afterwards gets 2.
    EXPECT_EQ(rows.value(QStringLiteral("OrderId")).toInt32(), 2);
}

// What the sqlite3 command prints for sql on file, one line a row.
QString sqlite3Says(const QString& file, const QString& sql)
{
    // A separate process reads the file, so the tests see what another SQLite program would find
    // and not the state of a connection in this one.
    QProcess p;
    // The arguments are passed as a list, so no shell interprets the quotes in the SQL. The
    // sqlite3 command must be on the search path.
    p.start(QStringLiteral("sqlite3"), {file, sql});
    // Waits up to 30 seconds. The result is also false when the command could not be started, so a
    // missing sqlite3 fails here.
    EXPECT_TRUE(p.waitForFinished(30000));
    // Error output is appended, so a refused statement can be checked by its message. An empty
    // result means that the script ran and printed nothing, which the setup steps rely on.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed() + QString::fromUtf8(p.readAllStandardError()).trimmed();
}

QString traceText(const RulesDbFixture& db)
{
    // A missing trace gives empty text, so a test that expects a message fails on its contents and
    // needs no separate check for the file.
    QFile trace(db.dataRoot() + QStringLiteral("/TraceFile.txt"));
    return trace.open(QIODevice::ReadOnly) ? QString::fromUtf8(trace.readAll()) : QString();
}

// A table a person made with the sqlite3 command: its own key, constraints,
// defaults, an index, a trigger that logs each row and a view over it.
constexpr const char* kUserTable =
    "CREATE TABLE Orders (id INTEGER PRIMARY KEY, Title VARCHAR(5) NOT NULL CHECK (length(Title) > 0), "
    "Code VARCHAR(200) UNIQUE, Status TEXT DEFAULT 'new');"
    "CREATE INDEX orders_title ON Orders (Title);"
    "CREATE TABLE log (order_id INTEGER);"
    "CREATE TRIGGER orders_logged AFTER INSERT ON Orders BEGIN INSERT INTO log VALUES (new.id); END;"
    "CREATE VIEW open_orders AS SELECT id, Title FROM Orders WHERE Status = 'new';"
    "INSERT INTO Orders (Title, Code) VALUES ('first', 'c1');";

TEST_F(TblStores, AUserTableWhoseColumnMustWidenKeepsItsKeyConstraintsIndexTriggerAndView)
{
    const QString file = db.dataRoot() + QStringLiteral("/user.sqlite");
    // Empty output confirms that the whole script ran. Without this a broken setup would let the
    // later checks fail for the wrong reason.
    ASSERT_EQ(sqlite3Says(file, QString::fromUtf8(kUserTable)), QString());
    const QString cnStr = QStringLiteral("Provider=SQLite;Data Source=") + file;
    // Title's 5 would cut the dataset's 80; Code's 200 holds its 50.
    auto orders = dataset(QStringLiteral("Orders"), {{QStringLiteral("Title"), 80}, {QStringLiteral("Code"), 50}});
    orders->setDBConnStr(cnStr);
    orders->setInitString(QStringLiteral("<tr>"));
    // Each field is cut between tags named after its column, so <Title>second</Title> fills Title.
    for (const auto& field : *orders->Attributes()) {
        field->setStartTag(QStringLiteral("<") + field->ColumnName() + u'>');
        field->setEndTag(QStringLiteral("</") + field->ColumnName() + u'>');
    }
    Tbl().Create(cnStr, orders, false);
    for (const char* row : {"<tr><Title>a title longer than five</Title><Code>c2</Code>",
                            "<tr><Title>second</Title><Code>c3</Code>", "<tr><Title>third</Title><Code>c4</Code>"}) {
        QString page = QString::fromLatin1(row);
        orders->Extract(page, false);
    }
    EXPECT_EQ(orders->Metadata()->TotalErrorCount(), 0);

    // The dataset supplies neither id nor Status, so keys 2 to 4 and the value new come from the
    // table's own key and default, which shows that both survived.
    EXPECT_EQ(sqlite3Says(file, "SELECT id, Title, Code, Status FROM Orders ORDER BY id"),
              "1|first|c1|new\n2|a title longer than five|c2|new\n3|second|c3|new\n4|third|c4|new");
    // Once for the person's row and once for each of the run's.
    EXPECT_EQ(sqlite3Says(file, "SELECT order_id FROM log ORDER BY rowid"), "1\n2\n3\n4");
    // The size of Title is the one change to the column list. The table's name is now in quotes,
    // as SQLite writes it when a table is renamed.
    EXPECT_EQ(sqlite3Says(file, "SELECT sql FROM sqlite_master WHERE name = 'Orders'"),
              "CREATE TABLE \"Orders\" (id INTEGER PRIMARY KEY, Title VARCHAR(80) NOT NULL CHECK (length(Title) > 0), "
              "Code VARCHAR(200) UNIQUE, Status TEXT DEFAULT 'new')");
    // The index sqlite_autoindex_Orders_1 is the one SQLite makes for the UNIQUE column Code. It
    // carries the final table name, not that of a table used during the rebuild.
    EXPECT_EQ(sqlite3Says(file, "SELECT type, name FROM sqlite_master WHERE type IN ('index', 'trigger', 'view') "
                                "ORDER BY name"),
              "view|open_orders\ntrigger|orders_logged\nindex|orders_title\nindex|sqlite_autoindex_Orders_1");
    EXPECT_EQ(sqlite3Says(file, "SELECT count(*) FROM open_orders"), "4");
    // The constraints hold: an empty title, a repeated code, a missing title.
    for (const char* refused : {"INSERT INTO Orders (Title) VALUES ('')", "INSERT INTO Orders (Title, Code) VALUES "
                                                                         "('x', 'c1')",
                                "INSERT INTO Orders (Code) VALUES ('c9')"})
        EXPECT_TRUE(sqlite3Says(file, refused).contains("constraint failed")) << refused;
    EXPECT_TRUE(traceText(db).contains("The table Orders was rebuilt (Title declared VARCHAR(80)), keeping its rows"))
        << traceText(db).toStdString();
}

TEST_F(TblStores, AUserTableWhoseSizesHoldTheValuesIsNotChangedAndTheTraceSaysWhy)
{
    const QString file = db.dataRoot() + QStringLiteral("/kept.sqlite");
    ASSERT_EQ(sqlite3Says(file, QString::fromUtf8(kUserTable)), QString());
    // Sorted by rowid, so the text also changes if an object is dropped and made again with the
    // same definition.
    const QString schemaBefore = sqlite3Says(file, "SELECT type, name, sql FROM sqlite_master ORDER BY rowid");
    const QString cnStr = QStringLiteral("Provider=SQLite;Data Source=") + file;
    // Smaller than declared, and a key column while the table has its own key.
    auto orders = dataset(QStringLiteral("Orders"), {{QStringLiteral("Title"), 3}, {QStringLiteral("Code"), 50}});
    orders->setPKColumn(QStringLiteral("OrderId"));
    orders->setIsPKSurrogate(true);
    Tbl().Create(cnStr, orders, false);
    // Neither the smaller sizes nor the key request is a reason to touch the table: Title holds 5
    // against 3 asked, Code 200 against 50, and id is already the primary key.
    EXPECT_EQ(sqlite3Says(file, "SELECT type, name, sql FROM sqlite_master ORDER BY rowid"), schemaBefore);
    const QString trace = traceText(db);
    EXPECT_TRUE(trace.contains("The table Orders is not changed for the sizes of Title, Code: SQLite keeps a value of "
                               "any length"))
        << trace.toStdString();
    EXPECT_TRUE(trace.contains("The table Orders keeps its own primary key: the key column OrderId is not added."))
        << trace.toStdString();
}

// A dataset over a user's SQLite file: fields cut between <name> and
// </name> from rows "<tr>".
std::shared_ptr<Entity> extractingInto(TblStores& test, const QString& cnStr, const std::vector<Tbl::Column>& fields)
{
    // The fixture is passed in because building the dataset is one of its member functions.
    auto orders = test.dataset(QStringLiteral("Orders"), fields);
    orders->setDBConnStr(cnStr);
    orders->setInitString(QStringLiteral("<tr>"));
    for (const auto& field : *orders->Attributes()) {
        field->setStartTag(QStringLiteral("<") + field->ColumnName() + u'>');
        field->setEndTag(QStringLiteral("</") + field->ColumnName() + u'>');
    }
    return orders;
}

// A run into a user's STRICT table adds its columns as TEXT (a STRICT table
// refuses any other type name), with or without the rebuild a key needs,
// and stores every row; the file's journal mode is the one its owner chose,
// and a file in rollback-journal mode gets no -wal beside it.
TEST_F(TblStores, ARunIntoAUsersStrictTableStoresEveryRowAndKeepsTheJournalMode)
{
    // The cases vary what forces work on the table: missing columns alone, or a missing key that
    // needs a rebuild, in strict and plain tables and in both journal modes.
    const struct {
        const char* name;
        const char* create;
        bool key;  // the dataset asks for a surrogate key, which the table lacks
        const char* journal;
    } cases[] = {
        {"strict, columns added", "CREATE TABLE Orders (Title TEXT NOT NULL, n INTEGER) STRICT;", false, "delete"},
        {"strict, rebuilt for a key", "CREATE TABLE Orders (Title TEXT, n INT) STRICT;", true, "delete"},
        {"strict, in WAL", "PRAGMA journal_mode = WAL; CREATE TABLE Orders (Title ANY) STRICT;", false, "wal"},
        {"plain, rebuilt for a key", "CREATE TABLE Orders (Title VARCHAR(80));", true, "delete"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = db.dataRoot() + QStringLiteral("/strict%1.sqlite").arg(n++);
        // The output is not compared here because the WAL case prints the new mode. The next line
        // checks the mode instead, and WAL is stored in the file, so it holds for later
        // connections.
        sqlite3Says(file, QString::fromUtf8(c.create));
        ASSERT_EQ(sqlite3Says(file, "PRAGMA journal_mode"), QString::fromLatin1(c.journal));
        const QString cnStr = QStringLiteral("Provider=SQLite;Data Source=") + file;
        // Title is in the table already, while Code and Note have to be added, one with a size and
        // one without.
        auto orders = extractingInto(*this, cnStr, {{QStringLiteral("Title"), 80}, {QStringLiteral("Code"), 20},
                                                     {QStringLiteral("Note"), 0}});
        if (c.key) {
            orders->setPKColumn(QStringLiteral("RowKey"));
            orders->setIsPKSurrogate(true);
        }
        // The second pass finds the columns and the key in place, so Create must leave the table
        // alone and keep the first pass's rows.
        for (int run = 0; run < 2; ++run) {
            Tbl().Create(cnStr, orders, false);
            for (const QString& row : {QStringLiteral("<tr><Title>t%1</Title><Code>c</Code><Note>n</Note>"),
                                       QStringLiteral("<tr><Title>u%1</Title><Code>d</Code><Note>m</Note>")}) {
                // The run's number goes into the title, giving t0 and u0 in the first pass and t1
                // and u1 in the second.
                QString page = row.arg(run);
                orders->Extract(page, false);
            }
        }
        EXPECT_EQ(orders->Metadata()->TotalErrorCount(), 0);
        EXPECT_EQ(sqlite3Says(file, "SELECT Title, Code, Note FROM Orders ORDER BY rowid"),
                  "t0|c|n\nu0|d|m\nt1|c|n\nu1|d|m");
        EXPECT_EQ(sqlite3Says(file, "PRAGMA journal_mode"), QString::fromLatin1(c.journal));
        // In WAL mode a -wal file may rightly exist, so its absence is checked for the other mode
        // alone. The strings are wrapped because comparing two char pointers would compare
        // addresses.
        if (QLatin1String(c.journal) != QLatin1String("wal")) {
            EXPECT_FALSE(QFile::exists(file + QStringLiteral("-wal")));
        }
        if (c.key) {
            // Two passes of two rows each, so four different keys show that no row was left
            // without one of its own.
            EXPECT_EQ(sqlite3Says(file, "SELECT count(DISTINCT RowKey) FROM Orders"), "4");
        }
    }
}

// A rebuild and the columns added after it are kept together or not at
// all: when a column cannot be added (a table at SQLite's 2,000 columns),
// the table stays exactly as the user made it, without the rebuilt key.
TEST_F(TblStores, ARebuildWhoseLaterColumnFailsLeavesTheTableAsItWas)
{
    const QString file = db.dataRoot() + QStringLiteral("/wide.sqlite");
    QStringList columns;
    // The number is chosen so that the failure comes late: 1,998 columns and the key RowKey make
    // 1,999, Extra1 makes 2,000, and Extra2 goes over SQLite's limit after the rebuild has
    // succeeded.
    for (int i = 1; i <= 1998; ++i)
        columns << QStringLiteral("c%1 TEXT").arg(i);
    sqlite3Says(file, QStringLiteral("CREATE TABLE Orders (%1); INSERT INTO Orders (c1) VALUES ('kept');")
                          .arg(columns.join(QStringLiteral(", "))));
    const QString schemaBefore = sqlite3Says(file, "SELECT type, name, sql FROM sqlite_master ORDER BY rowid");
    // The setup's output was not checked, so this confirms that the table exists before its
    // unchanged state is taken as proof.
    ASSERT_TRUE(schemaBefore.startsWith(QStringLiteral("table|Orders|CREATE TABLE Orders (c1 TEXT")));
    const QString cnStr = QStringLiteral("Provider=SQLite;Data Source=") + file;
    auto orders = dataset(QStringLiteral("Orders"), {{QStringLiteral("Extra1"), 10}, {QStringLiteral("Extra2"), 10}});
    orders->setPKColumn(QStringLiteral("RowKey"));
    orders->setIsPKSurrogate(true);
    const Failure f = raisedFailure([&] { Tbl().Create(cnStr, orders, false); });
    EXPECT_NE(f.number(), 0);
    // This wording is SQLite's own, so it shows that the column limit stopped the run and not some
    // earlier refusal.
    EXPECT_TRUE(f.description().contains(QStringLiteral("too many columns"))) << f.description().toStdString();
    // The comparison is of the full text, so even the quoted table name that a finished rebuild
    // leaves behind would be noticed.
    EXPECT_EQ(sqlite3Says(file, "SELECT type, name, sql FROM sqlite_master ORDER BY rowid"), schemaBefore);
    EXPECT_EQ(sqlite3Says(file, "SELECT c1 FROM Orders"), "kept");
}

// SQLite compares names without case: a trigger, an index and a view whose
// text spells the table's name in another case belong to it, and a rebuild
// makes the trigger and the index again, so the trigger still fires.
TEST_F(TblStores, ARebuildKeepsTriggersAndIndexesThatSpellTheTableInAnotherCase)
{
    const QString file = db.dataRoot() + QStringLiteral("/cased.sqlite");
    // The table is created as Orders, while the trigger names orders, the index ORDERS and the
    // view "orders".
    ASSERT_EQ(sqlite3Says(file, "CREATE TABLE Orders (id INTEGER PRIMARY KEY, Title VARCHAR(5));"
                                "CREATE TABLE log (order_id INTEGER);"
                                "CREATE TRIGGER logged AFTER INSERT ON orders BEGIN INSERT INTO log VALUES (new.id); END;"
                                "CREATE INDEX by_title ON ORDERS (Title);"
                                "CREATE VIEW titles AS SELECT Title FROM \"orders\";"),
              QString());
    const QString cnStr = QStringLiteral("Provider=SQLite;Data Source=") + file;
    // Asking for 80 where the table declares 5 is what causes the rebuild under test.
    auto orders = extractingInto(*this, cnStr, {{QStringLiteral("Title"), 80}});
    Tbl().Create(cnStr, orders, false);
    for (const char* row : {"<tr><Title>longer than five</Title>", "<tr><Title>second</Title>"}) {
        QString page = QString::fromLatin1(row);
        orders->Extract(page, false);
    }
    EXPECT_EQ(orders->Metadata()->TotalErrorCount(), 0);
    EXPECT_TRUE(traceText(db).contains("The table Orders was rebuilt (Title declared VARCHAR(80))"))
        << traceText(db).toStdString();
    EXPECT_EQ(sqlite3Says(file, "SELECT type, name FROM sqlite_master WHERE type IN ('index', 'trigger', 'view') "
                                "ORDER BY name"),
              "index|by_title\ntrigger|logged\nview|titles");
    // The table was empty before the run, so entries 1 and 2 come from the trigger that was made
    // again.
    EXPECT_EQ(sqlite3Says(file, "SELECT order_id FROM log ORDER BY rowid"), "1\n2");
    EXPECT_EQ(sqlite3Says(file, "SELECT Title FROM titles ORDER BY Title"), "longer than five\nsecond");
}

// Two runs starting together into a sheet a person made, which lacks the
// runs' metadata columns: each adds them or finds them added, and every row
// of both is stored.
TEST_F(TblStores, TwoRunsStartingTogetherIntoASheetWithoutTheMetaColumnsStoreEveryRow)
{
    // Whether the two runs collide depends on timing, so the race is tried four times, each on a
    // new file.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const QString file = db.dataRoot() + QStringLiteral("/together%1.xlsx").arg(round);
        const QString cnStr = workbookCnStr(file);
        {
            // The sheet is made and its connection closed before the threads start, so both runs
            // meet a finished file.
            db::Connection conn(cnStr);
            conn.executeNonQuery(QStringLiteral("CREATE TABLE \"Items\" (\"a\" TEXT)"));
            conn.insertRow(QStringLiteral("Items"), {QStringLiteral("a")}, {QStringLiteral("made by hand")});
        }
        std::shared_ptr<Entity> runs[2];
        for (auto& run : runs) {
            run = dataset(QStringLiteral("Items"), {{QStringLiteral("a"), 100}});
            auto meta = std::make_shared<MetaFields>();
            // Two metadata fields are loaded by number into each run. The sheet has just column a,
            // so both runs want to add the same columns.
            for (qint32 id : {20, 9}) {
                auto field = std::make_shared<MetaField>();
                field->Load(id);
                meta->Add(field);
            }
            run->setSelectedMetaFields(meta);
            run->setDBConnStr(cnStr);
            run->setInitString(QStringLiteral("<tr>"));
            auto a = run->Attributes()->Item(Variant(qint32(1)));
            a->setStartTag(QStringLiteral("<a>"));
            a->setEndTag(QStringLiteral("</a>"));
        }
        QString failures[2];
        // Holds the first thread until the second arrives, so neither run can finish its Create
        // before the other begins.
        std::barrier start(2);
        // Each thread writes just its own slot of failures and uses its own dataset, so no lock is
        // needed; the results are read after both joins.
        auto task = [&](int i) {
            start.arrive_and_wait();
            // An exception that leaves a thread's function ends the whole program, so a Failure is
            // turned into text and checked on the main thread.
            try {
                Tbl().Create(cnStr, runs[i], false);
                for (int r = 0; r < 5; ++r) {
                    QString page = QStringLiteral("<tr><a>run%1 row%2</a>").arg(i).arg(r);
                    runs[i]->Extract(page, false);
                }
                if (runs[i]->Metadata()->TotalErrorCount() != 0)
                    failures[i] = QStringLiteral("errors counted");
            } catch (const Failure& f) {
                failures[i] = f.description();
            }
        };
        std::thread first(task, 0);
        std::thread second(task, 1);
        first.join();
        second.join();
        EXPECT_EQ(failures[0], QString());
        EXPECT_EQ(failures[1], QString());
        // A different library reads the workbook, so the file must be valid for other programs and
        // not just for the code that wrote it.
        const auto sheet = openpyxl_reader::read(file, QStringLiteral("Items"));
        ASSERT_TRUE(sheet.ok) << sheet.error.toStdString();
        // Reads the first column from the row below the header. The two runs may interleave in any
        // order, so both lists are sorted before they are compared.
        QStringList names = openpyxl_reader::column(sheet, 0, 1);
        names.sort();
        // Eleven values in all: the row made by hand and five from each of the two runs. A lost or
        // doubled row shows as a difference.
        QStringList expected{QStringLiteral("made by hand")};
        for (int i = 0; i < 2; ++i)
            for (int r = 0; r < 5; ++r)
                expected << QStringLiteral("run%1 row%2").arg(i).arg(r);
        expected.sort();
        EXPECT_EQ(names, expected);
    }
}

TEST_F(TblStores, FailedClearRaisesNothingAndLeavesOneTraceLine)
{
    const QString cnStr = sqliteFile(QStringLiteral("none.sqlite"));
    // The database is created without tables, so the clear fails on the missing table and not on a
    // missing file.
    Database().Create(cnStr);
    auto orders = dataset(QStringLiteral("Missing"), {{QStringLiteral("Title"), 20}});
    EXPECT_NO_THROW(Tbl().DeleteTableData(cnStr, orders));
    QFile trace(db.dataRoot() + QStringLiteral("/TraceFile.txt"));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    // One line break means exactly one logged line, so the failure is neither lost nor reported
    // twice.
    EXPECT_EQ(QString::fromUtf8(trace.readAll()).count(u'\n'), 1);
}

}  // namespace
