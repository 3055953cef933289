/*
 * Checks how a reference combines with a base Uri, and how CanonicalizePath takes dot segments out
 * of a path. The resolving tests build a base first and hand its raw pointer to a second parse, so
 * the base has to outlive that call. Table results go through expectResolved, which compares
 * scheme, host, path, query and fragment; port and user information are checked separately where
 * they matter.
 */
#include <gtest/gtest.h>

#include <QString>
#include <vector>

#include "UriTestSupport.h"

namespace {

// Filled by position in the tables, so the order of the fields matters. In the big table the
// reference is both the text to parse and the label of a failure.
struct Resolved {
    QString reference;
    QString scheme, host, path, query, fragment;
};

void expectResolved(const Uri& u, const Resolved& r)
{
    SCOPED_TRACE(r.reference.toStdString());
    EXPECT_EQ(u.scheme(), r.scheme);
    EXPECT_EQ(u.Host(), r.host);
    EXPECT_EQ(u.path(), r.path);
    EXPECT_EQ(u.QueryString(), r.query);
    EXPECT_EQ(u.Fragment(), r.fragment);
}

}  // namespace

TEST(UriResolve, ReferencesAgainstAGenericBase)
{
    // The base carries a query and a fragment so the table shows what is inherited: "#s" and ""
    // keep q, "g" drops it, and f is not taken over by any case.
    const auto base = parsed(QStringLiteral("http://h/a/b/c?q#f"));
    const std::vector<Resolved> cases = {
        {"g", "http", "h", "/a/b/g", "", ""},
        {"./g", "http", "h", "/a/b/g", "", ""},
        {"g/", "http", "h", "/a/b/g/", "", ""},
        {"/g", "http", "h", "/g", "", ""},
        {"//g", "http", "g", "", "", ""},
        {"?y", "http", "h", "/a/b/c", "y", ""},  // the base's document with that query
        {"g?y", "http", "h", "/a/b/g", "y", ""},
        {"#s", "http", "h", "/a/b/c", "q", "s"},
        {"g#s", "http", "h", "/a/b/g", "", "s"},
        {".", "http", "h", "/a/b/", "", ""},
        {"./", "http", "h", "/a/b/", "", ""},
        {"..", "http", "h", "/a/", "", ""},
        {"../g", "http", "h", "/a/g", "", ""},
        {"../..", "http", "h", "/", "", ""},
        {"../../../g", "http", "h", "/g", "", ""},
        {"/./g", "http", "h", "/g", "", ""},
        {"/%2e%2E/g/%2e/.", "http", "h", "/g/", "", ""},
        {"..\\g\\h", "http", "h", "/a/g/h", "", ""},
        {"g/./h/../i", "http", "h", "/a/b/g/i", "", ""},
        {"", "http", "h", "/a/b/c", "q", ""},
        {"http:g", "http", "h", "/a/b/g", "", ""},
        {"HTTP:g", "http", "h", "/a/b/g", "", ""},
        {"ftp://x/y", "ftp", "x", "/y", "", ""},
    };
    for (const auto& c : cases)
        expectResolved(*parsed(c.reference, base.get()), c);
}

TEST(UriResolve, AReferenceWithAHostKeepsItsAuthorityAndPath)
{
    // User information and a port in the base make it visible when either is wrongly carried over
    // to a reference that names its own host.
    const auto base = parsed(QStringLiteral("http://u@h:8080/a/b"));
    const auto withPort = parsed(QStringLiteral("//g:81"), base.get());
    EXPECT_EQ(withPort->Host(), QStringLiteral("g"));
    EXPECT_EQ(withPort->Port(), 81);
    EXPECT_EQ(withPort->path(), QString());
    const auto withoutPort = parsed(QStringLiteral("//g/./x"), base.get());
    // -1 means that no port was written; the base's 8080 belongs to the host h, not to g.
    EXPECT_EQ(withoutPort->Port(), -1);
    EXPECT_EQ(withoutPort->userInfo(), QString());
    EXPECT_EQ(withoutPort->path(), QStringLiteral("/x"));

    const auto relative = parsed(QStringLiteral("x"), base.get());
    EXPECT_EQ(relative->userInfo(), QStringLiteral("u"));
    EXPECT_EQ(relative->Port(), 8080);
    EXPECT_EQ(relative->path(), QStringLiteral("/a/x"));
}

