/*
 * Keeps cookies in an ordered list with hash indexes beside it and picks from them what a request
 * may carry. Set-Cookie text runs through ParseCookies(), which places cookies with placeFor(),
 * then through apply() and put(), which settle conflicts with held ones. The Dictionary from
 * RawDictionary() is a second copy that callers may edit, so work on the store starts with
 * settle(), which reads it back, and changes end with publish(), which refills it. A change of
 * content gives the store a new generation, which is handed to the header cache with each request.
 */
#include "shared/http/CookieContainer.h"

#include "errors/ExceptionHandler.h"
#include "platform/runtime/KnownSecrets.h"
#include "platform/runtime/StringFunctions.h"
#include "shared/http/CookieRules.h"
#include "shared/http/HttpHeader.h"
#include "shared/text/DictionaryUtils.h"
#include "shared/uri/HttpUtility.h"
#include "shared/uri/Uri.h"

#include <QHash>
#include <QUrl>

#include <algorithm>
#include <atomic>

namespace {

// Items can come from a Dictionary that callers edit, so one may be no object or an object of
// another class. Both give null, and callers have to check.
std::shared_ptr<Cookie> cookieOf(const Variant& item)
{
    return item.isObject() ? std::dynamic_pointer_cast<Cookie>(item.toObject()) : nullptr;
}

// A cookie a server set: placed, and bound to no site.
bool serverPlaced(const Cookie& cookie) { return cookie.isPlaced() && cookie.site().isEmpty(); }

// Whether a cookie may go to a request to `site` ("scheme://host:port"),
// its domain and path aside: a server's goes where those say; one won over
// https (Cookie::roams) to every https site of its domain, and never over
// plain http; a typed one, or one won over plain http, to its own site
// alone, so never to another port of its host.
bool goesTo(const Cookie& cookie, const QString& site)
{
    if (cookie.site().isEmpty())
        return true;
    if (cookie.roams())
        return site.startsWith(QLatin1String("https://"));
    // The whole text is compared, so ports 8443 and 443 of one host are two sites.
    return cookie.site() == site;
}

// Two items holding cookies with equal fields.
bool sameItem(const Variant& a, const Variant& b)
{
    // Two items that hold no cookie never count as the same, so replacing one is treated as a
    // change.
    const auto first = cookieOf(a);
    const auto second = cookieOf(b);
    return first && second && first->sameAs(*second);
}

}  // namespace

