/*
 * Takes an empty temporary data root through first-run setup and the start of the rules database,
 * then reads the stored options and folders back. A second test skips the setup and expects the
 * start to fail. Both reset the connection string cache on entry and exit, because it is static
 * state that would carry over between tests.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "editor/shell/interim/InterimEnvConfig.h"
#include "platform/data/SqliteFile.h"
#include "platform/data/OwnServer.h"
#include "platform/paths/Paths.h"
#include "shared/rulesdb/Settings.h"
#include "shared/rulesdb/modConnectionString.h"
#include "tests/support/FailureOf.h"
#include "tests/support/TempDataRoot.h"

namespace {

TEST(InterimEnvConfig, FirstRunOnAnEmptyDataRootLeavesAUsableRulesDatabase)
{
    TempDataRoot root;
    modConnectionString::resetCacheForTests();
    InterimEnvConfig env;
    EXPECT_TRUE(env.isFirstRun());
    EXPECT_TRUE(env.doFirstRunConfigTasks());
    EXPECT_FALSE(env.isFirstRun());
    env.startSql(QString());

    const QString data = paths::dataRoot();
    {
        // The inner block ends the life of this object before the cache is reset and the database
        // handles are closed below.
        Settings settings;
        EXPECT_EQ(settings.GetOption("TemplatePath").toString(), data + "/Templates/");
        EXPECT_EQ(settings.GetOption("StringFileCreatePath").toString(), data + "/Temp/");
        EXPECT_EQ(settings.GetOption("DefaultDownloadPath").toString(), data + "/Download/");
        EXPECT_EQ(settings.GetOption("HelpFilePath").toString(), paths::resourceRoot() + "/help/index.html");
        EXPECT_TRUE(settings.GetOption("ShapeCnStr").toString().startsWith("Provider=MSDataShape;"));
        EXPECT_TRUE(settings.GetOption("InternetDefaultHomePage").toString().endsWith("/help/start.html"));
    }
    for (const char* folder : {"Templates", "Temp", "Download"})
        EXPECT_TRUE(QFileInfo(data + "/" + folder).isDir()) << folder;
    modConnectionString::resetCacheForTests();
    // Must come while root still exists: locals are destroyed after this call, so the cached
    // handle is released before the temporary folder goes.
    db::SqliteFile::closeCachedHandles(db::OwnServer::catalogPath("TallowindDB"));
}

TEST(InterimEnvConfig, StartSqlRaisesWithoutARulesDatabase)
{
    TempDataRoot root;
    modConnectionString::resetCacheForTests();
    InterimEnvConfig env;
    EXPECT_TRUE(env.isFirstRun());
    // No setup has run, so even a filled-in connection string must raise.
    raisedFailure([&] { env.startSql(QStringLiteral("Provider=SQLOLEDB;Initial Catalog=Nowhere;Data Source=(local)\\TallowindStd")); });
    modConnectionString::resetCacheForTests();
}

}  // namespace
