// Stateless text functions shared by the address, HTTP and page code:
// form-value escaping, XML attribute-value escaping, HTML character escaping,
// the white-space test, the link classifier and the grammar of header values.
// Byte escapes use the Windows-1252 code of each UTF-16 unit. Every function
// handles texts of any length.
#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "platform/runtime/Export.h"
#include "shared/text/ResourceType.h"

class Uri;

class GM_EXPORT HttpUtility {
public:
    // One element of a header value ("name" or "name=value"). The grammar
    // never fills `parameters`; a caller that builds elements may.
    struct HeaderElement {
        QString name;
        QString value;
        std::vector<std::pair<QString, QString>> parameters;
    };

    // Trims blanks, keeps "%" and ASCII letters and digits, writes every
    // other unit as "%" and two upper-case hex digits (a blank is "%20").
    static QString UrlEncode(const QString& text);
    // "+" is a blank, "%XX" the Windows-1252 character; a malformed escape
    // makes the whole result "" (the failure signal; nothing is raised).
    static QString UrlDecode(const QString& text);
    // Trims blanks and escapes only '"', "'", "&", "<" and "%".
    static QString EncodeXmlValue(const QString& text);
    // A form's name or value written into a form submit statement (either
    // form, XML or query) so that it posts as a browser posts it from a page
    // whose form encoding is `charset`: the statement keeps escapes as they
    // stand, so "%", "&", "=", "+", "#", '"', "'", "<", control characters
    // and a blank at either end are escaped, a line break (CR LF, LF or CR)
    // is "%0D%0A", and a character past ASCII is the
    // escape of its bytes in that encoding. Under Windows-1252 (and the
    // labels browsers read as it) such a character stays as it is, since a
    // post writes it in that code page; a character the encoding lacks is
    // the browser's "&#n;", escaped. An encoding this system does not know
    // is UTF-8, as browsers take it.
    // keepCodePage false escapes those characters too (their Windows-1252
    // bytes), as a text read as an address must be: the address reader
    // would write them in UTF-8.
    static QString FormValueEscape(const QString& text, const QString& charset, bool keepCodePage = true);
    // The encoding a form posts in, as browsers pick it: the first label of
    // its accept-charset that names an encoding, else (none given) the
    // page's; UTF-16 is UTF-8. Names come back as given (or "UTF-8").
    static QString FormCharset(const std::optional<QString>& acceptCharset, const QString& pageEncoding);
    // Whether a label names Windows-1252 as browsers read it.
    static bool IsWindows1252(const QString& charset);
    // '"', "&", "<", ">" as named entities, codes below 32 or above 127 as
    // "&#n;"; a unit the code page lacks (code 63) stays as it is.
    static QString HTMLEncode(const QString& text);
    // The five entities "&nbsp;" (as a blank), "&amp;", "&gt;", "&lt;",
    // "&quot;", in that order, without case.
    static QString HTMLDecode(const QString& text);
    // Exactly one of CR, LF, TAB, blank, FF, VT or NUL.
    static bool IsWhiteSpace(const QString& ch);
    static bool IsWhiteSpace(QChar ch);

    // What kind of resource a link text names, decided by the scheme of the
    // text parsed against `base` (may be null), else by patterns of the text
    // itself. Never raises a Failure.
    static ResourceType GetResourceType(const QString& url, const Uri* base);

    // Header grammar. Positions are 1-based; the end of a text is its length
    // + 1. Elements are separated by white space or commas; a value ends at
    // white space, "," or ";". An element starting with "=", ";" or "'"
    // raises 0x849B9052.
    static std::vector<HeaderElement> ParseHttpHeader(const QString& Header);
    // The value token at or after BegPos (white space skipped first); BegPos
    // is left on the first position after the token.
    static QString ParseHeaderValue(const QString& Header, qsizetype& BegPos);
    // The first position at or after pos that is not white space, or the end.
    static qsizetype SkipSpace(const QString& Str, qsizetype pos);
};
