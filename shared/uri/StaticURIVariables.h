// The fixed tables under address parsing: default ports, the schemes read
// with generic and with semi-generic syntax, and the character classes that
// decide which characters of each address component stay unescaped. Built
// once on first use and immutable afterwards; also holds the component
// escaping and unescaping that rest on nothing but these tables.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringView>
#include <bitset>
#include <utility>
#include <vector>

#include "platform/runtime/Export.h"

class GM_EXPORT StaticURIVariables {
public:
    // A set of characters below 256; a UTF-16 unit of 256 or more is never a
    // member. Value type, immutable once built.
    class CharClass {
    public:
        CharClass() = default;
        bool contains(QChar c) const { return c.unicode() < 256 && bits_.test(c.unicode()); }
        // This set plus every unit of `chars` (each below 256).
        CharClass with(QStringView chars) const;
        CharClass with(const CharClass& other) const;
        int count() const { return int(bits_.count()); }

    private:
        std::bitset<256> bits_;
    };

    // The one instance, built on the first call.
    static const StaticURIVariables& InitTables();

    // Scheme tables in their fill order; scheme names are lower case.
    const std::vector<std::pair<QString, int>>& DefaultPorts() const { return defaultPorts_; }
    const std::vector<QString>& GenericSchemes() const { return genericSchemes_; }
    const std::vector<QString>& SemiGenericSchemes() const { return semiGenericSchemes_; }

    // Lookups after trimming blanks and lower-casing the scheme.
    int DefaultPort(const QString& pScheme) const;
    bool UsesGenericSyntax(const QString& pScheme) const;
    bool UsesSemiGenericSyntax(const QString& pScheme) const;

    // Building blocks and the classes the components are escaped with.
    CharClass alphanum, mark, reserved, unreserved, pchar;
    CharClass uric, userinfo, PathChars, OpaqueChars, QueryChars, FragmentChars;
    // Pass-through sets of unescaping, one per component; NoChars for the
    // opaque part and the fragment.
    CharClass SchemeKeepChars, UserInfoKeepChars, HostKeepChars, PathKeepChars, QueryKeepChars;
    CharClass NoChars;
    // The sets a web address (http, https) keeps as written, as a browser
    // writes it: every printable ASCII character but those of the URL
    // standard's percent-encode set of each component (path: " # < > ? `
    // { }; query: " # < > '; fragment: " < > `; a user name or password:
    // the path's and / : ; = @ [ \ ] ^ |).
    CharClass WebPathChars, WebQueryChars, WebFragmentChars, WebUserInfoChars;

    // Trims blanks (U+0020 only) at both ends unless trimBlanks is false
    // (a web address keeps them: the reader removed what a browser
    // removes), then writes every character
    // outside `allowed` as "%" and two upper-case hex digits per byte: an
    // ASCII character's code, any other character's UTF-8 bytes (what a
    // browser sends; a lone surrogate as U+FFFD). "%" is in every escaping
    // class, so existing escapes pass unchanged, whatever bytes they hold.
    // Any length.
    static QString Escape(QStringView strData, const CharClass& allowed, bool trimBlanks = true);
    // Decodes "%XX" escapes and "+" as a blank, except for the units of
    // `keep`, which are copied as they are; a decoded character is never
    // tested against `keep`. The bytes of escapes read as UTF-8 where they
    // form it, each other byte as its Windows-1252 character (so an address
    // escaped in the code page, as older lists hold them, still reads).
    // A final "%" plus one hex digit decodes that digit. Any other
    // malformed escape makes the result the whole input. Linear.
    static QString Unescape(const QString& text, const CharClass& keep);
    // The decoding of Unescape with every escaped byte read as its
    // Windows-1252 character (form values); false (and an unspecified
    // result) on a malformed escape.
    static bool decodeEscapes(const QString& text, const CharClass& keep, QString* out);

private:
    StaticURIVariables();
    static QString normalisedScheme(const QString& pScheme);

    std::vector<std::pair<QString, int>> defaultPorts_;
    std::vector<QString> genericSchemes_;
    std::vector<QString> semiGenericSchemes_;
    QHash<QString, int> portOf_;  // lookup copies of the tables above
    QSet<QString> generic_;
    QSet<QString> semiGeneric_;
};
