#include "shared/http/CookieContainer.h"

#include "errors/ExceptionHandler.h"
#include "platform/runtime/StringFunctions.h"
#include "shared/http/CookieRules.h"
#include "shared/http/HttpHeader.h"
#include "shared/text/DictionaryUtils.h"
#include "shared/uri/HttpUtility.h"
#include "shared/uri/Uri.h"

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
    if (header->lineValues().isEmpty()) {
        ParseCookies(header->Value(), address);
    } else {
        for (const QString& line : header->lineValues())
            ParseCookies(line, address);
    }
}

QString CookieContainer::keyOf(const Cookie& cookie)
{
    if (!cookie.isPlaced())
        return cookie.Name();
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

void CookieContainer::StorePlaced(const std::shared_ptr<Cookie>& cookie, const Uri& address)
{
    const QString host = address.Host().toLower();
    const QDateTime now = QDateTime::currentDateTimeUtc();

    // Max-Age wins over Expires; a date that is no date is no attribute.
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

    const QString key = keyOf(*cookie);
    if (cookie->isExpired(now)) {
        if (RawDictionary()->exists(key))
            RawDictionary()->remove(key);
        return;
    }
    if (!RawDictionary()->exists(key))
        keepAtMost(kMaxCookies - 1, true);
    RawDictionary()->setItem(key, Variant(std::shared_ptr<Cookie>(cookie)));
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
    const QString host = address.Host().toLower();
    const bool secure = address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const QString path = address.path().isEmpty() ? QStringLiteral("/") : address.path();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<std::shared_ptr<Cookie>> matched;
    for (const Variant& item : RawDictionary()->items()) {
        const auto cookie = item.isObject() ? std::dynamic_pointer_cast<Cookie>(item.toObject()) : nullptr;
        if (!cookie || !cookie->isPlaced() || cookie->isExpired(now) || (cookie->Secure() && !secure))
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

void CookieContainer::PlaceUnplaced(const Uri& address)
{
    GM_TRY {
        const QString host = address.Host().toLower();
        const auto jar = RawDictionary();
        bool any = false;
        for (const Variant& item : jar->items()) {
            const auto cookie = item.isObject() ? std::dynamic_pointer_cast<Cookie>(item.toObject()) : nullptr;
            any = any || (cookie && !cookie->isPlaced());
        }
        if (!any || host.isEmpty())
            return;
        // Rebuilt in order: a placed key may equal one already there, and
        // the later cookie then replaces the earlier in its place.
        auto placed = std::make_shared<Dictionary>();
        for (qsizetype i = 0; i < jar->count(); ++i) {
            const Variant& item = jar->itemAt(i);
            const auto cookie = item.isObject() ? std::dynamic_pointer_cast<Cookie>(item.toObject()) : nullptr;
            if (!cookie) {
                placed->setItem(jar->keyAt(i), item);
                continue;
            }
            if (!cookie->isPlaced())
                cookie->place(host, true, cookie->path().startsWith(u'/') ? cookie->path() : QStringLiteral("/"));
            placed->setItem(keyOf(*cookie), item);
        }
        jar_ = placed;
    }
    GM_CATCH("CookieContainer.PlaceUnplaced(address)", QStringLiteral("{Uri}"))
}

void CookieContainer::LoadFromRequestHeader(const QString& Header)
{
    GM_TRY {
        const QStringList pieces = Header.split(u';');
        for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
            ParseCookies(pieces[i], nullptr);
    }
    GM_CATCH("CookieContainer.LoadFromRequestHeader(Header)", Header)
}

void CookieContainer::MergeFrom(const CookieContainer& PriorityCookies)
{
    GM_TRY {
        jar_ = DictionaryUtils::CombineDictionaries(PriorityCookies.RawDictionary(), RawDictionary());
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

QString CookieContainer::Serialize(const QString&) { return GetRequestHeader(); }

void CookieContainer::Deserialize(const QString& xml) { LoadFromRequestHeader(xml); }

void CookieContainer::ParseCookies(const QString& SetCookie, const Uri* address)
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
            if (address) {
                StorePlaced(cookie, *address);
            } else {
                if (!RawDictionary()->exists(cookie->Name()))
                    keepAtMost(kMaxCookies - 1, true);
                AddCookie(cookie->Name(), cookie);
            }
        }
    }
    GM_CATCH("CookieContainer.ParseCookies(SetCookie)", SetCookie)
}
