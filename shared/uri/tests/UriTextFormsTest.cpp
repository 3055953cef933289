#include <gtest/gtest.h>

#include <QString>
#include <vector>

#include "UriTestSupport.h"

namespace {

QString external(const Uri& u)
{
    return u.ToExternalForm()->ToString();
}

QString shown(const Uri& u)
{
    return u.ToString()->ToString();
}

}  // namespace

TEST(UriTextForms, ExternalFormShownFormAndIdentity)
{
    const struct {
        QString text;
        QString external, shown, identity;
    } cases[] = {
        {QStringLiteral("HTTP://User@WebHost:80/A%20B/c.HTML?Q=1&r=%2B#Frag"),
         QStringLiteral("http://User@WebHost/A%20B/c.HTML?Q=1&r=%2B#Frag"),
         QStringLiteral("http://User@WebHost/A B/c.HTML?Q=1&r=+#Frag"),
         QStringLiteral("http://User@webhost:80/a b/c.html?Q=1&r=+")},
        {QStringLiteral("http://h/a+b"), QStringLiteral("http://h/a+b"), QStringLiteral("http://h/a b"),
         QStringLiteral("http://h:80/a b")},
        {QStringLiteral("http://h"), QStringLiteral("http://h"), QStringLiteral("http://h"),
         QStringLiteral("http://h:80")},
        {QStringLiteral("http://H:80/"), QStringLiteral("http://H/"), QStringLiteral("http://H/"),
         QStringLiteral("http://h:80/")},
        {QStringLiteral("http://[::1]:8080/x"), QStringLiteral("http://[::1]:8080/x"),
         QStringLiteral("http://[::1]:8080/x"), QStringLiteral("http://[::1]:8080/x")},
        {QStringLiteral("http://[::A]/"), QStringLiteral("http://[::a]/"), QStringLiteral("http://[::a]/"),
         QStringLiteral("http://[::a]:80/")},
        {QStringLiteral("mailto:Joe@Home"), QStringLiteral("mailto:Joe@Home"), QStringLiteral("mailto:Joe@Home"),
         QStringLiteral("mailto:joe@home")},
        {QStringLiteral("foo://x/y"), QStringLiteral("foo:%2F/x/y"), QStringLiteral("foo://x/y"),
         QStringLiteral("foo://x/y")},
        {QStringLiteral("gopher://h/x"), QStringLiteral("gopher://h/x"), QStringLiteral("gopher://h/x"),
         QStringLiteral("gopher://h:70/x")},
        {QStringLiteral("http://h/a%3Fb"), QStringLiteral("http://h/a%3Fb"), QStringLiteral("http://h/a?b"),
         QStringLiteral("http://h:80/a?b")},
        {QStringLiteral("http://h/a?b"), QStringLiteral("http://h/a?b"), QStringLiteral("http://h/a?b"),
         QStringLiteral("http://h:80/a?b")},
        {QStringLiteral("http://h/%41/%G1?%41"), QStringLiteral("http://h/%41/%G1?%41"),
         QStringLiteral("http://h/%41/%G1?A"), QStringLiteral("http://h:80/%41/%g1?A")},
        // An empty authority leaves nothing to write; the port always takes part.
        {QStringLiteral("file:///c/x"), QStringLiteral("file:/c/x"), QStringLiteral("file:/c/x"),
         QStringLiteral("file::0/c/x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto u = parsed(c.text);
        EXPECT_EQ(external(*u), c.external);
        EXPECT_EQ(shown(*u), c.shown);
        EXPECT_EQ(u->HashCode(), c.identity);
    }
    const Uri neverParsed;
    EXPECT_EQ(shown(neverParsed), QString());
    EXPECT_EQ(neverParsed.HashCode(), QStringLiteral(":0"));
}

TEST(UriTextForms, FileNamePropertiesReadTheEscapedPath)
{
    const struct {
        QString path;
        QString fileName, extension, withoutFile;
    } cases[] = {
        {QStringLiteral("/A%20B/c.HTML"), QStringLiteral("c.HTML"), QStringLiteral("HTML"), QStringLiteral("/A%20B/")},
        {QStringLiteral("/a/b"), QString(), QString(), QStringLiteral("/a/b")},
        {QStringLiteral("/a/b."), QString(), QString(), QStringLiteral("/a/b.")},
        {QStringLiteral("/a.b/c"), QString(), QString(), QStringLiteral("/a.b/c")},
        {QStringLiteral("/"), QString(), QString(), QStringLiteral("/")},
        {QString(), QString(), QString(), QString()},
        {QStringLiteral("/a/.htaccess"), QStringLiteral(".htaccess"), QString(), QStringLiteral("/a/")},
        {QStringLiteral("/a/x.tar.gz"), QStringLiteral("x.tar.gz"), QStringLiteral("gz"), QStringLiteral("/a/")},
        {QStringLiteral("/a/b.shtml"), QStringLiteral("b.shtml"), QStringLiteral("shtml"), QStringLiteral("/a/")},
        {QStringLiteral("/a/b.config1"), QStringLiteral("b.config1"), QString(), QStringLiteral("/a/")},
        {QStringLiteral("/a/b.htm"), QStringLiteral("b.htm"), QStringLiteral("htm"), QStringLiteral("/a/")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        Uri u;
        u.setPath(c.path);
        EXPECT_EQ(u.FileName(), c.fileName);
        EXPECT_EQ(u.FileExtension(), c.extension);
        EXPECT_EQ(u.PathWithoutFile(), c.withoutFile);
    }
}

TEST(UriTextForms, IdentityIsCachedUntilTheNextParse)
{
    const auto u = parsed(QStringLiteral("http://h/x"));
    EXPECT_EQ(u->HashCode(), QStringLiteral("http://h:80/x"));
    u->setPort(8080);
    u->setHost(QStringLiteral("other"));
    EXPECT_EQ(external(*u), QStringLiteral("http://other:8080/x"));
    EXPECT_EQ(u->HashCode(), QStringLiteral("http://h:80/x"));
    u->Parse(QStringLiteral("http://h:8080/x"));
    EXPECT_EQ(u->HashCode(), QStringLiteral("http://h:8080/x"));
}

TEST(UriTextForms, CloneSharesNothingAndDropsTheLinkText)
{
    const auto original = parsed(QStringLiteral("http://u@h:8080/x?q#f"));
    original->setLinkText(QStringLiteral("anchor"));
    const auto copy = original->cloneUri();
    EXPECT_EQ(external(*copy), QStringLiteral("http://u@h:8080/x?q#f"));
    EXPECT_EQ(copy->linkText(), QString());
    EXPECT_EQ(copy->HashCode(), original->HashCode());

    copy->setHost(QStringLiteral("other"));
    copy->setPath(QStringLiteral("/y"));
    EXPECT_EQ(external(*original), QStringLiteral("http://u@h:8080/x?q#f"));

    const auto asObject = std::dynamic_pointer_cast<Uri>(original->Clone());
    ASSERT_TRUE(asObject);
    EXPECT_NE(asObject, original);
    EXPECT_EQ(external(*asObject), external(*original));
}
