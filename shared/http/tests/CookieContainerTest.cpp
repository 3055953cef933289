#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "shared/http/CookieContainer.h"
#include "shared/http/CookieRules.h"
#include "shared/http/HttpHeader.h"
#include "shared/uri/Uri.h"

namespace {

// "name=value" per cookie in jar order, with "[path]", "[expires]" and
// "[secure]" when set.
QStringList describe(CookieContainer& jar)
{
    QStringList out;
    for (const Variant& item : jar.RawDictionary()->items()) {
        auto c = std::dynamic_pointer_cast<Cookie>(item.toObject());
        QString text = c->Name() + u'=' + c->Value();
        if (!c->path().isEmpty())
            text += QStringLiteral(" [path ") + c->path() + u']';
        if (!c->Expires().isEmpty())
            text += QStringLiteral(" [expires ") + c->Expires() + u']';
        if (c->Secure())
            text += QStringLiteral(" [secure]");
        out << text;
    }
    return out;
}

// A response's header dictionary with one Set-Cookie header made of lines.
std::shared_ptr<Dictionary> setCookieHeaders(const QStringList& lines)
{
    auto headers = std::make_shared<Dictionary>();
    headers->setCompareMode(rt::CompareMethod::Text);
    auto header = std::make_shared<HttpHeader>();
    header->setName("Set-Cookie");
    header->setValue(lines.join(", "));
    header->setLineValues(lines);
    headers->add(QStringLiteral("Set-Cookie"), Variant(header));
    return headers;
}

TEST(CookieContainer, SetCookieValuesFillTheJar)
{
    const struct {
        QStringList lines;  // one Set-Cookie line each
        QStringList jar;
    } cases[] = {
        {{"sid=ABC; path=/, user=joe; expires=Thu, 01-Jan-2030 00:00:00 GMT; path=/"},
         {"sid=ABC [path /]", "user=joe [path /] [expires 01-Jan-2030 00:00:00 GMT]"}},
        {{"a=1; secure"}, {"a=1 [secure]"}},
        {{"a=1; SECURE; path=/x"}, {"a=1 [path /x] [secure]"}},
        {{"a=1; Max-Age=60"}, {"a=1"}},
        {{"a=x,y; path=/"}, {"a=x,y [path /]"}},
        {{"a=b=c"}, {"a=b=c"}},
        {{" a = 1 ;path=/"}, {"a=1  [path /]"}},
        {{"no equals sign"}, {}},
        {{"=x"}, {"=x"}},
        {{"SID=1", "sid=2"}, {"SID=1", "sid=2"}},
        {{"SID=1, SID=2"}, {"SID=2"}},
        {{"a=1; expires=Thu, 01-Jan-1970 00:00:00 GMT"}, {"a=1 [expires 01-Jan-1970 00:00:00 GMT]"}},
        // A second HttpOnly cookie is not lost.
        {{"a=1; path=/; HttpOnly, b=2; path=/; HttpOnly"}, {"a=1 [path /]", "b=2 [path /]"}},
        // Lines are read one at a time.
        {{"a=1; HttpOnly", "b=2"}, {"a=1", "b=2"}},
        // "secure" only as a whole word: no bogus cookie "ly".
        {{"a=1; securely=1, b=2"}, {"a=1", "b=2"}},
        // The value runs to the last comma before the next cookie's "=".
        {{"a=x,y, b=2; path=/"}, {"a=x,y", "b=2 [path /]"}},
    };
    for (const auto& c : cases) {
        CookieContainer jar;
        jar.LoadFromResponseHeaders(setCookieHeaders(c.lines));
        EXPECT_EQ(describe(jar), c.jar) << c.lines.join(" / ").toStdString();
    }
}

TEST(CookieContainer, AHeaderWithoutLineValuesIsReadThroughItsValue)
{
    auto headers = setCookieHeaders({});
    std::dynamic_pointer_cast<HttpHeader>(headers->value("set-cookie").toObject())->setValue("a=1, b=2");
    CookieContainer jar;
    jar.LoadFromResponseHeaders(headers);
    EXPECT_EQ(describe(jar), (QStringList{"a=1", "b=2"}));
}

TEST(CookieContainer, SecureIsSetByTheAttributeNameInAnyCase)
{
    Cookie c;
    c.SetAttribute("secure", "whatever");
    EXPECT_TRUE(c.Secure());
    Cookie d;
    d.SetAttribute("Max-Age", "60");
    d.SetAttribute(" path", "/x");
    EXPECT_TRUE(d.path().isEmpty());
}

TEST(CookieContainer, RequestHeaderTextRoundTrip)
{
    CookieContainer jar;
    EXPECT_EQ(jar.GetRequestHeader(), QString());
    jar.LoadFromResponseHeaders(setCookieHeaders({"a=1; path=/p; secure", "b=2"}));
    EXPECT_EQ(jar.GetRequestHeader(), QStringLiteral("a=1; b=2; "));

    const struct {
        QString header;
        QStringList jar;
    } loads[] = {
        {"a=1; b=2; ", {"a=1", "b=2"}},
        {"a=1; b=2", {"a=1"}},
        {"a=1", {}},
        {"a=1;", {"a=1"}},
    };
    for (const auto& l : loads) {
        CookieContainer fresh;
        fresh.LoadFromRequestHeader(l.header);
        EXPECT_EQ(describe(fresh), l.jar) << l.header.toStdString();
    }

    // Serialized text keeps names and values, not the attributes; a value
    // with a comma comes back cut.
    CookieContainer withComma;
    withComma.LoadFromResponseHeaders(setCookieHeaders({"a=x,y; path=/", "b=2"}));
    CookieContainer back;
    back.Deserialize(withComma.Serialize());
    EXPECT_EQ(describe(back), (QStringList{"a=x", "b=2"}));
}

TEST(CookieContainer, MergeFromCopiesWithThePriorityJarWinning)
{
    CookieContainer jar;
    jar.LoadFromRequestHeader("a=old; b=x; ");
    CookieContainer priority;
    priority.LoadFromRequestHeader("a=new; ");
    jar.MergeFrom(priority);
    EXPECT_EQ(describe(jar), (QStringList{"a=new", "b=x"}));
    priority.GetCookie("a")->setValue("later");
    EXPECT_EQ(jar.GetCookie("a")->Value(), QStringLiteral("new"));
    EXPECT_EQ(jar.GetCookie("A"), nullptr);
}

TEST(CookieContainer, AddCookieKeepsTheCallersObjectUnderTheGivenKey)
{
    CookieContainer jar;
    auto c = std::make_shared<Cookie>();
    c->setName("own");
    c->setValue("1");
    jar.AddCookie("key", c);
    EXPECT_EQ(jar.GetCookie("key"), c);
    EXPECT_EQ(jar.GetRequestHeader(), QStringLiteral("own=1; "));
    auto copy = jar.cloneJar();
    EXPECT_NE(copy->GetCookie("key"), c);
    EXPECT_EQ(copy->GetRequestHeader(), QStringLiteral("own=1; "));
}

}  // namespace

