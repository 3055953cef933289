#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "editor/shell/Browser.h"
#include "editor/shell/CBrowserHelper.h"
#include "editor/shell/EditorGlobals.h"
#include "editor/shell/IEnvConfig.h"
#include "editor/shell/IImportExport.h"
#include "editor/shell/ImportExportAdapter.h"
#include "editor/shell/modMain.h"
#include "platform/http/HttpSettings.h"
#include "platform/registry/IniRegistry.h"
#include "shared/env/CIEOptions.h"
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
    bool setUpFails = false;
    bool setUpResult = true;
    QStringList calls;
};

class ScriptedEnv : public IEnvConfig {
public:
    explicit ScriptedEnv(EnvScript& s) : s_(s) {}
    bool isFirstRun() override { return s_.firstRun; }
    bool doFirstRunConfigTasks() override
    {
        s_.calls << "doFirstRunConfigTasks";
        if (s_.setUpFails)
            throw Failure(1235, "test", "set-up broke");
        return s_.setUpResult;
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

TEST_F(ModMainTest, FirstRunImportsTheSamplesOnlyAfterACompletedSetUp)
{
    env.firstRun = true;
    QDir samples(QDir(db.dataRoot()).filePath("res/Samples"));
    ASSERT_TRUE(samples.mkpath("."));
    for (const char* name : {"b.tpk", "A.tpk"}) {
        QFile f(samples.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    {
        Settings settings;
        settings.PutOption("LaunchDPageWizOnLoad", Variant(false), Settings::DataType::Bool);
    }
    qputenv("GLENMARROW_RESOURCES", QDir(db.dataRoot()).filePath("res").toUtf8());
    struct Case {
        bool fails;
        bool result;
        QStringList imported;
        bool window;
    };
    const Case cases[] = {
        {false, true, {"A.tpk", "b.tpk"}, true},
        {false, false, {}, true},
        {true, true, {}, false},  // a failed set-up ends the start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fails ? "fails" : c.result ? "true" : "false");
        imported.clear();
        env.calls.clear();
        top.clear();
        env.setUpFails = c.fails;
        env.setUpResult = c.result;
        std::unique_ptr<Browser> w(modMain::Main({}, [] { return new FakeBrowserView; }));
        modMain::setEditorWindow(nullptr);
        EXPECT_EQ(env.calls, QStringList{"doFirstRunConfigTasks"});
        EXPECT_EQ(imported, c.imported);
        EXPECT_EQ(bool(w), c.window);
        EXPECT_EQ(top.reports().size(), c.fails ? 1 : 0);
        if (c.fails) {
            EXPECT_TRUE(top.logText().contains("In DoFirstRunConfigTasks") || top.reports()[0].contains("set-up broke"));
        }
    }
    qunsetenv("GLENMARROW_RESOURCES");
}

TEST_F(ModMainTest, StartAppliesTheHttpProxyOption)
{
    Settings().PutOption("LaunchDPageWizOnLoad", Variant(false), Settings::DataType::Bool);
    for (const QString& proxy : {QStringLiteral("http://127.0.0.1:9"), QString()}) {
        http::httpSettings().proxy = "stale:1";
        Settings().PutOption("HttpProxy", Variant(proxy), Settings::DataType::Str);
        std::unique_ptr<Browser> w(modMain::Main({}, [] { return new FakeBrowserView; }));
        modMain::setEditorWindow(nullptr);
        EXPECT_EQ(http::httpSettings().proxy, proxy);
    }
    http::httpSettings().proxy.clear();
}

TEST_F(ModMainTest, TheWindowsAddressListHoldsTheTypedAddresses)
{
    Settings().PutOption("LaunchDPageWizOnLoad", Variant(false), Settings::DataType::Bool);
    IniRegistry reg;
    reg.createKey(RegistryRoot::CurrentUser, CIEOptions::typedUrlsKey());
    reg.setValue(RegistryRoot::CurrentUser, CIEOptions::typedUrlsKey(), "url1", RegistryValue::sz("http://127.0.0.1:9/a"));
    reg.setValue(RegistryRoot::CurrentUser, CIEOptions::typedUrlsKey(), "url3", RegistryValue::sz("http://127.0.0.1:9/c"));
    std::unique_ptr<Browser> w(modMain::Main({}, [] { return new FakeBrowserView; }));
    ASSERT_TRUE(w);
    QStringList items;
    for (int i = 0; i < w->urlCombo()->count(); ++i)
        items << w->urlCombo()->itemText(i);
    EXPECT_EQ(items, (QStringList{"http://127.0.0.1:9/a", "http://127.0.0.1:9/c"}));
}

// A datapage archive given with -i that cannot be imported is said in the
// error window with the reason; the editor opens all the same.
TEST_F(ModMainTest, ACommandLineImportThatFailsIsSaidInAWindow)
{
    Settings().PutOption("LaunchDPageWizOnLoad", Variant(false), Settings::DataType::Bool);
    EditorGlobals::setImportExportFactory([] { return std::make_unique<ImportExportAdapter>(); });
    QTemporaryDir dir;
    const QString path = dir.filePath("cut.dtp");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("PK\x03\x04\x14\x00\x00\x00", 8));
    file.close();
    std::unique_ptr<Browser> w(modMain::Main({"-i", path}, [] { return new FakeBrowserView; }));
    ASSERT_TRUE(w);
    ASSERT_EQ(top.reports().size(), 1);
    EXPECT_TRUE(top.reports()[0].contains(Browser::importFailedText(
        path, "Could not import the datapage file.  The file may be corrupt or empty.")))
        << top.reports()[0].toStdString();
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
