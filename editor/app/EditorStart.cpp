#include "editor/app/EditorStart.h"

#include <QApplication>
#include <QWebEngineView>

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

EditorStart::EditorStart(const QStringList& arguments, const std::function<IBrowserView*()>& makeView)
{
    errors::setIdentity(errors::DeliverableIdentity{QStringLiteral("Orlenkit"), GM_VERSION_MAJOR, GM_VERSION_MINOR,
                                                    GM_VERSION_PATCH, [] { return modMain::GetEditorStateInfo(); },
                                                    /*wordWrap=*/true});
    // The editor is the one deliverable that presents reports.
    errors::frmShowError::installInErrorModule();
    errors::setOptionSource(std::make_shared<SettingsOptionSource>());
    // Test-run stores still live at the end are dropped then.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { TestRunStore::dropAllLeft(); });
    errors::setWebReporter(&ErrLogger::ReportToWeb);

    EditorGlobals::setTestRunWindows(std::make_shared<TestRunWindows>());

    prompter_ = std::make_unique<QtPrompter>();
    prompt::Prompter::install(prompter_.get());

    auto propertyWindows =
        std::make_shared<PropertyWindows>([this]() -> IEditorHost* { return windowForWindows_; });
    EditorGlobals::setPropertyWindows(propertyWindows);
    auto webTools = std::make_shared<WebToolWindows>(
        [this]() -> QWidget* { return windowForWindows_ ? windowForWindows_->editorWindow() : nullptr; },
        [] { return new ExplorerBrowser(); },
        // The editor's own exit, so an unsaved datapage is offered for saving first.
        [this] {
            if (windowForWindows_)
                windowForWindows_->toolClick(QStringLiteral("ID_Exit"));
        });
    webTools->setConnectionBuilder(
        [](QWidget* owner, const QString& cnStr) { return DLink::ShowConnectionBuilder(owner, cnStr); });
    EditorGlobals::setWebToolWindows(webTools);
    window_.reset(modMain::Main(arguments, makeView));
    windowForWindows_ = window_.get();
}

EditorStart::~EditorStart()
{
    modMain::setEditorWindow(nullptr);
    windowForWindows_ = nullptr;
    EditorGlobals::setWebToolWindows(nullptr);
    EditorGlobals::setPropertyWindows(nullptr);
    window_.reset();
    // Nothing of the editor outlives the application object: the current
    // plug-in (its datapage, its document, its event tunnel) and the
    // test-run windows go here, while the application and its web engine
    // still stand, not among the statics once both have gone.
    EditorGlobals::setCurrentDocPlugin(nullptr);
    EditorGlobals::setTestRunWindows(nullptr);
    prompt::Prompter::install(nullptr);
}

int EditorStart::runProgram(int argc, char** argv, const std::function<void(Browser&)>& started)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orlenkit"));
    KestrovaShared::initialise();
    KestrovaImpExp::initialise();
    int rc = 0;
    {
        EditorStart start(QCoreApplication::arguments().mid(1), [] { return new WebEngineBrowser(); });
        if (Browser* window = start.window()) {
            // The program ends with its window, whatever is under way: every
            // event loop (a modal window's, a paused run's) is left at once,
            // not only once the last visible window has gone.
            QObject::connect(window, &Browser::windowClosed, window, [] { QCoreApplication::exit(0); },
                             Qt::QueuedConnection);
            if (started)
                started(*window);
            rc = QApplication::exec();
        }
    }
    return rc;
}
