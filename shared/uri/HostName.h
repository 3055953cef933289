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
    // label in its ASCII form, lower case, label by label as a browser
    // reads a host (an ASCII label kept as it is, whatever its hyphens or
    // length; an empty label kept). A host that needs no ASCII form is
    // returned unchanged. Empty when the name has no IDNA form (a label
    // past ASCII past 63 characters in its ASCII form, which no name
    // service resolves; a character no host name holds, "≠" among them; an
    // "xn--" label with no IDNA meaning; a digit-led ASCII label after one
    // written right to left), and then *reason says which.
    static QString asciiForm(const QString& host, QString* reason = nullptr);
    // Whether every ASCII label that claims an IDNA form ("xn--", any case)
    // has one: valid punycode that encodes back to the label. A meaning with
    // hyphens at its edges ("a†--", which asciiForm writes as browsers do)
    // is one, for labels of at most 63 characters (longer ones no name
    // service resolves; their decoding costs the square of the label).
    static bool hasValidAceLabels(const QString& host);
    // The same host decoded as asciiForm reads it (the text a message shows).
    static QString decoded(const QString& host);
};
