/*
 * Stores five options, then resets the editor's globals and gives them the test's windows;
 * EditorBrowserFixture does this before it creates its Browser, and destroys the Browser before
 * tearDown.
 */
#include "tests/support/editor/EditorTestGlobals.h"

#include "editor/shell/EditorGlobals.h"
#include "editor/shell/IPropertyWindows.h"
#include "editor/shell/ITestRunWindows.h"
#include "shared/design/TestRunStore.h"
#include "shared/rulesdb/Settings.h"

void EditorTestGlobals::setUp(const QString& templateFolder, const QString& homePage,
                              std::shared_ptr<IPropertyWindows> props, std::shared_ptr<ITestRunWindows> runs)
{
    Settings settings;
    settings.PutOption("TemplatePath", Variant(templateFolder), Settings::DataType::Str);
    settings.PutOption("InternetDefaultHomePage", Variant(homePage), Settings::DataType::Str);
    settings.PutOption("ShowDPagePropsWiz", Variant(true), Settings::DataType::Bool);
    settings.PutOption("ShowDSetPropsWiz", Variant(false), Settings::DataType::Bool);
    settings.PutOption("ShowFieldPropsWiz", Variant(true), Settings::DataType::Bool);
    // Comes before the two setters, so that the windows are set on the fresh globals.
    EditorGlobals::reset();
    EditorGlobals::setPropertyWindows(std::move(props));
    EditorGlobals::setTestRunWindows(std::move(runs));
}

void EditorTestGlobals::tearDown()
{
    // Globals go first, then the test-run catalogs that are still left.
    EditorGlobals::reset();
    TestRunStore::dropAllLeft();
}
