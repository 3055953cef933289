#include <gtest/gtest.h>

#include <QHash>
#include <deque>
#include <QFile>
#include <functional>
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
        {"http://127.0.0.1/", "c=1; Domain=.127.0.0.1; Path=/", "http://127.0.0.1/", "c=1; "},
        {"http://127.0.0.1/", "c=1; Domain=127.0.0.2; Path=/", "http://127.0.0.2/", ""},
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
    // A name that ends in an IP address is none a request can go to: the
    // address reader refuses it, as a browser does.
    Uri beside;
    EXPECT_THROW(beside.Parse(QStringLiteral("http://x.127.0.0.1/")), Failure);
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

#include "tests/support/Growth.h"

namespace {

std::shared_ptr<Uri> at(const QString& text)
{
    auto uri = std::make_shared<Uri>();
    uri->Parse(text);
    return uri;
}

TEST(CookieRules, HostsCompareInOneCanonicalForm)
{
    const struct {
        const char* host;
        const char* canonical;
    } cases[] = {
        {"WWW.Example.COM", "www.example.com"},
        {"www.example.com.", "www.example.com"},
        {"com.", "com"},
        {"www.b%FCcher.de", "www.xn--bcher-kva.de"},      // the code page's byte
        {"www.b%C3%BCcher.de", "www.xn--bcher-kva.de"},   // UTF-8 bytes
        {"WWW.B\xC3\x9C" "CHER.DE.", "www.xn--bcher-kva.de"},
        {"www.xn--bcher-kva.de", "www.xn--bcher-kva.de"},
        {"127.0.0.1", "127.0.0.1"},
        {"[::1]", "[::1]"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CookieRules::canonicalHost(QString::fromUtf8(c.host)), QString::fromUtf8(c.canonical)) << c.host;
    EXPECT_EQ(CookieRules::siteOf(*at("HTTP://Site.Test./x")), QStringLiteral("http://site.test:80"));
    EXPECT_EQ(CookieRules::siteOf(*at("https://site.test:8443/")), QStringLiteral("https://site.test:8443"));
    EXPECT_EQ(CookieRules::hostOfSite(QStringLiteral("http://[::1]:80")), QStringLiteral("[::1]"));
}

TEST(CookieContainer, DomainsAndSuffixesAreJudgedInCanonicalForm)
{
    const struct {
        const char* from;
        const char* setCookie;
        const char* to;
        const char* sent;
    } cases[] = {
        // A trailing dot names no other suffix than without it.
        {"http://shop.example.com./", "c=1; Domain=com.; Path=/", "http://other.com/", ""},
        {"http://shop.example.com./", "c=1; Domain=com.; Path=/", "http://shop.example.com/", ""},
        {"http://www.bbc.co.uk./", "c=1; Domain=co.uk.; Path=/", "http://www.other.co.uk/", ""},
        {"http://shop.example.com./", "c=1; Domain=example.com.; Path=/", "http://www.example.com/", "c=1; "},
        {"http://shop.example.com./", "c=1; Path=/", "http://shop.example.com/", "c=1; "},
        // A Unicode host keeps its Domain cookies, however it is spelt.
        {"http://www.bücher.de/", "c=1; Domain=bücher.de; Path=/", "http://shop.bücher.de/", "c=1; "},
        {"http://www.bücher.de/", "c=1; Domain=xn--bcher-kva.de; Path=/", "http://www.xn--bcher-kva.de/",
         "c=1; "},
        {"http://www.xn--bcher-kva.de/", "c=1; Domain=BÜCHER.de; Path=/", "http://www.bücher.de/", "c=1; "},
        {"http://www.bücher.de/", "c=1; Domain=de; Path=/", "http://other.de/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " | " + c.setCookie + " | " + c.to);
        CookieContainer jar;
        jar.LoadFromResponseHeaders(setCookieHeaders({QString::fromUtf8(c.setCookie)}), *at(QString::fromUtf8(c.from)));
        EXPECT_EQ(jar.GetRequestHeader(*at(QString::fromUtf8(c.to))), QString::fromUtf8(c.sent));
    }
}

TEST(CookieContainer, AServerEndsACookieInTheJarItsAnswerIsMergedInto)
{
    const auto site = at("http://site.test/account/login");
    const auto next = at("http://site.test/account/home");
    const char* const ends[] = {
        "sid=; Path=/; Max-Age=0",
        "sid=gone; Path=/; Max-Age=-1",
        "sid=; Path=/; Expires=Thu, 01-Jan-1970 00:00:00 GMT",
    };
    for (const char* end : ends) {
        SCOPED_TRACE(end);
        CookieContainer client;
        CookieContainer first;
        first.LoadFromResponseHeaders(setCookieHeaders({"sid=SESSION1; Path=/", "keep=1; Path=/"}), *site);
        client.MergeFrom(first);
        ASSERT_EQ(client.GetRequestHeader(*next), QStringLiteral("sid=SESSION1; keep=1; "));

        CookieContainer answer;
        answer.LoadFromResponseHeaders(setCookieHeaders({QString::fromUtf8(end)}), *site);
        EXPECT_EQ(answer.Count(), 0);
        client.MergeFrom(answer);
        EXPECT_EQ(client.GetRequestHeader(*next), QStringLiteral("keep=1; "));
        // Another host's cookie of the same name is another cookie.
        EXPECT_FALSE(answer.EndedKeys().isEmpty());
    }

    // A typed cookie is ended too, by a server of its host.
    CookieContainer client;
    client.LoadFromRequestHeader("sid=TYPED; other=2; ");
    client.PlaceUnplaced(QStringList{CookieRules::siteOf(*site)});
    ASSERT_EQ(client.GetRequestHeader(*next), QStringLiteral("sid=TYPED; other=2; "));
    CookieContainer answer;
    answer.LoadFromResponseHeaders(setCookieHeaders({"sid=; Path=/; Max-Age=0"}), *site);
    client.MergeFrom(answer);
    EXPECT_EQ(client.GetRequestHeader(*next), QStringLiteral("other=2; "));

    // Set again after its end: there again.
    CookieContainer again;
    again.LoadFromResponseHeaders(setCookieHeaders({"sid=; Path=/; Max-Age=0"}), *site);
    again.LoadFromResponseHeaders(setCookieHeaders({"sid=NEW; Path=/"}), *site);
    client.MergeFrom(again);
    EXPECT_EQ(client.GetRequestHeader(*next), QStringLiteral("sid=NEW; other=2; "));
}

TEST(CookieContainer, TypedCookiesGoToTheirSitesHostsAloneAndYieldToTheServers)
{
    CookieContainer jar;
    jar.LoadFromRequestHeader("typed=SECRET_T; ");
    jar.PlaceUnplaced(QStringList{"http://site.test:80", "https://site.test:443", "http://other.test:8080"});
    // One cookie per site: it goes to that scheme, host and port alone, once.
    EXPECT_EQ(jar.Count(), 3);
    const struct {
        const char* to;
        const char* sent;
    } cases[] = {
        {"http://site.test/a", "typed=SECRET_T; "},
        {"https://site.test/a", "typed=SECRET_T; "},
        {"http://site.test:8080/", ""},
        {"https://site.test:8443/", ""},
        {"http://other.test:8080/", "typed=SECRET_T; "},
        {"http://other.test/", ""},
        {"https://other.test:8080/", ""},
        {"https://other.test:9443/", ""},
        {"http://evil.test/", ""},
        {"http://sub.site.test/", ""},
        {"http://test/", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jar.GetRequestHeader(*at(QString::fromUtf8(c.to))), QString::fromUtf8(c.sent)) << c.to;

    // A cookie the server set for that name, host and path wins, and is sent once.
    CookieContainer answer;
    answer.LoadFromResponseHeaders(setCookieHeaders({"typed=FROM_SERVER; Path=/"}), *at("http://site.test/"));
    jar.MergeFrom(answer);
    EXPECT_EQ(jar.GetRequestHeader(*at("http://site.test/a")), QStringLiteral("typed=FROM_SERVER; "));
    CookieContainer later;
    later.LoadFromRequestHeader("typed=SECRET_T; ");
    later.MergeFrom(answer);
    later.PlaceUnplaced(QStringList{"http://site.test:80"});
    EXPECT_EQ(later.GetRequestHeader(*at("http://site.test/a")), QStringLiteral("typed=FROM_SERVER; "));
}

TEST(CookieContainer, TheTextFormKeepsEachCookiesPlace)
{
    CookieContainer jar;
    jar.LoadFromRequestHeader("typed=1; ");
    jar.LoadFromResponseHeaders(
        setCookieHeaders({"host=H; Path=/", "wide=W; Domain=site.test; Path=/p", "sec=S; Secure; Path=/",
                          "odd=a\tb%20[iCKPi]\n; Path=/", "soon=1; Path=/; Max-Age=3600"}),
        *at("https://www.site.test/"));
    CookieContainer bound;
    bound.LoadFromRequestHeader("mine=M; ");
    bound.PlaceUnplaced(QStringList{"http://www.site.test:8080"});
    jar.MergeFrom(bound);
    const QString text = jar.Serialize();
    EXPECT_TRUE(text.startsWith(QStringLiteral("typed=1; [!CKP!]"))) << text.toStdString();
    // A typed cookie of a second site of that host reads back as its own.
    const QString twoSites = text.left(text.indexOf(QStringLiteral("[iCKPi]")))
        + QStringLiteral("www.site.test\t1\t/\t0\t\tmine\tM2\thttps%3A%2F%2Fwww.site.test%3A443\n[iCKPi]");

    CookieContainer back;
    back.Deserialize(text);
    EXPECT_EQ(back.Count(), jar.Count());
    const struct {
        const char* to;
        const char* sent;
    } cases[] = {
        {"https://www.site.test/p/q", "wide=W; host=H; sec=S; odd=a\tb%20[iCKPi]\n; soon=1; "},
        {"http://www.site.test/", "host=H; odd=a\tb%20[iCKPi]\n; soon=1; "},
        {"http://shop.site.test/p", "wide=W; "},
        {"http://www.site.test:8080/", "mine=M; host=H; odd=a\tb%20[iCKPi]\n; soon=1; "},
        {"http://evil.test/", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(back.GetRequestHeader(*at(QString::fromUtf8(c.to))), QString::fromUtf8(c.sent)) << c.to;
    CookieContainer fromTwoSites;
    fromTwoSites.Deserialize(twoSites);
    EXPECT_EQ(fromTwoSites.Count(), jar.Count() + 1);
    EXPECT_EQ(fromTwoSites.GetRequestHeader(*at("https://www.site.test/")),
              QStringLiteral("host=H; sec=S; odd=a\tb%20[iCKPi]\n; soon=1; mine=M2; "));
    EXPECT_EQ(fromTwoSites.GetRequestHeader(*at("http://www.site.test:8080/")),
              QStringLiteral("mine=M; host=H; odd=a\tb%20[iCKPi]\n; soon=1; "));
    EXPECT_EQ(back.GetCookie("typed")->isPlaced(), false);

    // Text as older versions stored it reads as unplaced cookies; a line
    // that is not the jar's is passed over.
    CookieContainer old;
    old.Deserialize(QStringLiteral("a=1; b=2; "));
    EXPECT_EQ(old.GetRequestHeader(), QStringLiteral("a=1; b=2; "));
    EXPECT_EQ(old.GetRequestHeader(*at("http://site.test/")), QString());
    CookieContainer broken;
    broken.Deserialize(QStringLiteral("a=1; [!CKP!]x\ty\n\t\t\t\t\t\t\nsite.test\t1\t/\t0\tnotanumber\tn\tv\n[iCKPi]"));
    EXPECT_EQ(broken.GetRequestHeader(), QStringLiteral("a=1; "));
}

QStringList setCookieLines(int lines)
{
    QStringList set;
    for (int i = 0; i < lines; ++i)
        set << QStringLiteral("c%1=%2; Path=/; Max-Age=600").arg(i).arg(i % 7 == 0 ? QString() : QStringLiteral("v"));
    return set;
}

// A jar already at its cap.
CookieContainer fullJar(const Uri& site)
{
    CookieContainer jar;
    QStringList full;
    for (qsizetype i = 0; i < CookieContainer::kMaxCookies; ++i)
        full << QStringLiteral("f%1=1; Path=/").arg(i);
    jar.LoadFromResponseHeaders(setCookieHeaders(full), site);
    return jar;
}

TEST(CookieContainer, AnAnswersCookiesCostWhatTheyAreEvenPastTheCap)
{
    const auto site = at("http://site.test/");
    // 9,500 lines: the most a header of about 300 KB holds.
    const auto big = setCookieHeaders(setCookieLines(9500));
    CookieContainer jar = fullJar(*site);
    const qint64 spent = testsupport::bestNanos([&] { jar.LoadFromResponseHeaders(big, *site); }, 1);
    EXPECT_LT(spent, 500'000'000) << "9,500 Set-Cookie lines took " << spent / 1'000'000 << " ms";
    EXPECT_EQ(jar.Count(), CookieContainer::kMaxCookies);

    // Against a pass that cuts the same lines into their pieces and keeps
    // them, back to back.
    const std::shared_ptr<Dictionary> answers[] = {setCookieHeaders(setCookieLines(4000)),
                                                   setCookieHeaders(setCookieLines(16000))};
    const QStringList texts[] = {setCookieLines(4000), setCookieLines(16000)};
    const CookieContainer full = fullJar(*site);
    const testsupport::BaselinedGrowth growth = testsupport::growthOverBaselineAt(
        4000, "lines",
        [&](int scale) {
            CookieContainer jar = full;  // a full jar for each measured load
            const qint64 start = testsupport::threadCpuNanos();
            jar.LoadFromResponseHeaders(answers[scale == 1 ? 0 : 1], *site);
            return testsupport::threadCpuNanos() - start;
        },
        [&](int scale) {
            std::vector<QStringList> pieces;
            for (const QString& line : texts[scale == 1 ? 0 : 1]) {
                QStringList cut = line.split(u';');
                for (QString& piece : cut)
                    piece = piece.trimmed().toUpper();
                pieces.push_back(cut);
            }
            EXPECT_FALSE(pieces.empty());
        });
    EXPECT_TRUE(testsupport::isLinearOverBaseline(growth));
}

}  // namespace

#include <random>

#include "ReferenceCookieJar.h"

namespace {

// A sequence of answers, cookies placed as the editor's page read places the
// browser's, and requests, over hosts that share parents and paths that
// share prefixes (some 1,000 characters long), with Domain attributes that
// fit, do not fit or name a public suffix, cookies ended by Max-Age and
// Expires, Secure cookies, the same keys set again and again, and more keys
// than the jar holds.
class JarSequence {
public:
    explicit JarSequence(unsigned seed) : random_(seed)
    {
        const QString longSegment(1000, u'x');
        paths_ = {"/", "/a", "/a/", "/a/b", "/a/b/c", "/ab", "/q", "/q/r", "/p/" + longSegment, "/p/" + longSegment + "/q"};
    }

    enum class Kind { Answer, Placed, Request, Merge };
    struct Step {
        Kind kind;
        std::shared_ptr<Uri> address;
        std::shared_ptr<Dictionary> headers;  // an answer's
        std::shared_ptr<Cookie> placed;
        QString text;  // what the step is, for a failure
        // A merge: a jar of these answers, or of typed cookies ("name=value")
        // bound to the hosts of sites, merged into the jar (the jar the
        // priority one when jarFirst, as an inheritor merges its own).
        std::vector<Step> answers = {};
        QStringList typed = {};
        QStringList sites = {};
        bool jarFirst = false;
    };

    Step next()
    {
        const int roll = pick(100);
        if (roll < 60)
            return answer();
        if (roll < 70)
            return placed();
        if (roll < 75)
            return merge();
        const QString address = scheme() + QStringLiteral("://") + host() + path() + (pick(4) == 0 ? "/z" : "");
        return Step{Kind::Request, at(address), nullptr, nullptr, QStringLiteral("request ") + address.left(120)};
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    QString scheme() { return pick(2) ? QStringLiteral("https") : QStringLiteral("http"); }
    QString host()
    {
        static const char* const hosts[] = {"a.test", "www.a.test", "x.www.a.test", "example.com",
                                            "shop.example.com", "WWW.Example.com", "www.bbc.co.uk", "127.0.0.1"};
        return QString::fromLatin1(hosts[pick(8)]);
    }
    QString path() { return paths_[pick(int(paths_.size()))]; }
    // A Domain attribute for a cookie from host: none, the host, a parent,
    // a public suffix or another site.
    QString domain(const QString& host)
    {
        const QString parent = host.section(u'.', 1);
        switch (pick(9)) {
        case 0: return QStringLiteral("; Domain=") + host;
        case 1: return QStringLiteral("; Domain=") + parent;
        case 2: return QStringLiteral("; Domain=.") + parent.toUpper();
        case 3: return QStringLiteral("; Domain=") + host.section(u'.', -1);
        case 4: return QStringLiteral("; Domain=other.test");
        default: return QString();
        }
    }
    QString expiry()
    {
        switch (pick(20)) {
        case 0:
        case 1: return QStringLiteral("; Max-Age=0");
        case 2: return QStringLiteral("; Max-Age=-1");
        case 3: return QStringLiteral("; Expires=Thu, 01-Jan-1970 00:00:00 GMT");
        case 4:
        case 5: return QStringLiteral("; Max-Age=3600");
        case 6: return QStringLiteral("; Expires=Fri, 01-Jan-2099 00:00:00 GMT");
        default: return QString();
        }
    }
    Step answer()
    {
        const QString from = scheme();
        const QString h = host();
        const QString address = from + QStringLiteral("://") + h + path() + (pick(2) ? "/page" : "");
        QStringList lines;
        for (int i = 1 + pick(4); i > 0; --i) {
            // Only answers over https set Secure cookies, under names of their
            // own (see the test).
            const bool secure = from == QLatin1String("https") && pick(5) == 0;
            QString line = (secure ? QStringLiteral("s%1") : QStringLiteral("c%1")).arg(pick(secure ? 50 : 1200))
                + QStringLiteral("=v%1").arg(++values_);
            const int where = pick(4);
            if (where == 1)
                line += QStringLiteral("; Path=") + path();
            else if (where == 2)
                line += QStringLiteral("; Path=relative");
            line += domain(h) + expiry() + (secure ? QStringLiteral("; Secure") : QString());
            lines << line;
        }
        return Step{Kind::Answer, at(address), setCookieHeaders(lines), nullptr,
                    QStringLiteral("answer from ") + address.left(120) + u' ' + lines.join(" | ").left(300)};
    }
    Step placed()
    {
        auto cookie = std::make_shared<Cookie>();
        cookie->setName(QStringLiteral("c%1").arg(pick(1200)));
        cookie->setValue(QStringLiteral("p%1").arg(++values_));
        const QString h = host().toLower();
        const bool domainCookie = pick(2) == 0 && h.count(u'.') > 1;
        cookie->place(domainCookie ? h.section(u'.', 1) : h, !domainCookie, path());
        return Step{Kind::Placed, nullptr, nullptr, cookie,
                    QStringLiteral("placed ") + cookie->Name() + u' ' + cookie->Domain() + u' ' + cookie->path().left(40)};
    }

    Step merge()
    {
        Step step{Kind::Merge, nullptr, nullptr, nullptr, QString()};
        if (pick(3) == 0) {
            for (int i = 1 + pick(2); i > 0; --i)
                step.answers.push_back(answer());
            step.text = QStringLiteral("merge of answers: ");
            for (const Step& a : step.answers)
                step.text += a.text.left(200) + QStringLiteral(" || ");
            return step;
        }
        for (int i = 1 + pick(3); i > 0; --i)
            step.typed << QStringLiteral("c%1=t%2").arg(pick(1200)).arg(++values_);
        for (int i = 1 + pick(3); i > 0; --i)
            step.sites << CookieRules::siteOf(*at(scheme() + QStringLiteral("://") + host() + (pick(3) ? "" : ":8080") + "/"));
        step.jarFirst = pick(2) == 0;
        step.text = QStringLiteral("merge of typed ") + step.typed.join(u' ') + QStringLiteral(" on ")
            + step.sites.join(u' ') + (step.jarFirst ? QStringLiteral(", the jar first") : QString());
        return step;
    }

    std::mt19937 random_;
    QStringList paths_;
    int values_ = 0;
};

// The jar against its old self, the reference jar, on the same sequence:
// each request carries the same cookies in the same order, and the jar holds
// the same keys in the same order (checked after every merge). Merges bring
// in answers' jars and jars of typed cookies bound to hosts, either as the
// priority jar or under the jar, so a server's cookie and a user's of one
// place meet in both orders. Where the jar was meant to differ, the
// sequence stays out of the way, and other tests hold the difference:
// - Secure: an answer over plain http now leaves Secure cookies alone, so
//   only answers over https set Secure cookies, under names ("s…") that
//   answers over http never use (APlainHttpAnswerLeavesSecureCookiesAlone);
// - prefixes: no name in the sequence has one (PrefixedNamesAreTakenOnlyAsTheyPromise);
// - deletion: the reference jar knows the keys its answers ended, and drops
//   them from the jar it is merged into, as the jar does
//   (AServerEndsACookieInTheJarItsAnswerIsMergedInto);
// - hosts compare in canonical form, so the hosts here are ASCII names
//   without trailing dots, where lower case is that form
//   (DomainsAndSuffixesAreJudgedInCanonicalForm).
TEST(CookieContainer, RequestsCarryWhatTheReferenceJarSends)
{
    const unsigned seed = 20261214;
    JarSequence sequence(seed);
    CookieContainer jar;
    ReferenceCookieJar reference;
    int requests = 0;
    int carrying = 0;
    int merges = 0;
    bool capped = false;
    for (int i = 1; i <= 3600; ++i) {
        const JarSequence::Step step = sequence.next();
        switch (step.kind) {
        case JarSequence::Kind::Answer:
            jar.LoadFromResponseHeaders(step.headers, *step.address);
            reference.LoadFromResponseHeaders(step.headers, *step.address);
            break;
        case JarSequence::Kind::Placed:
            jar.AddPlacedCookie(step.placed->cloneCookie());
            reference.AddPlacedCookie(step.placed->cloneCookie());
            break;
        case JarSequence::Kind::Merge: {
            CookieContainer side;
            ReferenceCookieJar referenceSide;
            for (const JarSequence::Step& answer : step.answers) {
                side.LoadFromResponseHeaders(answer.headers, *answer.address);
                referenceSide.LoadFromResponseHeaders(answer.headers, *answer.address);
            }
            if (!step.typed.isEmpty()) {
                side.LoadFromRequestHeader(step.typed.join(QStringLiteral("; ")) + QStringLiteral("; "));
                side.PlaceUnplaced(step.sites);
                referenceSide.AddTyped(step.typed, step.sites);
            }
            if (step.jarFirst) {
                side.MergeFrom(jar);
                jar = side;
                referenceSide.MergeFrom(reference);
                reference = referenceSide;
            } else {
                jar.MergeFrom(side);
                reference.MergeFrom(referenceSide);
            }
            ++merges;
            QStringList keys;
            for (const Variant& key : jar.RawDictionary()->keys())
                keys << key.toString();
            ASSERT_EQ(keys, reference.keys()) << "seed " << seed << ", step " << i << ": " << step.text.toStdString();
            break;
        }
        case JarSequence::Kind::Request: {
            const QString sent = jar.GetRequestHeader(*step.address);
            ASSERT_EQ(sent, reference.GetRequestHeader(*step.address))
                << "seed " << seed << ", step " << i << ": " << step.text.toStdString();
            ++requests;
            carrying += sent.isEmpty() ? 0 : 1;
            break;
        }
        }
        capped = capped || jar.Count() == CookieContainer::kMaxCookies;
        if (i % 1000 == 0) {
            QStringList keys;
            for (const Variant& key : jar.RawDictionary()->keys())
                keys << key.toString();
            ASSERT_EQ(keys, reference.keys()) << "seed " << seed << ", step " << i;
        }
    }
    // The sequence reached what it is meant to try.
    EXPECT_TRUE(capped);
    EXPECT_GT(merges, 100);
    EXPECT_GT(carrying, requests / 2) << carrying << " of " << requests << " requests carried cookies";
}

TEST(CookieContainer, APlainHttpAnswerLeavesSecureCookiesAlone)
{
    const auto secureSite = at("https://www.site.test/a/b");
    const struct {
        const char* plain;  // one Set-Cookie line of an answer from http://www.site.test/a/b
        const char* https;  // then the Cookie header of https://www.site.test/a/b
        const char* http;   // and of http://www.site.test/a/b
    } cases[] = {
        {"sid=PLAIN; Path=/", "sid=SECURE; ", ""},
        {"sid=PLAIN; Path=/a", "sid=SECURE; ", ""},                       // within its path
        {"sid=PLAIN; Path=/; Domain=site.test", "sid=SECURE; ", ""},      // a parent domain
        {"sid=PLAIN; Path=/; Max-Age=0", "sid=SECURE; ", ""},             // no end either
        {"sid=PLAIN; Path=/; Secure", "sid=SECURE; ", ""},                // no Secure cookie from http
        {"sid=PLAIN; Path=/other", "sid=SECURE; ", ""},                   // another path is another cookie
        {"other=PLAIN; Path=/a", "other=PLAIN; sid=SECURE; ", "other=PLAIN; "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        const auto setSecure = setCookieHeaders({"sid=SECURE; Path=/; Secure"});
        const auto setPlain = setCookieHeaders({QString::fromUtf8(c.plain)});
        const auto plainSite = at("http://www.site.test/a/b");
        // Read into the jar itself, and as a client does: each answer read
        // into a jar of its own and merged into the client's.
        CookieContainer jar;
        jar.LoadFromResponseHeaders(setSecure, *secureSite);
        jar.LoadFromResponseHeaders(setPlain, *plainSite);
        CookieContainer client;
        CookieContainer first;
        first.LoadFromResponseHeaders(setSecure, *secureSite);
        client.MergeFrom(first);
        CookieContainer second;
        second.LoadFromResponseHeaders(setPlain, *plainSite);
        client.MergeFrom(second);
        for (const CookieContainer* each : {&jar, &client}) {
            EXPECT_EQ(each->GetRequestHeader(*secureSite), QString::fromUtf8(c.https));
            EXPECT_EQ(each->GetRequestHeader(*plainSite), QString::fromUtf8(c.http));
        }
    }

    // Over https the server may replace and end it.
    CookieContainer jar;
    jar.LoadFromResponseHeaders(setCookieHeaders({"sid=SECURE; Path=/; Secure"}), *secureSite);
    jar.LoadFromResponseHeaders(setCookieHeaders({"sid=NEW; Path=/"}), *secureSite);
    EXPECT_EQ(jar.GetRequestHeader(*at("http://www.site.test/")), QStringLiteral("sid=NEW; "));
    CookieContainer ended;
    ended.LoadFromResponseHeaders(setCookieHeaders({"sid=SECURE; Path=/; Secure"}), *secureSite);
    CookieContainer end;
    end.LoadFromResponseHeaders(setCookieHeaders({"sid=; Path=/; Max-Age=0"}), *secureSite);
    ended.MergeFrom(end);
    EXPECT_EQ(ended.GetRequestHeader(*secureSite), QString());
}

TEST(CookieContainer, TheDictionaryHandedOutIsTheJarWhileItIsHeld)
{
    const auto site = at("http://site.test/");
    CookieContainer jar;
    jar.LoadFromResponseHeaders(setCookieHeaders({"a=1; Path=/"}), *site);
    const auto held = jar.RawDictionary();
    jar.LoadFromResponseHeaders(setCookieHeaders({"b=2; Path=/", "a=; Path=/; Max-Age=0"}), *site);
    ASSERT_EQ(held->count(), 1);
    const auto b = jar.cloneJar()->GetCookie("b");
    ASSERT_NE(b, nullptr);
    held->remove(held->keyAt(0));
    held->add(QStringLiteral("typed"), Variant(b));
    EXPECT_EQ(jar.Count(), 1);
    EXPECT_EQ(jar.GetRequestHeader(), QStringLiteral("b=2; "));
    EXPECT_EQ(jar.GetCookie("typed")->Value(), QStringLiteral("2"));
}

// n answers, each setting a cookie of its own (past the cap the oldest go),
// read in turn through one header dictionary, so what the jar reads is all
// the memory a run walks besides the jar.
class OneCookieAnswers {
public:
    explicit OneCookieAnswers(qsizetype n) : headers_(setCookieHeaders({}))
    {
        header_ = std::dynamic_pointer_cast<HttpHeader>(headers_->value("Set-Cookie").toObject());
        for (qsizetype i = 0; i < n; ++i)
            lines_.push_back({QStringLiteral("c%1=v; Max-Age=3600").arg(i)});
    }
    void readInto(CookieContainer& jar, const Uri& from) const
    {
        for (const QStringList& line : lines_) {
            header_->setLineValues(line);
            jar.LoadFromResponseHeaders(headers_, from);
        }
    }

private:
    std::shared_ptr<Dictionary> headers_;
    std::shared_ptr<HttpHeader> header_;
    std::vector<QStringList> lines_;
};

TEST(CookieContainer, AddingCookiesOneAtATimeIsLinear)
{
    const testsupport::FreedMemoryKept kept;
    const testsupport::GrowthLimits limits{0, 5, 256};
    // The larger size still within the cap.
    const testsupport::GrowthLimits belowTheCap{CookieContainer::kMaxCookies / 4, 5, 256};
    // Up to the cap the jar grows by one cookie per answer; past it each
    // answer also drops the oldest cookie, so the two are measured apart.
    const auto site = at("http://site.test/shop/page");
    // The jar grows to thousands of cookies, and how much of it the caches
    // hold differs between the sizes (and with what else runs): measured
    // against a table of as many keyed entries built the same way, back to
    // back.
    const auto answers = testsupport::timedGrowthOverBaseline(
        700, "answers",
        [&](qsizetype n) {
            auto each = std::make_shared<OneCookieAnswers>(n);
            return testsupport::StepAndBaseline{[each, site] {
                                                    CookieContainer jar;
                                                    each->readInto(jar, *site);
                                                },
                                                [n] {
                                                    QHash<QString, std::shared_ptr<QString>> table;
                                                    for (qsizetype i = 0; i < n; ++i) {
                                                        const QString line = QStringLiteral("c%1=v; Max-Age=3600").arg(i);
                                                        table.insert(line.section(u'=', 0, 0),
                                                                     std::make_shared<QString>(line.section(u';', 0, 0)));
                                                    }
                                                }};
        },
        belowTheCap);
    EXPECT_TRUE(testsupport::isLinearOverBaseline(answers));
    CookieContainer full;
    OneCookieAnswers(CookieContainer::kMaxCookies).readInto(full, *at("http://full.test/"));
    // Against a table as full, keyed the same way, where each answer's key
    // goes in and the oldest key comes out, back to back.
    const auto pastTheCap = testsupport::timedGrowthOverBaseline(
        1000, "answers to a full jar",
        [&](qsizetype n) {
            return testsupport::StepAndBaseline{
                [each = std::make_shared<OneCookieAnswers>(n), site, &full] {
                    CookieContainer jar = full;
                    const qint64 start = testsupport::threadCpuNanos();
                    each->readInto(jar, *site);
                    return testsupport::threadCpuNanos() - start;
                },
                [n] {
                    QHash<QString, std::shared_ptr<QString>> table;
                    std::deque<QString> order;
                    for (qsizetype i = 0; i < CookieContainer::kMaxCookies; ++i) {
                        order.push_back(QStringLiteral("full%1").arg(i));
                        table.insert(order.back(), std::make_shared<QString>(order.back()));
                    }
                    const qint64 start = testsupport::threadCpuNanos();
                    for (qsizetype i = 0; i < n; ++i) {
                        const QString line = QStringLiteral("c%1=v; Max-Age=3600").arg(i);
                        order.push_back(line.section(u'=', 0, 0));
                        table.insert(order.back(), std::make_shared<QString>(line.section(u';', 0, 0)));
                        table.remove(order.front());
                        order.pop_front();
                    }
                    return testsupport::threadCpuNanos() - start;
                }};
        },
        limits);
    // Past the cap the jar also compacts the slots its evictions emptied,
    // once per jar-full of them: the larger size pays for one compaction the
    // smaller does not, which stays well within linear.
    EXPECT_TRUE(testsupport::isLinearOverBaseline(pastTheCap));

    // From an address 4,000 characters long each cookie's default path, and
    // so its key, is as long: the jar holds megabytes, and how much of them
    // the processor's caches hold differs between the sizes. Measured
    // against a pass that makes and holds as many such texts, back to back.
    const auto longSite = at("http://site.test/" + QString(4000, u'p') + "/page");
    const OneCookieAnswers longAnswers[] = {OneCookieAnswers(750), OneCookieAnswers(3000)};
    const auto longPaths = testsupport::growthOverBaselineAt(
        750, "answers from a 4,000-character path",
        [&](int scale) {
            CookieContainer jar;
            longAnswers[scale == 1 ? 0 : 1].readInto(jar, *longSite);
        },
        [&](int scale) {
            std::vector<QString> held;
            const QString path = longSite->path();
            for (qsizetype i = 0; i < 750 * scale; ++i) {
                QString copy = path.left(path.lastIndexOf(u'/'));
                held.push_back(QString::number(i) + QChar(0x1F) + copy);
                held.push_back(std::move(copy));
            }
        },
        5);
    EXPECT_TRUE(testsupport::isLinearOverBaseline(longPaths));

    // Against a table keyed by each cookie's name and place, built from the
    // same cookies back to back.
    const auto placed = testsupport::timedGrowthOverBaseline(
        700, "placed cookies",
        [](qsizetype n) {
            auto cookies = std::make_shared<std::vector<std::shared_ptr<Cookie>>>();
            for (qsizetype i = 0; i < n; ++i) {
                auto cookie = std::make_shared<Cookie>();
                cookie->setName(QStringLiteral("c%1").arg(i));
                cookie->setValue(QStringLiteral("v"));
                cookie->place(QStringLiteral("site.test"), i % 2 == 0, QStringLiteral("/"));
                cookies->push_back(cookie);
            }
            return testsupport::StepAndBaseline{[cookies] {
                                                    CookieContainer jar;
                                                    for (const auto& cookie : *cookies)
                                                        jar.AddPlacedCookie(cookie);
                                                },
                                                [cookies] {
                                                    QHash<QString, std::shared_ptr<Cookie>> table;
                                                    for (const auto& cookie : *cookies)
                                                        table.insert(cookie->Domain() + u';' + cookie->path() + u';' +
                                                                         cookie->Name(),
                                                                     cookie);
                                                }};
        },
        belowTheCap);
    EXPECT_TRUE(testsupport::isLinearOverBaseline(placed));

    // 3,000 answers fill a jar, and 3,000 more refresh the full jar, each
    // well within 0.2 s of processor time.
    const OneCookieAnswers each(CookieContainer::kMaxCookies);
    CookieContainer jar;
    const qint64 fill = testsupport::bestNanos(
        [&] {
            jar.Clear();
            each.readInto(jar, *site);
        },
        3);
    const qint64 refresh = testsupport::bestNanos([&] { each.readInto(jar, *site); }, 3);
    EXPECT_EQ(jar.Count(), CookieContainer::kMaxCookies);
    EXPECT_LT(fill, 200'000'000) << "3,000 answers into an empty jar: " << fill / 1'000'000 << " ms";
    EXPECT_LT(refresh, 200'000'000) << "3,000 answers refreshing a full jar: " << refresh / 1'000'000 << " ms";
}

}  // namespace

namespace {

// A cookie a user gave for a host, as a jar binds it to one of its sites.
std::shared_ptr<Cookie> typedCookie(const QString& name, const QString& value, const QString& host)
{
    auto cookie = std::make_shared<Cookie>();
    cookie->setName(name);
    cookie->setValue(value);
    cookie->place(host, true, QStringLiteral("/"));
    cookie->setSite(QStringLiteral("http://") + host + QStringLiteral(":80"));
    return cookie;
}

TEST(CookieContainer, AMergedJarSendsOneCookieOfANameAfterEachAnswerAndNoneOnceItEnds)
{
    const auto site = at("http://site.test/p/q");
    const auto serverA = [&] {
        CookieContainer jar;
        jar.LoadFromResponseHeaders(setCookieHeaders({"a=1; Path=/"}), *site);
        return jar;
    };
    const auto typedA = [] {
        CookieContainer jar;
        jar.LoadFromRequestHeader("a=typed; ");
        jar.PlaceUnplaced(QStringList{"http://site.test:80"});
        return jar;
    };
    const struct {
        const char* shape;
        std::function<void(CookieContainer&)> make;
        const char* before;  // the Cookie header before any answer
    } shapes[] = {
        {"the jar holds the server's a, an ancestor's typed a is merged in",
         [&](CookieContainer& jar) {
             jar = serverA();
             jar.MergeFrom(typedA());
         },
         "a=1; "},
        {"the jar holds a typed a, an ancestor's server a is merged in",
         [&](CookieContainer& jar) {
             jar = typedA();
             jar.MergeFrom(serverA());
         },
         "a=1; "},
        {"the jar holds a typed a, the server's a is added",
         [&](CookieContainer& jar) {
             jar = typedA();
             jar.LoadFromResponseHeaders(setCookieHeaders({"a=1; Path=/"}), *site);
         },
         "a=1; "},
        {"a caller's dictionary left the typed a before the server's",
         [&](CookieContainer& jar) {
             const auto held = jar.RawDictionary();
             const auto typed = typedCookie("a", "typed", "site.test");
             held->add(QStringLiteral("a\x1Fsite.test\x1F/\x1F"), Variant(typed));
             held->add(QStringLiteral("a\x1Fsite.test\x1F/"), Variant(serverA().GetCookie("a")));
         },
         "a=typed; a=1; "},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.shape);
        for (const bool merged : {false, true}) {
            SCOPED_TRACE(merged ? "answers merged in, as a client takes them" : "answers read into the jar");
            CookieContainer jar;
            shape.make(jar);
            ASSERT_EQ(jar.GetRequestHeader(*site), QString::fromUtf8(shape.before));
            const auto answer = [&](const char* line) {
                if (merged) {
                    CookieContainer answered;
                    answered.LoadFromResponseHeaders(setCookieHeaders({QString::fromUtf8(line)}), *site);
                    jar.MergeFrom(answered);
                } else {
                    jar.LoadFromResponseHeaders(setCookieHeaders({QString::fromUtf8(line)}), *site);
                }
            };
            answer("a=2; Path=/");
            EXPECT_EQ(jar.GetRequestHeader(*site), QStringLiteral("a=2; "));
            answer("a=3; Path=/");
            EXPECT_EQ(jar.GetRequestHeader(*site), QStringLiteral("a=3; "));
            EXPECT_EQ(jar.Count(), 1);
            answer("a=; Path=/; Max-Age=0");
            EXPECT_EQ(jar.GetRequestHeader(*site), QString());
            EXPECT_EQ(jar.Count(), 0);
            // Set again, it is one cookie again.
            answer("a=4; Path=/");
            answer("a=5; Path=/");
            EXPECT_EQ(jar.GetRequestHeader(*site), QStringLiteral("a=5; "));
            // A user's cookie of that place given later yields to the server's.
            jar.AddPlacedCookie(typedCookie("a", "late", "site.test"));
            EXPECT_EQ(jar.GetRequestHeader(*site), QStringLiteral("a=5; "));
        }
    }
}

TEST(CookieContainer, PrefixedNamesAreTakenOnlyAsTheyPromise)
{
    const struct {
        const char* from;
        const char* setCookie;
        const char* to;
        const char* sent;
    } cases[] = {
        {"https://site.test/", "__Secure-x=1; Secure; Path=/", "https://site.test/", "__Secure-x=1; "},
        {"https://site.test/", "__Secure-x=1; Secure; Domain=site.test; Path=/a", "https://w.site.test/a", "__Secure-x=1; "},
        {"http://site.test/", "__Secure-x=1; Path=/", "http://site.test/", ""},
        {"http://site.test/", "__Secure-x=1; Path=/", "https://site.test/", ""},
        {"http://site.test/", "__Secure-x=1; Secure; Path=/", "https://site.test/", ""},
        {"https://site.test/", "__Secure-x=1; Path=/", "https://site.test/", ""},
        {"https://site.test/", "__SECURE-x=1; Path=/", "https://site.test/", ""},
        {"https://site.test/", "__Host-y=1; Secure; Path=/", "https://site.test/a", "__Host-y=1; "},
        {"https://site.test/", "__Host-y=1; Secure; Path=/", "https://w.site.test/", ""},
        {"http://site.test/", "__Host-y=1; Path=/", "http://site.test/", ""},
        {"http://site.test/", "__Host-y=1; Path=/", "https://site.test/", ""},
        {"https://site.test/", "__Host-y=1; Path=/", "https://site.test/", ""},
        {"https://site.test/", "__Host-y=1; Secure; Path=/; Domain=site.test", "https://site.test/", ""},
        {"https://site.test/", "__host-y=1; Secure; Path=/; Domain=site.test", "https://site.test/", ""},
        {"https://site.test/a/b", "__Host-y=1; Secure; Path=/a", "https://site.test/a/b", ""},
        {"https://site.test/b", "__Host-y=1; Secure", "https://site.test/b", ""},  // no Path attribute
        {"https://site.test/", "=__Host-y; Secure; Path=/", "https://site.test/", ""},
        {"https://site.test/", "=__Secure-y; Secure; Path=/", "https://site.test/", ""},
        // Names that merely look alike carry no promise.
        {"http://site.test/", "__Hostile=1; Path=/", "http://site.test/", "__Hostile=1; "},
        {"http://site.test/", "_Secure-x=1; Path=/", "http://site.test/", "_Secure-x=1; "},
        {"http://site.test/", "x__Host-y=1; Path=/", "http://site.test/", "x__Host-y=1; "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " | " + c.setCookie + " | " + c.to);
        CookieContainer jar;
        jar.LoadFromResponseHeaders(setCookieHeaders({QString::fromUtf8(c.setCookie)}), *at(QString::fromUtf8(c.from)));
        EXPECT_EQ(jar.GetRequestHeader(*at(QString::fromUtf8(c.to))), QString::fromUtf8(c.sent));
    }

    // A refused cookie ends nothing either: plain http cannot end a
    // prefixed cookie, nor can an https answer that breaks the promise.
    const auto secure = at("https://site.test/");
    for (const char* end : {"__Host-y=; Path=/; Max-Age=0", "__Host-y=; Secure; Path=/; Domain=site.test; Max-Age=0"}) {
        SCOPED_TRACE(end);
        CookieContainer jar;
        jar.LoadFromResponseHeaders(setCookieHeaders({"__Host-y=1; Secure; Path=/"}), *secure);
        jar.LoadFromResponseHeaders(setCookieHeaders({QString::fromUtf8(end)}), *at("http://site.test/"));
        jar.LoadFromResponseHeaders(setCookieHeaders({QString::fromUtf8(end)}), *secure);
        EXPECT_EQ(jar.GetRequestHeader(*secure), QStringLiteral("__Host-y=1; "));
    }
    CookieContainer jar;
    jar.LoadFromResponseHeaders(setCookieHeaders({"__Host-y=1; Secure; Path=/"}), *secure);
    jar.LoadFromResponseHeaders(setCookieHeaders({"__Host-y=; Secure; Path=/; Max-Age=0"}), *secure);
    EXPECT_EQ(jar.GetRequestHeader(*secure), QString());
}

}  // namespace

namespace {

// Jars and requests for the kept Cookie header: answers over http and https
// from hosts that share parents, with paths that share prefixes, Domain
// attributes, Secure, "__Secure-" and "__Host-" names, Max-Age and Expires
// (cookies ended, and cookies that end within the run); placed cookies
// ending on the sequence's own clock; merges of answers' jars and of typed
// cookies bound to sites, either jar the priority one, and the same answer
// merged again; cookies changed in place; a clock that moves on; and
// requests, often the same address again.
class KeptHeaderSequence {
public:
    explicit KeptHeaderSequence(unsigned seed) : random_(seed) {}

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    QString scheme() { return pick(2) ? QStringLiteral("https") : QStringLiteral("http"); }
    QString host()
    {
        static const char* const hosts[] = {"a.test", "www.a.test", "x.www.a.test", "b.test", "shop.b.test",
                                            "127.0.0.1"};
        return QString::fromLatin1(hosts[pick(6)]);
    }
    QString path()
    {
        static const char* const paths[] = {"/", "/a", "/a/", "/a/b", "/ab", "/q/r"};
        return QString::fromLatin1(paths[pick(6)]);
    }
    QString address() { return scheme() + QStringLiteral("://") + host() + path() + (pick(3) == 0 ? "/z" : ""); }
    QString name()
    {
        switch (pick(8)) {
        case 0: return QStringLiteral("__Secure-s%1").arg(pick(6));
        case 1: return QStringLiteral("__Host-h%1").arg(pick(6));
        default: return QStringLiteral("c%1").arg(pick(60));
        }
    }
    // One Set-Cookie line for an answer from h.
    QString line(const QString& h)
    {
        QString text = name() + QStringLiteral("=v%1").arg(++values_);
        switch (pick(4)) {
        case 0: text += QStringLiteral("; Path=/"); break;
        case 1: text += QStringLiteral("; Path=") + path(); break;
        default: break;
        }
        switch (pick(6)) {
        case 0: text += QStringLiteral("; Domain=") + h; break;
        case 1: text += QStringLiteral("; Domain=") + h.section(u'.', 1); break;
        default: break;
        }
        switch (pick(10)) {
        case 0: text += QStringLiteral("; Max-Age=0"); break;
        case 1:
        case 2: text += QStringLiteral("; Max-Age=%1").arg(1 + pick(600)); break;
        case 3: text += QStringLiteral("; Expires=Fri, 01-Jan-2099 00:00:00 GMT"); break;
        default: break;
        }
        if (pick(3) == 0)
            text += QStringLiteral("; Secure");
        return text;
    }
    std::shared_ptr<Dictionary> answer(QString* text)
    {
        const QString h = host();
        QStringList lines;
        for (int i = 1 + pick(3); i > 0; --i)
            lines << line(h);
        *text = scheme() + QStringLiteral("://") + h + path();
        lastFrom_ = at(*text);
        *text += u' ' + lines.join(QStringLiteral(" | "));
        return setCookieHeaders(lines);
    }
    const Uri& lastFrom() const { return *lastFrom_; }
    std::shared_ptr<Cookie> placed(const QDateTime& now)
    {
        auto cookie = std::make_shared<Cookie>();
        cookie->setName(name());
        cookie->setValue(QStringLiteral("p%1").arg(++values_));
        const QString h = host();
        const bool domainCookie = pick(2) == 0 && h.count(u'.') > 1 && h != QLatin1String("127.0.0.1");
        cookie->place(domainCookie ? h.section(u'.', 1) : h, !domainCookie, path());
        cookie->setSecure(pick(4) == 0);
        if (pick(2) == 0)
            cookie->setExpiresAt(now.addSecs(pick(660) - 60));
        return cookie;
    }

private:
    std::mt19937 random_;
    int values_ = 0;
    std::shared_ptr<Uri> lastFrom_;
};

// The Cookie header the jar keeps against the one built anew on every
// request (BuildRequestHeader, the builder the kept header replaced and now
// its oracle), over many seeds of KeptHeaderSequence: after every kind of
// change and as the clock passes cookies' expiries, each request carries
// what building the header anew gives.
TEST(CookieContainer, KeptHeadersEqualHeadersBuiltAnewOverManySeeds)
{
    int requests = 0;
    int carrying = 0;
    int endedBetweenRequests = 0;  // the same request, nothing changed but the clock, another header
    for (unsigned seed = 1; seed <= 40; ++seed) {
        KeptHeaderSequence sequence(seed);
        CookieContainer jar;
        CookieContainer lastAnswer;
        QDateTime now = QDateTime::currentDateTimeUtc();
        QString lastAddress;
        QString lastSent;
        bool changed = true;  // the jar changed since the last request
        QStringList recent;   // the last steps, for a failure
        for (int i = 1; i <= 1500; ++i) {
            const int roll = sequence.pick(100);
            QString step;
            if (roll < 25) {
                const auto headers = sequence.answer(&step);
                if (sequence.pick(2) == 0) {
                    jar.LoadFromResponseHeaders(headers, sequence.lastFrom());
                } else {
                    lastAnswer = CookieContainer();
                    lastAnswer.LoadFromResponseHeaders(headers, sequence.lastFrom());
                    jar.MergeFrom(lastAnswer);
                    step = QStringLiteral("merge of ") + step;
                }
                changed = true;
            } else if (roll < 29) {
                jar.MergeFrom(lastAnswer);
                step = QStringLiteral("the last answer merged again");
                changed = true;
            } else if (roll < 37) {
                const auto cookie = sequence.placed(now);
                step = QStringLiteral("placed ") + cookie->Name() + u' ' + cookie->Domain() + cookie->path();
                jar.AddPlacedCookie(cookie);
                changed = true;
            } else if (roll < 41) {
                CookieContainer side;
                side.LoadFromRequestHeader(QStringLiteral("c%1=t%2; ").arg(sequence.pick(60)).arg(i));
                const QString site = CookieRules::siteOf(*at(sequence.address()));
                side.PlaceUnplaced(QStringList{site});
                const bool jarFirst = sequence.pick(2) == 0;
                if (jarFirst) {
                    side.MergeFrom(jar);
                    jar = side;
                } else {
                    jar.MergeFrom(side);
                }
                step = QStringLiteral("merge of a typed cookie on ") + site + (jarFirst ? " under the jar" : "");
                changed = true;
            } else if (roll < 43) {
                const QString which = QStringLiteral("c%1").arg(sequence.pick(60));
                if (const auto cookie = jar.GetCookie(which))
                    cookie->setValue(QStringLiteral("edited%1").arg(i));
                step = QStringLiteral("edited in place: ") + which;
                changed = true;
            } else if (roll < 44) {
                jar.Clear();
                step = QStringLiteral("cleared");
                changed = true;
            } else if (roll < 62) {
                now = now.addSecs(sequence.pick(120));
                step = QStringLiteral("the clock moves to ") + now.toString(Qt::ISODate);
            } else {
                const QString address = !lastAddress.isEmpty() && sequence.pick(2) == 0 ? lastAddress : sequence.address();
                const auto uri = at(address);
                const QString sent = jar.GetRequestHeader(*uri, now);
                ASSERT_EQ(sent.toStdString(), jar.BuildRequestHeader(*uri, now).toStdString())
                    << "seed " << seed << ", step " << i << ": request " << address.toStdString() << " after\n"
                    << recent.join(u'\n').toStdString();
                if (!changed && address == lastAddress && sent != lastSent)
                    ++endedBetweenRequests;
                ++requests;
                carrying += sent.isEmpty() ? 0 : 1;
                lastAddress = address;
                lastSent = sent;
                changed = false;
                step = QStringLiteral("request ") + address;
            }
            recent << step;
            if (recent.size() > 8)
                recent.removeFirst();
        }
    }
    // The sequences reached what they are meant to try.
    EXPECT_GT(carrying, requests / 2) << carrying << " of " << requests << " requests carried cookies";
    EXPECT_GT(endedBetweenRequests, 10) << "cookies that ended between two requests";
}

}  // namespace

namespace {

// The header kept for a host follows every road by which the jar changes,
// including a cookie changed in place and one that ends between two
// requests; an answer that sets again what the jar holds changes nothing.
TEST(CookieContainer, TheKeptHeaderFollowsEveryChangeOfTheJar)
{
    const auto site = at("http://site.test/p");
    const auto answered = [&](const char* line) {
        CookieContainer jar;
        jar.LoadFromResponseHeaders(setCookieHeaders({QString::fromUtf8(line)}), *site);
        return jar;
    };
    const struct {
        const char* change;
        std::function<void(CookieContainer&)> apply;
        const char* sent;  // the header after the change, then as a minute and a half has passed
        const char* later;
    } cases[] = {
        {"nothing", [](CookieContainer&) {}, "a=1; b=2; e=5; ", "a=1; b=2; "},
        {"an answer sets a again", [&](CookieContainer& jar) { jar.LoadFromResponseHeaders(setCookieHeaders({"a=9; Path=/"}), *site); },
         "a=9; b=2; e=5; ", "a=9; b=2; "},
        {"an answer ends b", [&](CookieContainer& jar) { jar.LoadFromResponseHeaders(setCookieHeaders({"b=; Max-Age=0; Path=/"}), *site); },
         "a=1; e=5; ", "a=1; "},
        {"an answer keeps e longer", [&](CookieContainer& jar) { jar.LoadFromResponseHeaders(setCookieHeaders({"e=5; Max-Age=600; Path=/"}), *site); },
         "a=1; b=2; e=5; ", "a=1; b=2; e=5; "},
        {"a placed cookie is added", [](CookieContainer& jar) { jar.AddPlacedCookie(typedCookie("c", "3", "site.test")); },
         "a=1; b=2; e=5; c=3; ", "a=1; b=2; c=3; "},
        {"an answer's jar is merged", [&](CookieContainer& jar) { jar.MergeFrom(answered("d=4; Path=/")); },
         "d=4; a=1; b=2; e=5; ", "d=4; a=1; b=2; "},
        {"the same answer's jar is merged again", [&](CookieContainer& jar) { jar.MergeFrom(answered("a=1; Path=/")); },
         "a=1; b=2; e=5; ", "a=1; b=2; "},
        {"an answer's jar ends a", [&](CookieContainer& jar) { jar.MergeFrom(answered("a=; Max-Age=0; Path=/")); },
         "b=2; e=5; ", "b=2; "},
        {"a cookie is changed in place", [](CookieContainer& jar) { jar.GetCookie("b")->setValue("7"); },
         "a=1; b=7; e=5; ", "a=1; b=7; "},
        {"the dictionary handed out loses a", [](CookieContainer& jar) {
             const auto held = jar.RawDictionary();
             held->remove(held->keyAt(0));
         },
         "b=2; e=5; ", "b=2; "},
        {"the jar is cleared", [](CookieContainer& jar) { jar.Clear(); }, "", ""},
        {"the jar is read back from its text", [](CookieContainer& jar) {
             CookieContainer other;
             other.Deserialize(jar.Serialize());
             jar = other;
             jar.LoadFromResponseHeaders(setCookieHeaders({"f=6; Path=/"}), *at("http://site.test/"));
         },
         "a=1; b=2; e=5; f=6; ", "a=1; b=2; f=6; "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        CookieContainer jar;
        jar.LoadFromResponseHeaders(setCookieHeaders({"a=1; Path=/", "b=2; Path=/", "e=5; Max-Age=60; Path=/"}), *site);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        ASSERT_EQ(jar.GetRequestHeader(*site, now), QStringLiteral("a=1; b=2; e=5; "));
        c.apply(jar);
        for (const auto& [when, expected] : {std::pair{now, c.sent}, std::pair{now.addSecs(90), c.later}}) {
            EXPECT_EQ(jar.GetRequestHeader(*site, when).toStdString(), expected);
            EXPECT_EQ(jar.GetRequestHeader(*site, when), jar.BuildRequestHeader(*site, when));
        }
    }
}

}  // namespace
