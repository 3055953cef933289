#include "shared/http/CookieContainer.h"

#include "errors/ExceptionHandler.h"
#include "platform/runtime/StringFunctions.h"
#include "shared/http/CookieRules.h"
#include "shared/http/HttpHeader.h"
#include "shared/text/DictionaryUtils.h"
#include "shared/uri/HttpUtility.h"
#include "shared/uri/Uri.h"

#include <QHash>
#include <QUrl>

#include <algorithm>

namespace {

std::shared_ptr<Cookie> cookieOf(const Variant& item)
{
    return item.isObject() ? std::dynamic_pointer_cast<Cookie>(item.toObject()) : nullptr;
}

// A cookie a server set: placed, and bound to no site.
bool serverPlaced(const Cookie& cookie) { return cookie.isPlaced() && cookie.site().isEmpty(); }

}  // namespace

void CookieContainer::Store::index(Slot& slot)
{
    const auto cookie = cookieOf(slot.item);
    slot.boundOn.clear();
    slot.secureName.clear();
    if (!cookie || !cookie->isPlaced())
        return;
    if (!cookie->site().isEmpty()) {
        slot.boundOn = placeKeyOf(*cookie);
        bound_[slot.boundOn].insert(slot.key);
    }
    if (cookie->Secure()) {
        slot.secureName = cookie->Name();
        secure_[slot.secureName].insert(slot.key);
    }
}

void CookieContainer::Store::unindex(const Slot& slot)
{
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
}

void CookieContainer::Store::append(const QString& key, const Variant& item)
{
    at_.insert(key, qsizetype(slots_.size()));
    slots_.push_back(Slot{key, item, true, QString(), QString()});
    index(slots_.back());
    ++live_;
}

void CookieContainer::Store::replace(qsizetype slot, const QString& key, const Variant& item)
{
    Slot& s = slots_[size_t(slot)];
    unindex(s);
    if (s.key != key) {
        at_.remove(s.key);
        at_.insert(key, slot);
        s.key = key;
    }
    s.item = item;
    index(s);
}

void CookieContainer::Store::erase(qsizetype slot)
{
    Slot& s = slots_[size_t(slot)];
    unindex(s);
    at_.remove(s.key);
    s = Slot{QString(), Variant(), false, QString(), QString()};
    --live_;
}

void CookieContainer::Store::eraseOldest()
{
    // front_ only moves on, past slots that stay empty until tidy().
    while (size_t(front_) < slots_.size() && !slots_[size_t(front_)].filled)
        ++front_;
    if (size_t(front_) < slots_.size())
        erase(front_);
}

void CookieContainer::Store::tidy()
{
    if (qsizetype(slots_.size()) - live_ <= live_ + 32)
        return;
    assign(entries());
}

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

std::vector<std::pair<QString, Variant>> CookieContainer::Store::entries() const
{
    std::vector<std::pair<QString, Variant>> out;
    out.reserve(size_t(live_));
    each([&](const QString& key, const Variant& item) { out.emplace_back(key, item); });
    return out;
}

