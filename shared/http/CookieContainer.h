// A cookie jar in the order cookies were first added. It fills itself from
// Set-Cookie values, from Cookie request-header text and by merging other
// jars, and writes itself as Cookie request-header text ("a=1; b=2; ").
//
// Set-Cookie values read for an address are stored as RFC 6265 stores them:
// each placed with its domain (host-only unless a Domain attribute names a
// parent the host belongs to, never a public suffix; a Domain that is an IP
// address only as that very host), path, Secure and expiry, and keyed by
// name, domain and path, so one host's cookies are still keyed by name.
// Hosts and domains compare in CookieRules::canonicalHost form. A request
// carries only the placed cookies whose domain and path match its address
// (GetRequestHeader(address)). A Set-Cookie that has expired ends the cookie
// of its key: the jar drops it and remembers the key, so a jar it is merged
// into drops it too (MergeFrom). An answer over plain http leaves Secure
// cookies alone: it sets no Secure cookie, and none of its cookies replaces,
// ends or shadows (same name, domains matching either way, its path within
// theirs) a Secure one, here or in a jar it is merged into. A name prefixed
// "__Secure-" or "__Host-" is taken only as RFC 6265bis allows (over https,
// with Secure; "__Host-" also without Domain and with Path "/"). Unplaced cookies
// (from request-header text, AddCookie, or Set-Cookie read without an
// address) are keyed by name alone and belong to the hosts their owner
// places them on (PlaceUnplaced). Limits on what servers send: a jar holds at
// most kMaxCookies cookies (past it the oldest go), and a Max-Age counts at
// most 400 days. Each cookie read costs amortised time independent of the
// jar's size (one from plain http also looks at the Secure cookies of its
// name), so n answers cost time linear in what they hold; a merge costs what
// the priority jar holds and ends, and a request's header what the cookies
// of its host's domains hold, whatever else the jar holds.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <list>
#include <memory>
#include <vector>

#include "platform/runtime/Dictionary.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"
#include "shared/http/Cookie.h"
#include "shared/http/CookieHeaderCache.h"
#include "shared/text/ICloneable.h"
#include "shared/text/ISerializable.h"

class Uri;

class GM_EXPORT CookieContainer : public IObject, public ICloneable, public ISerializable {
public:
    static constexpr qsizetype kMaxCookies = 3000;

    CookieContainer();
    // A copy holds the same cookies and ended keys; the dictionary
    // RawDictionary() handed out stays the original's.
    CookieContainer(const CookieContainer& other);
    CookieContainer& operator=(const CookieContainer& other);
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
    // https; longer paths first. The header is kept per host until the jar
    // changes or one of its cookies expires (CookieHeaderCache), so a
    // request costs what building it costs only when something changed.
    QString GetRequestHeader(const Uri& address) const;
    // The same as of nowUtc.
    QString GetRequestHeader(const Uri& address, const QDateTime& nowUtc) const;
    // The same, saying whether it holds a cookie a user typed (a secret).
    QString GetRequestHeader(const Uri& address, bool* typed) const;
    // The same header built anew from the jar's cookies, nothing kept: what
    // the kept header must always equal.
    QString BuildRequestHeader(const Uri& address, const QDateTime& nowUtc) const;
    // Places every unplaced cookie as a host-only cookie of address's host,
    // on its own path when it has one that starts with "/", else on "/".
    void PlaceUnplaced(const Uri& address);
    // The same for several sites ("scheme://host:port", CookieRules::siteOf):
    // each unplaced cookie becomes one host-only cookie for each site
    // (Cookie::site), which goes to that site's scheme, host and port alone:
    // never over plain http where the site is https, nor to another port of
    // its host. A placed cookie already held for the
    // same name, host and path (one a server set) stays, and the unplaced
    // one takes no place beside it. Without sites, or without unplaced
    // cookies, nothing changes, at a cost independent of the sites' number.
    void PlaceUnplaced(const QStringList& sites);
    // Removes every unplaced cookie.
    void DropUnplaced();
    // Marks every cookie a server set in this jar as won by a secret
    // (Cookie::won) at site ("scheme://host:port"), the site that answered:
    // the jar of an answer on any hop of an exchange that carried one. Won
    // over https it goes where its domain and path say, over https alone;
    // over plain http, to that site alone. Each is known to the masker
    // (KnownSecrets::addCookie). Ended keys stay as they are.
    void BindServerCookies(const QString& site);
    // Stores a placed cookie under its name, domain and path (an unplaced
    // one under its name), replacing in place the one held under that key.
    void AddPlacedCookie(std::shared_ptr<Cookie> cookie);
    // The keys of the cookies answers have ended (expired Set-Cookie) in
    // this jar, and not set again since.
    const QSet<QString>& EndedKeys() const { return ended_; }
    // Every ";"-terminated piece of Header; the text after the last ";" is not read.
    void LoadFromRequestHeader(const QString& Header);
    // Copies of PriorityCookies' cookies, then this jar's cookies whose keys
    // it lacks, less those PriorityCookies has ended; where one jar holds a
    // server's cookie and the other a user's for the same name, host and
    // path, the server's alone, bound to the user's site when it carries
    // the user's value (a typed cookie set again keeps its standing); a
    // won cookie of PriorityCookies takes the place of this jar's server
    // cookie. Costs what PriorityCookies holds and ends.
    void MergeFrom(const CookieContainer& PriorityCookies);
    qint32 Count() const;

