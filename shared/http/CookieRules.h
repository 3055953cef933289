// The rules by which the cookie jar decides where a cookie belongs and where
// it goes (RFC 6265): domain and path matching, the default path, cookie
// dates, and the public suffixes no Domain attribute may name. Pure functions
// over their arguments, except that the public-suffix list is read once from
// the system's list (/usr/share/publicsuffix/public_suffix_list.dat, the
// Debian package "publicsuffix"); without that file every single-label
// domain counts as public and a Domain attribute naming any other domain than
// the host is refused.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "platform/runtime/Export.h"

class Uri;

class GM_EXPORT CookieRules {
public:
    // An IPv4 or IPv6 literal (bare, without brackets): such a host matches
    // only itself.
    static bool isIpAddress(const QString& host);
    // The one form in which hosts and Domain attributes compare: percent
    // escapes decoded (UTF-8 where the bytes are UTF-8, else the code page),
    // trailing dots dropped, a Unicode name in its ASCII (punycode) form,
    // lower case. "WWW.B%FCcher.DE." and "www.bücher.de" are both
    // "www.xn--bcher-kva.de". A name that has no ASCII form is kept lower
    // case as decoded.
    static QString canonicalHost(const QString& host);
    // "scheme://host:port" of an address: lower-case scheme, canonical host,
    // the effective port. Two addresses are one site when these are equal.
    static QString siteOf(const Uri& address);
    // The host of such a site text.
    static QString hostOfSite(const QString& site);
    // host domain-matches domain (both lower case): equal, or, when neither
    // is an IP address, a name ending in "." + domain.
    static bool domainMatches(const QString& host, const QString& domain);
    // The path a cookie without a usable Path attribute gets from the path
    // of the address that set it: up to its last "/", or "/".
    static QString defaultPath(const QString& requestPath);
    static bool pathMatches(const QString& requestPath, const QString& cookiePath);
    // Whether a Domain attribute naming domain (lower case, no leading dot)
    // names a public suffix ("com", "co.uk", any single label).
    static bool isPublicSuffix(const QString& domain);
    // A cookie date in any form RFC 6265 reads ("Thu, 01-Jan-2030 00:00:00
    // GMT", "Sunday, 06-Nov-94 08:49:37 GMT", ...), in UTC; none when it is
    // not one. Reads each character of the text once.
    static std::optional<QDateTime> parseDate(const QString& text);
    // Reads the public-suffix list from `file` in place of the system's (tests).
    static void usePublicSuffixFile(const QString& file);
};
