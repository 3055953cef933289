#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "editor/shell/EditorGlobals.h"
#include "editor/shell/EnvConfigAdapter.h"
#include "shared/env/CEnvConfig.h"
#include "shared/rulesdb/Settings.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FirstRunFixture.h"

namespace {

TEST(EnvConfigAdapter, FirstRunOnAnEmptyDataRootLeavesAUsableRulesDatabase)
{
    FirstRunFixture fx;
    EditorGlobals::reset();
    auto env = EditorGlobals::newEnvConfig();  // the default is the real environment
    ASSERT_NE(dynamic_cast<EnvConfigAdapter*>(env.get()), nullptr);
    EXPECT_TRUE(env->isFirstRun());
    EXPECT_TRUE(env->doFirstRunConfigTasks());
    fx.releaseHandles();
    EXPECT_FALSE(env->isFirstRun());
    env->startSql(QString());
    EXPECT_EQ(Settings().GetOption("TemplatePath").toString(), fx.dataRoot() + "/Templates/");
    EXPECT_TRUE(QFileInfo(fx.dataRoot() + "/Download").isDir());
    fx.releaseHandles();
}

TEST(EnvConfigAdapter, StartSqlPassesTheStringOnAndRaises)
{
    FirstRunFixture fx;
    ASSERT_TRUE(QDir().mkpath(fx.databasesDir()));
    QFile junk(fx.databasesDir() + "/Junk.sqlite");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'j'));
    junk.close();
    EnvConfigAdapter env;
    EXPECT_TRUE(env.isFirstRun());
    const QString cnStr = QString(CEnvConfig::defaultCnStr()).replace("TallowindDB", "Junk");
    const Failure f = raisedFailure([&] { env.startSql(cnStr); });
    EXPECT_TRUE(f.description().contains("Junk.sqlite")) << f.description().toStdString();
    fx.releaseHandles();
}

}  // namespace
