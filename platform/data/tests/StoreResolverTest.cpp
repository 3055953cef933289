/*
 * Checks how a connection string is resolved into a StoreInfo: the kind of store, the provider
 * name to report, the catalog, the file path and, for servers, host, port, login and driver text.
 * No test here opens a connection; strings go through StoreResolver and the resulting fields are
 * compared. Later tests feed resolved results into isSameDatabase and make sure a catalog name
 * cannot lead out of the databases folder. Where file locations matter, a TempDataRoot is created
 * first, and the expected own-server paths are built from it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <QFile>

#include "platform/data/OwnServer.h"
#include "platform/data/StoreResolver.h"
#include "platform/runtime/Failure.h"
#include "tests/support/TempDataRoot.h"

using namespace db;

namespace {

TEST(StoreResolver, ClassifiesEveryKindOfString)
{
    // Has to exist before the first resolve, since own-server catalogs are expected as files under
    // this root's databases folder.
    TempDataRoot root;
    const QString own = root.dataRoot() + QStringLiteral("/databases/");
    struct Case {
        QString cnStr;
        StoreKind kind;
        QString provider;
        QString catalog;
        QString file;
    };
    // SQLOLEDB means the own server when the instance after the backslash is the expected one, in
    // any letter case, while plain db01 is a SQL Server. The word Excel in a folder name does not
    // turn an .mdb into a workbook. MSDASQL is MySql when the driver names MySQL or MariaDB, but a
    // DSN that happens to be called MySQL stays Odbc. MSDataShape is classified by its Data
    // Provider yet reported under its own name. A string without a Provider, such as
    // DSN=warehouse, counts as MSDASQL.1.
    const std::vector<Case> cases = {
        {QStringLiteral("Provider=SQLOLEDB;Password=tundrawhisk;Persist Security Info=True;User ID=tallowind_sys;"
                        "Initial Catalog=TallowindDB;Data Source=(local)\\TallowindStd"),
         StoreKind::OwnServer, QStringLiteral("SQLOLEDB.1"), QStringLiteral("TallowindDB"),
         own + QStringLiteral("TallowindDB.sqlite")},
        {QStringLiteral("Provider=sqloledb.1;Initial Catalog=master;Data Source=WORKSTATION7\\TALLOWINDSTD;User ID=sa"),
         StoreKind::OwnServer, QStringLiteral("SQLOLEDB.1"), QStringLiteral("master"), own + QStringLiteral("master.sqlite")},
        {QStringLiteral("Provider=SQLOLEDB;Data Source=db01;Initial Catalog=Sales;User ID=sa;Password=pw"),
         StoreKind::SqlServer, QStringLiteral("SQLOLEDB.1"), QStringLiteral("Sales"), QString()},
        {QStringLiteral("Provider=SQLite;Data Source=/srv/out/results.db"), StoreKind::SqliteFile,
         QStringLiteral("SQLite"), QString(), QStringLiteral("/srv/out/results.db")},
        {QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/srv/book.xlsx;Extended Properties=\"Excel 8.0;HDR=Yes\""),
         StoreKind::ExcelWorkbook, QStringLiteral("Microsoft.Jet.OLEDB.4.0"), QString(), QStringLiteral("/srv/book.xlsx")},
        {QStringLiteral("Provider=microsoft.jet.oledb.3.51;Data Source=/srv/Excel files/old.mdb"), StoreKind::Access,
         QStringLiteral("Microsoft.Jet.OLEDB.3.51"), QString(), QStringLiteral("/srv/Excel files/old.mdb")},
        {QStringLiteral("Provider=MySQLProv;Data Source=shop;Location=db.example;User ID=u;Password=p"), StoreKind::MySql,
         QStringLiteral("MySQLProv"), QStringLiteral("shop"), QString()},
        {QStringLiteral("Provider=MSDASQL.1;Extended Properties=\"DRIVER={MySQL ODBC 3.51 Driver};SERVER=h;DATABASE=shop;\""),
         StoreKind::MySql, QStringLiteral("MSDASQL.1"), QStringLiteral("shop"), QString()},
        {QStringLiteral("Provider=MSDASQL;Initial Catalog=shop;Extended Properties=\"DRIVER={MariaDB ODBC 3.1 Driver};SERVER=h\""),
         StoreKind::MySql, QStringLiteral("MSDASQL.1"), QStringLiteral("shop"), QString()},
        {QStringLiteral("Provider=MSDASQL.1;Extended Properties=\"DSN=MySQL;\""), StoreKind::Odbc,
         QStringLiteral("MSDASQL.1"), QString(), QString()},
        {QStringLiteral("Driver={PostgreSQL Unicode};Server=h;Database=d"), StoreKind::Odbc, QStringLiteral("MSDASQL.1"),
         QStringLiteral("d"), QString()},
        {QStringLiteral("DSN=warehouse"), StoreKind::Odbc, QStringLiteral("MSDASQL.1"), QString(), QString()},
        {QStringLiteral("Provider=MSDataShape;Data Provider=SQLOLEDB;Data Source=(local)\\TallowindStd;Initial Catalog=TallowindDB"),
         StoreKind::OwnServer, QStringLiteral("MSDataShape.1"), QStringLiteral("TallowindDB"),
         own + QStringLiteral("TallowindDB.sqlite")},
        {QStringLiteral("Provider=MSDataShape.1;Data Provider=SQLOLEDB.1;Data Source=db01;Initial Catalog=Sales"),
         StoreKind::SqlServer, QStringLiteral("MSDataShape.1"), QStringLiteral("Sales"), QString()},
        {QStringLiteral("Provider=OraOLEDB.Oracle;Data Source=orcl"), StoreKind::Unsupported,
         QStringLiteral("OraOLEDB.Oracle"), QString(), QString()},
    };
    for (const Case& c : cases) {
        const StoreInfo info = StoreResolver::resolve(c.cnStr);
        // The message carries the string and the kind found, since all cases run in one loop and a
        // failure must tell which one it was.
        EXPECT_EQ(info.kind, c.kind) << c.cnStr.toStdString() << " gave " << storeKindName(info.kind).toStdString();
        EXPECT_EQ(info.reportedProvider, c.provider) << c.cnStr.toStdString();
        EXPECT_EQ(info.catalog, c.catalog) << c.cnStr.toStdString();
        EXPECT_EQ(info.filePath, c.file) << c.cnStr.toStdString();
    }
}

TEST(StoreResolver, ReportsProviderNamesOfTheDispatchTable)
{
    // Known names match in any letter case and come back in one fixed spelling, with the .1 suffix
    // where the expected name has it. An absent name becomes MSDASQL.1, and an unknown one passes
    // through unchanged.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("SQLOLEDB"), QStringLiteral("SQLOLEDB.1")},
        {QStringLiteral("sqloledb.1"), QStringLiteral("SQLOLEDB.1")},
        {QStringLiteral("MSDASQL"), QStringLiteral("MSDASQL.1")},
        {QStringLiteral("Microsoft.Jet.OLEDB.4.0"), QStringLiteral("Microsoft.Jet.OLEDB.4.0")},
        {QStringLiteral("MICROSOFT.JET.OLEDB.3.51"), QStringLiteral("Microsoft.Jet.OLEDB.3.51")},
        {QStringLiteral("mysqlprov"), QStringLiteral("MySQLProv")},
        {QStringLiteral("MSDataShape"), QStringLiteral("MSDataShape.1")},
        {QStringLiteral("sqlite"), QStringLiteral("SQLite")},
        {QString(), QStringLiteral("MSDASQL.1")},
        {QStringLiteral("Some.Other.1"), QStringLiteral("Some.Other.1")},
    };
    for (const auto& [written, reported] : cases)
        EXPECT_EQ(StoreResolver::reportedProvider(written), reported) << written.toStdString();
}

TEST(StoreResolver, ServerStringsCarryTheirDriverParameters)
{
    const StoreInfo sql = StoreResolver::resolve(
        QStringLiteral("Provider=SQLOLEDB;Data Source=db01;Initial Catalog=Out1;User ID=sa;Password=pw"));
    // The whole text is compared, so the order of the parts counts too. TDS_Version and
    // ClientCharset do not occur in the input; the resolver adds them.
    EXPECT_EQ(sql.odbcText, QStringLiteral("DRIVER={FreeTDS};SERVER=db01;DATABASE=Out1;UID=sa;PWD=pw;"
                                           "TDS_Version=7.4;ClientCharset=UTF-8"));
    // A comma in Data Source separates host from port, so "db01,1444" gives db01 and 1444.
    const StoreInfo withPort = StoreResolver::resolve(QStringLiteral("Provider=SQLOLEDB;Data Source=db01,1444"));
    EXPECT_EQ(withPort.host, QStringLiteral("db01"));
    EXPECT_EQ(withPort.port, 1444);

    // Values come from two levels: the nested driver string supplies server, port and driver, and
    // the outer User ID fills in the user it lacks. The unquoted semicolon in PWD=p;w ends the
    // value, which leaves the password p, and the stray w does not disturb the fields checked
    // here. The braces around the driver name are dropped.
    const StoreInfo my = StoreResolver::resolve(QStringLiteral(
        "Provider=MSDASQL.1;User ID=top;Extended Properties=\"DRIVER={MySQL ODBC 8.0 Driver};SERVER=10.0.0.5;PORT=3307;"
        "DATABASE=shop;PWD=p;w;OPTION=3;\""));
    EXPECT_EQ(my.host, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(my.port, 3307);
    EXPECT_EQ(my.user, QStringLiteral("top"));
    EXPECT_EQ(my.password, QStringLiteral("p"));
    EXPECT_EQ(my.driver, QStringLiteral("MySQL ODBC 8.0 Driver"));
}

TEST(StoreResolver, SameDatabaseFollowsTheFileNotTheSpelling)
{
    TempDataRoot root;
    const QString dir = root.dataRoot();
    const QString file = dir + QStringLiteral("/rules.sqlite");
    // Empty files are enough, as no database is opened. The -shm file and rules2.sqlite are
    // deliberately not created, because cases below need names with no file behind them.
    for (const QString& f : {file, file + QStringLiteral("-wal"), dir + QStringLiteral("/other.sqlite")}) {
        QFile out(f);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
    // The POSIX call is needed because QFile::link makes a symbolic link. A hard link is a second
    // name for the same file, so resolving paths alone would not show that the two are equal.
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(dir + QStringLiteral("/hard.sqlite")).constData()), 0);
    ASSERT_TRUE(QFile::link(file + QStringLiteral("-wal"), dir + QStringLiteral("/wal-link")));
    // The target does not exist, so the match has to come from the name the link points to, not
    // from a file found there.
    ASSERT_TRUE(QFile::link(dir + QStringLiteral("/rules.sqlite-shm"), dir + QStringLiteral("/dangling")));
    const auto sqlite = [](const QString& path) {
        return StoreResolver::resolve(QStringLiteral("Provider=SQLite;Data Source=") + path);
    };
    const StoreInfo rules = sqlite(file);
    // The -wal and -shm names count as the database they belong to, even through a link, and the
    // provider does not matter: a workbook string over the same path is still the same file.
    // Sharing the start of a name is not enough, as rules2.sqlite shows, and neither is a server
    // catalog called rules.
    const struct {
        const char* name;
        StoreInfo target;
        bool same;
    } cases[] = {
        {"the file", sqlite(file), true},
        {"a hard link", sqlite(dir + QStringLiteral("/hard.sqlite")), true},
        {"a trailing separator", sqlite(file + u'/'), true},
        {"its log through a symlink", sqlite(dir + QStringLiteral("/wal-link")), true},
        {"a dangling link to its shared memory", sqlite(dir + QStringLiteral("/dangling")), true},
        {"a workbook over it",
         StoreResolver::resolve(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + file +
                                QStringLiteral(";Extended Properties=\"Excel 8.0\"")),
         true},
        {"another file", sqlite(dir + QStringLiteral("/other.sqlite")), false},
        {"a missing file beside it", sqlite(dir + QStringLiteral("/rules2.sqlite")), false},
        {"a server", StoreResolver::resolve(QStringLiteral("Provider=SQLOLEDB;Data Source=db01;Initial Catalog=rules")),
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoreResolver::isSameDatabase(c.target, rules), c.same) << c.name;

    // This test creates no files for these catalogs, so the comparisons below have only the
    // resolved names to go by.
    const auto own = [](const char* catalog) {
        return StoreResolver::resolve(QStringLiteral("Provider=SQLOLEDB;Data Source=.\\TallowindStd;Initial Catalog=") +
                                      QString::fromLatin1(catalog));
    };
    // Catalog names are compared without regard to case.
    EXPECT_TRUE(StoreResolver::isSameDatabase(own("RULES"), own("Rules")));
    EXPECT_FALSE(StoreResolver::isSameDatabase(own("Rules2"), own("Rules")));
    // The own-server catalog and a plain SQLite string naming its file are one database, though
    // their store kinds differ.
    EXPECT_TRUE(StoreResolver::isSameDatabase(sqlite(own("Rules").filePath), own("Rules")));
}

TEST(StoreResolver, OwnServerCatalogMustBeAPlainFileName)
{
    TempDataRoot root;
    // Separators of both kinds and the dot names are refused, since they could point outside the
    // databases folder or into a subfolder. The backslash is refused as well, although Linux
    // allows it in a file name.
    for (const char* bad : {"../escape", "a/b", "sub\\dir", "..", "."}) {
        const QString cn = QStringLiteral("Provider=SQLOLEDB;Data Source=(local)\\TallowindStd;Initial Catalog=")
                           + QString::fromLatin1(bad);
        EXPECT_THROW(StoreResolver::resolve(cn), Failure) << bad;
    }
    // Calls catalogPath directly because fromLatin1 on a C string would stop at the null
    // character. System calls would stop there too, so "a", null, "b" would otherwise name the
    // file of another catalog.
    EXPECT_THROW(OwnServer::catalogPath(QStringLiteral("a") + QChar(0) + QStringLiteral("b")), Failure);
    // A space is allowed and kept as it is; only the folder and the .sqlite ending are added.
    EXPECT_EQ(OwnServer::catalogPath(QStringLiteral("Out 1")),
              root.dataRoot() + QStringLiteral("/databases/Out 1.sqlite"));
}

}  // namespace
