// A cookie jar in the order cookies were first added. It fills itself from
// Set-Cookie values, from Cookie request-header text and by merging other
// jars, and writes itself as Cookie request-header text ("a=1; b=2; ").
//
// Set-Cookie values read for an address are stored as RFC 6265 stores them:
// each placed with its domain (host-only unless a Domain attribute names a
// parent the host belongs to, never a public suffix), path, Secure and
// expiry, and keyed by name, domain and path, so one host's cookies are still
// keyed by name. A request carries only the placed cookies whose domain and
// path match its address (GetRequestHeader(address)). Unplaced cookies (from
// request-header text, AddCookie, or Set-Cookie read without an address) are
// keyed by name alone and are placed on the host where an exchange starts
// (PlaceUnplaced). Limits on what servers send: a jar holds at most
// kMaxCookies cookies (past it the oldest goes), and a Max-Age counts at most
// 400 days.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Dictionary.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"
#include "shared/http/Cookie.h"
#include "shared/text/ICloneable.h"
#include "shared/text/ISerializable.h"

class Uri;

class GM_EXPORT CookieContainer : public IObject, public ICloneable, public ISerializable {
public:
    static constexpr qsizetype kMaxCookies = 3000;

    CookieContainer();
    ~CookieContainer() override;
    QString typeName() const override { return QStringLiteral("CookieContainer"); }

    // Stores the caller's object itself under Name (replacing in place).
    void AddCookie(const QString& Name, std::shared_ptr<Cookie> cookie);
    void Clear();
    // The cookie stored under the key Name, else the first placed cookie
    // named Name.
    std::shared_ptr<Cookie> GetCookie(const QString& Name) const;
    // Reads the "Set-Cookie" entry of a response's header dictionary (name ->
    // HttpHeader), one received line at a time; a header that callers built
    // without line values is read through its Value.
    void LoadFromResponseHeaders(const std::shared_ptr<Dictionary>& Headers);
    // The same, each cookie placed for the address that answered with it
    // (dropped when its Domain does not fit that host, and removed with the
    // cookie it replaces when it has expired). An address without a host
    // reads as the overload above.
    void LoadFromResponseHeaders(const std::shared_ptr<Dictionary>& Headers, const Uri& address);
    // Every cookie of the jar, whatever its place: the jar's text form.
    QString GetRequestHeader() const;
    // The Cookie header a request to address carries: the placed cookies
    // whose domain and path match it, not expired, Secure ones only over
    // https; longer paths first.
    QString GetRequestHeader(const Uri& address) const;
    // Places every unplaced cookie as a host-only cookie of address's host,
    // on its own path when it has one that starts with "/", else on "/".
    void PlaceUnplaced(const Uri& address);
    // Every ";"-terminated piece of Header; the text after the last ";" is not read.
    void LoadFromRequestHeader(const QString& Header);
    // Copies of PriorityCookies' cookies, then copies of this jar's cookies
    // whose names it lacks.
    void MergeFrom(const CookieContainer& PriorityCookies);
    qint32 Count() const;

    // The jar's dictionary itself (name -> Cookie).
    std::shared_ptr<Dictionary> RawDictionary() const;

    std::shared_ptr<IObject> Clone() const override;
    std::shared_ptr<CookieContainer> cloneJar() const;
    // The text form is the request-header text; the ignore list plays no part.
    QString Serialize(const QString& ignoreList = QString()) override;
    void Deserialize(const QString& xml) override;

private:
    void ParseCookies(const QString& SetCookie, const Uri* address);
    void LoadSetCookies(const std::shared_ptr<Dictionary>& Headers, const Uri* address);
    // Stores a cookie parsed from a Set-Cookie value received from address.
    void StorePlaced(const std::shared_ptr<Cookie>& cookie, const Uri& address);
    // Keeps `most` cookies in their order, dropping the first ones (the
    // oldest of a jar that appends) or else the last ones.
    void keepAtMost(qsizetype most, bool dropFirst);
    // The dictionary key: the name of an unplaced cookie; name, domain and
    // path, separated by U+001F, of a placed one.
    static QString keyOf(const Cookie& cookie);

    mutable std::shared_ptr<Dictionary> jar_;  // name -> Variant(Cookie), exact compare
};
