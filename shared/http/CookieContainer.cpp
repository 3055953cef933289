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

CookieContainer::CookieContainer() : jar_(std::make_shared<Dictionary>()) {}
CookieContainer::~CookieContainer() = default;

std::shared_ptr<Dictionary> CookieContainer::RawDictionary() const
{
    if (!jar_)
        jar_ = std::make_shared<Dictionary>();
    return jar_;
}

void CookieContainer::AddCookie(const QString& Name, std::shared_ptr<Cookie> cookie)
{
    RawDictionary()->setItem(Name, Variant(std::move(cookie)));
}

void CookieContainer::Clear() { jar_ = std::make_shared<Dictionary>(); }

std::shared_ptr<Cookie> CookieContainer::GetCookie(const QString& Name) const
{
    const Variant item = RawDictionary()->value(Name);
    if (item.isObject())
        return std::dynamic_pointer_cast<Cookie>(item.toObject());
    // A placed cookie's key holds its place too: the first of that name.
    for (const Variant& each : RawDictionary()->items()) {
        const auto cookie = each.isObject() ? std::dynamic_pointer_cast<Cookie>(each.toObject()) : nullptr;
        if (cookie && cookie->isPlaced() && cookie->Name() == Name)
            return cookie;
    }
    return nullptr;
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
    } else {
        for (const QString& line : header->lineValues())
            ParseCookies(line, address, incoming);
    }
    apply(incoming);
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
    const auto jar = RawDictionary();
    if (jar->count() <= most)
        return;
    auto kept = std::make_shared<Dictionary>();
    const qsizetype from = dropFirst ? jar->count() - most : 0;
    for (qsizetype i = from; i < from + most; ++i)
        kept->add(jar->keyAt(i), jar->itemAt(i));
    jar_ = kept;
}

void CookieContainer::apply(const std::vector<Incoming>& incoming)
{
    if (incoming.empty())
        return;
    // The last word on each key.
    QHash<QString, size_t> last;
    for (size_t i = 0; i < incoming.size(); ++i)
        last.insert(incoming[i].key, i);
    const auto jar = RawDictionary();
    // The jar's new order first; only its last kMaxCookies entries are kept,
    // so the dictionary built never holds more.
    std::vector<std::pair<Variant, Variant>> order;
    order.reserve(size_t(jar->count()) + incoming.size());
    QSet<QString> held;
    for (qsizetype i = 0; i < jar->count(); ++i) {
        const Variant& key = jar->keyAt(i);
        auto word = last.constFind(key.toString());
        // A server's word on a name, host and path also ends what a user
        // gave for one site of that host.
        const auto cookie = siteBound(jar->itemAt(i));
        if (word == last.constEnd() && cookie)
            word = last.constFind(placeKeyOf(*cookie));
        if (word == last.constEnd()) {
            order.emplace_back(key, jar->itemAt(i));
            continue;
        }
        const Incoming& in = incoming[*word];
        if (held.contains(in.key))
            continue;
        held.insert(in.key);
        if (!in.ended)
            order.emplace_back(Variant(in.key), Variant(in.cookie));
    }
    // New keys in the order first read, each with its last word.
    for (size_t i = 0; i < incoming.size(); ++i) {
        const Incoming& in = incoming[last.value(incoming[i].key)];
        if (held.contains(in.key))
            continue;
        held.insert(in.key);
        if (!in.ended)
            order.emplace_back(Variant(in.key), Variant(in.cookie));
    }
    for (const QString& key : held) {
        if (incoming[last.value(key)].ended)
            ended_.insert(key);
        else
            ended_.remove(key);
    }
    // Past the cap the oldest go.
    auto next = std::make_shared<Dictionary>();
    const size_t from = order.size() > size_t(kMaxCookies) ? order.size() - size_t(kMaxCookies) : 0;
    for (size_t i = from; i < order.size(); ++i)
        next->add(order[i].first, order[i].second);
    jar_ = next;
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

    QString domain = cookie.Domain().trimmed();
    if (domain.startsWith(u'.'))
        domain.remove(0, 1);
    domain = CookieRules::canonicalHost(domain);
    bool hostOnly = domain.isEmpty();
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
    const auto jar = RawDictionary();
    auto kept = std::make_shared<Dictionary>();
    for (qsizetype i = 0; i < jar->count(); ++i) {
        const Variant& item = jar->itemAt(i);
        const auto cookie = item.isObject() ? std::dynamic_pointer_cast<Cookie>(item.toObject()) : nullptr;
        if (!cookie || cookie->isPlaced())
            kept->add(jar->keyAt(i), item);
    }
    jar_ = kept;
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
    QString text;
    for (const Variant& item : RawDictionary()->items()) {
        if (!item.isObject())
            continue;
        if (auto cookie = std::dynamic_pointer_cast<Cookie>(item.toObject()))
            text += cookie->Name() + u'=' + cookie->Value() + QLatin1String("; ");
    }
    return text;
}

