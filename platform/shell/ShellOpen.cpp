/*
 * Raises failure 5 for an address that may not be opened, and passes the others to shell::openUrl.
 */
#include "platform/shell/ShellOpen.h"

#include "platform/runtime/Failure.h"
#include "platform/runtime/MaskPasswords.h"
#include "platform/shell/Shell.h"

namespace shellopen {

// The raising form of shell::openUrl: both share shell's one opener.
void openUrl(const QUrl& url)
{
    if (!shell::isOpenable(url))
        throw Failure(5, QStringLiteral("shellopen.openUrl"),
                      QStringLiteral("This address cannot be opened: ") + url.scheme());
    // The answer is dropped: an opener that does not take the address raises nothing here.
    shell::openUrl(url);
}

void openWebUrl(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The host is required because "http:" followed by a bare path can parse as valid.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw Failure(5, QStringLiteral("shellopen.openWebUrl"),
                      QStringLiteral("This address cannot be opened: ") + maskPasswords(address));
    openUrl(url);
}

void setOpener(Opener o) { shell::setOpener(std::move(o)); }

}  // namespace shellopen