    // The jar as a dictionary (key -> Cookie), in its order. A caller may
    // change it: while the dictionary is held, the jar reads it back before
    // each of its own operations and writes itself into it after each change
    // (each then costs time linear in the jar).
    std::shared_ptr<Dictionary> RawDictionary() const;

    std::shared_ptr<IObject> Clone() const override;
    std::shared_ptr<CookieContainer> cloneJar() const;
    // The text form: the request-header text of the unplaced cookies, then,
    // when there are placed ones, "[!CKP!]" one line per placed cookie
    // "[iCKPi]" (each line: domain, host-only, path, Secure, expiry in
    // seconds since 1970 or nothing, name, value and site, percent-encoded
    // and separated by tabs, then "1" for a won cookie), so a placed cookie
    // keeps its place and standing when read back.
    // Text without that section (request-header text alone) reads as
    // unplaced cookies. The ignore list plays no part.
    QString Serialize(const QString& ignoreList = QString()) override;
    void Deserialize(const QString& xml) override;

private:
    // One cookie read from an answer or a text: stored under key, or (ended)
    // the end of the cookie held under key.
    struct Incoming {
        QString key;
        std::shared_ptr<Cookie> cookie;
        bool ended = false;
    };
    // The cookies in the jar's order, found by key. Each slot carries an
    // order number that grows towards the newest end (a slot put in front
    // gets one below all others), so two slots compare by age without a
    // walk. Site-bound cookies are also found by the place they are bound on
    // (placeKeyOf), Secure placed cookies by name, and placed cookies by
    // domain: the cookies a server's cookie may replace or must leave alone,
    // and those a request's host may get, found without a pass over the
    // jar. Every change costs constant time; the indexes name keys, and each
    // key held is in the index entries its cookie calls for and in no other.
    class Store {
    private:
        struct Slot {
            QString key;
            Variant item;
            qint64 order = 0;
            QString boundOn;     // placeKeyOf a site-bound cookie, else empty
            QString secureName;  // the name of a Secure placed cookie, else empty
            QString domain;      // the domain of a placed cookie, else empty
            bool unplaced = false;  // an unplaced cookie
        };

    public:
        using Pos = std::list<Slot>::iterator;

        Store() = default;
        Store(const Store& other);
        Store& operator=(const Store& other);
        Store(Store&&) = default;
        Store& operator=(Store&&) = default;

        qsizetype count() const { return qsizetype(at_.size()); }
        // A number no other state of any store had: it changes with every
        // change of what the store holds (a cookie put in place of an equal
        // one changes nothing), and a copy has its original's.
        quint64 generation() const { return generation_; }
        qsizetype unplacedCount() const { return unplaced_; }
        Pos none() { return slots_.end(); }
        // The slot of key, none() when it has none.
        Pos find(const QString& key);
        const Variant& itemAt(Pos slot) const { return slot->item; }
        qint64 orderOf(Pos slot) const { return slot->order; }
        // Puts key and item last (append) or first (prepend); a slot that
        // held key before goes.
        void append(const QString& key, const Variant& item);
        void prepend(const QString& key, const Variant& item);
        // Puts key and item in a filled slot, in place of what it held; a
        // slot elsewhere that held key goes.
        void replace(Pos slot, const QString& key, const Variant& item);
        void erase(Pos slot);
        void eraseOldest() { erase(slots_.begin()); }
        void eraseNewest() { erase(std::prev(slots_.end())); }
        const QSet<QString>* boundOn(const QString& placeKey) const;
        const QSet<QString>* secureNamed(const QString& name) const;
        const QSet<QString>* onDomain(const QString& domain) const;
        std::vector<std::pair<QString, Variant>> entries() const;
        void assign(const std::vector<std::pair<QString, Variant>>& entries);
        template <class Visit>
        void each(Visit&& visit) const
        {
            for (const Slot& slot : slots_)
                visit(slot.key, slot.item);
        }
        // Visits the slots from the oldest while visit returns true.
        template <class Visit>
        void eachWhile(Visit&& visit) const
        {
            for (const Slot& slot : slots_) {
                if (!visit(slot.key, slot.item))
                    return;
            }
        }

