// The form in which a host name goes on the wire and is compared: a name
// with characters past ASCII, typed as they are or percent-encoded, in its
// IDNA (punycode) form ("bücher.test" and "b%C3%BCcher.test" are both
// "xn--bcher-kva.test"). Uri writes every parsed host in this form and
// CookieRules compares hosts in it, so a host reads one way everywhere.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

class GM_EXPORT HostName {
public:
    // Whether host (as written in an address) holds a character past ASCII
    // or a percent escape of a byte past ASCII: the names asciiForm changes.
    static bool needsAsciiForm(const QString& host);
    // The IDNA form of such a host: its percent escapes decoded (the bytes
    // read as UTF-8 where they are UTF-8, else in the code page), then each
    // label in its ASCII form, lower case. A host that needs no ASCII form
    // is returned unchanged. Empty when the name has no IDNA form (an empty
    // label, a label past 63 characters in its ASCII form, a character no
    // host name holds), and then *reason says which.
    static QString asciiForm(const QString& host, QString* reason = nullptr);
    // The same host decoded as asciiForm reads it (the text a message shows).
    static QString decoded(const QString& host);
};
