#include "shared/http/CookieContainer.h"

#include "errors/ExceptionHandler.h"
#include "platform/runtime/StringFunctions.h"
#include "shared/http/HttpHeader.h"
#include "shared/text/DictionaryUtils.h"
#include "shared/uri/HttpUtility.h"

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
    if (!item.isObject())
        return nullptr;
    return std::dynamic_pointer_cast<Cookie>(item.toObject());
}

void CookieContainer::LoadFromResponseHeaders(const std::shared_ptr<Dictionary>& Headers)
{
    GM_TRY {
        if (!Headers || !Headers->exists(QStringLiteral("Set-Cookie")))
            return;
        const auto header = std::dynamic_pointer_cast<HttpHeader>(
            Headers->value(QStringLiteral("Set-Cookie")).toObject());
        if (!header)
            return;
        // One received line at a time: a line's attributes can never run
        // into the next line's cookie.
        if (header->lineValues().isEmpty()) {
            ParseCookies(header->Value());
        } else {
            for (const QString& line : header->lineValues())
                ParseCookies(line);
        }
    }
    GM_CATCH("CookieContainer.LoadFromResponseHeaders(Headers)", QStringLiteral("{Dictionary}"))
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

void CookieContainer::LoadFromRequestHeader(const QString& Header)
{
    GM_TRY {
        const QStringList pieces = Header.split(u';');
        for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
            ParseCookies(pieces[i]);
    }
    GM_CATCH("CookieContainer.LoadFromRequestHeader(Header)", Header)
}

void CookieContainer::MergeFrom(const CookieContainer& PriorityCookies)
{
    GM_TRY {
        jar_ = DictionaryUtils::CombineDictionaries(PriorityCookies.RawDictionary(), RawDictionary());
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

void CookieContainer::ParseCookies(const QString& SetCookie)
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
            AddCookie(cookie->Name(), cookie);
        }
    }
    GM_CATCH("CookieContainer.ParseCookies(SetCookie)", SetCookie)
}
