#include <gtest/gtest.h>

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
    return QStringLiteral("(no element)");
}

}  // namespace

TEST(FormOwner, ParserAssociation)
{
    const struct {
        const char* markup;
        const char* owner;
    } cases[] = {
        {"<form id=a><input id=x></form>", "a"},
        {"<table><form id=a><tr><td><input id=x>", "a"},
        {"<form id=a><table><tr><td></form><input id=x>", "a"},
        {"<form id=a><form id=b><input id=x></form>", "a"},
        {"<form id=a><!-- </form> --><input id=x></form>", "a"},
        {"<form id=a><script>'</form>'</script><input id=x></form>", "a"},
        {"<form id=a><textarea></form></textarea><input id=x></form>", "a"},
        {"<form id=a><p title='</form>'><input id=x></form>", "a"},
        {"<form id=a></form><input id=x>", "(none)"},
        {"<form id=a><input id=x form=b></form><form id=b></form>", "a"},
        {"<table><form id=a><tr><td>t</form>u<input id=x></td></tr></table>", "(none)"},
        {"<div><form id=a></div><select id=x></select>", "a"},
        {"<template><form id=a><input id=x></form></template>", "(no element)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ownerOf(c.markup), c.owner) << c.markup;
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
