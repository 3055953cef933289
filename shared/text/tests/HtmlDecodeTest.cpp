#include <gtest/gtest.h>

#include "shared/text/HtmlDecode.h"

TEST(HtmlDecode, DecodesFiveEntitiesInFixedOrderWithoutCase)
{
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {"", ""},
        {"a&nbsp;b", "a b"},
        {"&NBSP;&Amp;&GT;&lT;&quot;", " &><\""},
        {"&lt;b&gt;", "<b>"},
        {"&amp;lt;", "<"},            // "&amp;" is decoded before "&lt;"
        {"&amp;nbsp;", "&nbsp;"},     // ... but after "&nbsp;"
        {"&amp;amp;", "&amp;"},       // one pass per entity
        {"&#39; &apos; &copy;", "&#39; &apos; &copy;"},
        {QString::fromUtf8("Привет&nbsp;мир"), QString::fromUtf8("Привет мир")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(htmlDecode(c.text), c.expected) << c.text.toStdString();
}

TEST(HtmlDecode, TextOfMillionsOfEntitiesDecodesAsAShortOneDoes)
{
    // A replace that moves the rest of the text for each group of hits
    // takes seconds on this text.
    EXPECT_EQ(htmlDecode(QStringLiteral("&lt;").repeated(4'000'000)), QString(4'000'000, u'<'));
}
