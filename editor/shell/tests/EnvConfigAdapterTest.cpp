/*
 * Runs the editor's environment set-up on the folders of a FirstRunFixture: detecting a first run,
 * doing its tasks, importing the sample package, and failing on a file that is no database. The
 * import test depends on the set-up having finished, since it reads its rows back from the rules
 * database made there. Handles are released between stages and at the end of each test.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "editor/shell/EditorGlobals.h"
#include "editor/shell/EnvConfigAdapter.h"
#include "editor/shell/modMain.h"
#include "platform/data/Connection.h"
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
    // The same object answered true before the tasks ran, so the answer must follow the state on
    // disk and not be remembered from construction.
    EXPECT_FALSE(env->isFirstRun());
    env->startSql(QString());
    EXPECT_EQ(Settings().GetOption("TemplatePath").toString(), fx.dataRoot() + "/Templates/");
    EXPECT_TRUE(QFileInfo(fx.dataRoot() + "/Download").isDir());
    fx.releaseHandles();
}

// The bundled sample package goes in through the real importer after the
// real set-up: its job and datapage are in the new rules database and the
// template page is in the template folder.
TEST(EnvConfigAdapter, FirstStartImportsTheBundledSamplePackage)
{
    FirstRunFixture fx;
    // Checked first, so that a missing package stops the test here and does not show up later as
    // an import without rows.
    ASSERT_TRUE(QFileInfo(fx.resourceRoot() + "/Samples/BookList.tpk").isFile());
    EditorGlobals::reset();
    auto env = EditorGlobals::newEnvConfig();
    ASSERT_TRUE(env->isFirstRun());
    ASSERT_TRUE(env->doFirstRunConfigTasks());
    fx.releaseHandles();
    modMain::ImportSamplePkgs();

    db::Connection rules(CEnvConfig::defaultCnStr());
    db::Recordset rs = rules.execute("SELECT j.job_name, d.display_name, u.template_path FROM jobs j "
                                     "JOIN tasks t ON t.job_id = j.job_id JOIN datapages d ON d.datapage_id = t.datapage_id "
                                     "JOIN ui_datapages u ON u.datapage_id = d.datapage_id");
    // The inner joins return a row only when job, task, datapage and template record are all
    // linked: a missing link would give 0 and a second import 2.
    ASSERT_EQ(rs.recordCount(), 1);
    rs.moveFirst();
    EXPECT_EQ(rs.value(0).toString(), "Samples\\Book List");
    EXPECT_EQ(rs.value(1).toString(), "Samples\\Book List");
    EXPECT_EQ(rs.value(2).toString(), fx.dataRoot() + "/Templates/book-list.html");
    EXPECT_TRUE(QFileInfo(rs.value(2).toString()).isFile());
    fx.releaseHandles();
}

TEST(EnvConfigAdapter, StartSqlPassesTheStringOnAndRaises)
{
    FirstRunFixture fx;
    ASSERT_TRUE(QDir().mkpath(fx.databasesDir()));
    QFile junk(fx.databasesDir() + "/Junk.sqlite");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // An SQLite file starts with a fixed header text, so 4096 bytes of 'j' cannot be read as a
    // database.
    junk.write(QByteArray(4096, 'j'));
    junk.close();
    EnvConfigAdapter env;
    // Junk.sqlite already lies in the databases folder, yet this still counts as a first run.
    EXPECT_TRUE(env.isFirstRun());
    const QString cnStr = QString(CEnvConfig::defaultCnStr()).replace("TallowindDB", "Junk");
    const Failure f = raisedFailure([&] { env.startSql(cnStr); });
    EXPECT_TRUE(f.description().contains("Junk.sqlite")) << f.description().toStdString();
    fx.releaseHandles();
}

}  // namespace
