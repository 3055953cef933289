#include "ReferenceCookieJar.h"

#include <QStringList>
#include <algorithm>
#include <vector>

#include "platform/runtime/StringFunctions.h"
#include "shared/http/CookieRules.h"
#include "shared/http/HttpHeader.h"
#include "shared/uri/HttpUtility.h"
#include "shared/uri/Uri.h"

ReferenceCookieJar::ReferenceCookieJar() : jar_(std::make_shared<Dictionary>()) {}

void ReferenceCookieJar::LoadFromResponseHeaders(const std::shared_ptr<Dictionary>& Headers, const Uri& address)
{
    if (!Headers || !Headers->exists(QStringLiteral("Set-Cookie")))
        return;
    const auto header = std::dynamic_pointer_cast<HttpHeader>(Headers->value(QStringLiteral("Set-Cookie")).toObject());
    if (!header)
        return;
    if (header->lineValues().isEmpty()) {
        ParseCookies(header->Value(), address);
    } else {
        for (const QString& line : header->lineValues())
            ParseCookies(line, address);
    }
}

QString ReferenceCookieJar::placeKeyOf(const Cookie& cookie)
{
    return cookie.Name() + QChar(0x1F) + cookie.Domain() + QChar(0x1F) + cookie.path();
}

QString ReferenceCookieJar::keyOf(const Cookie& cookie)
{
    if (!cookie.isPlaced())
        return cookie.Name();
    return placeKeyOf(cookie) + (cookie.site().isEmpty() ? QString() : QString(QChar(0x1F)) + cookie.site());
}

QStringList ReferenceCookieJar::keysAt(const QString& placeKey) const
{
    QStringList out;
    for (qsizetype i = 0; i < jar_->count(); ++i) {
        const auto cookie = std::dynamic_pointer_cast<Cookie>(jar_->itemAt(i).toObject());
        if (cookie && cookie->isPlaced() && placeKeyOf(*cookie) == placeKey)
            out << jar_->keyAt(i).toString();
    }
    return out;
}

void ReferenceCookieJar::keepAtMost(qsizetype most)
{
    if (jar_->count() <= most)
        return;
    auto kept = std::make_shared<Dictionary>();
    for (qsizetype i = jar_->count() - most; i < jar_->count(); ++i)
        kept->add(jar_->keyAt(i), jar_->itemAt(i));
    jar_ = kept;
}

