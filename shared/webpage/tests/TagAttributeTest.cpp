// An attribute of a start tag read from page text as HTML reads it.
#include <gtest/gtest.h>

#include <QString>
#include <optional>

#include "shared/webpage/TagAttribute.h"

namespace {

TEST(TagAttribute, TheValueIsTheAttributesWholeValueDecodedOnce)
{
    const struct {
        QString tag;
        std::optional<QString> href;
    } cases[] = {
        {QStringLiteral("<a href=\"/files/my report.pdf\">x</a>"), QStringLiteral("/files/my report.pdf")},
        {QStringLiteral("<a href='/a \"b\" c'>"), QStringLiteral("/a \"b\" c")},
        {QStringLiteral("<A\n HREF=\"one.htm\">"), QStringLiteral("one.htm")},
        {QStringLiteral("<a href=/x/y.html class=z>"), QStringLiteral("/x/y.html")},
        {QStringLiteral("<a href=/x/y.html>text</a>"), QStringLiteral("/x/y.html")},
        {QStringLiteral("<a href = \"/n/a\nb.html\">"), QStringLiteral("/n/a\nb.html")},
        {QStringLiteral("<a href=\"a>b.html\">"), QStringLiteral("a>b.html")},
        {QStringLiteral("<a href=\"/q?x=a&amp;amp;b\">"), QStringLiteral("/q?x=a&amp;b")},
        {QStringLiteral("<a href=\"/q?a=1&copy=2&lt;&#x41;&#66;\">"), QStringLiteral("/q?a=1&copy=2<AB")},
        {QStringLiteral("<a href=/q?a&amp;b>"), QStringLiteral("/q?a&b")},
        // The first of two attributes of one name wins; names are whole.
        {QStringLiteral("<a href=\"first\" href=\"second\">"), QStringLiteral("first")},
        {QStringLiteral("<a data-href=\"no\" xhref=no>"), std::nullopt},
        {QStringLiteral("<a title=\"href=no\" href=yes>"), QStringLiteral("yes")},
        {QStringLiteral("<a name=anchor>no href</a>"), std::nullopt},
        {QStringLiteral("<a href>"), QString()},
        {QStringLiteral("<a href=\"\">"), QString()},
        // A tag cut off inside its quotes gives what it holds.
        {QStringLiteral("<a href=\"docs\\file.html"), QStringLiteral("docs\\file.html")},
        {QStringLiteral("<a/href=x>"), QStringLiteral("x")},
        {QString(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag.toStdString());
        EXPECT_EQ(TagAttribute::value(c.tag, u"href"), c.href);
    }
}

}  // namespace
