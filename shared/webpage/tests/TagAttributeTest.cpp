// An attribute of a start tag read from page text as HTML reads it.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <optional>

#include "platform/html/HtmlCollection.h"
#include "platform/html/HtmlDocument.h"
#include "platform/html/HtmlElement.h"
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

// The common forms are decoded without the page parser; on every kind of
// "&" a value holds, the result is the parser's own reading of the tag.
TEST(TagAttribute, EntitiesReadAsThePageParserReadsThem)
{
    const QStringList values = {
        "/q?a=1&b=2",         "/q?a=1&amp;b=2",    "/q?x=a&amp;amp;b", "a & b && c",      "&lt;&gt;&quot;&apos;",
        "&copy=1&copy;&copy", "&notit;&notin;x",   "&AMP;&Amp;",       "&#65;&#x42;&#0;", "&#x80;&#150;&#xD800;",
        "&amp",               "&ampx&amp=&amp;=",  "x&",               "&;&#;&#x;",       "caf&eacute; \u00e9",
        "&b=2&amp;c&d;",      "&nbsp;&NotEqualTilde;"};
    for (const QString& value : values) {
        for (const QChar quote : {QChar(u'"'), QChar(u'\''), QChar()}) {
            if (quote == QChar() && value.contains(u' '))
                continue;
            const QString tag = QStringLiteral("<a href=") + (quote.isNull() ? QString() : QString(quote)) + value
                + (quote.isNull() ? QString() : QString(quote)) + QStringLiteral(">");
            SCOPED_TRACE(tag.toStdString());
            const auto doc = html::HtmlDocument::parseText(tag, QString());
            const auto parserValue = doc->getElementsByTagName(u"A").item(0).getAttribute(u"href");
            EXPECT_EQ(TagAttribute::value(tag, u"href"), parserValue);
        }
    }
}

}  // namespace
