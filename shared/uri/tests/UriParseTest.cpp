#include <gtest/gtest.h>

#include <QString>
#include <vector>

#include "UriTestSupport.h"

namespace {

struct Components {
    QString scheme{}, userInfo{}, host{};
    qint32 port = -1;
    QString path{}, query{}, fragment{}, opaque{};
};

void expectComponents(const Uri& u, const Components& c)
{
    EXPECT_EQ(u.scheme(), c.scheme);
    EXPECT_EQ(u.userInfo(), c.userInfo);
    EXPECT_EQ(u.Host(), c.host);
    EXPECT_EQ(u.Port(), c.port);
    EXPECT_EQ(u.path(), c.path);
    EXPECT_EQ(u.QueryString(), c.query);
    EXPECT_EQ(u.Fragment(), c.fragment);
    EXPECT_EQ(u.OpaquePart(), c.opaque);
}

struct ParseCase {
    QString text;
    bool withBase;
    Components expected;
    qint32 error;  // 0: parses
};

const QString kBase = QStringLiteral("http://h/a/b/c?q#f");

}  // namespace

TEST(UriParse, EdgeCasesGiveTheseComponents)
{
    const std::vector<ParseCase> cases = {
        {QString(), false, {}, Uri::kNoScheme},
        {QString(), true, {"http", "", "h", -1, "/a/b/c", "q", "", ""}, 0},
        {QStringLiteral(" \t\r\n"), false, {}, Uri::kNoScheme},
        {QStringLiteral(" \t\r\n"), true, {"http", "", "h", -1, "/a/b/c", "q", "", ""}, 0},
        {QStringLiteral(" URL:HTTP://WebHost/a b?x=1&amp;y=2#top "), false,
         {"http", "", "WebHost", -1, "/a%20b", "x=1&amp;y=2", "top", ""}, 0},
        {QStringLiteral("http://user:pw@host:8080/p"), false, {"http", "user:pw", "host", 8080, "/p"}, 0},
        {QStringLiteral("http://host:80/"), false, {"http", "", "host", -1, "/"}, 0},
        {QStringLiteral("https://host:443/"), false, {"https", "", "host", -1, "/"}, 0},
        {QStringLiteral("https://host:80/"), false, {"https", "", "host", 80, "/"}, 0},
        {QStringLiteral("http://host:abc/"), false, {"http", "", "host"}, Uri::kInvalidPort},
        {QStringLiteral("http://host:/"), false, {"http", "", "host", -1, "/"}, 0},
        {QStringLiteral("http://[::1]:8080/x"), false, {"http", "", "::1", 8080, "/x"}, 0},
        {QStringLiteral("http://[::1]/"), false, {"http", "", "::1", -1, "/"}, 0},
        {QStringLiteral("http://[::1/x"), false, {"http"}, Uri::kNoClosingBracket},
        {QStringLiteral("http://a@/x"), false, {"http"}, Uri::kInvalidHost},
        {QStringLiteral("http://:80/x"), false, {"http"}, Uri::kInvalidHost},
        {QStringLiteral("http:"), false, {"http"}, Uri::kInvalidHost},
        {QStringLiteral("http:/p"), false, {"http", "", "p", -1, ""}, 0},
        {QStringLiteral("http:\\\\h\\p"), false, {"http", "", "h", -1, "/p"}, 0},
        {QStringLiteral("mailto:Joe@Home?subject=Hi#x"), false,
         {"mailto", "", "", -1, "", "", "", "Joe@Home?subject=Hi%23x"}, 0},
        {QStringLiteral("urn:/x"), false, {"urn", "", "", -1, "", "", "", "%2Fx"}, 0},
        {QStringLiteral("c:\\docs\\a.htm"), false, {"c", "", "", -1, "", "", "", "%5Cdocs%5Ca.htm"}, 0},
        {QStringLiteral("x:a\t"), false, {"x", "", "", -1, "", "", "", "a"}, 0},
        {QStringLiteral("ldap://host/o=x?cn#y"), false, {"ldap", "", "host", -1, "/o=x?cn%23y"}, 0},
        {QStringLiteral("ldap://host/o=x\t"), false, {"ldap", "", "host", -1, "/o=x"}, 0},
        {QStringLiteral("http://h/%7Euser"), false, {"http", "", "h", -1, "/%7Euser"}, 0},
        {QStringLiteral("http://h/a%"), false, {"http", "", "h", -1, "/a%"}, 0},
        {QStringLiteral("http://h/a\\b?q=\u00e9 &quot;#\u20ac"), false,
         {"http", "", "h", -1, "/a/b", "q=%C3%A9%20&quot;", "%E2%82%AC"}, 0},
        {QStringLiteral("HTTP://h#a#b"), false, {"http", "", "h", -1, "", "", "a#b"}, 0},
        {QStringLiteral(" : x"), true, {"http", "", "h", -1, "/a/b/:%20x"}, 0},
        {QStringLiteral("g"), false, {}, Uri::kNoScheme},
    };
    const auto base = parsed(kBase);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + (c.withBase ? " (base)" : ""));
        Uri u;
        const auto failure = failureOf([&] { u.Parse(c.text, c.withBase ? base.get() : nullptr); });
        EXPECT_EQ(failure ? failure->number() : 0, c.error);
        expectComponents(u, c.expected);
    }
}

