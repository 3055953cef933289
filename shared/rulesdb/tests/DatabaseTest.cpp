/*
 * Checks Database, which creates, drops and names output databases, and CDisconnRS, which runs
 * queries on them. The provider and data source in the connection string decide the path: a
 * catalog on the own server, an SQLite file, a workbook, a real SQL Server, or a refusal. The
 * fixture supplies a data root and a rules database, and RecordingSqlServer stands in for a remote
 * server by noting the statements sent to it. Many checks concern what must not happen, such as
 * removing the wrong file or showing a password in a report.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>

#include "errors/ExceptionHandler.h"
#include "platform/data/ConnectionString.h"
#include "platform/data/OwnServer.h"
#include "platform/data/SqliteFile.h"
#include "platform/data/StoreResolver.h"
#include "shared/rulesdb/CDisconnRS.h"
#include "shared/rulesdb/Database.h"
#include "shared/rulesdb/tests/RecordingSqlServer.h"
#include "shared/rulesdb/tests/RulesDbTestSupport.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/WorkbookCnStr.h"

using rulesdb_test::raisedFailure;

namespace {

const QString kAccessText = QStringLiteral(
    "Access databases (Microsoft.Jet.OLEDB) are not available on Linux.  Use an SQLite database file instead: "
    "Provider=SQLite;Data Source=<path of the file>.");

// The provider is the name the error reports, which can differ from the one in the connection
// string, as MSDASQL.1 does for MSDASQL.
QString unsupportedText(const char* provider)
{
    return QStringLiteral("The Database provider ") + QString::fromLatin1(provider)
           + QStringLiteral(" not supported for automatic creation.  You may still be able to extract to it, but you "
                            "must create it yourself.");
}

// Comparing these maps ignores the order of the entries and the letter case of their names; a name
// given twice keeps its last value.
std::map<QString, QString> keysOf(const QString& cnStr)
{
    std::map<QString, QString> out;
    for (const auto& e : db::ConnectionString::parse(cnStr).entries())
        out[e.name.toLower()] = e.value;
    return out;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failed ASSERT returns from this helper only, so the calling test carries on. GoogleTest
    // allows it here because the function returns void.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that is missing or cannot be opened reads as empty, so checks that some text is
    // absent need another check that the file has content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class OutputDatabases : public ::testing::Test {
protected:
    QString path(const char* name) const { return db.dataRoot() + u'/' + QString::fromLatin1(name); }
    // The host name and the lower case instance name differ from the "(local)" strings used
    // further down, yet both forms lead to the own server.
    static QString ownServer(const QString& catalog)
    {
        return QStringLiteral("Provider=SQLOLEDB;User ID=sa;Password=x;Initial Catalog=") + catalog
               + QStringLiteral(";Data Source=HOST\\tallowindstd");
    }

    RulesDbFixture db;
};

}  // namespace

TEST_F(OutputDatabases, MakeNameCleansPrefixesUpperCasesAndCuts)
{
    // Limits this small let short names show where the cut falls.
    db.exec(QStringLiteral("INSERT INTO providers (provider_id, max_name_length) VALUES "
                           "('Limit15', 15), ('Limit10', 10), ('Limit0', 0)"));
    Database database;
    // The name is cleaned, put in upper case, given a leading underscore and cut to the limit. "|"
    // becomes "_OR_" and "%" becomes "_PCT_", while the apostrophe is dropped. "_id" gets no
    // second underscore, and an empty name becomes a single one. "Description" with a limit of 10
    // keeps the underscore and nine letters, and a limit of 0 leaves nothing.
    struct Case {
        const char* name;
        const char* provider;
        const char* expected;
    } cases[] = {
        {"Price ($)", "Limit15", "_PRICE__DOL_"},
        {"Customer's Name", "Limit15", "_CUSTOMERS_NAME"},
        {"a|b", "Limit15", "_A_OR_B"},
        {"50%", "Limit15", "_50_PCT_"},
        {"#", "Limit15", "_NUM_"},
        {"_id", "Limit15", "_ID"},
        {"", "Limit15", "_"},
        {"Description", "Limit10", "_DESCRIPTI"},
        {"Description", "Limit0", ""},
        {"x.y,z;a:b/c\\d*e?f&g!h-i+j=k<l>m@n~o^p`q\"r[s]t{u}v", "Limit15", "_X_Y_Z_A_B_C_D_"},
    };
    for (const Case& c : cases) {
        const QString cnStr = QStringLiteral("Provider=") + QString::fromLatin1(c.provider) + QStringLiteral(";Data Source=x");
        EXPECT_EQ(database.MakeName(QString::fromUtf8(c.name), cnStr), QString::fromLatin1(c.expected)) << c.name;
    }
}

TEST_F(OutputDatabases, MakeNameTakesTheProviderRowWithoutCaseOrTheDefault)
{
    Database database;
    // At 200 letters the name is longer than either limit, so the size of the result is the limit
    // itself.
    const QString longName(200, u'n');
    EXPECT_EQ(database.MakeName(longName, QStringLiteral("Provider=sqloledb;Data Source=x")).size(), 128);
    // A provider without a row of its own falls back to the Default row, and so does a call
    // without a connection string.
    EXPECT_EQ(database.MakeName(longName, QStringLiteral("Provider=Nobody;Data Source=x")).size(), 64);
    EXPECT_EQ(database.MakeName(longName).size(), 64);

    db.exec(QStringLiteral("DELETE FROM providers WHERE provider_id = 'Default'"));
    const Failure noDefault = raisedFailure([&] { database.MakeName(QStringLiteral("x")); });
    EXPECT_TRUE(noDefault.description().contains(QStringLiteral("Database.MakeName(Name='x'")));
    // Default is put back with a NULL limit. NULL raises 94 and a negative limit raises 5, so
    // neither is taken as "no limit".
    db.exec(QStringLiteral("INSERT INTO providers (provider_id, max_name_length) VALUES ('Default', NULL), "
                           "('Negative', -1)"));
    EXPECT_EQ(raisedFailure([&] { database.MakeName(QStringLiteral("x")); }).number(), 94);
    EXPECT_EQ(raisedFailure([&] { database.MakeName(QStringLiteral("x"), QStringLiteral("Provider=Negative")); }).number(), 5);
}

TEST_F(OutputDatabases, EmptyConnectionStringsRaise)
{
    Database database;
    // Create and Drop each report an empty string under a number of their own.
    const Failure create = raisedFailure([&] { database.Create(QString()); });
    EXPECT_EQ(create.number(), -1221211252);
    EXPECT_TRUE(create.description().contains(QStringLiteral("Connection string not specified, or invalid connection string")));
    EXPECT_EQ(raisedFailure([&] { database.Drop(QString()); }).number(), -1045210470);
}

TEST_F(OutputDatabases, OwnServerCatalogsAreCreatedAndDroppedButNeverTheRulesCatalog)
{
    Database database;
    // The second argument wins over the catalog in the string: Out1 is created, Old is not, and
    // the returned string names Out1.
    const QString created = database.Create(ownServer(QStringLiteral("Old")), QStringLiteral("Out1"));
    EXPECT_EQ(keysOf(created).at(QStringLiteral("initial catalog")), QStringLiteral("Out1"));
    EXPECT_TRUE(db::OwnServer::exists(QStringLiteral("Out1")));
    EXPECT_FALSE(db::OwnServer::exists(QStringLiteral("Old")));
    EXPECT_EQ(database.Create(created), created);  // exists already: no failure

    // Drop picks its target the same way, so Out1 goes although the string says Old.
    database.Drop(ownServer(QStringLiteral("Old")), QStringLiteral("Out1"));
    EXPECT_FALSE(db::OwnServer::exists(QStringLiteral("Out1")));
    database.Drop(ownServer(QStringLiteral("Out1")));  // missing: no failure

    // The rules catalog is spelled in lower case here, so the protection must not depend on letter
    // case.
    const Failure rules = raisedFailure([&] { database.Drop(ownServer(QStringLiteral("tallowinddb"))); });
    EXPECT_TRUE(rules.description().contains(QStringLiteral("Database.Drop(CnStr=")));
    EXPECT_TRUE(QFileInfo::exists(db.catalogPath()));
    // A catalog name with path parts must be refused, not resolved to a place outside the catalog
    // folder.
    EXPECT_NE(raisedFailure([&] { database.Create(ownServer(QStringLiteral("../escape"))); }).number(), 0);
}

TEST_F(OutputDatabases, SqliteFileStoresDropExactlyTheirFile)
{
    Database database;
    const QString file = path("out.db");
    const QString cnStr = QStringLiteral("Provider=SQLite;Data Source=") + file;
    // For a file store the data source alone names the target, so the database name is ignored and
    // the string comes back unchanged.
    EXPECT_EQ(database.Create(cnStr, QStringLiteral("ignored")), cnStr);
    EXPECT_TRUE(db::SqliteFile::isSqliteFile(file));
    EXPECT_EQ(database.Create(cnStr), cnStr);

    // A file named like DBName is no business of the drop.
    writeFile(path("victim"), "keep me");
    const QString saved = QDir::currentPath();
    // The drop runs inside the data root so that the relative name "victim" would really reach
    // that file. The current directory belongs to the whole process, so it is put back afterwards.
    QDir::setCurrent(db.dataRoot());
    database.Drop(cnStr, QStringLiteral("victim"));
    QDir::setCurrent(saved);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(readFile(path("victim")), QByteArray("keep me"));

    // Missing, not a database, and a symlink to a database are refused.
    EXPECT_NE(raisedFailure([&] { database.Drop(cnStr); }).number(), 0);
    writeFile(path("text.db"), "plain text, no database");
    EXPECT_NE(raisedFailure([&] { database.Drop(QStringLiteral("Provider=SQLite;Data Source=") + path("text.db")); }).number(), 0);
    EXPECT_TRUE(QFileInfo::exists(path("text.db")));
    // The database is created again to give the link a real target, which must still be there
    // after the refused drop.
    database.Create(cnStr);
    ASSERT_TRUE(QFile::link(file, path("link.db")));
    EXPECT_NE(raisedFailure([&] { database.Drop(QStringLiteral("Provider=SQLite;Data Source=") + path("link.db")); }).number(), 0);
    EXPECT_TRUE(QFileInfo::exists(file));
}

TEST_F(OutputDatabases, WorkbooksAreNeverCreatedAndDropOnlyAWorkbookFile)
{
    Database database;
    const QString book = path("book.xls");
    // The content begins with the signature of a zip archive. Drop accepts this file but refuses
    // notes.xls, so it goes by content and not by extension.
    writeFile(book, QByteArray("PK\x03\x04 rest of a workbook", 24));
    const QString cnStr = workbookCnStr(book);
    // Create hands the string back and leaves the bytes of an existing workbook alone.
    EXPECT_EQ(database.Create(cnStr, QStringLiteral("x")), cnStr);
    EXPECT_EQ(readFile(book), QByteArray("PK\x03\x04 rest of a workbook", 24));

    const QString text = path("notes.xls");
    writeFile(text, "not a workbook");
    const QString textCnStr = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + text
                              + QStringLiteral(";Extended Properties=\"Excel 8.0;\"");
    EXPECT_NE(raisedFailure([&] { database.Drop(textCnStr); }).number(), 0);
    EXPECT_TRUE(QFileInfo::exists(text));

    // The second argument names another existing file, but only the one in the data source may go.
    database.Drop(cnStr, QStringLiteral("notes.xls"));
    EXPECT_FALSE(QFileInfo::exists(book));
    EXPECT_TRUE(QFileInfo::exists(text));
}

TEST_F(OutputDatabases, AccessStringsRaiseTheAccessError)
{
    Database database;
    // "Excel" in the path does not make a workbook string.
    const QString access = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data/Excel Reports/out.mdb");
    // Both operations must fail with the same number and text; only the source in the report tells
    // them apart.
    for (const auto& [operation, source] :
         std::vector<std::pair<std::function<void()>, QString>>{
             {[&] { database.Create(access); }, QStringLiteral("Database.Create")},
             {[&] { database.Drop(access); }, QStringLiteral("Database.Drop")}}) {
        const Failure f = raisedFailure(operation);
        // Error numbers are signed 32-bit values, so the hexadecimal constant is converted before
        // the comparison.
        EXPECT_EQ(f.number(), qint32(0xBCD0239Au));
        EXPECT_TRUE(f.description().contains(kAccessText));
        EXPECT_TRUE(f.description().contains(QStringLiteral("Source: ") + source));
    }
}

TEST_F(OutputDatabases, UnsupportedDropsRaiseTheProviderError)
{
    Database database;
    // The last case points at the own server, but through the data-shape provider, which is enough
    // for Drop to refuse it.
    struct Case {
        const char* cnStr;
        const char* reported;
    } cases[] = {
        {"Provider=MySQLProv;Location=127.0.0.1;Data Source=shop", "MySQLProv"},
        {"Provider=MSDASQL;Extended Properties=\"DRIVER={MySQL ODBC 8.0 Driver};SERVER=h;DATABASE=shop\"", "MSDASQL.1"},
        {"Provider=MSDataShape;Data Provider=SQLOLEDB;Initial Catalog=x;Data Source=(local)\\TallowindStd", "MSDataShape.1"},
    };
    for (const Case& c : cases) {
        const Failure f = raisedFailure([&] { database.Drop(QString::fromUtf8(c.cnStr)); });
        EXPECT_EQ(f.number(), -1127210086) << c.cnStr;
        EXPECT_TRUE(f.description().contains(unsupportedText(c.reported))) << c.cnStr;
    }

    db::StoreInfo plain = db::StoreResolver::resolve(QStringLiteral("Provider=SQLOLEDB;Initial Catalog=x;Data Source=db01"));
    plain.reportedProvider = QStringLiteral("SQLOLEDB");
    // Calling dropStore directly skips the reporting that Drop adds, so source and description can
    // be compared exactly instead of by a contained part.
    const Failure f = raisedFailure([&] { database.dropStore(plain, QStringLiteral("Provider=SQLOLEDB;Initial Catalog=x"), QString()); });
    EXPECT_EQ(f.number(), -1127210086);
    EXPECT_EQ(f.source(), QStringLiteral("Database.Drop"));
    EXPECT_EQ(f.description(), unsupportedText("SQLOLEDB"));
    EXPECT_EQ(raisedFailure([&] { database.Create(QStringLiteral("Provider=Nobody;Data Source=x")); }).number(), -1127210086);
}

TEST_F(OutputDatabases, ChangeDefaultDBSetsTheCatalogOfSqlServerStringsOnly)
{
    Database database;
    const QString jet = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/x/out.mdb");
    EXPECT_EQ(database.ChangeDefaultDB(jet, QStringLiteral("Other")), jet);

    const QString sql = QStringLiteral("Provider=SQLOLEDB.1;Data Source=db01;Initial Catalog=Old;User ID=u");
    // Only the catalog entry of the expected map is changed, so the comparison also proves that
    // the other entries survive.
    auto expected = keysOf(sql);
    expected[QStringLiteral("initial catalog")] = QStringLiteral("New");
    EXPECT_EQ(keysOf(database.ChangeDefaultDB(sql, QStringLiteral("New"))), expected);
    // An empty name blanks the catalog but keeps its entry.
    expected[QStringLiteral("initial catalog")] = QString();
    EXPECT_EQ(keysOf(database.ChangeDefaultDB(sql, QString())), expected);

    // A string without a catalog gets one added, where SetParameter would leave such a string
    // alone.
    auto added = keysOf(QStringLiteral("Provider=SQLOLEDB;Data Source=db01"));
    added[QStringLiteral("initial catalog")] = QStringLiteral("New");
    EXPECT_EQ(keysOf(database.ChangeDefaultDB(QStringLiteral("Provider=SQLOLEDB;Data Source=db01"), QStringLiteral("New"))),
              added);
}

TEST_F(OutputDatabases, SqlServerStatementsRunOnMasterWithQuotedNames)
{
    // Declared before the Database object, so it is still alive when that object is destroyed.
    rulesdb_test::RecordingSqlServer server;
    Database database;
    const QString cnStr = QStringLiteral("Provider=SQLOLEDB;Data Source=db01;Initial Catalog=Sales;User ID=u;Password=p");
    // A closing bracket inside a bracketed SQL Server name has to be doubled, so "Out]1" is sent
    // as [Out]]1].
    const QString created = database.Create(cnStr, QStringLiteral("Out]1"));
    EXPECT_EQ(keysOf(created).at(QStringLiteral("initial catalog")), QStringLiteral("Out]1"));
    // An ASSERT, because the lines below index into the list and must not run if it is empty.
    ASSERT_EQ(server.log->statements.size(), 1u);
    EXPECT_EQ(server.log->statements[0].sql, QStringLiteral("CREATE DATABASE [Out]]1]"));
    EXPECT_EQ(server.log->statements[0].catalog.toLower(), QStringLiteral("master"));
    // The connection goes to Master and not to the Sales catalog of the string, since the
    // statement creates or drops a database from outside it.
    EXPECT_EQ(server.log->odbcText,
              QStringLiteral("DRIVER={FreeTDS};SERVER=db01;DATABASE=Master;UID=u;PWD=p;TDS_Version=7.4;ClientCharset=UTF-8"));

    database.Drop(cnStr, QStringLiteral("Out1"));
    EXPECT_EQ(server.log->statements.back().sql, QStringLiteral("DROP DATABASE [Out1]"));

    // Create passes over 1801 and Drop over 3701: the two calls below stand without a wrapper, so
    // an exception from either would fail the test.
    server.log->failures[QStringLiteral("CREATE DATABASE")] = 1801;
    server.log->failures[QStringLiteral("DROP DATABASE")] = 3701;
    database.Create(cnStr);
    database.Drop(cnStr);
    // Any tolerance must be limited to those two numbers; 262 has to reach the caller from both
    // calls.
    server.log->failures[QStringLiteral("CREATE DATABASE")] = 262;
    server.log->failures[QStringLiteral("DROP DATABASE")] = 262;
    const Failure create = raisedFailure([&] { database.Create(cnStr); });
    // The caller sees this number in place of the server's own 262.
    EXPECT_EQ(create.number(), -2147467259);
    EXPECT_TRUE(create.description().contains(QStringLiteral("Database.CreateSQL(CnStr=")));
    EXPECT_NE(raisedFailure([&] { database.Drop(cnStr); }).number(), 0);
}

TEST_F(OutputDatabases, QueryRunnerSetsTheDateFormatOnSqlServerOnly)
{
    rulesdb_test::RecordingSqlServer server;
    CDisconnRS runner;
    runner.setRulesDBConnStr(QStringLiteral("Provider=SQLOLEDB.1;Data Source=db01;Initial Catalog=Sales"));
    runner.RunQuery(QStringLiteral("SELECT * FROM t WHERE d = '03-04-2005 13:05:00'"));
    // The date format must be sent first, because the server needs it to read the date text in the
    // query as month, day, year.
    ASSERT_EQ(server.log->statements.size(), 2u);
    EXPECT_EQ(server.log->statements[0].sql, QStringLiteral("SET DATEFORMAT mdy"));
    EXPECT_EQ(server.log->statements[1].sql, QStringLiteral("SELECT * FROM t WHERE d = '03-04-2005 13:05:00'"));

    // The own server (also through the data-shape provider) gets no such statement.
    for (const char* cnStr : {"Provider=SQLOLEDB;Initial Catalog=TallowindDB;Data Source=(local)\\TallowindStd",
                              "Provider=MSDataShape;Data Provider=SQLOLEDB;Initial Catalog=TallowindDB;"
                              "Data Source=(local)\\TallowindStd"}) {
        runner.setRulesDBConnStr(QString::fromUtf8(cnStr));
        EXPECT_EQ(runner.RunQuery(QStringLiteral("SELECT COUNT(*) FROM settings")).value(0).toInt32(), 8);
    }
    // The count is still 2 from the first query, so neither own-server query reached the recorder.
    EXPECT_EQ(server.log->statements.size(), 2u);
}

TEST_F(OutputDatabases, PasswordsNeverReachTheReportOrTheLog)
{
    Database database;
    // The slash in the catalog name makes Create fail, so the string with its password passes
    // through the error reporting.
    const QString cnStr = QStringLiteral("Provider=SQLOLEDB;User ID=sa;Password=secret;Initial Catalog=a/b;"
                                         "Data Source=(local)\\TallowindStd");
    const Failure f = raisedFailure([&] { database.Create(cnStr); });
    EXPECT_TRUE(f.description().contains(QStringLiteral("Database.Create(CnStr=")));
    EXPECT_FALSE(f.description().contains(QStringLiteral("secret")));

    // The guard keeps the failure from leaving this call and writes it to the log file, which is
    // read next.
    errors::guard("Test.Run", errors::argValues(), [&] { database.Create(cnStr); });
    const QByteArray log = readFile(db.dataRoot() + QStringLiteral("/LogFile.txt"));
    // This shows that the failure was logged at all; with an empty or missing log the next check
    // would pass without proving anything.
    EXPECT_TRUE(log.contains("Database.Create"));
    EXPECT_FALSE(log.contains("secret"));
}
