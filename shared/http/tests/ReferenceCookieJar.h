// The cookie jar as it was before it changed cookies in place: every
// Set-Cookie stored one at a time into a dictionary, the oldest cookie
// dropped by copying the jar when it is full, and a merge that builds the
// merged jar anew. Slow, kept as the oracle the jar's tests compare which
// cookies a request carries against. Only what those tests use: cookies an
// answer sets for its address, placed cookies added, typed cookies bound to
// the hosts of sites, merges, and the Cookie header of a request.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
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
    // Adds each typed cookie ("name=value") as a host-only cookie on "/" of
    // the host of each site (the first site of a host), where no cookie of
    // that name, host and path is held.
    void AddTyped(const QStringList& typed, const QStringList& sites);
    // Copies of priority's cookies, then this jar's whose keys it lacks,
    // less those priority ended; a user's cookie yields to a server's of
    // its name, host and path; the first kMaxCookies kept.
    void MergeFrom(const ReferenceCookieJar& priority);
    QString GetRequestHeader(const Uri& address) const;
    // The keys in the jar's order.
    QStringList keys() const;

private:
    void ParseCookies(const QString& SetCookie, const Uri& address);
    void StorePlaced(const std::shared_ptr<Cookie>& cookie, const Uri& address);
    void store(const std::shared_ptr<Cookie>& cookie);
    void keepAtMost(qsizetype most);       // the newest `most`
    void keepAtMostFirst(qsizetype most);  // the first `most`
    static QString keyOf(const Cookie& cookie);
    static QString placeKeyOf(const Cookie& cookie);
    // The keys of the jar's cookies at a place: the server's and the users'.
    QStringList keysAt(const QString& placeKey) const;

    std::shared_ptr<Dictionary> jar_;  // key -> Variant(Cookie)
    QSet<QString> ended_;              // keys answers ended, not set again since
};
