#include "platform/shell/ShellOpen.h"

#include <QDesktopServices>

#include "platform/runtime/Failure.h"

namespace shellopen {

namespace {
Opener& opener()
{
    static Opener o;
    return o;
}
}  // namespace

void openUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
                           scheme != QLatin1String("file")))
        throw Failure(5, QStringLiteral("shellopen.openUrl"),
                      QStringLiteral("This address cannot be opened: ") + url.scheme());
    if (opener()) {
        opener()(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

void setOpener(Opener o) { opener() = std::move(o); }

}  // namespace shellopen
