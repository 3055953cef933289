/*
 * Checks which form owns a control and which controls a form's elements collection lists. ownerOf
 * parses a page, takes the first element with id x and turns its owner into a string, which the
 * first test compares with the owner stored beside each hostile page.
 */
#include <gtest/gtest.h>

#include "platform/html/tests/FormPages.h"
#include "platform/html/tests/HtmlTestSupport.h"

namespace {

// The id of the owner of the element with id "x" ("" when it has none).
QString ownerOf(const char* markup)
{
    const auto doc = htmltest::parse(QString::fromUtf8(markup));
    const html::HtmlCollection all = doc->all();
    for (qint32 i = 0; i < all.length(); ++i) {
        if (all.item(i).id() == QLatin1String("x")) {
            const html::HtmlElement form = all.item(i).form();
            return form.isNull() ? QStringLiteral("(none)") : form.id();
        }
    }
    // Kept apart from "(none)", so a page that lost its control cannot pass as one whose control
    // has no owner.
    return QStringLiteral("(no element)");
}

}  // namespace

TEST(FormOwner, TheFormAttributeThenTheTreeBuildersFormPointer)
{
    for (const htmltest::FormPage& page : htmltest::hostileFormPages())
        EXPECT_EQ(ownerOf(page.markup), page.owner) << page.markup;
    // Template contents are not in all(), so x is never found.
    EXPECT_EQ(ownerOf("<template><form id=a><input id=x></form></template>"), "(no element)");
}

TEST(FormOwner, ElementsInTreeOrderWithoutImageInputs)
{
    const auto doc = htmltest::parse(
        "<form id=f><input name=a><table><tr><td><input type=image name=i><select name=b></select></td></tr>"
        "</table><button name=c></button><object name=d></object><output name=e></output><textarea name=g>"
        "</textarea></form>");
    const html::HtmlCollection elements = doc->forms().item(0).elements();
    QStringList names;
    for (qint32 i = 0; i < elements.length(); ++i)
        names << elements.item(i).name();
    EXPECT_EQ(names.join(','), "a,b,c,d,e,g");
}
