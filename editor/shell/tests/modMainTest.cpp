#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>

#include "editor/shell/Browser.h"
#include "editor/shell/CBrowserHelper.h"
#include "editor/shell/EditorGlobals.h"
#include "editor/shell/IEnvConfig.h"
#include "editor/shell/IImportExport.h"
#include "editor/shell/modMain.h"
#include "shared/rulesdb/Settings.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TempDataRoot.h"
#include "tests/support/editor/FakeBrowserView.h"
#include "tests/support/editor/RecordingWindows.h"
#include "tests/support/editor/TopLevelRecorder.h"

namespace {

struct EnvScript {
    bool firstRun = false;
    bool startSqlFails = false;
    QStringList calls;
};

class ScriptedEnv : public IEnvConfig {
public:
    explicit ScriptedEnv(EnvScript& s) : s_(s) {}
    bool isFirstRun() override { return s_.firstRun; }
    bool doFirstRunConfigTasks() override
    {
        s_.calls << "doFirstRunConfigTasks";
        return true;
    }
    void startSql(const QString&) override
    {
        s_.calls << "startSql";
        if (s_.startSqlFails)
            throw Failure(1234, "test", "no server");
    }

private:
    EnvScript& s_;
};

class PackageImport : public IImportExport {
public:
    explicit PackageImport(QStringList& imported) : imported_(imported) {}
    void exportDatapage(const QString&, const QString&) override {}
    void import(const QString&) override {}
    void importPkg(const QString& file) override
    {
        if (QFileInfo(file).fileName().startsWith("a"))
            throw Failure(4321, "Import/Export", ": broken");
        imported_ << QFileInfo(file).fileName();
    }
    QString importedDPageId() const override { return {}; }

private:
    QStringList& imported_;
};

class ModMainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EditorGlobals::reset();
        props = std::make_shared<RecordingPropertyWindows>();
        EditorGlobals::setPropertyWindows(props);
        EditorGlobals::setEnvConfigFactory([this] { return std::make_unique<ScriptedEnv>(env); });
        EditorGlobals::setImportExportFactory([this] { return std::make_unique<PackageImport>(imported); });
    }
    void TearDown() override
    {
        modMain::setEditorWindow(nullptr);
        EditorGlobals::reset();
    }

    RulesDbFixture db;
    TopLevelRecorder top;
    ScriptedPrompter prompter;
    EnvScript env;
    QStringList imported;
    std::shared_ptr<RecordingPropertyWindows> props;
};

TEST_F(ModMainTest, HelpShowsOnlyTheUsageBox)
{
    prompter.queueAnswer(prompt::Answer::OK);
    Browser* w = modMain::Main({"x", "-?", "-d", "ID"}, [] { return new FakeBrowserView; });
    EXPECT_EQ(w, nullptr);
    ASSERT_EQ(prompter.questions().size(), 1u);
    EXPECT_EQ(prompter.questions()[0].title, QStringLiteral("Orlenkit"));
    EXPECT_EQ(prompter.questions()[0].text.split("\r\n").size(), 8);
    EXPECT_EQ(prompter.questions()[0].text.split("\r\n")[3],
              QStringLiteral("\t-d DatapageID\tLoads the Datapage specified by its Globally Unique ID in the Editor."));
}

TEST_F(ModMainTest, FailingStartOfTheRulesDatabaseIsReportedAndTheWindowStillOpens)
{
    env.startSqlFails = true;
    {
        Settings settings;
        settings.PutOption("LaunchDPageWizOnLoad", Variant(false), Settings::DataType::Bool);
    }
    std::unique_ptr<Browser> w(modMain::Main({}, [] { return new FakeBrowserView; }));
    ASSERT_TRUE(w);
    EXPECT_EQ(env.calls, QStringList{"startSql"});
    ASSERT_EQ(top.reports().size(), 1);
    EXPECT_TRUE(top.logText().contains("In Starting SQL Server") || top.reports()[0].contains("no server"));
    EXPECT_FALSE(props->calls.contains("showWizardPane"));
}

TEST_F(ModMainTest, FirstRunImportsEverySamplePackageAndReportsEachFailure)
{
    env.firstRun = true;
    QDir samples(QDir(db.dataRoot()).filePath("res/Samples"));
    ASSERT_TRUE(samples.mkpath("."));
    for (const char* name : {"a-first.tpk", "b-second.TPK", "notes.txt"}) {
        QFile f(samples.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    qputenv("GLENMARROW_RESOURCES", QDir(db.dataRoot()).filePath("res").toUtf8());
    modMain::ImportSamplePkgs();
    qunsetenv("GLENMARROW_RESOURCES");
    EXPECT_EQ(imported, QStringList{"b-second.TPK"});
    EXPECT_EQ(top.reports().size(), 1);
    EXPECT_TRUE(top.reports().value(0).contains("Could not import the Sample Package a-first.tpk: broken"));
}

TEST_F(ModMainTest, EditorStateTextNamesThePageAndTheWindow)
{
    EXPECT_EQ(modMain::GetEditorStateInfo(), QString());
    {
        Settings settings;
        settings.PutOption("LaunchDPageWizOnLoad", Variant(false), Settings::DataType::Bool);
    }
    auto* view = new FakeBrowserView;
    std::unique_ptr<Browser> w(modMain::Main({}, [view] { return view; }));
    ASSERT_TRUE(w);
    w->urlCombo()->setEditText("http://127.0.0.1:9/x");
    EXPECT_EQ(modMain::GetEditorStateInfo(), QStringLiteral(" Brower Url: http://127.0.0.1:9/x Is Page Complete: False"));
}

}  // namespace
