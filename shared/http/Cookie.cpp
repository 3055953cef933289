/*
 * Changes a cookie's fields and tells jars about it: each change made here ends in changed(),
 * which raises one process-wide count if a jar holds the cookie. A new field needs a setter that
 * does the same and a place in sameAs().
 */
#include "shared/http/Cookie.h"

#include <atomic>

namespace {

// Relaxed order is enough, as the number guards no other data.
std::atomic<quint64> heldEditCount{0};

}  // namespace

Cookie::Cookie() = default;
Cookie::~Cookie() = default;

void Cookie::SetAttribute(const QString& AttribName, const QString& AttribVal)
{
    const QString name = AttribName.toUpper();
    if (name == QLatin1String("EXPIRES"))
        expires_ = AttribVal;
    else if (name == QLatin1String("DOMAIN"))
        domain_ = AttribVal;
    else if (name == QLatin1String("PATH"))
        path_ = AttribVal;
    else if (name == QLatin1String("MAX-AGE"))
        maxAge_ = AttribVal;
    else if (name == QLatin1String("SECURE"))
        secure_ = true;
    changed();
}

void Cookie::place(const QString& domain, bool hostOnly, const QString& cookiePath)
{
    domain_ = domain;
    hostOnly_ = hostOnly;
    path_ = cookiePath;
    placed_ = true;
    changed();
}

bool Cookie::sameAs(const Cookie& other) const
{
    // The held mark is left out, so a cookie in a jar equals its loose copy.
    return secure_ == other.secure_ && path_ == other.path_ && domain_ == other.domain_
        && expires_ == other.expires_ && name_ == other.name_ && value_ == other.value_
        && maxAge_ == other.maxAge_ && placed_ == other.placed_ && hostOnly_ == other.hostOnly_
        && site_ == other.site_ && won_ == other.won_ && fromPlainHttp_ == other.fromPlainHttp_ && expiresAt_ == other.expiresAt_;
}

quint64 Cookie::heldEdits() { return heldEditCount.load(std::memory_order_relaxed); }

void Cookie::countHeldEdit() { heldEditCount.fetch_add(1, std::memory_order_relaxed); }

// The copy constructor copies every field but the held mark, so editing the copy does not count as
// a held edit.
std::shared_ptr<Cookie> Cookie::cloneCookie() const { return std::make_shared<Cookie>(*this); }

std::shared_ptr<IObject> Cookie::Clone() const { return cloneCookie(); }
