// Opening an outside address in the user's own programs: only http, https
// and file addresses are handed on (an option value must never start an
// arbitrary program). The opener is replaceable; the default one uses the
// desktop services and needs a QGuiApplication. It is the one opener of
// platform/shell/Shell.h, which this raising form shares. One thread.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

#include "platform/runtime/Export.h"

namespace shellopen {

using Opener = std::function<bool(const QUrl&)>;

// Raises "This address cannot be opened: <scheme>" for any other scheme.
GM_EXPORT void openUrl(const QUrl& url);
// Opens only an absolute http or https address with a host, parsed
// strictly; anything else raises "This address cannot be opened: " and the
// address, its passwords masked. For addresses that come from options or from the user.
GM_EXPORT void openWebUrl(const QString& address);
// Installs an opener; an empty one restores the desktop services.
GM_EXPORT void setOpener(Opener opener);

}  // namespace shellopen
