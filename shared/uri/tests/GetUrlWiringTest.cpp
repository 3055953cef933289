#include <gtest/gtest.h>

#include <QString>

#include "UriTestSupport.h"
#include "shared/text/TextFilter.h"
#include "shared/uri/UriServices.h"

TEST(GetUrlWiring, StartUpRegistersTheRealServices)
{
    EXPECT_TRUE(std::dynamic_pointer_cast<const UriServices>(TextFilter::uriServices()));
}

TEST(GetUrlWiring, LinksResolveAgainstTheSourceAddress)
{
    const struct {
        QString text, srcUrl, expected;
    } cases[] = {
        {QStringLiteral("<a href=\"x.htm\""), QStringLiteral("http://h/d/p.htm"), QStringLiteral("http://h/d/%3Cax.htm")},
        {QStringLiteral("href = \"/news/a b.htm\">"), QStringLiteral("http://h/d/p.htm"), QStringLiteral("http://h/news/ab.htm")},
        {QStringLiteral("SRC='../img.gif'"), QStringLiteral("http://h/d/p.htm"), QStringLiteral("http://h/img.gif")},
        {QStringLiteral("?page=2&amp;x=1"), QStringLiteral("https://h/list?page=1#top"), QStringLiteral("https://h/list?page=2&x=1")},
        {QStringLiteral("?x=a&amp;amp;b"), QStringLiteral("https://h/list"), QStringLiteral("https://h/list?x=a&amp;b")},
        {QString(), QStringLiteral("http://h/d/p.htm#f"), QStringLiteral("http://h/d/p.htm")},
        {QStringLiteral("http://other/\u00e9"), QString(), QStringLiteral("http://other/%C3%A9")},
        {QStringLiteral("x.htm"), QString(), QString()},
        {QString(), QString(), QString()},
        {QStringLiteral("ftp://f/x"), QStringLiteral("http://h/"), QStringLiteral("ftp://f/x")},
        {QStringLiteral("file:///c/x.txt"), QString(), QStringLiteral("file:/c/x.txt")},
        {QStringLiteral("mailto:joe@home.com"), QStringLiteral("http://h/"), QString()},
        {QStringLiteral("javascript:go(1)"), QStringLiteral("http://h/"), QString()},
        // A base that does not parse is passed over; so is a link that does not.
        {QStringLiteral("http://x/y"), QStringLiteral("no scheme"), QStringLiteral("http://x/y")},
        {QStringLiteral("y"), QStringLiteral("no scheme"), QString()},
        // A link whose host does not read names no address.
        {QStringLiteral("http://[::1/x"), QStringLiteral("http://h/"), QString()},
    };
    const TextFilter filter;
    for (const auto& c : cases)
        EXPECT_EQ(filter.GetUrl(c.text, c.srcUrl), c.expected) << c.text.toStdString() << " | "
                                                               << c.srcUrl.toStdString();
}