// One counter serves all stores, so two stores do not draw the same number and a header built from
// one jar's content is not taken for another's. Only a copied store shares its source's number,
// and then the content is equal too.
quint64 CookieContainer::Store::newGeneration()
{
    static std::atomic<quint64> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

CookieContainer::Store::Store(const Store& other) { *this = other; }

CookieContainer::Store& CookieContainer::Store::operator=(const Store& other)
{
    if (this == &other)
        return *this;
    slots_ = other.slots_;
    // The index holds iterators into the list. Copied as they are, they would point into the other
    // store, so they are built again from this store's own slots. The sets further down hold keys
    // as text and can be copied directly.
    at_.clear();
    at_.reserve(other.at_.size());
    for (auto it = slots_.begin(); it != slots_.end(); ++it)
        at_.insert(it->key, it);
    first_ = other.first_;
    last_ = other.last_;
    unplaced_ = other.unplaced_;
    bound_ = other.bound_;
    secure_ = other.secure_;
    domain_ = other.domain_;
    generation_ = other.generation_;
    return *this;
}

// An absent key gives the list's end. erase() ignores that value, so a result of find() can be
// passed to it unchecked.
CookieContainer::Store::Pos CookieContainer::Store::find(const QString& key)
{
    const auto it = at_.constFind(key);
    return it == at_.constEnd() ? slots_.end() : *it;
}

// Enters a slot in the side indexes and notes in the slot under which texts it was entered.
// unindex() goes by these notes and not by the cookie, which someone may have changed in place
// meanwhile. Marking the cookie held makes such changes count in Cookie::heldEdits().
void CookieContainer::Store::index(Slot& slot)
{
    const auto cookie = cookieOf(slot.item);
    slot.boundOn.clear();
    slot.secureName.clear();
    slot.domain.clear();
    if (cookie)
        cookie->markHeld();
    slot.unplaced = cookie && !cookie->isPlaced();
    if (slot.unplaced)
        ++unplaced_;
    if (!cookie || !cookie->isPlaced())
        return;
    if (!cookie->site().isEmpty()) {
        // The place key leaves the site out, so it equals the key of a server's cookie for the
        // same name, domain and path. That is how put() and MergeFrom() find the bound cookies
        // that a server's cookie replaces.
        slot.boundOn = placeKeyOf(*cookie);
        bound_[slot.boundOn].insert(slot.key);
    }
    if (cookie->Secure()) {
        slot.secureName = cookie->Name();
        secure_[slot.secureName].insert(slot.key);
    }
    slot.domain = cookie->Domain();
    domain_[slot.domain].insert(slot.key);
}

void CookieContainer::Store::unindex(const Slot& slot)
{
    // A null text means the slot was not entered in that index. A set that becomes empty is
    // removed, so the index does not grow with names and domains that are gone.
    const auto drop = [&](QHash<QString, QSet<QString>>& by, const QString& at) {
        if (at.isNull())
            return;
        auto it = by.find(at);
        if (it == by.end())
            return;
        it->remove(slot.key);
        if (it->isEmpty())
            by.erase(it);
    };
    drop(bound_, slot.boundOn);
    drop(secure_, slot.secureName);
    drop(domain_, slot.domain);
    if (slot.unplaced)
        --unplaced_;
}

// Inserts in front of `before` and keeps keys unique by erasing the slot that held the key. The
// caller supplies the order number, which must agree with the position in the list.
CookieContainer::Store::Pos CookieContainer::Store::put(Pos before, const QString& key, const Variant& item,
                                                        qint64 order)
{
    const Pos held = find(key);
    if (held != slots_.end()) {
        // If the slot to erase is the insertion point itself, the point moves on first; otherwise
        // it would refer to an erased slot.
        if (held == before)
            ++before;
        erase(held);
    }
    const Pos slot = slots_.insert(before, Slot{key, item, order, QString(), QString(), QString(), false});
    at_.insert(key, slot);
    index(*slot);
    generation_ = newGeneration();
    return slot;
}

void CookieContainer::Store::append(const QString& key, const Variant& item)
{
    // Order numbers count up at the back and down at the front, so they follow the list without
    // renumbering. Starting from zero, two appends and one prepend read -1, 1, 2.
    put(slots_.end(), key, item, ++last_);
}

void CookieContainer::Store::prepend(const QString& key, const Variant& item)
{
    put(slots_.begin(), key, item, --first_);
}

// Puts a new key and item into an existing slot, which keeps its position and order number. A
// cookie set again therefore does not move in the request header.
void CookieContainer::Store::replace(Pos slot, const QString& key, const Variant& item)
{
    // The same key with an equal cookie leaves the generation alone, so headers built before stay
    // usable. The test has to come before the item is overwritten.
    if (!(slot->key == key && sameItem(slot->item, item)))
        generation_ = newGeneration();
    // Has to run while the slot still has its old key and notes, as these say what to take out of
    // the indexes.
    unindex(*slot);
    if (slot->key != key) {
        // Another slot may already hold the new key; it goes, since two slots with one key would
        // leave one of them out of reach of find().
        const Pos held = find(key);
        if (held != slots_.end())
            erase(held);
        at_.remove(slot->key);
        at_.insert(key, slot);
        slot->key = key;
    }
    slot->item = item;
    index(*slot);
}

void CookieContainer::Store::erase(Pos slot)
{
    if (slot == slots_.end())
        return;
    unindex(*slot);
    const auto it = at_.find(slot->key);
    // The key is dropped from the index only if it leads to this very slot, so an entry that
    // already points elsewhere survives.
    if (it != at_.end() && *it == slot)
        at_.erase(it);
    slots_.erase(slot);
    generation_ = newGeneration();
}

// The pointer leads into the index itself. Erasing or adding a slot can change or remove the set,
// so a caller that erases while it walks must copy the keys first.
const QSet<QString>* CookieContainer::Store::boundOn(const QString& placeKey) const
{
    const auto it = bound_.constFind(placeKey);
    return it == bound_.constEnd() ? nullptr : &*it;
}

const QSet<QString>* CookieContainer::Store::secureNamed(const QString& name) const
{
    const auto it = secure_.constFind(name);
    return it == secure_.constEnd() ? nullptr : &*it;
}

const QSet<QString>* CookieContainer::Store::onDomain(const QString& domain) const
{
    const auto it = domain_.constFind(domain);
    return it == domain_.constEnd() ? nullptr : &*it;
}

std::vector<std::pair<QString, Variant>> CookieContainer::Store::entries() const
{
    std::vector<std::pair<QString, Variant>> out;
    out.reserve(size_t(count()));
    each([&](const QString& key, const Variant& item) { out.emplace_back(key, item); });
    return out;
}

// Rebuilds the store with fresh order numbers. A key that comes twice keeps its first position and
// takes its last item: a=1, b=2, a=3 becomes a=3, b=2.
void CookieContainer::Store::assign(const std::vector<std::pair<QString, Variant>>& entries)
{
    *this = Store();
    at_.reserve(qsizetype(entries.size()));
    for (const auto& [key, item] : entries) {
        const Pos slot = find(key);
        if (slot != slots_.end())
            replace(slot, key, item);
        else
            append(key, item);
    }
}

CookieContainer::CookieContainer() = default;
CookieContainer::~CookieContainer() = default;

CookieContainer::CookieContainer(const CookieContainer& other)
    : IObject(other), ICloneable(other), ISerializable(other)
{
    *this = other;
}

CookieContainer& CookieContainer::operator=(const CookieContainer& other)
{
    if (this == &other)
        return *this;
    // Both jars take in edits made through their dictionaries before the copy. A dictionary of
    // this jar that someone still holds is then refilled by publish() and shows the new cookies.
    other.settle();
    settle();
    store_ = other.store_;
    headers_.clear();
    ended_ = other.ended_;
    endedByPlainHttp_ = other.endedByPlainHttp_;
    publish();
    return *this;
}

// Reads the handed-out dictionary back into the store, so the dictionary wins over the store
// whenever one exists. Changing the store without calling this first would lose the caller's
// edits.
void CookieContainer::settle() const
{
    if (!view_)
        return;
    std::vector<std::pair<QString, Variant>> entries;
    entries.reserve(size_t(view_->count()));
    for (qsizetype i = 0; i < view_->count(); ++i)
        entries.emplace_back(view_->keyAt(i).toString(), view_->itemAt(i));
    // This rebuilds a store that has entries under a new generation even if nothing was edited.
    // While a caller keeps the dictionary, headers are therefore not reused from one call to the
    // next.
    store_.assign(entries);
    // A count of one means that only the jar still holds the dictionary. Nobody can edit it any
    // more, so it is dropped and later calls return at once.
    if (view_.use_count() == 1)
        view_.reset();
}

// Refills the same Dictionary object instead of making a new one, because callers may hold a
// pointer to it.
void CookieContainer::publish()
{
    if (!view_)
        return;
    view_->removeAll();
    store_.each([&](const QString& key, const Variant& item) { view_->add(Variant(key), item); });
}

std::shared_ptr<Dictionary> CookieContainer::RawDictionary() const
{
    settle();
    if (!view_) {
        view_ = std::make_shared<Dictionary>();
        store_.each([&](const QString& key, const Variant& item) { view_->add(Variant(key), item); });
    }
    return view_;
}

// Stores under the name given, whatever the cookie's own name or place says. An existing key keeps
// its position in the jar.
void CookieContainer::AddCookie(const QString& Name, std::shared_ptr<Cookie> cookie)
{
    settle();
    const auto slot = store_.find(Name);
    if (slot != store_.none())
        store_.replace(slot, Name, Variant(std::move(cookie)));
    else
        store_.append(Name, Variant(std::move(cookie)));
    publish();
}

void CookieContainer::Clear()
{
    settle();
    store_ = Store();
    publish();
}

// An exact key match comes first and settles the answer, even if that item is no cookie and the
// result is null.
std::shared_ptr<Cookie> CookieContainer::GetCookie(const QString& Name) const
{
    settle();
    const auto slot = store_.find(Name);
    if (slot != store_.none())
        return cookieOf(store_.itemAt(slot));
    // A placed cookie's key holds its place too: the first of that name.
    std::shared_ptr<Cookie> first;
    store_.each([&](const QString&, const Variant& item) {
        const auto cookie = first ? nullptr : cookieOf(item);
        if (cookie && cookie->isPlaced() && cookie->Name() == Name)
            first = cookie;
    });
    return first;
}

void CookieContainer::LoadFromResponseHeaders(const std::shared_ptr<Dictionary>& Headers)
{
    GM_TRY { LoadSetCookies(Headers, nullptr); }
    GM_CATCH("CookieContainer.LoadFromResponseHeaders(Headers)", QStringLiteral("{Dictionary}"))
}

void CookieContainer::LoadFromResponseHeaders(const std::shared_ptr<Dictionary>& Headers, const Uri& address)
{
    // An address without a host cannot place a cookie, so the cookies are then read as unplaced.
    GM_TRY { LoadSetCookies(Headers, address.Host().isEmpty() ? nullptr : &address); }
    GM_CATCH("CookieContainer.LoadFromResponseHeaders(Headers,address)", QStringLiteral("{Dictionary}"),
             QStringLiteral("{Uri}"))
}

// Needs a Set-Cookie entry that is an HttpHeader; anything else is ignored. A header without
// separate lines is parsed as one text, where commas part the cookies.
void CookieContainer::LoadSetCookies(const std::shared_ptr<Dictionary>& Headers, const Uri* address)
{
    if (!Headers || !Headers->exists(QStringLiteral("Set-Cookie")))
        return;
    const auto header = std::dynamic_pointer_cast<HttpHeader>(Headers->value(QStringLiteral("Set-Cookie")).toObject());
    if (!header)
        return;
    // One received line at a time: a line's attributes can never run
    // into the next line's cookie.
    std::vector<Incoming> incoming;
    if (header->lineValues().isEmpty()) {
        ParseCookies(header->Value(), address, incoming);
        apply(incoming);
    } else {
        // Each line's cookies are in the jar before the next line is read,
        // so what an answer holds at once is one line's.
        for (const QString& line : header->lineValues()) {
            ParseCookies(line, address, incoming);
            apply(incoming);
            incoming.clear();
        }
    }
}

// With | for the separator, a cookie named sid has the key sid while unplaced, sid|h|/ when a
// server set it for host h and path /, and the same plus |https: or |site when it is bound.
// Cookies bound to different sites can thus stand side by side at one place.
QString CookieContainer::keyOf(const Cookie& cookie)
{
    if (!cookie.isPlaced())
        return cookie.Name();
    const QString base = placeKeyOf(cookie);
    if (cookie.site().isEmpty())
        return base;
    // One won over https is one cookie of its place, whichever of its
    // domain's hosts set it.
    return base + QChar(0x1F) + (cookie.roams() ? QStringLiteral("https:") : cookie.site());
}

QString CookieContainer::placeKeyOf(const Cookie& cookie)
{
    return cookie.Name() + QChar(0x1F) + cookie.Domain() + QChar(0x1F) + cookie.path();
}

void CookieContainer::keepAtMost(qsizetype most, bool dropFirst)
{
    if (store_.count() <= most)
        return;
    auto entries = store_.entries();
    // With 7 entries and a limit of 5 the cut is 2: either the first two go or the last two.
    const size_t cut = entries.size() - size_t(most);
    if (dropFirst)
        entries.erase(entries.begin(), entries.begin() + qsizetype(cut));
    else
        entries.resize(size_t(most));
    store_.assign(entries);
}

// Settles and publishes once for the whole batch, so a shared dictionary is not refilled for each
// cookie. put() relies on this and must not be called without it.
void CookieContainer::apply(const std::vector<Incoming>& incoming)
{
    if (incoming.empty())
        return;
    settle();
    for (const Incoming& in : incoming)
        put(in);
    publish();
}

// Tells whether a cookie set over plain http has to be ignored because it would replace or hide a
// Secure one of the same name. Typed and won cookies are not held back here, as they are bound to
// a site.
bool CookieContainer::leavesAlone(const Cookie& cookie) const
{
    if (!cookie.fromPlainHttp() || !serverPlaced(cookie))
        return false;
    const QSet<QString>* named = store_.secureNamed(cookie.Name());
    if (!named)
        return false;
    for (const QString& key : *named) {
        const auto slot = store_.find(key);
        const auto held = slot == store_.none() ? nullptr : cookieOf(store_.itemAt(slot));
        // The domains are compared both ways, since a parent's cookie and a subdomain's can meet
        // in one request. The path counts one way: with a Secure cookie at /login, a new one at
        // /login/en is ignored but one at / is taken.
        if (held && held->Secure()
            && (CookieRules::domainMatches(cookie.Domain(), held->Domain())
                || CookieRules::domainMatches(held->Domain(), cookie.Domain()))
            && CookieRules::pathMatches(cookie.path(), held->path()))
            return true;
    }
    return false;
}

// Writes one parsed cookie, or carries out its end, so that at most one slot remains for its key.
// A server's cookie also replaces the cookies bound to any site at its place.
void CookieContainer::put(const Incoming& in)
{
    if (leavesAlone(*in.cookie))
        return;
    // A cookie a user gave yields to one a server set for its place.
    if (!in.ended && in.cookie->isPlaced() && !in.cookie->site().isEmpty()
        && store_.find(placeKeyOf(*in.cookie)) != store_.none())
        return;
    // The oldest of the cookies this word replaces keeps its place for it;
    // the others go before it is written, so no index entry of the key is
    // dropped with a slot that held it.
    auto keep = store_.find(in.key);
    std::vector<Store::Pos> others;
    // Only for a server's cookie does in.key equal the place key, which is what boundOn() is asked
    // for.
    if (serverPlaced(*in.cookie)) {
        if (const QSet<QString>* bound = store_.boundOn(in.key)) {
            for (const QString& key : *bound) {
                const auto slot = store_.find(key);
                if (slot == store_.none())
                    continue;
                // The lowest order number is the oldest slot. If the cookie's own key stands at 5
                // and a bound one at 3, slot 3 takes the new cookie and slot 5 is erased.
                if (keep == store_.none() || store_.orderOf(slot) < store_.orderOf(keep)) {
                    if (keep != store_.none())
                        others.push_back(keep);
                    keep = slot;
                } else {
                    others.push_back(slot);
                }
            }
        }
    }
    if (in.ended) {
        // The key is noted even if the jar holds no such cookie, because MergeFrom() applies the
        // end to another jar that may hold it.
        ended_.insert(in.key);
        // Remembers how the latest end was announced. MergeFrom() lets an end over plain http pass
        // by a Secure cookie, and a later end over https lifts that limit.
        if (in.cookie->fromPlainHttp())
            endedByPlainHttp_.insert(in.key);
        else
            endedByPlainHttp_.remove(in.key);
        if (keep != store_.none())
            others.push_back(keep);
        keep = store_.none();
    } else {
        // A cookie set again is no longer ended; otherwise a merge would remove the other jar's
        // cookie for a reason that has passed.
        ended_.remove(in.key);
        endedByPlainHttp_.remove(in.key);
    }
    for (const auto slot : others)
        store_.erase(slot);
    if (in.ended)
        return;
    if (keep != store_.none()) {
        store_.replace(keep, in.key, Variant(in.cookie));
    } else {
        // Room is made only for a new slot, since replacing one does not make the jar larger. The
        // oldest cookie goes first.
        while (store_.count() >= kMaxCookies)
            store_.eraseOldest();
        store_.append(in.key, Variant(in.cookie));
    }
}

// Decides whether the answer's address may set this cookie. If so, it fills in domain, path and
// expiry; false means the cookie is to be dropped. The checks read Domain and path as they were
// sent, so they have to come before place() overwrites both.
bool CookieContainer::placeFor(Cookie& cookie, const Uri& address, const QDateTime& now)
{
    const QString host = CookieRules::canonicalHost(address.Host());

    // Max-Age wins over Expires; a date that is no date is no attribute.
    std::optional<QDateTime> expires;
    // Tells a Max-Age that sets no limit from one that is absent. A value too large to count
    // leaves `expires` empty, yet Expires must still be ignored.
    bool ageRead = false;
    const QString age = cookie.maxAge().trimmed();
    if (!age.isEmpty()) {
        bool ok = false;
        const qlonglong seconds = age.toLongLong(&ok);
        // -5 and 60 pass, +5 and 5s do not. A lone minus sign also passes, as no character is left
        // to test, so the next line excludes it.
        const bool digits = std::all_of(age.begin() + (age.startsWith(u'-') ? 1 : 0), age.end(),
                                        [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (digits && age != QLatin1String("-")) {
            ageRead = true;
            // Overflowing or non-positive ages: at once expired, or (too
            // large to count) never within any run.
            if (!ok) {
                // Only digits were found, so a failed conversion means overflow. A huge negative
                // age is expired, a huge positive one has no end.
                if (age.startsWith(u'-'))
                    expires = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
            } else if (seconds <= 0) {
                // A time in the distant past makes isExpired() true, and ParseCookies() then
                // passes the cookie on as ended. This is how a server deletes a cookie with
                // Max-Age=0.
                expires = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
            } else {
                // Capped at 400 days, as browsers cap it.
                expires = now.addSecs(qMin<qlonglong>(seconds, qlonglong(400) * 24 * 3600));
            }
        }
    }
    if (!ageRead && !cookie.Expires().isEmpty())
        expires = CookieRules::parseDate(cookie.Expires());

    // An answer over plain http sets no Secure cookie.
    const bool plainHttp = address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
    if (plainHttp && cookie.Secure())
        return false;
    // Has to be set before the cookie reaches put(), where leavesAlone() and the record of ended
    // keys read it.
    cookie.setFromPlainHttp(plainHttp);
    // A prefixed name (in any case) promises how the cookie was set:
    // "__Secure-" over https with Secure, "__Host-" also for this host alone
    // (no Domain) and every path ("Path=/"). A nameless cookie whose value
    // poses as such a name is refused.
    const auto prefixed = [](const QString& text, const char* prefix) {
        return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
    };
    if (cookie.Name().isEmpty() && (prefixed(cookie.Value(), "__Secure-") || prefixed(cookie.Value(), "__Host-")))
        return false;
    const bool hostPrefix = prefixed(cookie.Name(), "__Host-");
    if ((hostPrefix || prefixed(cookie.Name(), "__Secure-")) && (plainHttp || !cookie.Secure()))
        return false;
    if (hostPrefix && (!cookie.Domain().trimmed().isEmpty() || cookie.path() != QLatin1String("/")))
        return false;

    QString domain = cookie.Domain().trimmed();
    if (domain.startsWith(u'.'))
        domain.remove(0, 1);
    domain = CookieRules::canonicalHost(domain);
    // Without a Domain the cookie goes back to the exact host that set it and to none of its
    // subdomains.
    bool hostOnly = domain.isEmpty();
    // An IP address names that host alone.
    if (!hostOnly && CookieRules::isIpAddress(domain)) {
        if (domain != host)
            return false;
        hostOnly = true;
    }
    if (!hostOnly && CookieRules::isPublicSuffix(domain)) {
        // A domain under which unrelated sites register must not carry a shared cookie. If co.uk
        // counts as one, a.co.uk cannot set a cookie for it, but a host that itself has such a
        // name keeps its cookie as host-only.
        if (domain != host)
            return false;
        hostOnly = true;
    }
    if (!hostOnly && !CookieRules::domainMatches(host, domain))
        return false;
    // A path that is missing or does not begin with a slash is replaced by the default derived
    // from the address.
    const QString path = cookie.path().startsWith(u'/') ? cookie.path() : CookieRules::defaultPath(address.path());
    cookie.place(hostOnly ? host : domain, hostOnly, path);
    cookie.setExpiresAt(expires);
    return true;
}

void CookieContainer::DropUnplaced()
{
    settle();
    if (store_.unplacedCount() == 0)
        return;
    std::vector<std::pair<QString, Variant>> kept;
    store_.each([&](const QString& key, const Variant& item) {
        const auto cookie = cookieOf(item);
        // Items that are no cookies stay; only cookies without a place are left out.
        if (!cookie || cookie->isPlaced())
            kept.emplace_back(key, item);
    });
    store_.assign(kept);
    publish();
}

void CookieContainer::AddPlacedCookie(std::shared_ptr<Cookie> cookie)
{
    if (!cookie)
        return;
    // The key is worked out in a statement of its own because the next one moves the cookie away.
    // The cookie then passes the same conflict rules as one from an answer.
    const QString key = keyOf(*cookie);
    apply({Incoming{key, std::move(cookie), false}});
}

// Lists every cookie, whatever its domain, expiry or Secure flag, as in "a=1; b=2; ".
// LoadFromRequestHeader() counts on the closing "; ", as it ignores what follows the last
// semicolon.
QString CookieContainer::GetRequestHeader() const
{
    settle();
    QString text;
    store_.each([&](const QString&, const Variant& item) {
        if (const auto cookie = cookieOf(item))
            text += cookie->Name() + u'=' + cookie->Value() + QLatin1String("; ");
    });
    return text;
}

QString CookieContainer::GetRequestHeader(const Uri& address) const
{
    return GetRequestHeader(address, QDateTime::currentDateTimeUtc());
}

QString CookieContainer::GetRequestHeader(const Uri& address, const QDateTime& nowUtc) const
{
    return headerFor(address, nowUtc, nullptr);
}

QString CookieContainer::GetRequestHeader(const Uri& address, bool* typed) const
{
    return headerFor(address, QDateTime::currentDateTimeUtc(), typed);
}

QString CookieContainer::headerFor(const Uri& address, const QDateTime& nowUtc, bool* typed) const
{
    settle();
    const QString host = CookieRules::canonicalHost(address.Host());
    const bool secure = address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    // An address without a path asks for the root, so cookies for / have to match it.
    const QString path = address.path().isEmpty() ? QStringLiteral("/") : address.path();
    // Kept per site: a typed cookie goes to its own scheme and port alone.
    const QString site = CookieRules::siteOf(address);
    // The cookies are gathered by a callback that leaves the path aside, while the path goes to
    // the cache as a value of its own. A generation that differs from the cached one tells that
    // the jar has changed.
    return headers_.header(site, secure, path, nowUtc, store_.generation(),
                           [&] { return cookiesFor(host, site, secure, nowUtc); }, typed);
}

// Finds the cookies a site may get, whatever the path, so the caller still has to compare paths.
// Expired cookies are passed over but stay in the jar.
std::vector<std::shared_ptr<Cookie>> CookieContainer::cookiesFor(const QString& host, const QString& site,
                                                                 bool secure, const QDateTime& now) const
{
    struct Match {
        qint64 order;
        std::shared_ptr<Cookie> cookie;
    };
    std::vector<Match> matched;
    // Only a cookie whose domain is the host or one of its parents can
    // match: the host's labels name every domain to look at.
    for (qsizetype from = 0;;) {
        // For the host a.b.test this looks up a.b.test, b.test and test in turn, so the work
        // depends on the host's labels and not on the size of the jar.
        if (const QSet<QString>* keys = store_.onDomain(host.mid(from))) {
            for (const QString& key : *keys) {
                const auto slot = store_.find(key);
                const auto cookie = slot == store_.none() ? nullptr : cookieOf(store_.itemAt(slot));
                if (!cookie || !cookie->isPlaced() || cookie->isExpired(now) || (cookie->Secure() && !secure)
                    || !goesTo(*cookie, site))
                    continue;
                // The parent domains are searched too, so a host-only cookie of b.test turns up
                // for a.b.test and is rejected here.
                if (cookie->isHostOnly() ? host == cookie->Domain() : CookieRules::domainMatches(host, cookie->Domain()))
                    matched.push_back(Match{store_.orderOf(slot), cookie});
            }
        }
        const qsizetype dot = host.indexOf(u'.', from);
        if (dot < 0)
            break;
        from = dot + 1;  // moves on to the next label: the loop ends
    }
    // Longer paths first, then the jar's order.
    std::sort(matched.begin(), matched.end(), [](const Match& a, const Match& b) {
        const qsizetype la = a.cookie->path().size();
        const qsizetype lb = b.cookie->path().size();
        // The index sets have no order of their own, so the order number brings back the jar's. A
        // cookie for /a/b at order 9 goes before one for / at order 2.
        return la != lb ? la > lb : a.order < b.order;
    });
    std::vector<std::shared_ptr<Cookie>> cookies;
    cookies.reserve(matched.size());
    for (Match& m : matched)
        cookies.push_back(std::move(m.cookie));
    return cookies;
}

// Builds the header directly from the store, without the cache. It applies the same conditions as
// cookiesFor() and adds the path check, so a change to one selection has to be made in the other
// as well.
QString CookieContainer::BuildRequestHeader(const Uri& address, const QDateTime& nowUtc) const
{
    settle();
    const QString host = CookieRules::canonicalHost(address.Host());
    const bool secure = address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const QString path = address.path().isEmpty() ? QStringLiteral("/") : address.path();
    const QString site = CookieRules::siteOf(address);
    const QDateTime& now = nowUtc;
    struct Match {
        qint64 order;
        std::shared_ptr<Cookie> cookie;
    };
    std::vector<Match> matched;
    // Only a cookie whose domain is the host or one of its parents can
    // match: the host's labels name every domain to look at.
    for (qsizetype from = 0;;) {
        const QString domain = host.mid(from);
        if (const QSet<QString>* keys = store_.onDomain(domain)) {
            for (const QString& key : *keys) {
                const auto slot = store_.find(key);
                const auto cookie = slot == store_.none() ? nullptr : cookieOf(store_.itemAt(slot));
                if (!cookie || !cookie->isPlaced() || cookie->isExpired(now) || (cookie->Secure() && !secure)
                    || !goesTo(*cookie, site))
                    continue;
                const bool domainOk = cookie->isHostOnly() ? host == cookie->Domain()
                                                           : CookieRules::domainMatches(host, cookie->Domain());
                // The request path is the first argument and the cookie's the second: a cookie for
                // /docs has to match a request to /docs/a, not the other way round.
                if (domainOk && CookieRules::pathMatches(path, cookie->path()))
                    matched.push_back(Match{store_.orderOf(slot), cookie});
            }
        }
        const qsizetype dot = host.indexOf(u'.', from);
        if (dot < 0)
            break;
        from = dot + 1;  // moves on to the next label: the loop ends
    }
    // Longer paths first, then the jar's order.
    std::sort(matched.begin(), matched.end(), [](const Match& a, const Match& b) {
        const qsizetype la = a.cookie->path().size();
        const qsizetype lb = b.cookie->path().size();
        return la != lb ? la > lb : a.order < b.order;
    });
    QString text;
    for (const Match& m : matched)
        text += m.cookie->Name() + u'=' + m.cookie->Value() + QLatin1String("; ");
    return text;
}

void CookieContainer::PlaceUnplaced(const Uri& address)
{
    GM_TRY {
        if (!address.Host().isEmpty())
            PlaceUnplaced(QStringList{CookieRules::siteOf(address)});
    }
    GM_CATCH("CookieContainer.PlaceUnplaced(address)", QStringLiteral("{Uri}"))
}

void CookieContainer::PlaceUnplaced(const QStringList& sites)
{
    GM_TRY {
        settle();
        if (store_.unplacedCount() == 0)
            return;
        // One place per site: a typed cookie goes to its site's scheme,
        // host and port alone.
        QStringList places;
        QSet<QString> seen;
        for (const QString& site : sites) {
            // Repeated sites and those without a readable host are skipped, and the rest keep
            // their order. If none remains, the cookies stay unplaced.
            if (!CookieRules::hostOfSite(site).isEmpty() && !seen.contains(site)) {
                seen.insert(site);
                places << site;
            }
        }
        if (places.isEmpty())
            return;
        const auto entries = store_.entries();
        // The placed cookies keep their keys; an unplaced one then takes,
        // where it stood in the jar, each of its places that no placed
        // cookie holds (one a server set for that name, host and path holds
        // it for every site of the host).
        QSet<QString> taken;
        for (const auto& [key, item] : entries) {
            // The keys of all placed cookies are gathered before any unplaced one gets a place. A
            // placed cookie thus wins even if it stands later in the jar.
            const auto cookie = cookieOf(item);
            if (cookie && cookie->isPlaced())
                taken.insert(keyOf(*cookie));
        }
        std::vector<std::pair<QString, Variant>> placed;
        for (const auto& [key, item] : entries) {
            const auto cookie = cookieOf(item);
            if (!cookie || cookie->isPlaced()) {
                placed.emplace_back(key, item);
                continue;
            }
            // A typed cookie has no answer address from which to derive a path, so without a
            // usable one it covers the whole host.
            const QString path = cookie->path().startsWith(u'/') ? cookie->path() : QStringLiteral("/");
            for (const QString& site : places) {
                // Each site gets its own copy, so one typed cookie and two sites can give two
                // placed cookies. If every place is taken, the typed cookie disappears from the
                // jar.
                auto copy = cookie->cloneCookie();
                copy->place(CookieRules::hostOfSite(site), true, path);
                copy->setSite(site);
                const QString copyKey = keyOf(*copy);
                // The first key finds a cookie already bound to this site, the second a server's
                // cookie for the same name, host and path. Either one wins over the typed cookie.
                if (taken.contains(copyKey) || taken.contains(placeKeyOf(*copy)))
                    continue;
                taken.insert(copyKey);
                placed.emplace_back(copyKey, Variant(std::shared_ptr<Cookie>(copy)));
            }
        }
        store_.assign(placed);
        keepAtMost(kMaxCookies, true);
        publish();
    }
    GM_CATCH("CookieContainer.PlaceUnplaced(sites)", sites.join(u' '))
}

// The text after the last semicolon is not read: "a=1; b=2; " gives two cookies, "a=1; b=2" only
// the first. The cookies come in unplaced, under their plain names.
void CookieContainer::LoadFromRequestHeader(const QString& Header)
{
    GM_TRY {
        const QStringList pieces = Header.split(u';');
        std::vector<Incoming> incoming;
        for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
            ParseCookies(pieces[i], nullptr, incoming);
        apply(incoming);
    }
    GM_CATCH("CookieContainer.LoadFromRequestHeader(Header)", Header)
}

void CookieContainer::MergeFrom(const CookieContainer& PriorityCookies)
{
    GM_TRY {
        if (&PriorityCookies == this)
            return;
        settle();
        PriorityCookies.settle();
        // The priority jar's cookies come first, in its order, each in place
        // of this jar's cookie of its key. What the priority jar's answers
        // ended goes from here too (a Secure cookie only when an answer over
        // https ended it), and a cookie a server set for a name, host and
        // path replaces what a user gave for that host, whichever jar holds
        // which. A cookie set over plain http that would replace or shadow a
        // Secure cookie here is not taken. The work is the priority jar's
        // size and what it ends, whatever this jar holds.
        struct Taken {
            // Both pointers lead into the priority jar's store. They stay valid because the merge
            // changes this jar alone.
            const QString* key;
            const Variant* item;
        };
        std::vector<Taken> taken;
        QSet<QString> serverPlaces;
        PriorityCookies.store_.each([&](const QString& key, const Variant& item) {
            // The check runs against this jar's Secure cookies before anything is removed, so the
            // ones a plain http cookie would hide are still there to be found.
            const auto cookie = cookieOf(item);
            if (cookie && leavesAlone(*cookie))
                return;
            // For a server's cookie the key is the place, so this set can be asked directly with
            // placeKeyOf() of a bound cookie.
            if (cookie && serverPlaced(*cookie))
                serverPlaces.insert(key);
            taken.push_back(Taken{&key, &item});
        });
        // A merge that would leave the jar as it is (an answer setting again
        // the cookies it set last time) changes nothing, so what was built
        // from the jar stays. It does when the jar starts with cookies equal
        // to the priority jar's, in its order, and holds nothing the merge
        // would drop: an ended key, a user's cookie at a server's place.
        const auto dropsNothingAt = [&](const QString& place) {
            const QSet<QString>* bound = store_.boundOn(place);
            return !bound || bound->isEmpty();
        };
        bool same = store_.count() >= qsizetype(taken.size());
        size_t next = 0;
        store_.eachWhile([&](const QString& key, const Variant& item) {
            // Everything to be taken has been compared, so the rest of this jar need not be looked
            // at.
            if (next == taken.size())
                return false;
            const Taken& t = taken[next++];
            same = key == *t.key && sameItem(item, *t.item);
            if (same && serverPlaces.contains(key))
                same = dropsNothingAt(key);
            if (same) {
                // A bound cookie that meets a server's cookie at its place, in either jar, means
                // that the merge has something to decide, so the jar does not count as unchanged.
                if (const auto bound = siteBound(item))
                    same = !serverPlaces.contains(placeKeyOf(*bound)) && store_.find(placeKeyOf(*bound)) == store_.none();
            }
            return same;
        });
        for (auto it = PriorityCookies.ended_.begin(); same && it != PriorityCookies.ended_.end(); ++it)
            same = store_.find(*it) == store_.none() && dropsNothingAt(*it);
        if (same && next == taken.size())
            return;
        // The sites of the bound cookies a server's cookie of the same value
        // replaces at its place: it stays bound to each (a typed cookie the
        // server sets again keeps its standing).
        QHash<QString, QStringList> keptSites;
        const auto dropBoundOn = [&](const QString& place, const Cookie* incoming) {
            const QSet<QString>* bound = store_.boundOn(place);
            if (!bound)
                return;
            const QStringList keys(bound->begin(), bound->end());  // erasing changes the set
            for (const QString& key : keys) {
                const auto slot = store_.find(key);
                const auto held = slot == store_.none() ? nullptr : cookieOf(store_.itemAt(slot));
                // If the server sends back the value that was bound here, the site is noted before
                // the slot is erased, and the loop below puts the cookie in again bound to that
                // site. A different value replaces the bound cookie for good.
                if (held && incoming && held->Value() == incoming->Value() && !held->site().isEmpty())
                    keptSites[place] << held->site();
                store_.erase(slot);
            }
        };
        for (const Taken& t : taken) {
            // This jar's cookie of the same key goes first, so the priority jar's one takes a new
            // slot at the front instead of the old position.
            store_.erase(store_.find(*t.key));
            if (serverPlaces.contains(*t.key))
                dropBoundOn(*t.key, cookieOf(*t.item).get());
        }
        for (const QString& key : PriorityCookies.ended_) {
            const auto slot = store_.find(key);
            if (slot != store_.none()) {
                const auto cookie = cookieOf(store_.itemAt(slot));
                if (!(cookie && cookie->Secure() && PriorityCookies.endedByPlainHttp_.contains(key)))
                    store_.erase(slot);
            }
            dropBoundOn(key, nullptr);
        }
        for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
            // The list is walked backwards because prepend() reverses: C, then B, then A leaves A,
            // B, C at the front.
            if (const auto bound = siteBound(*it->item)) {
                const QString place = placeKeyOf(*bound);
                // The priority jar has a server's cookie for this place too, and that one is taken
                // instead of the bound one.
                if (serverPlaces.contains(place))
                    continue;
                if (store_.find(place) != store_.none()) {
                    // This jar still holds a server's cookie here. A typed cookie gives way to it,
                    // while a won one takes its place.
                    if (!bound->won())
                        continue;
                    store_.erase(store_.find(place));
                }
            }
            const auto kept = keptSites.constFind(*it->key);
            if (kept != keptSites.constEnd()) {
                for (const QString& site : *kept) {
                    // The bound copies go in instead of the server's unbound cookie. Two noted
                    // sites give two copies, whose keys differ by site. keyOf() has to run after
                    // setSite() to see that.
                    auto copy = cookieOf(*it->item)->cloneCookie();
                    copy->setSite(site);
                    store_.prepend(keyOf(*copy), Variant(copy));
                }
                continue;
            }
            store_.prepend(*it->key, DictionaryUtils::CopyItem(*it->item));
        }
        while (store_.count() > kMaxCookies)
            store_.eraseNewest();  // the priority jar's cookies stay
        publish();
    }
    GM_CATCH("CookieContainer.MergeFrom(PriorityCookies)", QStringLiteral("{CookieContainer}"))
}

qint32 CookieContainer::Count() const
{
    settle();
    return qint32(store_.count());
}

// Merges into an empty jar, so the copy gets the cookies but not the record of ended keys. The
// copy constructor carries that record along.
std::shared_ptr<CookieContainer> CookieContainer::cloneJar() const
{
    auto copy = std::make_shared<CookieContainer>();
    copy->MergeFrom(*this);
    return copy;
}

std::shared_ptr<IObject> CookieContainer::Clone() const { return cloneJar(); }

// Turns the server's cookies into won ones bound to `site`; cookies that are unplaced or already
// bound stay as they are. An empty site changes nothing, since an empty site is what marks a
// cookie as a server's.
void CookieContainer::BindServerCookies(const QString& site)
{
    if (site.isEmpty())
        return;
    settle();
    bool any = false;
    auto entries = store_.entries();
    for (auto& [key, item] : entries) {
        const auto cookie = cookieOf(item);
        if (!cookie || !serverPlaced(*cookie))
            continue;
        // Works on a copy, because the held cookie may also have been handed out by GetCookie() or
        // the dictionary.
        auto bound = cookie->cloneCookie();
        bound->setSite(site);
        bound->setWon(true);
        // A won session is a secret: hidden wherever a text shows it.
        KnownSecrets::global().addCookie(bound->Name(), bound->Value());
        // Must follow both setters, since the key depends on roams(), which reads the site and the
        // won flag. If a bound cookie with this key exists already, assign() keeps the later item
        // at the earlier position.
        key = keyOf(*bound);
        item = Variant(bound);
        any = true;
    }
    if (!any)
        return;
    store_.assign(entries);
    publish();
}

// Gives the cookie only if it is placed and tied to a site; an unplaced one, a server's one and an
// item of another kind give null.
std::shared_ptr<Cookie> CookieContainer::siteBound(const Variant& item)
{
    const auto cookie = cookieOf(item);
    return cookie && cookie->isPlaced() && !cookie->site().isEmpty() ? cookie : nullptr;
}

namespace {

// The two marks enclose the placed cookies in the serialized text. What stands outside them is
// ordinary Cookie header text.
const QString kPlacedOpen = QStringLiteral("[!CKP!]");
const QString kPlacedClose = QStringLiteral("[iCKPi]");

// Percent-encoding also covers tabs, line breaks and square brackets, so a value cannot break a
// line apart or imitate one of the marks.
QString field(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }
QString unfield(const QString& text) { return QUrl::fromPercentEncoding(text.toLatin1()); }

}  // namespace

// Writes unplaced cookies as header text and each placed one as a line of fields parted by tabs.
// Their order is what loadPlacedLines() reads by number, so both have to change together.
QString CookieContainer::Serialize(const QString&)
{
    QString unplaced;
    QString placed;
    settle();
    store_.each([&](const QString&, const Variant& item) {
        const auto cookie = cookieOf(item);
        if (!cookie)
            return;
        if (!cookie->isPlaced()) {
            unplaced += cookie->Name() + u'=' + cookie->Value() + QLatin1String("; ");
            return;
        }
        const auto& at = cookie->expiresAt();
        // The fields are domain, host-only, path, Secure, expiry in seconds, name, value and site.
        // A session cookie leaves the expiry blank, and a won cookie adds a ninth field with 1.
        placed += field(cookie->Domain()) + u'\t' + (cookie->isHostOnly() ? u'1' : u'0') + u'\t'
            + field(cookie->path()) + u'\t' + (cookie->Secure() ? u'1' : u'0') + u'\t'
            + (at ? QString::number(at->toSecsSinceEpoch()) : QString()) + u'\t' + field(cookie->Name()) + u'\t'
            + field(cookie->Value()) + u'\t' + field(cookie->site()) + (cookie->won() ? QLatin1String("\t1") : QLatin1String(""))
            + u'\n';
    });
    // Without placed cookies the result is plain header text with no marks, which Deserialize()
    // reads by its other branch.
    return placed.isEmpty() ? unplaced : unplaced + kPlacedOpen + placed + kPlacedClose;
}

// Adds the cookies in the text to those the jar holds, without clearing it first. The closing mark
// is looked for behind the opening one, and without both the whole text is read as a Cookie
// header.
void CookieContainer::Deserialize(const QString& xml)
{
    GM_TRY {
        const qsizetype open = xml.indexOf(kPlacedOpen);
        const qsizetype close = open < 0 ? -1 : xml.indexOf(kPlacedClose, open);
        if (open < 0 || close < 0) {
            LoadFromRequestHeader(xml);
            return;
        }
        LoadFromRequestHeader(xml.left(open) + xml.mid(close + kPlacedClose.size()));
        loadPlacedLines(xml.mid(open + kPlacedOpen.size(), close - open - kPlacedOpen.size()));
    }
    GM_CATCH("CookieContainer.ISerializable_Deserialize(xml)", xml)
}

void CookieContainer::loadPlacedLines(const QString& text)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<Incoming> incoming;
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u'\t');
        // Seven fields end with the value, the eighth is the site and the ninth the won flag. A
        // line with any other number is skipped, and the remaining lines are still read.
        if (f.size() < 7 || f.size() > 9)
            continue;  // not a line this jar wrote
        const QString domain = CookieRules::canonicalHost(unfield(f[0]));
        const QString path = unfield(f[2]);
        const QString name = unfield(f[5]);
        if (domain.isEmpty() || !path.startsWith(u'/') || name.isEmpty())
            continue;
        auto cookie = std::make_shared<Cookie>();
        cookie->setName(name);
        cookie->setValue(unfield(f[6]));
        cookie->setSecure(f[3] == QLatin1String("1"));
        // Anything but 0 makes the cookie host-only, so an odd flag narrows where it goes instead
        // of widening it.
        cookie->place(domain, f[1] != QLatin1String("0"), path);
        if (f.size() >= 8)
            cookie->setSite(unfield(f[7]));
        // The won flag counts only together with a site: without one, goesTo() would treat the
        // cookie as a server's and let it go wherever its domain and path allow.
        if (f.size() == 9)
            cookie->setWon(f[8] == QLatin1String("1") && !cookie->site().isEmpty());
        if (!f[4].isEmpty()) {
            bool ok = false;
            const qlonglong seconds = f[4].toLongLong(&ok);
            // An unreadable expiry drops the line. Keeping it would turn a cookie with an end into
            // a session cookie.
            if (!ok)
                continue;
            cookie->setExpiresAt(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC));
            // An expired line is left out and not passed on as ended, so loading it removes no
            // cookie that the jar already holds.
            if (cookie->isExpired(now))
                continue;
        }
        incoming.push_back(Incoming{keyOf(*cookie), cookie, false});
    }
    apply(incoming);
}

