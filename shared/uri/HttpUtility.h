// Stateless text functions shared by the address, HTTP and page code:
// form-value escaping, XML attribute-value escaping, HTML character escaping,
// the white-space test, the link classifier and the grammar of header values.
// Byte escapes use the Windows-1252 code of each UTF-16 unit. Every function
// handles texts of any length.
#pragma once

#include <QString>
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
