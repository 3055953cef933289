#include <gtest/gtest.h>

#include <QStringList>

#include "shared/http/CookieContainer.h"
#include "shared/http/HttpHeader.h"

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
