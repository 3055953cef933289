// Turns response body bytes into text the way browsers read them: the
// declared charset first (the Latin-1 family read as Windows-1252), then a
// byte-order mark, then UTF-8 when the bytes are valid UTF-8, else
// Windows-1252. A byte-order mark never reaches the text.
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/runtime/Export.h"

namespace http {

GM_EXPORT QString decodeBodyText(const QByteArray& body, const QString& contentType);

}  // namespace http
