// The editor's entry point: the application object (with the shared GL
// context the web engine needs), the shared library's start-up, this
// deliverable's identity in its error module, then the start routine.
#include <QApplication>

#include "editor/browser/ExplorerBrowser.h"
#include "editor/browser/WebEngineBrowser.h"
#include "editor/shell/Browser.h"
#include "editor/shell/EditorGlobals.h"
#include "editor/shell/QtPrompter.h"
#include "editor/shell/modMain.h"
#include "editor/testrun/DLink.h"
#include "editor/testrun/TestRunWindows.h"
#include "editor/webtools/WebToolWindows.h"
#include "editor/wizards/PropertyWindows.h"
#include "errors/ExceptionHandler.h"
#include "errors/frmShowError.h"
#include "impexp/KestrovaImpExp.h"
#include "shared/KestrovaShared.h"
#include "shared/design/TestRunStore.h"
#include "shared/env/ErrLogger.h"
#include "shared/rulesdb/SettingsOptionSource.h"

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orlenkit"));
    KestrovaShared::initialise();
    KestrovaImpExp::initialise();
    errors::setIdentity(errors::DeliverableIdentity{QStringLiteral("Orlenkit"), GM_VERSION_MAJOR, GM_VERSION_MINOR,
                                                    GM_VERSION_PATCH, [] { return modMain::GetEditorStateInfo(); },
                                                    /*wordWrap=*/true});
    // The editor is the one deliverable that presents reports.
    errors::frmShowError::installInErrorModule();
    errors::setOptionSource(std::make_shared<SettingsOptionSource>());
    // Test-run stores still live at the end are dropped then.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { TestRunStore::dropAllLeft(); });
    errors::setWebReporter(&ErrLogger::ReportToWeb);

    EditorGlobals::setTestRunWindows(std::make_shared<TestRunWindows>());

    QtPrompter prompter;
    prompt::Prompter::install(&prompter);

    Browser* editorWindow = nullptr;
    auto propertyWindows =
        std::make_shared<PropertyWindows>([&editorWindow]() -> IEditorHost* { return editorWindow; });
    EditorGlobals::setPropertyWindows(propertyWindows);
    auto webTools = std::make_shared<WebToolWindows>(
        [&editorWindow]() -> QWidget* { return editorWindow ? editorWindow->editorWindow() : nullptr; },
        [] { return new ExplorerBrowser(); },
        // The editor's own exit, so an unsaved datapage is offered for saving first.
        [&editorWindow] {
            if (editorWindow)
                editorWindow->toolClick(QStringLiteral("ID_Exit"));
        });
    webTools->setConnectionBuilder(
        [](QWidget* owner, const QString& cnStr) { return DLink::ShowConnectionBuilder(owner, cnStr); });
    EditorGlobals::setWebToolWindows(webTools);
    std::unique_ptr<Browser> window(
        modMain::Main(QCoreApplication::arguments().mid(1), [] { return new WebEngineBrowser(); }));
    editorWindow = window.get();
    int rc = 0;
    if (window)
        rc = QApplication::exec();
    modMain::setEditorWindow(nullptr);
    editorWindow = nullptr;
    EditorGlobals::setWebToolWindows(nullptr);
    EditorGlobals::setPropertyWindows(nullptr);
    window.reset();
    prompt::Prompter::install(nullptr);
    return rc;
}
