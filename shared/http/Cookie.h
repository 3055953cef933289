// One cookie as a server set it, with its attributes as sent (Expires,
// Domain, path, Max-Age, Secure). A cookie the jar stored for an address is
// placed: it then carries the domain and path it goes to (RFC 6265), whether
// only the exact host gets it, and when it expires. An unplaced cookie (typed
// by a user, read from request-header text) goes only to the host where an
// exchange starts (see CookieContainer).
//
// A cookie a jar holds is marked held; every change made to a held cookie
// in place counts in heldEdits(), so what a jar keeps built from its
// cookies (the Cookie header) is known to be out of date.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <memory>

#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"
#include "shared/text/ICloneable.h"

class GM_EXPORT Cookie : public IObject, public ICloneable {
public:
    Cookie();
    ~Cookie() override;
    QString typeName() const override { return QStringLiteral("Cookie"); }

    bool Secure() const { return secure_; }
    void setSecure(bool value)
    {
        secure_ = value;
        changed();
    }
    const QString& path() const { return path_; }
    void setPath(const QString& value)
    {
        path_ = value;
        changed();
    }
    const QString& Domain() const { return domain_; }
    void setDomain(const QString& value)
    {
        domain_ = value;
        changed();
    }
    const QString& Expires() const { return expires_; }
    void setExpires(const QString& value)
    {
        expires_ = value;
        changed();
    }
    const QString& Name() const { return name_; }
    void setName(const QString& value)
    {
        name_ = value;
        changed();
    }
    const QString& Value() const { return value_; }
    void setValue(const QString& value)
    {
        value_ = value;
        changed();
    }

    const QString& maxAge() const { return maxAge_; }

    // Sets the field a Set-Cookie attribute names (upper-cased, untrimmed):
    // EXPIRES, DOMAIN, PATH, MAX-AGE; SECURE sets Secure whatever the value;
    // any other name changes nothing.
    void SetAttribute(const QString& AttribName, const QString& AttribVal);

    // Places the cookie: Domain() becomes `domain` (lower case, no leading
    // dot) and path() `cookiePath`; a host-only cookie goes to that host
    // alone, another one to its subdomains too.
    void place(const QString& domain, bool hostOnly, const QString& cookiePath);
    bool isPlaced() const { return placed_; }
    bool isHostOnly() const { return hostOnly_; }
    // A placed cookie given without a place (typed by a user) is bound to
    // the host of the site it was placed for, "scheme://host:port"
    // (CookieRules::siteOf), and goes to that scheme, host and port alone;
    // empty for a cookie a server set, which goes where RFC 6265 sends it.
    const QString& site() const { return site_; }
    void setSite(const QString& value)
    {
        site_ = value;
        changed();
    }
    // A cookie a server set in answer to any hop of an exchange that
    // carried a secret (a password, a form's password, a typed or won
    // cookie): a secret, so it goes only over a connection whose
    // certificate is checked, and unlike a typed one it takes the place of
    // the server's cookie it meets. site() names the site that answered.
    // Won over https it roams: it goes where its domain and path say (RFC
    // 6265), to https alone, never over plain http. Won over plain http,
    // where no certificate proved anything, it stays on that site.
    bool won() const { return won_; }
    bool roams() const { return won_ && site_.startsWith(QLatin1String("https://")); }
    void setWon(bool value)
    {
        won_ = value;
        changed();
    }
    // Set by an answer over plain http: such a cookie never replaces, ends
    // or shadows a Secure one (CookieContainer).
    bool fromPlainHttp() const { return fromPlainHttp_; }
    void setFromPlainHttp(bool value)
    {
        fromPlainHttp_ = value;
        changed();
    }
    // None: a session cookie.
    const std::optional<QDateTime>& expiresAt() const { return expiresAt_; }
    void setExpiresAt(std::optional<QDateTime> at)
    {
        expiresAt_ = std::move(at);
        changed();
    }
    bool isExpired(const QDateTime& nowUtc) const { return expiresAt_ && *expiresAt_ <= nowUtc; }

    std::shared_ptr<IObject> Clone() const override;
    // A copy that no jar holds yet.
    std::shared_ptr<Cookie> cloneCookie() const;

    // Whether other has every field of this cookie (held or not).
    bool sameAs(const Cookie& other) const;
    // Marks the cookie held by a jar; a copy starts unheld.
    void markHeld() { held_.on = true; }
    // How many changes were made in place to held cookies, in this process.
    static quint64 heldEdits();

private:
    // False in every copy: a copy is a new object no jar holds.
    struct HeldMark {
        bool on = false;
        HeldMark() = default;
        HeldMark(const HeldMark&) {}
        HeldMark& operator=(const HeldMark&) { return *this; }
    };
    void changed()
    {
        if (held_.on)
            countHeldEdit();
    }
    static void countHeldEdit();


    bool secure_ = false;
    QString path_;
    QString domain_;
    QString expires_;
    QString name_;
    QString value_;
    QString maxAge_;
    bool placed_ = false;
    bool hostOnly_ = false;  // placed only: the host that set it and no other
    QString site_;
    bool fromPlainHttp_ = false;
    bool won_ = false;
    std::optional<QDateTime> expiresAt_;  // UTC
    HeldMark held_;
};
