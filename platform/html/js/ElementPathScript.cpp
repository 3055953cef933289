#include "platform/html/js/ElementPathScript.h"

#include <QFile>

// The library is static: its resource must be registered by hand before it
// is read. Q_INIT_RESOURCE has to be called from the global namespace.
static void initElementPathResource()
{
    Q_INIT_RESOURCE(elementPath);
}

namespace html {

QString elementPathScript()
{
    static const QString script = [] {
        initElementPathResource();
        QFile file(QStringLiteral(":/gm/html/elementPath.js"));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }();
    return script;
}

}  // namespace html
