// Hands addresses to the desktop: web pages and files to their viewers, and
// a prepared message to the mail composer. Every hand-over goes through one
// injectable opener (the desktop's by default; tests record instead). Only
// http, https, file and the mailto addresses built here are handed over.
// One thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

#include "platform/runtime/Export.h"

namespace shell {

// True when something took the address.
using Opener = std::function<bool(const QUrl& url)>;

// Installs the opener and returns the previous one; an empty one restores
// the desktop's, which says "not opened" in a process without a GUI
// application.
GM_EXPORT Opener setOpener(Opener opener);

// Opens an http, https or file address; false for any other scheme and when
// nothing took it.
GM_EXPORT bool openUrl(const QUrl& url);
// True for a valid http, https or file address: the only ones handed over.
GM_EXPORT bool isOpenable(const QUrl& url);

// The mailto: address of a message: recipients comma-separated with their
// "@" kept, subject and body as UTF-8 with every byte outside the unreserved
// set percent-encoded (so CR LF is "%0D%0A").
GM_EXPORT QUrl mailtoUrl(const QStringList& to, const QString& subject, const QString& body);
// Hands mailtoUrl(...) to the opener; false when nothing took it.
GM_EXPORT bool openMailto(const QStringList& to, const QString& subject, const QString& body);

}  // namespace shell
