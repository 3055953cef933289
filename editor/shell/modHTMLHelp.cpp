/*
 * Finds the help page through the settings and opens it in a new viewer, returning nullptr when
 * there is nothing to show or an exception occurs.
 */
#include "editor/shell/modHTMLHelp.h"

#include <QFileInfo>
#include <QUrl>

#include "editor/shell/HelpViewer.h"
#include "shared/rulesdb/Settings.h"

namespace modHTMLHelp {

HelpViewer* ShowHelp(QWidget* owner)
{
    try {
        Settings settings;
        const QString path = settings.GetOption(QStringLiteral("HelpFilePath")).toString();
        if (path.isEmpty())
            return nullptr;
        // A plain path such as /opt/help/index.html becomes a file URL; only local files are then
        // checked for existence.
        const QUrl url = path.contains(QLatin1String("://")) ? QUrl(path) : QUrl::fromLocalFile(path);
        if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile()))
            return nullptr;
        auto* viewer = new HelpViewer(url, owner);
        viewer->show();
        return viewer;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace modHTMLHelp