TEST(UriResolve, BasePathShapesDecideTheMerge)
{
    const auto semiGeneric = parsed(QStringLiteral("ldap://h/o=x"));
    expectResolved(*parsed(QStringLiteral("cn=y"), semiGeneric.get()), {"cn=y", "ldap", "h", "/cn=y", "", ""});

    auto noSlash = parsed(QStringLiteral("http://h"));
    // The setter gives a path that parsing this address would not: one with a host but no leading
    // slash. With no slash to merge after, "abc" is replaced whole and the result still starts
    // with "/".
    noSlash->setPath(QStringLiteral("abc"));
    expectResolved(*parsed(QStringLiteral("g"), noSlash.get()), {"g", "http", "h", "/g", "", ""});

    const auto emptyPath = parsed(QStringLiteral("http://h"));
    expectResolved(*parsed(QStringLiteral("g"), emptyPath.get()), {"g", "http", "h", "/g", "", ""});
}

TEST(UriResolve, OpaqueOrEmptyBasesResolveOnlyAbsoluteReferences)
{
    const auto mailto = parsed(QStringLiteral("mailto:x"));
    // "g" has no scheme of its own, and an opaque base has no path to merge it into.
    EXPECT_EQ(failureOf([&] { parsed(QStringLiteral("g"), mailto.get()); })->number(), Uri::kCannotResolve);
    expectResolved(*parsed(QStringLiteral("http://h/"), mailto.get()), {"http://h/", "http", "h", "/", "", ""});

    // A default-constructed base has no scheme to lend, yet an absolute reference still parses and
    // still loses its dot segments.
    const Uri neverParsed;
    expectResolved(*parsed(QStringLiteral("http://x/./y?z"), &neverParsed),
                   {"http://x/./y?z", "http", "x", "/y", "z", ""});
}

// A ".." removes the segment before it, and one with nothing left to remove stays: "/a/../../b"
// loses "a" to the first ".." and keeps the second, giving "/../b". Resolving differs, as
// "../../../g" above ends at "/g". In "/a/.b/../c" the ".." after ".b" is left alone and the path
// comes back as it was.
TEST(UriResolve, CanonicalizePathRemovesDotSegmentsAfterTheFirstDotSegment)
{
    const struct {
        QString input;
        QString expected;
        bool sameObject;
    } cases[] = {
        {QStringLiteral("/a/./a"), QStringLiteral("/a/a"), false},
        {QStringLiteral("/a/b/c/../a/b"), QStringLiteral("/a/b/a/b"), false},
        {QStringLiteral("/a/.."), QStringLiteral("/"), false},
        {QStringLiteral("/x/./"), QStringLiteral("/x/"), false},
        {QStringLiteral("/a/../../b"), QStringLiteral("/../b"), false},
        {QStringLiteral("/a/b/.."), QStringLiteral("/a/"), false},
        {QStringLiteral("/a/b/."), QStringLiteral("/a/b/"), false},
        {QStringLiteral("/a/./b/./c/../../d"), QStringLiteral("/a/d"), false},
        {QStringLiteral("/.."), QStringLiteral("/.."), false},
        {QStringLiteral("/../a"), QStringLiteral("/../a"), false},
        {QStringLiteral("/a/.b/../c"), QStringLiteral("/a/.b/../c"), true},
        {QStringLiteral("/a/b"), QStringLiteral("/a/b"), true},
        {QString(), QString(), true},
    };
    const Uri u;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        const auto p = BString::create(c.input);
        const auto result = u.CanonicalizePath(p);
        EXPECT_EQ(result->ToString(), c.expected);
        // Compares the handles, not the text: a path with nothing removed must come back as the
        // very object passed in.
        EXPECT_EQ(result == p, c.sameObject);
        EXPECT_EQ(p->ToString(), c.input);
    }
}

TEST(UriResolve, CanonicalizePathIsLinearOnLongPaths)
{
    QString path;
    // Each round adds nine characters that reduce to "/s", so the input passes 225000 characters.
    // Repeated copying of the rest of the path for each removal would make this test very slow.
    for (int i = 0; i < 25000; ++i)
        path += QStringLiteral("/s/./t/..");
    const Uri u;
    const auto result = u.CanonicalizePath(BString::create(path + QStringLiteral("/end")));
    EXPECT_EQ(result->ToString(), QString(QStringLiteral("/s")).repeated(25000) + QStringLiteral("/end"));
}
