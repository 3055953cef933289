// A data: address read as a browser reads it: "data:" [media type]
// [";base64"] "," data. The media type keeps its parameters, so a charset
// reaches the decoder; without one the type is text/plain with charset
// US-ASCII; ";base64" is known in any letter case; an address without the
// comma is no page. The data is percent-decoded, then base64-decoded when
// so marked (characters outside the alphabet are skipped, as white space
// is). The page is never longer than the address. Value type.
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/runtime/Export.h"

struct GM_EXPORT DataAddress {
    QByteArray body;
    QString contentType;  // the media type and its parameters, ";base64" left out
    QString failure;      // "" when the address was read

    // address: the address's encoded form, "data:" included.
    static DataAddress read(const QByteArray& address);
};