QString CookieContainer::GetRequestHeader(const Uri& address) const
{
    const QString host = CookieRules::canonicalHost(address.Host());
    const bool secure = address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const QString path = address.path().isEmpty() ? QStringLiteral("/") : address.path();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QString site;  // read when a cookie bound to one site asks
    std::vector<std::shared_ptr<Cookie>> matched;
    for (const Variant& item : RawDictionary()->items()) {
        const auto cookie = item.isObject() ? std::dynamic_pointer_cast<Cookie>(item.toObject()) : nullptr;
        if (!cookie || !cookie->isPlaced() || cookie->isExpired(now) || (cookie->Secure() && !secure))
            continue;
        const bool domainOk = cookie->isHostOnly() ? host == cookie->Domain()
                                                   : CookieRules::domainMatches(host, cookie->Domain());
        if (!cookie->site().isEmpty()) {
            if (site.isEmpty())
                site = CookieRules::siteOf(address);
            if (cookie->site() != site)
                continue;
        }
        if (domainOk && CookieRules::pathMatches(path, cookie->path()))
            matched.push_back(cookie);
    }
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
        QStringList places;
        for (const QString& site : sites) {
            if (!CookieRules::hostOfSite(site).isEmpty() && !places.contains(site))
                places << site;
        }
        const auto jar = RawDictionary();
        bool any = false;
        for (const Variant& item : jar->items()) {
            const auto cookie = item.isObject() ? std::dynamic_pointer_cast<Cookie>(item.toObject()) : nullptr;
            any = any || (cookie && !cookie->isPlaced());
        }
        if (!any || places.isEmpty())
            return;
        // The placed cookies keep their keys; an unplaced one then takes,
        // where it stood in the jar, each of its places that no placed
        // cookie holds (one a server set for that name, host and path holds
        // it for every site of the host).
        QSet<QString> taken;
        for (const Variant& item : jar->items()) {
            const auto cookie = item.isObject() ? std::dynamic_pointer_cast<Cookie>(item.toObject()) : nullptr;
            if (cookie && cookie->isPlaced())
                taken.insert(keyOf(*cookie));
        }
        auto placed = std::make_shared<Dictionary>();
        for (qsizetype i = 0; i < jar->count(); ++i) {
            const Variant& item = jar->itemAt(i);
            const auto cookie = item.isObject() ? std::dynamic_pointer_cast<Cookie>(item.toObject()) : nullptr;
            if (!cookie || cookie->isPlaced()) {
                placed->setItem(jar->keyAt(i), item);
                continue;
            }
            const QString path = cookie->path().startsWith(u'/') ? cookie->path() : QStringLiteral("/");
            for (const QString& site : places) {
                auto copy = cookie->cloneCookie();
                copy->place(CookieRules::hostOfSite(site), true, path);
                copy->setSite(site);
                const QString key = keyOf(*copy);
                if (taken.contains(key) || taken.contains(placeKeyOf(*copy)))
                    continue;
                taken.insert(key);
                placed->setItem(key, Variant(std::shared_ptr<Cookie>(copy)));
            }
        }
        jar_ = placed;
        keepAtMost(kMaxCookies, true);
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
        const auto priority = PriorityCookies.RawDictionary();
        // What the priority jar's answers ended goes from here too, and a
        // cookie a server set for a name, host and path replaces what a user
        // gave for a site of that host.
        QSet<QString> gone = PriorityCookies.ended_;
        for (const Variant& item : priority->items()) {
            const auto cookie = item.isObject() ? std::dynamic_pointer_cast<Cookie>(item.toObject()) : nullptr;
            if (cookie && cookie->isPlaced() && cookie->site().isEmpty())
                gone.insert(keyOf(*cookie));
        }
        std::shared_ptr<Dictionary> mine = RawDictionary();
        if (!gone.isEmpty()) {
            auto kept = std::make_shared<Dictionary>();
            for (qsizetype i = 0; i < mine->count(); ++i) {
                const auto cookie = siteBound(mine->itemAt(i));
                const QString key = mine->keyAt(i).toString();
                if (!(PriorityCookies.ended_.contains(key) || (cookie && gone.contains(placeKeyOf(*cookie)))))
                    kept->add(mine->keyAt(i), mine->itemAt(i));
            }
            mine = kept;
        }
        jar_ = DictionaryUtils::CombineDictionaries(priority, mine);
        keepAtMost(kMaxCookies, false);  // the priority jar's cookies stay
    }
    GM_CATCH("CookieContainer.MergeFrom(PriorityCookies)", QStringLiteral("{CookieContainer}"))
}

qint32 CookieContainer::Count() const { return qint32(RawDictionary()->count()); }

std::shared_ptr<CookieContainer> CookieContainer::cloneJar() const
{
    auto copy = std::make_shared<CookieContainer>();
    copy->MergeFrom(*this);
    return copy;
}

std::shared_ptr<IObject> CookieContainer::Clone() const { return cloneJar(); }

std::shared_ptr<Cookie> CookieContainer::siteBound(const Variant& item)
{
    const auto cookie = item.isObject() ? std::dynamic_pointer_cast<Cookie>(item.toObject()) : nullptr;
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
    for (const Variant& item : RawDictionary()->items()) {
        const auto cookie = item.isObject() ? std::dynamic_pointer_cast<Cookie>(item.toObject()) : nullptr;
        if (!cookie)
            continue;
        if (!cookie->isPlaced()) {
            unplaced += cookie->Name() + u'=' + cookie->Value() + QLatin1String("; ");
            continue;
        }
        const auto& at = cookie->expiresAt();
        placed += field(cookie->Domain()) + u'\t' + (cookie->isHostOnly() ? u'1' : u'0') + u'\t'
            + field(cookie->path()) + u'\t' + (cookie->Secure() ? u'1' : u'0') + u'\t'
            + (at ? QString::number(at->toSecsSinceEpoch()) : QString()) + u'\t' + field(cookie->Name()) + u'\t'
            + field(cookie->Value()) + u'\t' + field(cookie->site()) + u'\n';
    }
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
