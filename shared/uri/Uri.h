// The system's address object: one URI reference parsed leniently into its
// components (scheme, user information, host, port, path, query, fragment,
// or an opaque part), resolved against a base, with its escaped and
// unescaped text forms and the identity text by which link lists hold each
// link once. Held by std::shared_ptr (the HTTP client shares one object
// among client, request and response); one thread.
//
// Components are kept in the escaped form Parse produced; property lets
// store what they are given, unchecked. Parse clears the object before it
// reads the base, so a base that is this object reads as empty: resolve
// against an object's own address by passing cloneUri() as the base.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"
#include "shared/text/BString.h"
#include "shared/text/ICloneable.h"

class GM_EXPORT Uri : public IObject, public ICloneable {
public:
    // Raised by Parse: a reference without scheme and no base.
    static constexpr qint32 kNoScheme = qint32(0xAA84279Cu);
    // Raised by Parse: a relative reference against a base whose scheme is
    // opaque (an empty scheme included).
    static constexpr qint32 kCannotResolve = qint32(0xAA8427B7u);
    // Raised by ParseAuthority: "[" without "]".
    static constexpr qint32 kNoClosingBracket = qint32(0xAA842821u);
    // Raised by ParseAuthority: a host name past ASCII (typed or
    // percent-encoded) that has no IDNA form.
    static constexpr qint32 kInvalidHost = qint32(0xAA842822u);
    // Raised by ParseAuthority: a port that is not ASCII digits within
    // 0..65535, or anything but a port after a bracketed host.
    static constexpr qint32 kInvalidPort = qint32(0xAA842823u);

    Uri();
    ~Uri() override;
    QString typeName() const override;

    // -1 means none: the scheme's default applies.
    qint32 Port() const { return port_; }
    void setPort(qint32 value)
    {
        port_ = value;
        hashMatches_ = false;
    }
    const QString& userInfo() const { return userInfo_; }
    // The user name and the password of the user information as Parse read
    // it (the name ends at its first ':'), escapes undone; empty where it
    // holds none. The one reading of an address's credentials.
    QString userName() const;
    QString password() const;
    void setUserInfo(const QString& value)
    {
        userInfo_ = value;
        hashMatches_ = false;
    }
    // The path, followed by "?" and the query when there is one.
    QString PathAndQuery() const;
    const QString& Fragment() const { return fragment_; }
    void setFragment(const QString& value) { fragment_ = value; }
    // Without the leading "?".
    const QString& QueryString() const { return query_; }
    void setQueryString(const QString& value)
    {
        query_ = value;
        hashMatches_ = false;
    }
    // Anchor text of the link the address came from; not a component.
    const QString& linkText() const { return linkText_; }
    void setLinkText(const QString& value) { linkText_ = value; }
    const QString& path() const { return path_; }
    void setPath(const QString& value)
    {
        path_ = value;
        hashMatches_ = false;
    }
    const QString& OpaquePart() const { return opaquePart_; }
    void setOpaquePart(const QString& value)
    {
        opaquePart_ = value;
        hashMatches_ = false;
    }
    // The bare host: no brackets, port or user information. After Parse a
    // name past ASCII is in its IDNA form (HostName::asciiForm), as it goes
    // on the wire.
    const QString& Host() const { return host_; }
    void setHost(const QString& value)
    {
        host_ = value;
        hashMatches_ = false;
    }
    // Lower case after Parse.
    const QString& scheme() const { return scheme_; }
    void setScheme(const QString& value)
    {
        scheme_ = value;
        hashMatches_ = false;
    }

    // Read on the escaped path: the last segment when it holds a dot that is
    // not its last character; its extension of 1 to 5 characters; the path
    // without the file name.
    QString FileName() const;
    QString FileExtension() const;
    QString PathWithoutFile() const;

    // Parses relUri and, when base is given, resolves it against base (which
    // may be this object, and then reads as empty). Raises kNoScheme,
    // kCannotResolve, kNoClosingBracket, kInvalidHost or kInvalidPort;
    // what was set before the failure stays set.
    //
    // Every address is read as the URL standard's basic parser reads it:
    // C0 controls and blanks at both ends and every tab, line feed and
    // carriage return dropped first. A web address (http, https) and a
    // file address read "\" before the query as "/" and lose their dot
    // segments ("." and "..", "%2e" for either dot; none above the root) on
    // every path, written whole or merged with the base. A web address
    // names its host after any number of slashes when its scheme is not
    // the base's ("http:host/", "http:\\host"); "http:x" against an http
    // base is relative. Its parts are escaped with the standard's sets, as
    // UTF-8, blanks inside kept and escaped; its host is decoded, put in
    // its IDNA form and refused where it holds a character no host may
    // hold, an "xn--" label with no IDNA meaning, a number that is no IPv4
    // address, or a bracketed text that is no IPv6 address (written in its
    // shortest form). Deliberate differences, each read alike by servers:
    // an ASCII host keeps its case; a file address keeps its host and
    // drive letters as written; a leading "url:" or "uri:" is dropped.
    void Parse(const QString& relUri, const Uri* base = nullptr);

    // Removes "." and ".." segments the way merged paths need it: P itself
    // when its first "/." starts no dot segment, else a new object. ".."
    // above the root stays. Never changes P.
    std::shared_ptr<BString> CanonicalizePath(const std::shared_ptr<BString>& P) const;

    // The identity text: equal for addresses that differ only in the case
    // of scheme, host or path, in escaping, in an explicit default port or
    // in the fragment. Computed once and kept until the next Parse (property
    // lets do not refresh it).
    QString HashCode() const;
    // Escaped text form (what is fetched), a new object on every call.
    std::shared_ptr<BString> ToExternalForm() const;
    // Unescaped text form (what is shown, listed and used for file names).
    std::shared_ptr<BString> ToString() const;

    bool UsesGenericSyntax(const QString& pScheme) const;
    bool UsesSemiGenericSyntax(const QString& pScheme) const;
    // 0 for a scheme without default port.
    qint32 DefaultPort(const QString& pScheme) const;

    // A copy of the components (not the link text) that shares nothing.
    std::shared_ptr<IObject> Clone() const override;
    std::shared_ptr<Uri> cloneUri() const;

private:
    enum class Syntax { Generic, SemiGeneric, Opaque };

    void clear();
    void ParseAuthority(const QString& auth, const QString& scheme);
    void resolve(const Uri& base, bool hasOwnScheme, bool hasQuery);
    QString stringify(bool DoUnescape) const;

    QString scheme_;
    QString host_;        // escaped with uric; a bracketed host unescaped, without brackets
    QString opaquePart_;  // escaped
    QString path_;        // escaped
    QString query_;       // escaped, without "?"
    QString fragment_;    // escaped, without "#"
    QString userInfo_;    // escaped
    qint32 port_ = -1;
    Syntax syntax_ = Syntax::Opaque;  // how the last Parse read the reference
    mutable QString hashCode_;        // identity text; empty = not computed since Parse
    // True while hashCode_ was computed from the components as they are now
    // (a setter leaves the cached identity in place but clears this).
    mutable bool hashMatches_ = false;
    QString linkText_;
};
