// The editor's entry point: the application object (with the shared GL
// context the web engine needs), the libraries' start-up, then the editor's
// own start (EditorStart) and the event loop.
#include <QApplication>

#include "editor/app/EditorStart.h"
#include "editor/browser/WebEngineBrowser.h"
#include "editor/shell/Browser.h"
#include "impexp/KestrovaImpExp.h"
#include "shared/KestrovaShared.h"

int main(int argc, char** argv)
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
            rc = QApplication::exec();
        }
    }
    return rc;
}