void CookieContainer::ParseCookies(const QString& SetCookie, const Uri* address, std::vector<Incoming>& into)
{
    GM_TRY {
        // Positions are 1-based; `end` is the position after the last character.
        const QString& s = SetCookie;
        const qsizetype end = s.size() + 1;
        auto at = [&](qsizetype p) { return s[p - 1]; };
        auto find = [&](QChar c, qsizetype from) -> qsizetype {
            // Zero means not found, which cannot be mistaken for a hit because positions start at
            // 1.
            const qsizetype i = s.indexOf(c, from - 1);
            return i < 0 ? 0 : i + 1;
        };
        auto skip = [&](qsizetype p) { return HttpUtility::SkipSpace(s, p); };
        auto text = [&](qsizetype from, qsizetype to) { return s.mid(from - 1, to - from); };

        const QDateTime now = QDateTime::currentDateTimeUtc();
        qsizetype pos = 1;
        for (;;) {
            auto cookie = std::make_shared<Cookie>();
            pos = skip(pos);
            if (pos >= end)
                return;
            // The comma that ended the previous cookie is still ahead, as are stray ones in a row;
            // each is stepped over here.
            if (at(pos) == u',') {
                ++pos;
                continue;
            }
            // Without another "=" there is no further cookie, so the rest of the text is dropped.
            const qsizetype eq = find(u'=', pos);
            if (!eq)
                return;
            // Only the blank (U+0020) is trimmed from names and values.
            cookie->setName(rt::Trim(text(pos, eq)));

            const qsizetype v = skip(eq + 1);
            const qsizetype c = find(u',', v);
            const qsizetype sc = find(u';', v);
            qsizetype E = end;
            // The value ends at the nearer of comma and semicolon, or at the end of the text if
            // there is neither. The exception is a comma that may belong to the value itself,
            // which the last branch sorts out.
            if (!c && !sc) {
                E = end;
            } else if (sc && (!c || sc < c)) {
                E = sc;
            } else if (c && !sc) {
                E = c;
            } else {
                // A comma first, a ";" later. An "=" between them starts the
                // next cookie, whose name begins after the last comma before
                // that "=": 'a=x,y, b=2; …' keeps 'x,y'.
                const qsizetype nextEq = find(u'=', c);
                // In 'a=x,y, b=2; …' the first comma is at 4, the next "=" at 9 and the semicolon
                // at 11. Searching back from 8 finds the comma at 6, so the value is positions 3
                // to 5. If no second comma turns up, the first one ends the value.
                if (nextEq && nextEq < sc) {
                    E = c;
                    for (qsizetype i = nextEq - 1; i > c; --i) {
                        if (at(i) == u',') {
                            E = i;
                            break;
                        }
                    }
                } else {
                    // No cookie begins before the semicolon, so the comma is part of the value:
                    // 'a=x,y; Path=/' gives 'x,y'.
                    E = sc;
                }
            }
            cookie->setValue(text(v, E));
            pos = E;

            // Attributes.
            for (;;) {
                // A comma between attributes ends this cookie. The position stays on it for the
                // outer loop to skip.
                if (pos >= end || at(pos) == u',')
                    break;
                if (at(pos) == u';') {
                    pos = skip(pos + 1);
                    continue;
                }
                // "secure" only as a whole word: "securely=1" is an
                // ordinary attribute.
                if (text(pos, pos + 6).toUpper() == QLatin1String("SECURE")
                    && (pos + 6 >= end || HttpUtility::IsWhiteSpace(at(pos + 6)) || at(pos + 6) == u';'
                        || at(pos + 6) == u',')) {
                    cookie->setSecure(true);
                    pos = skip(pos + 6);
                    if (pos < end && at(pos) == u';') {
                        pos = skip(pos + 1);
                    } else if (pos < end && at(pos) != u',') {
                        // Other text follows the word without a separator, so this cookie is
                        // finished and the outer loop reads that text as the next one.
                        break;
                    }
                }
                if (pos >= end || at(pos) == u',')
                    break;
                // The attribute name ends at the first "=", ";" or ",".
                qsizetype nameEnd = pos;
                while (nameEnd < end && at(nameEnd) != u'=' && at(nameEnd) != u';' && at(nameEnd) != u',')
                    ++nameEnd;
                const QString name = text(pos, nameEnd);
                if (nameEnd >= end || at(nameEnd) != u'=') {
                    // An attribute without "=" is passed on with no value. One that SetAttribute()
                    // does not know, such as HttpOnly, changes no field.
                    cookie->SetAttribute(name, QString());
                    pos = nameEnd;
                } else {
                    qsizetype p = skip(nameEnd + 1);
                    // A date such as 'Wed, 09-Jun' has a comma after the weekday, which would
                    // otherwise end the cookie. An opening quote and the letters are passed over,
                    // and if a comma follows, the value starts behind it: ' 09-Jun' is read and
                    // then trimmed.
                    if (name.toUpper() == QLatin1String("EXPIRES")) {
                        if (p < end && at(p) == u'"')
                            p = skip(p + 1);
                        qsizetype q = p;
                        while (q < end && ((at(q) >= u'A' && at(q) <= u'Z') || (at(q) >= u'a' && at(q) <= u'z')))
                            ++q;
                        // At least one letter has to stand before the comma. For an empty date the
                        // comma keeps its usual meaning and ends the cookie.
                        const bool moved = q > p;
                        q = skip(q);
                        if (moved && q < end && at(q) == u',')
                            p = q + 1;
                    }
                    qsizetype valueEnd = p;
                    while (valueEnd < end && at(valueEnd) != u',' && at(valueEnd) != u';')
                        ++valueEnd;
                    cookie->SetAttribute(name, rt::Trim(text(p, valueEnd)));
                    pos = valueEnd;
                }
                if (pos < end && at(pos) == u';')
                    pos = skip(pos + 1);
            }
            if (!address) {
                // Without an address the cookie keeps its plain name as key and is never marked
                // ended, even if its attributes say so.
                into.push_back(Incoming{cookie->Name(), cookie, false});
            } else if (placeFor(*cookie, *address, now)) {
                // A cookie that has already expired still goes on, flagged as ended, because put()
                // needs it to remove the held one. A cookie that placeFor() refuses leaves no
                // trace, and parsing goes on with the next.
                into.push_back(Incoming{keyOf(*cookie), cookie, cookie->isExpired(now)});
            }
        }
    }
    GM_CATCH("CookieContainer.ParseCookies(SetCookie)", SetCookie)
}
