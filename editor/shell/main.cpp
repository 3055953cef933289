// The editor's entry point: the application object (with the shared GL
// context the web engine needs), the libraries' start-up, then the editor's
// own start (EditorStart) and the event loop.
#include <QApplication>

#include "editor/app/EditorStart.h"
#include "editor/browser/WebEngineBrowser.h"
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
        if (start.window())
            rc = QApplication::exec();
    }
    return rc;
}