void CookieContainer::Store::assign(const std::vector<std::pair<QString, Variant>>& entries)
{
    *this = Store();
    slots_.reserve(entries.size());
    for (const auto& [key, item] : entries) {
        const qsizetype slot = find(key);
        if (slot >= 0)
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
    other.settle();
    settle();
    store_ = other.store_;
    ended_ = other.ended_;
    endedByPlainHttp_ = other.endedByPlainHttp_;
    publish();
    return *this;
}

void CookieContainer::settle() const
{
    if (!view_)
        return;
    std::vector<std::pair<QString, Variant>> entries;
    entries.reserve(size_t(view_->count()));
    for (qsizetype i = 0; i < view_->count(); ++i)
        entries.emplace_back(view_->keyAt(i).toString(), view_->itemAt(i));
    store_.assign(entries);
    if (view_.use_count() == 1)
        view_.reset();
}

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

void CookieContainer::AddCookie(const QString& Name, std::shared_ptr<Cookie> cookie)
{
    settle();
    const qsizetype slot = store_.find(Name);
    if (slot >= 0)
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

std::shared_ptr<Cookie> CookieContainer::GetCookie(const QString& Name) const
{
    settle();
    const qsizetype slot = store_.find(Name);
    if (slot >= 0)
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
    GM_TRY { LoadSetCookies(Headers, address.Host().isEmpty() ? nullptr : &address); }
    GM_CATCH("CookieContainer.LoadFromResponseHeaders(Headers,address)", QStringLiteral("{Dictionary}"),
             QStringLiteral("{Uri}"))
}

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

QString CookieContainer::keyOf(const Cookie& cookie)
{
    if (!cookie.isPlaced())
        return cookie.Name();
    const QString base = placeKeyOf(cookie);
    return cookie.site().isEmpty() ? base : base + QChar(0x1F) + cookie.site();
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
    const size_t cut = entries.size() - size_t(most);
    if (dropFirst)
        entries.erase(entries.begin(), entries.begin() + qsizetype(cut));
    else
        entries.resize(size_t(most));
    store_.assign(entries);
}

void CookieContainer::apply(const std::vector<Incoming>& incoming)
{
    if (incoming.empty())
        return;
    settle();
    for (const Incoming& in : incoming)
        put(in);
    publish();
}

bool CookieContainer::leavesAlone(const Cookie& cookie) const
{
    if (!cookie.fromPlainHttp() || !serverPlaced(cookie))
        return false;
    const QSet<QString>* named = store_.secureNamed(cookie.Name());
    if (!named)
        return false;
    for (const QString& key : *named) {
        const qsizetype slot = store_.find(key);
        const auto held = slot < 0 ? nullptr : cookieOf(store_.itemAt(slot));
        if (held && held->Secure()
            && (CookieRules::domainMatches(cookie.Domain(), held->Domain())
                || CookieRules::domainMatches(held->Domain(), cookie.Domain()))
            && CookieRules::pathMatches(cookie.path(), held->path()))
            return true;
    }
    return false;
}

void CookieContainer::put(const Incoming& in)
{
    if (leavesAlone(*in.cookie))
        return;
    // The first of the cookies this word replaces keeps its place for it;
    // the others go.
    qsizetype keep = store_.find(in.key);
    std::vector<qsizetype> others;
    if (serverPlaced(*in.cookie)) {
        if (const QSet<QString>* bound = store_.boundOn(in.key)) {
            for (const QString& key : *bound) {
                const qsizetype slot = store_.find(key);
                if (slot < 0)
                    continue;
                if (keep < 0 || slot < keep) {
                    if (keep >= 0)
                        others.push_back(keep);
                    keep = slot;
                } else {
                    others.push_back(slot);
                }
            }
        }
    }
    if (in.ended) {
        ended_.insert(in.key);
        if (in.cookie->fromPlainHttp())
            endedByPlainHttp_.insert(in.key);
        else
            endedByPlainHttp_.remove(in.key);
        if (keep >= 0)
            others.push_back(keep);
    } else {
        ended_.remove(in.key);
        endedByPlainHttp_.remove(in.key);
        if (keep >= 0) {
            store_.replace(keep, in.key, Variant(in.cookie));
        } else {
            while (store_.count() >= kMaxCookies)
                store_.eraseOldest();
            store_.append(in.key, Variant(in.cookie));
        }
    }
    for (qsizetype slot : others)
        store_.erase(slot);
    store_.tidy();
}

bool CookieContainer::placeFor(Cookie& cookie, const Uri& address, const QDateTime& now)
{
    const QString host = CookieRules::canonicalHost(address.Host());

    // Max-Age wins over Expires; a date that is no date is no attribute.
    std::optional<QDateTime> expires;
    bool ageRead = false;
    const QString age = cookie.maxAge().trimmed();
    if (!age.isEmpty()) {
        bool ok = false;
        const qlonglong seconds = age.toLongLong(&ok);
        const bool digits = std::all_of(age.begin() + (age.startsWith(u'-') ? 1 : 0), age.end(),
                                        [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (digits && age != QLatin1String("-")) {
            ageRead = true;
            // Overflowing or non-positive ages: at once expired, or (too
            // large to count) never within any run.
            if (!ok) {
                if (age.startsWith(u'-'))
                    expires = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
            } else if (seconds <= 0) {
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
    cookie.setFromPlainHttp(plainHttp);

    QString domain = cookie.Domain().trimmed();
    if (domain.startsWith(u'.'))
        domain.remove(0, 1);
    domain = CookieRules::canonicalHost(domain);
    bool hostOnly = domain.isEmpty();
    // An IP address names that host alone.
    if (!hostOnly && CookieRules::isIpAddress(domain)) {
        if (domain != host)
            return false;
        hostOnly = true;
    }
    if (!hostOnly && CookieRules::isPublicSuffix(domain)) {
        if (domain != host)
            return false;
        hostOnly = true;
    }
    if (!hostOnly && !CookieRules::domainMatches(host, domain))
        return false;
    const QString path = cookie.path().startsWith(u'/') ? cookie.path() : CookieRules::defaultPath(address.path());
    cookie.place(hostOnly ? host : domain, hostOnly, path);
    cookie.setExpiresAt(expires);
    return true;
}

void CookieContainer::DropUnplaced()
{
    settle();
    std::vector<std::pair<QString, Variant>> kept;
    store_.each([&](const QString& key, const Variant& item) {
        const auto cookie = cookieOf(item);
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
    const QString key = keyOf(*cookie);
    apply({Incoming{key, std::move(cookie), false}});
}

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
    settle();
    const QString host = CookieRules::canonicalHost(address.Host());
    const bool secure = address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const QString path = address.path().isEmpty() ? QStringLiteral("/") : address.path();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QString site;  // read when a cookie bound to one site asks
    std::vector<std::shared_ptr<Cookie>> matched;
    store_.each([&](const QString&, const Variant& item) {
        const auto cookie = cookieOf(item);
        if (!cookie || !cookie->isPlaced() || cookie->isExpired(now) || (cookie->Secure() && !secure))
            return;
        const bool domainOk = cookie->isHostOnly() ? host == cookie->Domain()
                                                   : CookieRules::domainMatches(host, cookie->Domain());
        if (!cookie->site().isEmpty()) {
            if (site.isEmpty())
                site = CookieRules::siteOf(address);
            if (cookie->site() != site)
                return;
        }
        if (domainOk && CookieRules::pathMatches(path, cookie->path()))
            matched.push_back(cookie);
    });
    std::stable_sort(matched.begin(), matched.end(),
                     [](const auto& a, const auto& b) { return a->path().size() > b->path().size(); });
    QString text;
    for (const auto& cookie : matched)
        text += cookie->Name() + u'=' + cookie->Value() + QLatin1String("; ");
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
        QStringList places;
        for (const QString& site : sites) {
            if (!CookieRules::hostOfSite(site).isEmpty() && !places.contains(site))
                places << site;
        }
        const auto entries = store_.entries();
        const bool any = std::any_of(entries.begin(), entries.end(), [](const auto& entry) {
            const auto cookie = cookieOf(entry.second);
            return cookie && !cookie->isPlaced();
        });
        if (!any || places.isEmpty())
            return;
        // The placed cookies keep their keys; an unplaced one then takes,
        // where it stood in the jar, each of its places that no placed
        // cookie holds (one a server set for that name, host and path holds
        // it for every site of the host).
        QSet<QString> taken;
        for (const auto& [key, item] : entries) {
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
            const QString path = cookie->path().startsWith(u'/') ? cookie->path() : QStringLiteral("/");
            for (const QString& site : places) {
                auto copy = cookie->cloneCookie();
                copy->place(CookieRules::hostOfSite(site), true, path);
                copy->setSite(site);
                const QString copyKey = keyOf(*copy);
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
        settle();
        PriorityCookies.settle();
        const auto priority = PriorityCookies.store_.entries();
        // What the priority jar's answers ended goes from here too (a
        // Secure cookie only when an answer over https ended it), and a
        // cookie a server set for a name, host and path replaces what a user
        // gave for a site of that host. A cookie set over plain http that
        // would replace or shadow a Secure cookie here is not taken.
        QSet<QString> serverPlaces;
        std::vector<std::pair<QString, Variant>> merged;
        merged.reserve(priority.size() + size_t(store_.count()));
        QSet<QString> taken;
        for (const auto& [key, item] : priority) {
            const auto cookie = cookieOf(item);
            if (cookie && leavesAlone(*cookie))
                continue;
            if (cookie && serverPlaced(*cookie))
                serverPlaces.insert(key);
            taken.insert(key);
            merged.emplace_back(key, DictionaryUtils::CopyItem(item));
        }
        store_.each([&](const QString& key, const Variant& item) {
            if (taken.contains(key))
                return;
            const auto cookie = cookieOf(item);
            if (PriorityCookies.ended_.contains(key)
                && !(cookie && cookie->Secure() && PriorityCookies.endedByPlainHttp_.contains(key)))
                return;
            const auto bound = siteBound(item);
            if (bound && (serverPlaces.contains(placeKeyOf(*bound)) || PriorityCookies.ended_.contains(placeKeyOf(*bound))))
                return;
            merged.emplace_back(key, DictionaryUtils::CopyItem(item));
        });
        if (merged.size() > size_t(kMaxCookies))
            merged.resize(size_t(kMaxCookies));  // the priority jar's cookies stay
        store_.assign(merged);
        publish();
    }
    GM_CATCH("CookieContainer.MergeFrom(PriorityCookies)", QStringLiteral("{CookieContainer}"))
}

qint32 CookieContainer::Count() const
{
    settle();
    return qint32(store_.count());
}

std::shared_ptr<CookieContainer> CookieContainer::cloneJar() const
{
    auto copy = std::make_shared<CookieContainer>();
    copy->MergeFrom(*this);
    return copy;
}

std::shared_ptr<IObject> CookieContainer::Clone() const { return cloneJar(); }

std::shared_ptr<Cookie> CookieContainer::siteBound(const Variant& item)
{
    const auto cookie = cookieOf(item);
    return cookie && cookie->isPlaced() && !cookie->site().isEmpty() ? cookie : nullptr;
}

namespace {

const QString kPlacedOpen = QStringLiteral("[!CKP!]");
const QString kPlacedClose = QStringLiteral("[iCKPi]");

QString field(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }
QString unfield(const QString& text) { return QUrl::fromPercentEncoding(text.toLatin1()); }

}  // namespace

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
        placed += field(cookie->Domain()) + u'\t' + (cookie->isHostOnly() ? u'1' : u'0') + u'\t'
            + field(cookie->path()) + u'\t' + (cookie->Secure() ? u'1' : u'0') + u'\t'
            + (at ? QString::number(at->toSecsSinceEpoch()) : QString()) + u'\t' + field(cookie->Name()) + u'\t'
            + field(cookie->Value()) + u'\t' + field(cookie->site()) + u'\n';
    });
    return placed.isEmpty() ? unplaced : unplaced + kPlacedOpen + placed + kPlacedClose;
}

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
        if (f.size() != 7 && f.size() != 8)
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
        cookie->place(domain, f[1] != QLatin1String("0"), path);
        if (f.size() == 8)
            cookie->setSite(unfield(f[7]));
        if (!f[4].isEmpty()) {
            bool ok = false;
            const qlonglong seconds = f[4].toLongLong(&ok);
            if (!ok)
                continue;
            cookie->setExpiresAt(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC));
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
            if (at(pos) == u',') {
                ++pos;
                continue;
            }
            const qsizetype eq = find(u'=', pos);
            if (!eq)
                return;
            // Only the blank (U+0020) is trimmed from names and values.
            cookie->setName(rt::Trim(text(pos, eq)));

            const qsizetype v = skip(eq + 1);
            const qsizetype c = find(u',', v);
            const qsizetype sc = find(u';', v);
            qsizetype E = end;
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
                if (nextEq && nextEq < sc) {
                    E = c;
                    for (qsizetype i = nextEq - 1; i > c; --i) {
                        if (at(i) == u',') {
                            E = i;
                            break;
                        }
                    }
                } else {
                    E = sc;
                }
            }
            cookie->setValue(text(v, E));
            pos = E;

            // Attributes.
            for (;;) {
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
                    cookie->SetAttribute(name, QString());
                    pos = nameEnd;
                } else {
                    qsizetype p = skip(nameEnd + 1);
                    if (name.toUpper() == QLatin1String("EXPIRES")) {
                        if (p < end && at(p) == u'"')
                            p = skip(p + 1);
                        qsizetype q = p;
                        while (q < end && ((at(q) >= u'A' && at(q) <= u'Z') || (at(q) >= u'a' && at(q) <= u'z')))
                            ++q;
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
                into.push_back(Incoming{cookie->Name(), cookie, false});
            } else if (placeFor(*cookie, *address, now)) {
                into.push_back(Incoming{keyOf(*cookie), cookie, cookie->isExpired(now)});
            }
        }
    }
    GM_CATCH("CookieContainer.ParseCookies(SetCookie)", SetCookie)
}