void ReferenceCookieJar::StorePlaced(const std::shared_ptr<Cookie>& cookie, const Uri& address)
{
    const QString host = address.Host().toLower();
    const QDateTime now = QDateTime::currentDateTimeUtc();

    std::optional<QDateTime> expires;
    bool ageRead = false;
    const QString age = cookie->maxAge().trimmed();
    if (!age.isEmpty()) {
        bool ok = false;
        const qlonglong seconds = age.toLongLong(&ok);
        const bool digits = std::all_of(age.begin() + (age.startsWith(u'-') ? 1 : 0), age.end(),
                                        [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (digits && age != QLatin1String("-")) {
            ageRead = true;
            if (!ok) {
                if (age.startsWith(u'-'))
                    expires = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
            } else if (seconds <= 0) {
                expires = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
            } else {
                expires = now.addSecs(qMin<qlonglong>(seconds, qlonglong(400) * 24 * 3600));
            }
        }
    }
    if (!ageRead && !cookie->Expires().isEmpty())
        expires = CookieRules::parseDate(cookie->Expires());

    QString domain = cookie->Domain().trimmed().toLower();
    if (domain.startsWith(u'.'))
        domain.remove(0, 1);
    bool hostOnly = domain.isEmpty();
    if (!hostOnly && CookieRules::isPublicSuffix(domain)) {
        if (domain != host)
            return;
        hostOnly = true;
    }
    if (!hostOnly && !CookieRules::domainMatches(host, domain))
        return;
    const QString path = cookie->path().startsWith(u'/') ? cookie->path() : CookieRules::defaultPath(address.path());
    cookie->place(hostOnly ? host : domain, hostOnly, path);
    cookie->setExpiresAt(expires);

    if (cookie->isExpired(now)) {
        // The end of the server's cookie and of the users' at its place.
        const QString key = keyOf(*cookie);
        for (const QString& held : keysAt(key))
            jar_->remove(held);
        ended_.insert(key);
        return;
    }
    store(cookie);
}

void ReferenceCookieJar::store(const std::shared_ptr<Cookie>& cookie)
{
    const QString key = keyOf(*cookie);
    ended_.remove(key);
    if (!cookie->site().isEmpty()) {
        // A user's cookie yields to the server's.
        if (jar_->exists(placeKeyOf(*cookie)))
            return;
    } else if (cookie->isPlaced()) {
        // A server's cookie takes the place of the first of the cookies at
        // its place, the others going.
        const QStringList held = keysAt(key);
        if (!held.isEmpty()) {
            auto rebuilt = std::make_shared<Dictionary>();
            for (qsizetype i = 0; i < jar_->count(); ++i) {
                const QString k = jar_->keyAt(i).toString();
                if (k == held.first())
                    rebuilt->add(key, Variant(std::shared_ptr<Cookie>(cookie)));
                else if (!held.contains(k))
                    rebuilt->add(jar_->keyAt(i), jar_->itemAt(i));
            }
            jar_ = rebuilt;
            return;
        }
    }
    if (!jar_->exists(key))
        keepAtMost(kMaxCookies - 1);
    jar_->setItem(key, Variant(std::shared_ptr<Cookie>(cookie)));
}

void ReferenceCookieJar::AddTyped(const QStringList& typed, const QStringList& sites)
{
    QStringList places;
    for (const QString& site : sites) {
        if (!places.contains(site))
            places << site;
    }
    for (const QString& pair : typed) {
        for (const QString& site : places) {
            auto cookie = std::make_shared<Cookie>();
            cookie->setName(pair.section(u'=', 0, 0));
            cookie->setValue(pair.section(u'=', 1));
            cookie->place(CookieRules::hostOfSite(site), true, QStringLiteral("/"));
            cookie->setSite(site);
            if (!jar_->exists(keyOf(*cookie)) && !jar_->exists(placeKeyOf(*cookie)))
                store(cookie);
        }
    }
}

void ReferenceCookieJar::MergeFrom(const ReferenceCookieJar& priority)
{
    const auto cookieAt = [](const Dictionary& d, qsizetype i) {
        return std::dynamic_pointer_cast<Cookie>(d.itemAt(i).toObject());
    };
    QSet<QString> serverPlaces;
    for (qsizetype i = 0; i < priority.jar_->count(); ++i) {
        if (cookieAt(*priority.jar_, i)->site().isEmpty())
            serverPlaces.insert(priority.jar_->keyAt(i).toString());
    }
    auto merged = std::make_shared<Dictionary>();
    for (qsizetype i = 0; i < priority.jar_->count(); ++i) {
        const auto cookie = cookieAt(*priority.jar_, i);
        const QString place = placeKeyOf(*cookie);
        if (!cookie->site().isEmpty() && (serverPlaces.contains(place) || (jar_->exists(place) && !priority.ended_.contains(place))))
            continue;
        merged->add(priority.jar_->keyAt(i), Variant(cookie->cloneCookie()));
    }
    for (qsizetype i = 0; i < jar_->count(); ++i) {
        const QString key = jar_->keyAt(i).toString();
        const auto cookie = cookieAt(*jar_, i);
        const QString place = placeKeyOf(*cookie);
        if (priority.jar_->exists(key) || priority.ended_.contains(key))
            continue;
        if (!cookie->site().isEmpty() && (serverPlaces.contains(place) || priority.ended_.contains(place)))
            continue;
        merged->add(key, Variant(cookie->cloneCookie()));
    }
    jar_ = merged;
    keepAtMostFirst(kMaxCookies);
}

void ReferenceCookieJar::keepAtMostFirst(qsizetype most)
{
    if (jar_->count() <= most)
        return;
    auto kept = std::make_shared<Dictionary>();
    for (qsizetype i = 0; i < most; ++i)
        kept->add(jar_->keyAt(i), jar_->itemAt(i));
    jar_ = kept;
}

void ReferenceCookieJar::AddPlacedCookie(const std::shared_ptr<Cookie>& cookie) { store(cookie); }

QString ReferenceCookieJar::GetRequestHeader(const Uri& address) const
{
    const QString host = address.Host().toLower();
    const bool secure = address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const QString path = address.path().isEmpty() ? QStringLiteral("/") : address.path();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<std::shared_ptr<Cookie>> matched;
    for (const Variant& item : jar_->items()) {
        const auto cookie = item.isObject() ? std::dynamic_pointer_cast<Cookie>(item.toObject()) : nullptr;
        if (!cookie || !cookie->isPlaced() || cookie->isExpired(now) || (cookie->Secure() && !secure))
            continue;
        // A user's cookie goes to its own site alone: scheme, host and port.
        if (!cookie->site().isEmpty() && cookie->site() != CookieRules::siteOf(address))
            continue;
        const bool domainOk = cookie->isHostOnly() ? host == cookie->Domain()
                                                   : CookieRules::domainMatches(host, cookie->Domain());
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

QStringList ReferenceCookieJar::keys() const
{
    QStringList out;
    for (const Variant& key : jar_->keys())
        out << key.toString();
    return out;
}

void ReferenceCookieJar::ParseCookies(const QString& SetCookie, const Uri& address)
{
    const QString& s = SetCookie;
    const qsizetype end = s.size() + 1;
    auto at = [&](qsizetype p) { return s[p - 1]; };
    auto find = [&](QChar c, qsizetype from) -> qsizetype {
        const qsizetype i = s.indexOf(c, from - 1);
        return i < 0 ? 0 : i + 1;
    };
    auto skip = [&](qsizetype p) { return HttpUtility::SkipSpace(s, p); };
    auto text = [&](qsizetype from, qsizetype to) { return s.mid(from - 1, to - from); };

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

        for (;;) {
            if (pos >= end || at(pos) == u',')
                break;
            if (at(pos) == u';') {
                pos = skip(pos + 1);
                continue;
            }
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
        StorePlaced(cookie, address);
    }
}