TEST(UriParse, ShortReferencesAreReadWithinTheirLength)
{
    const auto base = parsed(kBase);
    const struct {
        QString reference;
        Components expected;
    } cases[] = {
        {QStringLiteral("./g"), {"http", "", "h", -1, "/a/b/g"}},
        {QStringLiteral("abc"), {"http", "", "h", -1, "/a/b/abc"}},
        {QStringLiteral("../"), {"http", "", "h", -1, "/a/"}},
        {QStringLiteral("url"), {"http", "", "h", -1, "/a/b/url"}},
        {QStringLiteral("g:h"), {"g", "", "", -1, "", "", "", "h"}},
        {QStringLiteral("url:"), {"http", "", "h", -1, "/a/b/c", "q"}},
        {QStringLiteral("URL:g"), {"http", "", "h", -1, "/a/b/g"}},
        {QStringLiteral("uRi:g"), {"http", "", "h", -1, "/a/b/g"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference.toStdString());
        expectComponents(*parsed(c.reference, base.get()), c.expected);
    }
}

// A port is ASCII digits within 0..65535, as a browser reads it; every other
// form is refused with the reason rather than read as some other port.
TEST(UriParse, PortIsDigitsWithinRangeOrRefused)
{
    const struct {
        QString text;
        qint32 port;
    } read[] = {
        {QStringLiteral("http://h:8080/"), 8080},
        {QStringLiteral("http://h:0/"), 0},
        {QStringLiteral("http://h:65535/"), 65535},
        {QStringLiteral("http://h:00081/"), 81},
        {QStringLiteral("http://h:80/"), -1},
        {QStringLiteral("https://h:443/"), -1},
        {QStringLiteral("http://h:/"), -1},
        {QStringLiteral("http://[::1]:81/"), 81},
        {QStringLiteral("http://u:p@h:81/"), 81},
    };
    for (const auto& c : read) {
        SCOPED_TRACE(c.text.toStdString());
        Uri u;
        EXPECT_FALSE(failureOf([&] { u.Parse(c.text); }));
        EXPECT_EQ(u.Port(), c.port);
    }
    for (const QString& port : {QStringLiteral("81abc"), QStringLiteral("1e2"), QStringLiteral("81.5"),
                                QStringLiteral("1,000"), QStringLiteral("0x50"), QStringLiteral("80:81"),
                                QStringLiteral("-1"), QStringLiteral("+80"), QStringLiteral(" 8080 "),
                                QStringLiteral("%38%30"), QStringLiteral("abc"), QStringLiteral("65536"),
                                QStringLiteral("99999999999"), QStringLiteral("\uFF18\uFF10\uFF18\uFF10"),
                                QStringLiteral("\u0668\u0660")}) {
        const QString text = QStringLiteral("http://h:") + port + QStringLiteral("/p");
        SCOPED_TRACE(text.toStdString());
        Uri u;
        const auto failure = failureOf([&] { u.Parse(text); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->number(), Uri::kInvalidPort);
        EXPECT_TRUE(failure->description().contains(QStringLiteral("The port '") + port
                                                    + QStringLiteral("' is not a number from 0 to 65535")));
    }
    const auto afterBracket = failureOf([] { Uri().Parse(QStringLiteral("http://[::1]x/")); });
    ASSERT_TRUE(afterBracket);
    EXPECT_EQ(afterBracket->number(), Uri::kInvalidPort);
    EXPECT_EQ(parsed(QStringLiteral("http://h:0/"))->ToExternalForm()->ToString(),
              QStringLiteral("http://h:0/"));
}

TEST(UriParse, FailuresCarryExactNumbersAndTexts)
{
    Uri u;
    for (const QString& text : {QString(), QStringLiteral("  g ")}) {
        expectReported(failureOf([&] { u.Parse(text); }), Uri::kNoScheme, QStringLiteral("Uri.Parse"),
                       QStringLiteral("No Scheme found in Uri: ") + text);
    }

    const auto opaque = parsed(QStringLiteral("mailto:x"));
    expectReported(failureOf([&] { u.Parse(QStringLiteral("g"), opaque.get()); }), Uri::kCannotResolve,
                   QStringLiteral("Uri.Parse"),
                   QStringLiteral("Can't resolve relative URI for scheme mailto"));
    EXPECT_EQ(u.scheme(), QString());

    const Uri neverParsed;
    expectReported(failureOf([&] { u.Parse(QStringLiteral("g"), &neverParsed); }), Uri::kCannotResolve,
                   QStringLiteral("Uri.Parse"), QStringLiteral("Can't resolve relative URI for scheme "));

    auto self = parsed(QStringLiteral("http://h/x"));
    expectReported(failureOf([&] { self->Parse(QStringLiteral("g"), self.get()); }),
                   Uri::kCannotResolve, QStringLiteral("Uri.Parse"),
                   QStringLiteral("Can't resolve relative URI for scheme "));

    expectReported(failureOf([&] { u.Parse(QStringLiteral("http://[::1")); }), Uri::kNoClosingBracket,
                   QStringLiteral("Uri.ParseAuthority"),
                   QStringLiteral("No closing ']' found for opening '[' at position 1 in authority '[::1'"));
    expectReported(failureOf([&] { u.Parse(QStringLiteral("http://u@[::1/x")); }), Uri::kNoClosingBracket,
                   QStringLiteral("Uri.ParseAuthority"),
                   QStringLiteral("No closing ']' found for opening '[' at position 3 in authority 'u@[::1'"));
    expectComponents(u, {"http", "u"});

    const auto overflow = failureOf([&] { u.Parse(QStringLiteral("http://h:99999999999/")); });
    ASSERT_TRUE(overflow);
    EXPECT_EQ(overflow->number(), Uri::kInvalidPort);
    EXPECT_TRUE(overflow->description().contains(QStringLiteral("Uri.Parse(relUri=")));
}

TEST(UriParse, ParseStartsFromAClearedObject)
{
    auto u = parsed(QStringLiteral("http://u@h:81/p?q#f"));
    u->setLinkText(QStringLiteral("Next"));
    u->Parse(QStringLiteral("mailto:a@b"));
    expectComponents(*u, {"mailto", "", "", -1, "", "", "", "a@b"});
    EXPECT_EQ(u->linkText(), QString());

    // The text may be one of the object's own fields.
    u->Parse(QStringLiteral("http://h/x"));
    u->setPath(QStringLiteral("http://other/y"));
    u->Parse(u->path());
    expectComponents(*u, {"http", "", "other", -1, "/y"});

    // With itself as base, a reference with a scheme resolves against its own
    // fields as they are being read.
    u->Parse(QStringLiteral("http:g"), u.get());
    expectComponents(*u, {"http", "", "", -1, "/g"});
}

TEST(UriParse, PathAndQueryJoinsWithQuestionMark)
{
    EXPECT_EQ(parsed(QStringLiteral("http://h/p?q=1"))->PathAndQuery(), QStringLiteral("/p?q=1"));
    EXPECT_EQ(parsed(QStringLiteral("http://h/p"))->PathAndQuery(), QStringLiteral("/p"));
}

// A host past ASCII, typed as it is or percent-encoded (UTF-8 bytes), is
// written in its IDNA form, as it goes on the wire: every form of one name
// is one host with one identity. An ASCII host keeps its case and has its
// escapes decoded; a bracketed one is written in its shortest form.
TEST(UriParse, HostsPastAsciiAreWrittenInTheirIdnaForm)
{
    const struct {
        QString text;
        QString host;
        QString external;
    } cases[] = {
        {QStringLiteral("http://bücher.test/p"), "xn--bcher-kva.test", "http://xn--bcher-kva.test/p"},
        {QStringLiteral("http://b%C3%BCcher.test/p"), "xn--bcher-kva.test", "http://xn--bcher-kva.test/p"},
        {QStringLiteral("http://b%c3%bccher.test/p"), "xn--bcher-kva.test", "http://xn--bcher-kva.test/p"},
        {QStringLiteral("HTTP://BÜCHER.test/p"), "xn--bcher-kva.test", "http://xn--bcher-kva.test/p"},
        {QStringLiteral("http://xn--bcher-kva.test/p"), "xn--bcher-kva.test", "http://xn--bcher-kva.test/p"},
        {QStringLiteral("http://bob:pw@WWW.Bücher.test.:8080/p?q=ü"), "www.xn--bcher-kva.test.",
         "http://bob:pw@www.xn--bcher-kva.test.:8080/p?q=%C3%BC"},
        {QStringLiteral("http://中文.test/"), "xn--fiq228c.test", "http://xn--fiq228c.test/"},
        {QStringLiteral("http://a_b.%C3%BC.test/"), "a_b.xn--tda.test", "http://a_b.xn--tda.test/"},
        {QStringLiteral("http://WebHost/"), "WebHost", "http://WebHost/"},
        {QStringLiteral("http://ex%41mple.test/"), "exAmple.test", "http://exAmple.test/"},
        {QStringLiteral("http://[FE80:0:0::0:1]/"), "fe80::1", "http://[fe80::1]/"},
        {QStringLiteral("http://-x.bücher.test/"), "-x.xn--bcher-kva.test", "http://-x.xn--bcher-kva.test/"},
    };
    const QString identity = parsed(QStringLiteral("http://xn--bcher-kva.test/p"))->HashCode();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto u = parsed(c.text);
        EXPECT_EQ(u->Host(), c.host);
        EXPECT_EQ(u->ToExternalForm()->ToString(), c.external);
        // The text forms read back as the same address.
        EXPECT_EQ(parsed(u->ToExternalForm()->ToString())->Host(), c.host);
        if (c.external == QLatin1String("http://xn--bcher-kva.test/p")) {
            EXPECT_EQ(u->HashCode(), identity);
        }
    }
    // A reference resolved against such a base keeps the base's host.
    const auto base = parsed(QStringLiteral("http://bücher.test/a/b"));
    EXPECT_EQ(parsed(QStringLiteral("c"), base.get())->ToExternalForm()->ToString(),
              QStringLiteral("http://xn--bcher-kva.test/a/c"));
}

// A name past ASCII that has no IDNA form is refused with the reason: no
// request could name it.
TEST(UriParse, AHostWithoutIdnaFormFailsWithTheReason)
{
    const QString longLabel = QString(60, u'a') + QStringLiteral("üü");
    const struct {
        QString text;
        QString reason;
    } cases[] = {
        {QStringLiteral("http://bü cher.test/p"), "The host 'bü cher.test' holds ' ', which no host name may hold "
                                                  "(authority 'bü cher.test')"},
        {QStringLiteral("http://b%C3%BC%2Fcher.test/"), "The host 'bü/cher.test' holds '/'"},
        {QStringLiteral("http://a%00b/"), "holds U+0000, which no host name may hold"},
        {QStringLiteral("http://b%FCcher.test/p"), "holds the character '\uFFFD'"},
        {QStringLiteral("http://xn--te\u0161la.test/"), "starts with 'xn--' but holds characters past ASCII"},
        {QStringLiteral("http://a.xn--pokxncvks/"), "a label that starts with 'xn--' but has no IDNA meaning"},
        {QStringLiteral("http://[fe80::\u00fc]/"), "is no IPv6 address"},
        {QStringLiteral("http://bob:SECRET7@bü cher.test/"), "(authority 'bob:****@"},
        {QStringLiteral("http://") + longLabel + QStringLiteral(".test/"),
         QStringLiteral("its label '") + longLabel + QStringLiteral("' is longer than 63 characters in its ASCII form")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        Uri u;
        const auto failure = failureOf([&] { u.Parse(c.text); });
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->number(), Uri::kInvalidHost);
        EXPECT_TRUE(failure->description().contains(QStringLiteral("Source: Uri.ParseAuthority")));
        EXPECT_TRUE(failure->description().contains(c.reason)) << failure->description().toStdString();
        EXPECT_FALSE(failure->description().contains(QStringLiteral("SECRET7")));
        EXPECT_EQ(u.Host(), QString());
    }
}

// Every component is escaped as a browser sends it: a character past ASCII as
// the bytes of its UTF-8 form, never as "?"; escapes already written pass as
// they are, in either case.
TEST(UriParse, CharactersPastAsciiAreEscapedAsUtf8)
{
    const struct {
        QString text;
        QString external;
    } cases[] = {
        {QStringLiteral("http://site.test/путь?q=данные"),
         "http://site.test/%D0%BF%D1%83%D1%82%D1%8C?q=%D0%B4%D0%B0%D0%BD%D0%BD%D1%8B%D0%B5"},
        {QStringLiteral("http://site.test/日本?q=語"), "http://site.test/%E6%97%A5%E6%9C%AC?q=%E8%AA%9E"},
        {QStringLiteral("http://site.test/?q=ü"), "http://site.test/?q=%C3%BC"},
        {QStringLiteral("http://site.test/\U0001F600#ü"), "http://site.test/%F0%9F%98%80#%C3%BC"},
        {QStringLiteral("http://bob:пароль1@site.test/"),
         "http://bob:%D0%BF%D0%B0%D1%80%D0%BE%D0%BB%D1%8C1@site.test/"},
        {QStringLiteral("http://site.test/%fc%C3%BC?q=%e9"), "http://site.test/%fc%C3%BC?q=%e9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto u = parsed(c.text);
        EXPECT_EQ(u->ToExternalForm()->ToString(), c.external);
        EXPECT_FALSE(u->ToExternalForm()->ToString().contains(QStringLiteral("%3F")));
    }
    // The shown form reads the escapes back as the characters they were.
    EXPECT_EQ(parsed(QStringLiteral("http://site.test/путь?q=ü"))->ToString()->ToString(),
              QStringLiteral("http://site.test/путь?q=ü"));
}

// The user information ends at the last "@" of the authority, so an "@" in a
// password never decides the host.
TEST(UriParse, UserInformationEndsAtTheLastAt)
{
    const struct {
        QString text;
        QString userInfo, host;
        qint32 port;
    } cases[] = {
        {QStringLiteral("http://bob:Pw9secret@evil.test:80@bank.test/login"), "bob:Pw9secret%40evil.test%3A80",
         "bank.test", -1},
        {QStringLiteral("http://bob:P@ss9word@b.test/r13"), "bob:P%40ss9word", "b.test", -1},
        {QStringLiteral("http://a@b@c@h.test:81/"), "a%40b%40c", "h.test", 81},
        {QStringLiteral("http://u:p%40q@h.test/"), "u:p%40q", "h.test", -1},
        {QStringLiteral("http://:@h.test/"), "", "h.test", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto u = parsed(c.text);
        EXPECT_EQ(u->userInfo(), c.userInfo);
        EXPECT_EQ(u->Host(), c.host);
        EXPECT_EQ(u->Port(), c.port);
    }
}
