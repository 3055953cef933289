#include <gtest/gtest.h>

#include <QString>
#include <vector>

#include "UriTestSupport.h"
#include "shared/uri/HttpUtility.h"

namespace {

struct KindCase {
    QString url;
    ResourceType withoutBase;
    ResourceType withHttpBase;
};

}  // namespace

// Without a base, texts that do not parse (or whose scheme is one letter)
// go through the text rules in order; with an http base they resolve.
TEST(ResourceTypeOfLink, SchemeDecidesElseTextRulesInOrder)
{
    using R = ResourceType;
    const std::vector<KindCase> cases = {
        // The scheme decides, in any case.
        {QStringLiteral("http://x/y"), R::http, R::http},
        {QStringLiteral("HTTPS://x/"), R::http, R::http},
        {QStringLiteral("shttp://x/"), R::http, R::http},
        {QStringLiteral("file:///c/x.txt"), R::FileSystem, R::FileSystem},
        {QStringLiteral("ftp://x/"), R::FTP, R::FTP},
        {QStringLiteral("SFTP://x/"), R::FTP, R::FTP},
        {QStringLiteral("MailTo:joe@home.com"), R::email, R::email},
        {QStringLiteral("news:comp.lang"), R::Invalid, R::Invalid},
        {QStringLiteral("javascript:void(0)"), R::Invalid, R::Invalid},
        // Drive and network paths: one-letter scheme, or no parse.
        {QStringLiteral("c:\\a"), R::FileSystem, R::FileSystem},
        {QStringLiteral("\\\\srv\\www"), R::FileSystem, R::http},
        // Prefix rules, any case, before the "@" and domain rules.
        {QStringLiteral("wWwx"), R::http, R::http},
        {QStringLiteral("ftp.x.com"), R::FTP, R::http},
        {QStringLiteral("Secure.a@b.c"), R::http, R::http},
        {QStringLiteral("www@x.y"), R::http, R::http},
        // "@" before the last ".", then the six domain endings.
        {QStringLiteral("joe@host.org"), R::email, R::http},
        {QStringLiteral("x.com@host"), R::http, R::http},
        {QStringLiteral("a.b@host"), R::Unknown, R::http},
        {QStringLiteral("page.MIL/x"), R::http, R::http},
        {QStringLiteral("folder/file.htm"), R::Unknown, R::http},
        // A leading blank defeats the prefix rules, not the parse.
        {QStringLiteral(" FTP.x.com"), R::http, R::http},
        {QString(), R::Unknown, R::http},
    };
    const auto base = parsed(QStringLiteral("http://h/d/p.htm"));
    for (const auto& c : cases) {
        EXPECT_EQ(HttpUtility::GetResourceType(c.url, nullptr), c.withoutBase) << c.url.toStdString();
        EXPECT_EQ(HttpUtility::GetResourceType(c.url, base.get()), c.withHttpBase) << c.url.toStdString();
    }
}

TEST(ResourceTypeOfLink, NeverRaisesAndLeavesTheBaseAlone)
{
    const auto opaqueBase = parsed(QStringLiteral("mailto:x@y.z"));
    EXPECT_EQ(HttpUtility::GetResourceType(QStringLiteral("g.com"), opaqueBase.get()), ResourceType::http);
    EXPECT_EQ(HttpUtility::GetResourceType(QStringLiteral("http://[::1/x"), nullptr), ResourceType::Unknown);
    EXPECT_EQ(HttpUtility::GetResourceType(QStringLiteral("http://h:99999999999/"), nullptr),
              ResourceType::Unknown);
    EXPECT_EQ(opaqueBase->ToExternalForm()->ToString(), QStringLiteral("mailto:x@y.z"));
}
