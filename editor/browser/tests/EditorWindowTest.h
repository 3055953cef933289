// The editor window over the real browser, as the window-level tests meet it:
// a rules database of its own, recording property and test-run windows, a
// scripted prompter, and a loopback server whose "/start" answers the page the
// test gives. The window itself is made by the test (or its SetUp), so a test
// can look at the program's start; TearDown closes it and drops what a test
// run left behind.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "editor/browser/WebEngineBrowser.h"
#include "editor/browser/tests/LoopbackProfile.h"
#include "editor/shell/Browser.h"
#include "editor/shell/EditorGlobals.h"
#include "editor/shell/modMain.h"
#include "shared/design/IDocPlugin.h"
#include "shared/design/TestRunStore.h"
#include "shared/rulesdb/Settings.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/editor/EditorTestGlobals.h"
#include "tests/support/editor/RecordingWindows.h"
#include "tests/support/editor/TopLevelRecorder.h"
#include "tests/support/net/NetworkTest.h"

class EditorWindowTest : public NetworkTest {
protected:
    explicit EditorWindowTest(QByteArray startPage) : startPage_(std::move(startPage)) {}

    void SetUp() override
    {
        NetworkTest::SetUp();
        ASSERT_TRUE(templates.isValid());
        server().script("/start", {ScriptedAnswer::ok(startPage_, "Content-Type: text/html; charset=utf-8\r\n")});
        props = std::make_shared<RecordingPropertyWindows>();
        runs = std::make_shared<RecordingTestRunWindows>();
        EditorTestGlobals::setUp(templates.path() + "/", server().url("/start"), props, runs);
        Settings().PutOption("LaunchDPageWizOnLoad", Variant(false), Settings::DataType::Bool);
    }

    void TearDown() override
    {
        runs->results.clear();
        window.reset();
        modMain::setEditorWindow(nullptr);
        TestRunStore::dropAllLeft();
        EditorTestGlobals::tearDown();
        NetworkTest::TearDown();
    }

    // The editor window as the program starts it, over the real browser.
    void startEditor()
    {
        window.reset(modMain::Main({}, [this] { return view = new WebEngineBrowser(profile.profile()); }));
        ASSERT_TRUE(window && view);
    }

    std::shared_ptr<IDocPlugin> plugin() { return EditorGlobals::CurrentDocPlugin(); }

    RulesDbFixture db;
    TopLevelRecorder top;
    ScriptedPrompter prompter;
    QTemporaryDir templates;
    LoopbackProfile profile;
    std::shared_ptr<RecordingPropertyWindows> props;
    std::shared_ptr<RecordingTestRunWindows> runs;
    WebEngineBrowser* view = nullptr;
    std::unique_ptr<Browser> window;

private:
    QByteArray startPage_;
};