    private:
        static quint64 newGeneration();
        Pos put(Pos before, const QString& key, const Variant& item, qint64 order);
        void index(Slot& slot);
        void unindex(const Slot& slot);

        std::list<Slot> slots_;  // oldest first
        QHash<QString, Pos> at_;  // key -> its slot
        qint64 first_ = 0;        // the order number below every slot's
        qint64 last_ = 0;         // the order number above every slot's
        qsizetype unplaced_ = 0;  // slots holding an unplaced cookie
        quint64 generation_ = newGeneration();
        QHash<QString, QSet<QString>> bound_;   // placeKeyOf -> keys of the site-bound cookies there
        QHash<QString, QSet<QString>> secure_;  // name -> keys of the Secure placed cookies so named
        QHash<QString, QSet<QString>> domain_;  // domain -> keys of the placed cookies there
    };

    void ParseCookies(const QString& SetCookie, const Uri* address, std::vector<Incoming>& into);
    void LoadSetCookies(const std::shared_ptr<Dictionary>& Headers, const Uri* address);
    // Places a cookie parsed from a Set-Cookie value received from address;
    // false when it does not belong there.
    static bool placeFor(Cookie& cookie, const Uri& address, const QDateTime& now);
    // Applies what was read, one cookie after the other, as each would be
    // on its own: a key held keeps its place and takes the new word, a new
    // key is added last (the oldest cookie going first when the jar is
    // full), an ended key goes. A server's cookie also takes the place of
    // the site-bound cookies of its name, host and path (the oldest of them
    // all keeps its place), and a site-bound cookie is not taken where a
    // server's is held.
    void apply(const std::vector<Incoming>& incoming);
    void put(const Incoming& in);
    // Whether cookie, set over plain http, would replace or shadow a Secure
    // cookie of this jar.
    bool leavesAlone(const Cookie& cookie) const;
    void loadPlacedLines(const QString& text);
    // Keeps `most` cookies in their order, dropping the first ones (the
    // oldest of a jar that appends) or else the last ones.
    void keepAtMost(qsizetype most, bool dropFirst);
    // Reads back the dictionary RawDictionary() handed out, and lets it go
    // when no one else holds it; publish() writes a change into it.
    void settle() const;
    void publish();
    // The dictionary key: the name of an unplaced cookie; name, domain and
    // path, separated by U+001F, of a placed one, followed by one more
    // U+001F when a user gave it (bound to a site), so a user's cookie and
    // a server's of one place are two keys.
    static QString keyOf(const Cookie& cookie);
    // Name, domain and path of a placed cookie, whatever its site.
    static QString placeKeyOf(const Cookie& cookie);
    // The item's cookie when it is placed and bound to a site.
    static std::shared_ptr<Cookie> siteBound(const Variant& item);

    // The cookies a request to host may carry at now, whatever its path, in
    // the order they go out (see CookieHeaderCache::Gather).
    QString headerFor(const Uri& address, const QDateTime& nowUtc, bool* typed) const;
    std::vector<std::shared_ptr<Cookie>> cookiesFor(const QString& host, const QString& site, bool secure,
                                                    const QDateTime& now) const;

    mutable Store store_;
    mutable CookieHeaderCache headers_;
    // What RawDictionary() handed out, while it may be changed by its holder.
    mutable std::shared_ptr<Dictionary> view_;
    QSet<QString> ended_;
    QSet<QString> endedByPlainHttp_;  // the keys of ended_ that answers over plain http ended
};
