// The cookie jar as it was before it changed cookies in place: every
// Set-Cookie stored one at a time into a dictionary, the oldest cookie
// dropped by copying the jar when it is full. Slow, kept as the oracle the
// jar's tests compare which cookies a request carries against. Only what
// those tests use: cookies an answer sets for its address, placed cookies
// added, and the Cookie header of a request.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Dictionary.h"
#include "shared/http/Cookie.h"

class Uri;

class ReferenceCookieJar {
public:
    static constexpr qsizetype kMaxCookies = 3000;

    ReferenceCookieJar();

    // Every Set-Cookie line of a response's header dictionary, each cookie
    // placed for the address that answered.
    void LoadFromResponseHeaders(const std::shared_ptr<Dictionary>& Headers, const Uri& address);
    // Stores a cookie placed already, under its name, domain and path.
    void AddPlacedCookie(const std::shared_ptr<Cookie>& cookie);
    QString GetRequestHeader(const Uri& address) const;
    // The keys in the jar's order.
    QStringList keys() const;

private:
    void ParseCookies(const QString& SetCookie, const Uri& address);
    void StorePlaced(const std::shared_ptr<Cookie>& cookie, const Uri& address);
    void store(const std::shared_ptr<Cookie>& cookie);
    void keepAtMost(qsizetype most);
    static QString keyOf(const Cookie& cookie);

    std::shared_ptr<Dictionary> jar_;  // key -> Variant(Cookie)
};
