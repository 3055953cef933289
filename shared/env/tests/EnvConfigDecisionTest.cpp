/*
 * Checks how CEnvConfig decides whether the set-up must run, how it takes a value out of a
 * connection string and how it starts the own server. In the decision table a row's setUp arranges
 * the flag, the stored connection string and the database files, IsFirstRun answers, and check
 * looks at what the call left behind, since the call may rewrite the flag and the string. Rows
 * that need a working installation get it from completeSetUp. The databases are SQLite files in
 * one folder, so a row can damage or remove them directly.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>

#include "platform/registry/IniRegistry.h"
#include "shared/env/CEnvConfig.h"
#include "shared/env/ComputerName.h"
#include "shared/env/tests/EnvTestUtil.h"
#include "shared/rulesdb/modConnectionString.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FirstRunFixture.h"

using envtest::RawDb;
using envtest::writeBytes;

namespace {

const QString kFlag = QStringLiteral("IsFirstRun");

// A completed set-up, as one earlier start left it; the trace is cleared.
void completeSetUp(FirstRunFixture& fx)
{
    CEnvConfig env;
    // On a new fixture this answers true and, as the "no key, no file" row shows, also creates the
    // product key with flag 1. An ASSERT that fails here ends this function but not the calling
    // row.
    ASSERT_TRUE(env.IsFirstRun());
    ASSERT_TRUE(env.DoFirstRunConfigTasks());
    // Rows go on to edit or delete the database file, so no connection from the set-up may still
    // hold it.
    fx.releaseHandles();
    fx.clearTrace();
}

// Compares the start of the line, because the text after it varies with the machine: "After
// Instance Start: " is followed by the host name.
bool traced(const FirstRunFixture& fx, const QString& start)
{
    for (const QString& line : fx.traceLines()) {
        if (line.startsWith(start))
            return true;
    }
    return false;
}

}  // namespace

TEST(EnvConfigDecision, DecisionTable)
{
    // check runs after IsFirstRun and on the same fixture, so it sees the side effects of that one
    // call and may call again.
    struct Row {
        const char* name;
        std::function<void(FirstRunFixture&)> setUp;
        bool expected;
        std::function<void(FirstRunFixture&)> check;
    };
    const Row rows[] = {
        {"flag 0 then 2, healthy",
         [](FirstRunFixture& fx) {
             completeSetUp(fx);
             fx.setProductDword(kFlag, 0);
         },
         false,
         [](FirstRunFixture& fx) {
             EXPECT_EQ(fx.productValue(kFlag).toInt32(), 0);
             // 2 is treated like 0: the answer is false and the value is not rewritten.
             fx.setProductDword(kFlag, 2);
             EXPECT_FALSE(CEnvConfig().IsFirstRun());
             EXPECT_EQ(fx.productValue(kFlag).toInt32(), 2);
             // completeSetUp emptied the trace, so this covers both calls: a healthy database is
             // accepted without a server start.
             EXPECT_FALSE(traced(fx, QStringLiteral("After Instance Start")));
         }},
        {"flag 0, rules database removed from the own server",
         [](FirstRunFixture& fx) {
             completeSetUp(fx);
             fx.setProductDword(kFlag, 0);
             ASSERT_TRUE(QDir(fx.databasesDir()).removeRecursively());
             // The folder is made again, empty, so the missing database is the one thing wrong
             // with the server.
             ASSERT_TRUE(QDir().mkpath(fx.databasesDir()));
         },
         true,
         [](FirstRunFixture& fx) {
             // The call itself moves the flag from 0 to 1 when the database is gone.
             EXPECT_EQ(fx.productValue(kFlag).toInt32(), 1);
             // The set-up runs again and leaves a working rules database.
             EXPECT_TRUE(CEnvConfig().DoFirstRunConfigTasks());
             fx.releaseHandles();
             EXPECT_TRUE(QFile::exists(fx.livePath()));
             EXPECT_EQ(fx.productValue(kFlag).toInt32(), 0);
             EXPECT_FALSE(CEnvConfig().IsFirstRun());
         }},
        {"flag 0, rules database elsewhere",
         [](FirstRunFixture& fx) {
             completeSetUp(fx);
             fx.setProductDword(kFlag, 0);
             // The stored string names another server, far\Other, so the file removed below says
             // nothing about the database in use; the answer stays false and the flag stays 0.
             fx.setStoredCnStr(QStringLiteral("Provider=SQLOLEDB;User ID=x;Initial Catalog=TallowindDB;Data Source=far\\Other"));
             ASSERT_TRUE(QFile::remove(fx.livePath()));
         },
         false,
         [](FirstRunFixture& fx) { EXPECT_EQ(fx.productValue(kFlag).toInt32(), 0); }},
        {"value absent, key and file present",
         [](FirstRunFixture& fx) {
             completeSetUp(fx);
             // Removes the value but leaves its key. With the database file present that is no
             // first run, and the check shows that the value is not written back.
             IniRegistry().deleteValue(RegistryRoot::LocalMachine, modConnectionString::productKey(), kFlag);
         },
         false,
         [](FirstRunFixture& fx) {
             EXPECT_TRUE(fx.productValue(kFlag).isEmpty());
             EXPECT_FALSE(traced(fx, QStringLiteral("After Instance Start")));
         }},
        {"no key, no file", [](FirstRunFixture&) {}, true,
         [](FirstRunFixture& fx) {
             // Without key and file the call creates the key and sets the flag to 1, unlike the
             // row above, which leaves the value absent.
             EXPECT_TRUE(IniRegistry().keyExists(RegistryRoot::LocalMachine, modConnectionString::productKey()));
             EXPECT_EQ(fx.productValue(kFlag).toInt32(), 1);
         }},
        {"flag 1, healthy with marker",
         [](FirstRunFixture& fx) {
             completeSetUp(fx);
             // Flag 1 alone does not decide: the call finds the completed database, answers false
             // and sets the flag back to 0.
             fx.setProductDword(kFlag, 1);
         },
         false, [](FirstRunFixture& fx) { EXPECT_EQ(fx.productValue(kFlag).toInt32(), 0); }},
        {"flag 1, stored catalog broken, default healthy",
         [](FirstRunFixture& fx) {
             completeSetUp(fx);
             fx.setProductDword(kFlag, 1);
             // 4096 bytes of 'j' lack the header of a SQLite file, so the catalog exists but
             // cannot be read.
             writeBytes(fx.databasesDir() + QStringLiteral("/Broken.sqlite"), QByteArray(4096, 'j'));
             // Swapping the catalog name in the default string points it at Broken.sqlite and
             // leaves the server part as it was.
             fx.setStoredCnStr(QString(CEnvConfig::defaultCnStr()).replace(QStringLiteral("TallowindDB"),
                                                                           QStringLiteral("Broken")));
         },
         false,
         [](FirstRunFixture& fx) {
             // The default database is healthy, so the call stores the default string over the
             // broken one and clears the flag.
             EXPECT_EQ(modConnectionString::readStoredCnStr(), CEnvConfig::defaultCnStr());
             EXPECT_EQ(fx.productValue(kFlag).toInt32(), 0);
         }},
        {"flag 1, settings rows but no marker",
         [](FirstRunFixture& fx) {
             completeSetUp(fx);
             fx.setProductDword(kFlag, 1);
             // Takes away the completion marker and leaves the other rows, so a database whose
             // set-up stopped halfway is told from a finished one. The answer is then true and the
             // flag stays 1.
             RawDb(fx.livePath()).exec("DELETE FROM settings WHERE name = 'FirstRunCompleted'");
         },
         true,
         [](FirstRunFixture& fx) {
             EXPECT_EQ(modConnectionString::readStoredCnStr(), CEnvConfig::defaultCnStr());
             EXPECT_EQ(fx.productValue(kFlag).toInt32(), 1);
         }},
        {"flag 1, databases is a regular file",
         [](FirstRunFixture& fx) {
             fx.setProductDword(kFlag, 1);
             fx.setStoredCnStr(QStringLiteral("Provider=SQLOLEDB;User ID=x;Initial Catalog=Other;Data Source=h\\TallowindStd"));
             // A file where the folder belongs keeps the server from having any database. The
             // stored string, which named the catalog Other, still goes back to the default.
             writeBytes(fx.databasesDir(), "not a folder");
         },
         true,
         [](FirstRunFixture&) { EXPECT_EQ(modConnectionString::readStoredCnStr(), CEnvConfig::defaultCnStr()); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FirstRunFixture fx;
        row.setUp(fx);
        EXPECT_EQ(CEnvConfig().IsFirstRun(), row.expected);
        row.check(fx);
        // The decision is silent: no row may put a question to the user.
        EXPECT_TRUE(fx.prompter().asked().isEmpty());
    }
}

TEST(EnvConfigDecision, UnreadableKeyRaisesUnderItsLabel)
{
    FirstRunFixture fx;
    // The registry file cannot be written: its folder is a regular file now.
    QDir(fx.configDir()).removeRecursively();
    writeBytes(fx.configDir(), "no folder");
    const Failure f = raisedFailure([] { CEnvConfig().IsFirstRun(); });
    EXPECT_TRUE(f.description().contains(QStringLiteral("Call Stack: CEnvConfig.IsFirstRun("))) << f.description().toStdString();
}

TEST(EnvConfigParameters, GetParameterTable)
{
    // The wanted pair begins after more than 40000 characters, beyond the 32767 that a signed
    // 16-bit position can hold.
    const QString longString = QString(40000, u'x') + QStringLiteral(";Data Source=far");
    // The rows fix the lookup rules: spaces around a value are trimmed, so " Sales " gives
    // "Sales"; the first of two equal names wins; "user id" does not find "User ID", as case
    // counts; an empty value, an empty name and a name not found give an empty string.
    struct Row {
        QString param, cnStr, expected;
    } rows[] = {
        {"Initial Catalog", "Provider=SQLOLEDB;Initial Catalog= Sales ;User ID=u", "Sales"},
        {"Data Source", "Provider=SQLOLEDB;Data Source=(local)\\TallowindStd", "(local)\\TallowindStd"},
        {"Data Source", "Data Source=a;Data Source=b", "a"},
        {"user id", "User ID=sa;Password=p", ""},
        {"Password", "Password=;User ID=sa", ""},
        {"", "Data Source=a", ""},
        {"Data Source", longString, "far"},
    };
    CEnvConfig env;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.param.toStdString());
        EXPECT_EQ(env.GetParameter(r.param, r.cnStr, QStringLiteral(";")), r.expected);
    }
}

TEST(EnvConfigStartSql, AdministratorStringOnEmptyRootWritesThreeLines)
{
    FirstRunFixture fx;
    // Makes sure that the folder found after the call was created by StartSQL.
    ASSERT_FALSE(QFileInfo::exists(fx.databasesDir()));
    const auto instance = CEnvConfig().StartSQL(CEnvConfig::adminCnStr());
    // Stops the test on a null instance, which the next line would dereference.
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->Status(), 1);
    EXPECT_TRUE(QFileInfo(fx.databasesDir()).isDir());
    const QString host = ComputerName::Get_ComputerName();
    // The whole trace is compared, so an extra line fails too. The password appears as "****", not
    // in clear text.
    EXPECT_EQ(fx.traceLines(), (QStringList{QStringLiteral("After Instance Start: ") + host + QStringLiteral("\\TallowindStd"),
                                            QStringLiteral("After Instance Connect: sa\\****"),
                                            QStringLiteral("Successful Connection After 0 seconds")}));
}

TEST(EnvConfigStartSql, JunkCatalogRaisesWithSqliteText)
{
    FirstRunFixture fx;
    QDir().mkpath(fx.databasesDir());
    writeBytes(fx.databasesDir() + QStringLiteral("/Junk.sqlite"), QByteArray(4096, 'j'));
    // The default string with another catalog name: the own server starts as usual, and the
    // failure comes from opening Junk.sqlite.
    const QString cnStr = QString(CEnvConfig::defaultCnStr()).replace(QStringLiteral("TallowindDB"), QStringLiteral("Junk"));
    const Failure f = raisedFailure([&] { CEnvConfig().StartSQL(cnStr); });
    EXPECT_TRUE(f.description().contains(QStringLiteral("Call Stack: CEnvConfig.StartSQL(CnStr=")));
    // SQLite's own text and the file name must come through next to the call label, so that the
    // message tells which file is damaged.
    EXPECT_TRUE(f.description().contains(QStringLiteral("file is not a database"))) << f.description().toStdString();
    EXPECT_TRUE(f.description().contains(QStringLiteral("Junk.sqlite")));
    // A missing catalog is no error, and neither is the server itself.
    EXPECT_NO_THROW(CEnvConfig().StartSQL(QString(cnStr).replace(QStringLiteral("Junk"), QStringLiteral("Absent"))));
}

TEST(EnvConfigStartSql, ForeignServerCannotStart)
{
    FirstRunFixture fx;
    CEnvConfig env;
    // "dbhost" is not the own server, so it cannot be started from here; the call raises
    // kCannotStart and asks the user to start it by hand.
    const Failure f = raisedFailure([&] { env.StartInstance(QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("dbhost")); });
    EXPECT_EQ(f.number(), CEnvConfig::kCannotStart);
    EXPECT_TRUE(f.description().contains(QStringLiteral(
        "Could not start SQL Server.  Please start it manually and restart Quillmoor Glenmarrow.")));
    EXPECT_TRUE(f.description().contains(QStringLiteral("Call Stack: CEnvConfig.StartInstance(UserName=")));
}
