#include <gtest/gtest.h>

#include "shared/text/HtmlDecode.h"
#include "tests/support/Growth.h"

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

TEST(HtmlDecode, TextOfMillionsOfEntitiesDecodesInLinearTime)
{
    // A replace that moves the rest of the text for each thousand hits costs
    // the square of their number: at these sizes it grows about 15 times for
    // four times the entities.
    EXPECT_EQ(htmlDecode(QStringLiteral("&lt;").repeated(4'000'000)), QString(4'000'000, u'<'));
    // Megabytes at either size: against a pass over the same text, back to
    // back, which meets the same caches.
    const testsupport::BaselinedGrowth growth = testsupport::timedGrowthOverBaseline(
        1'000'000, "entities",
        [](qint64 n) {
            const QString page = QStringLiteral("&lt;").repeated(n);
            return testsupport::StepAndBaseline{[page] { htmlDecode(page); }, [page] { testsupport::passOver(page); }};
        },
        {.mostSize = 8'000'000});
    EXPECT_TRUE(testsupport::isLinearOverBaseline(growth));
}