namespace {

std::shared_ptr<Uri> address(const QString& text)
{
    auto uri = std::make_shared<Uri>();
    uri->Parse(text);
    return uri;
}

TEST(CookieContainer, ACookieGoesOnlyWhereItsDomainAndPathMatch)
{
    const struct {
        const char* from;       // the address that answered
        const char* setCookie;  // one Set-Cookie line
        const char* to;         // the address of a later request
        const char* sent;       // its Cookie header
    } cases[] = {
        {"http://www.example.com/a/b", "c=1", "http://www.example.com/a/x", "c=1; "},
        {"http://www.example.com/a/b", "c=1", "http://example.com/a/x", ""},    // host-only
        {"http://www.example.com/a/b", "c=1", "http://sub.www.example.com/a/x", ""},
        {"http://www.example.com/a/b", "c=1", "http://www.example.com/ab", ""},  // default path /a
        {"http://www.example.com/a/b", "c=1", "http://www.example.com/", ""},
        {"http://www.example.com/", "c=1; Domain=.EXAMPLE.com; Path=/", "http://x.example.com/q", "c=1; "},
        {"http://www.example.com/", "c=1; Domain=example.com; Path=/", "http://example.com/", "c=1; "},
        {"http://www.example.com/", "c=1; Domain=example.com; Path=/", "http://badexample.com/", ""},
        {"http://www.example.com/", "c=1; Domain=www.example.com; Path=/", "http://www.example.com/", "c=1; "},
        {"http://www.example.com/", "c=1; Domain=other.com; Path=/", "http://other.com/", ""},
        {"http://www.example.com/", "c=1; Domain=sub.www.example.com; Path=/", "http://sub.www.example.com/", ""},
        // Public suffixes are never a cookie's domain.
        {"http://www.example.com/", "c=1; Domain=com; Path=/", "http://other.com/", ""},
        {"http://www.example.com/", "c=1; Domain=.com; Path=/", "http://www.example.com/", ""},
        {"http://www.bbc.co.uk/", "c=1; Domain=co.uk; Path=/", "http://www.other.co.uk/", ""},
        // An IP address matches only itself.
        {"http://127.0.0.1/a/x", "sid=A", "http://localhost/a/x", ""},
        {"http://127.0.0.1/", "c=1; Domain=127.0.0.1; Path=/a", "http://localhost/b", ""},
        {"http://127.0.0.1/", "c=1; Domain=127.0.0.1; Path=/a", "http://127.0.0.1/a/b", "c=1; "},
        {"http://127.0.0.1/", "c=1; Domain=0.0.1; Path=/", "http://127.0.0.1/", ""},
        // Paths match whole segments.
        {"http://h.test/", "c=1; Path=/a/", "http://h.test/a", ""},
        {"http://h.test/", "c=1; Path=/a", "http://h.test/a/b/c", "c=1; "},
        {"http://h.test/", "c=1; Path=/a", "http://h.test/abc", ""},
        {"http://h.test/x/y", "c=1; Path=relative", "http://h.test/x/z", "c=1; "},
        // Secure only over https; expired never.
        {"https://h.test/", "c=1; Secure; Path=/", "http://h.test/", ""},
        {"https://h.test/", "c=1; Secure; Path=/", "https://h.test/", "c=1; "},
        {"http://h.test/", "c=1; Path=/; Expires=Thu, 01-Jan-1970 00:00:00 GMT", "http://h.test/", ""},
        {"http://h.test/", "c=1; Path=/; Expires=Thu, 01-Jan-2099 00:00:00 GMT", "http://h.test/", "c=1; "},
        {"http://h.test/", "c=1; Path=/; Max-Age=0", "http://h.test/", ""},
        {"http://h.test/", "c=1; Path=/; Max-Age=-5", "http://h.test/", ""},
        {"http://h.test/", "c=1; Path=/; Max-Age=600; Expires=Thu, 01-Jan-1970 00:00:00 GMT", "http://h.test/",
         "c=1; "},
        {"http://h.test/", "c=1; Path=/; Expires=not a date", "http://h.test/", "c=1; "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " | " + c.setCookie + " | " + c.to);
        CookieContainer jar;
        jar.LoadFromResponseHeaders(setCookieHeaders({QString::fromUtf8(c.setCookie)}), *address(c.from));
        EXPECT_EQ(jar.GetRequestHeader(*address(c.to)), QString::fromUtf8(c.sent));
    }
}

TEST(CookieContainer, OneHostsCookiesAreStillKeyedByName)
{
    CookieContainer jar;
    const auto a = address("http://a.test/p/q");
    jar.LoadFromResponseHeaders(setCookieHeaders({"s=1; Path=/", "s=2; Path=/", "t=1", "s=3; Path=/p"}), *a);
    jar.LoadFromResponseHeaders(setCookieHeaders({"s=9; Path=/"}), *address("http://b.test/"));
    // Longer paths first, then the order of first storing.
    EXPECT_EQ(jar.GetRequestHeader(*a), QStringLiteral("t=1; s=3; s=2; "));
    EXPECT_EQ(jar.GetRequestHeader(*address("http://b.test/p")), QStringLiteral("s=9; "));
    EXPECT_EQ(jar.GetCookie("s")->Value(), QStringLiteral("2"));
    // An expired cookie removes the one it names, and only that one.
    jar.LoadFromResponseHeaders(setCookieHeaders({"s=x; Path=/; Max-Age=0"}), *a);
    EXPECT_EQ(jar.GetRequestHeader(*a), QStringLiteral("t=1; s=3; "));
    EXPECT_EQ(jar.GetRequestHeader(*address("http://b.test/")), QStringLiteral("s=9; "));
    // Copies keep the places.
    EXPECT_EQ(jar.cloneJar()->GetRequestHeader(*address("http://b.test/")), QStringLiteral("s=9; "));
}

TEST(CookieContainer, UnplacedCookiesBelongToTheHostWhereTheyArePlaced)
{
    CookieContainer jar;
    jar.LoadFromRequestHeader("typed=1; ");
    EXPECT_EQ(jar.GetRequestHeader(*address("http://a.test/")), QString());
    jar.PlaceUnplaced(*address("http://a.test/x/y"));
    EXPECT_EQ(jar.GetRequestHeader(*address("http://a.test/other")), QStringLiteral("typed=1; "));
    EXPECT_EQ(jar.GetRequestHeader(*address("http://b.test/")), QString());
    EXPECT_EQ(jar.GetRequestHeader(*address("http://sub.a.test/")), QString());
    jar.PlaceUnplaced(*address("http://b.test/"));  // placed once only
    EXPECT_EQ(jar.GetRequestHeader(*address("http://b.test/")), QString());
}

TEST(CookieContainer, AServerCannotGrowTheJarPastItsCap)
{
    CookieContainer jar;
    QStringList lines;
    for (qsizetype i = 0; i <= CookieContainer::kMaxCookies; ++i)
        lines << QStringLiteral("c%1=1; Path=/").arg(i);
    const auto a = address("http://a.test/");
    jar.LoadFromResponseHeaders(setCookieHeaders(lines), *a);
    EXPECT_EQ(jar.Count(), CookieContainer::kMaxCookies);
    EXPECT_FALSE(jar.GetRequestHeader(*a).startsWith(QStringLiteral("c0=")));  // the oldest went
    CookieContainer other;
    other.LoadFromResponseHeaders(setCookieHeaders(lines), *address("http://b.test/"));
    jar.MergeFrom(other);  // the priority jar's cookies stay
    EXPECT_EQ(jar.Count(), CookieContainer::kMaxCookies);
    EXPECT_EQ(jar.GetRequestHeader(*a), QString());
}

TEST(CookieRules, CookieDatesInEveryFormTheyComeIn)
{
    const struct {
        const char* text;
        const char* utc;  // ISO, or "" for no date
    } cases[] = {
        {"Thu, 01-Jan-2030 00:00:00 GMT", "2030-01-01T00:00:00Z"},
        {"Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06T08:49:37Z"},
        {"Sunday, 06-Nov-94 08:49:37 GMT", "1994-11-06T08:49:37Z"},
        {"Sun Nov  6 08:49:37 1994", "1994-11-06T08:49:37Z"},
        {"6 november 2069 8:9:7", "2069-11-06T08:09:07Z"},
        {"Wed, 09 Jun 21 10:18:14 GMT", "2021-06-09T10:18:14Z"},
        {"Thu, 31-Feb-2030 00:00:00 GMT", ""},
        {"Thu, 01-Jan-2030 24:00:00 GMT", ""},
        {"Thu, 01-Jan-1600 00:00:00 GMT", ""},
        {"Thu, 01-Jan-2030", ""},
        {"", ""},
        {"😀, 01-Jan-2030 00:00:00 GMT", "2030-01-01T00:00:00Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto date = CookieRules::parseDate(QString::fromUtf8(c.text));
        EXPECT_EQ(date ? date->toString(Qt::ISODate) : QString(), QString::fromUtf8(c.utc));
    }
}

TEST(CookieRules, PublicSuffixesFromTheList)
{
    for (const char* suffix : {"com", "co.uk", "test", "localhost"})
        EXPECT_TRUE(CookieRules::isPublicSuffix(QString::fromUtf8(suffix))) << suffix;
    for (const char* domain : {"example.com", "bbc.co.uk", "shop.test"})
        EXPECT_FALSE(CookieRules::isPublicSuffix(QString::fromUtf8(domain))) << domain;

    QTemporaryDir dir;
    QFile list(dir.path() + "/list.dat");
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("// comment\nuk\nco.uk\n*.ck\n!www.ck\nb\xC3\xBC" "cher.example extra words\n");
    list.close();
    CookieRules::usePublicSuffixFile(list.fileName());
    EXPECT_TRUE(CookieRules::isPublicSuffix("any.ck"));
    EXPECT_FALSE(CookieRules::isPublicSuffix("www.ck"));
    EXPECT_TRUE(CookieRules::isPublicSuffix("xn--bcher-kva.example"));
    EXPECT_FALSE(CookieRules::isPublicSuffix("example.com"));
    // Without a list only the host itself may set a cookie.
    CookieRules::usePublicSuffixFile(dir.path() + "/missing.dat");
    EXPECT_TRUE(CookieRules::isPublicSuffix("example.com"));
    CookieRules::usePublicSuffixFile(QString());
    EXPECT_FALSE(CookieRules::isPublicSuffix("example.com"));
}

}  // namespace
