// Pages whose controls' form owners the tests check: hostile ones, each with
// the owner the browser gives its control "x", and generated pages of
// forms, templates, selects, tables and the places a "</form>" hides in. The
// form-owner tests of this folder check the hostile pages' owners; the
// browser tests load every page in the web engine and compare the owner of
// each control with ours.
#pragma once

#include <QString>
#include <QStringList>
#include <random>
#include <vector>

namespace htmltest {

struct FormPage {
    const char* markup;
    const char* owner;  // the id of the form owning the element with id "x", or "(none)"
};

// Each page opens its form inside an element that closes before "x" is
// made, so that only the form element pointer can give "x" that form.
inline const std::vector<FormPage>& hostileFormPages()
{
    static const std::vector<FormPage> pages = {
        // The form attribute comes first.
        {"<form id=f></form><form id=g><input id=x form=f></form>", "f"},
        {"<form id=g><input id=x form=r></form><form id=r></form>", "r"},
        {"<form id=a><input id=x form=b></form><form id=b></form>", "b"},
        {"<form id=g><input id=x form=missing></form>", "(none)"},
        {"<form id=g><input id=x form></form>", "(none)"},
        {"<div id=d></div><form id=g><select id=x form=d></select></form>", "(none)"},
        {"<p id=f></p><form id=f></form><form id=g><input id=x form=f></form>", "(none)"},
        {"<form id=f></form><form id=f></form><button id=x form=f></button>", "f"},
        {"<form id=F></form><form id=g><textarea id=x form=f></textarea></form>", "(none)"},
        {"<svg id=f></svg><form id=f></form><output id=x form=f></output>", "(none)"},
        {"<template><form id=t></form></template><form id=g><input id=x form=t></form>", "(none)"},
        {"<form id=f></form><div><fieldset id=x form=f></fieldset></div>", "f"},
        // The pointer survives a </form> the tree builder never takes to it.
        {"<div><form id=a></div><template></form></template><input id=x>", "a"},
        {"<table><form id=a><template></form></template><tr><td><input id=x></td></tr></table>", "a"},
        {"<div><form id=a></div><select></form></select><input id=x>", "a"},
        {"<div><form id=a></div><select><option></form><option></select><input id=x>", "a"},
        {"<table><form id=a><tr><td><select></form><option></select><input id=x></td></tr></table>", "a"},
        {"<div><form id=a></div><span></span title=\"</form>\"><input id=x>", "a"},
        {"<div><form id=a></div></x title='</form>'><input id=x>", "a"},
        {"<div><form id=a></div><form title=\"</form>\"><input id=x>", "a"},
        {"<div><form id=a></div><!DOCTYPE x \"</form>\"><input id=x>", "a"},
        {"<div><form id=a></div><? </form> ?><input id=x>", "a"},
        {"<div><form id=a></div><!x </form> ><input id=x>", "a"},
        {"<div><form id=a></div></ form><input id=x>", "a"},
        {"<div><form id=a></div><!--!> </form> --><input id=x>", "a"},
        {"<div><form id=a></div><svg><![CDATA[ > </form> ]]></svg><input id=x>", "a"},
        {"<div><form id=a></div><svg><form></form></svg><input id=x>", "a"},
        {"<div><form id=a></div><script><!--<script></script></form>--></script><input id=x>", "a"},
        {"<div><form id=a></div><textarea></form></textarea><input id=x>", "a"},
        {"<div><form id=a></div><title></form></title><input id=x>", "a"},
        {"<div><form id=a></div><style></form></style><input id=x>", "a"},
        {"<div><form id=a></div><xmp></form></xmp><input id=x>", "a"},
        {"<div><form id=a></div><p title=\"</form>\"><input id=x>", "a"},
        {"<div><form id=a></div><a href=x title=</form>><input id=x>", "a"},
        {"<div><form id=a></div></formx><input id=x>", "a"},
        // And goes with one it takes.
        {"<div><form id=a></div></form><input id=x>", "(none)"},
        {"<div><form id=a></div></FORM title=\"</form>\"/><input id=x>", "(none)"},
        {"<div><form id=a></div><!--> </form> --><input id=x>", "(none)"},
        {"<div><form id=a></div><![CDATA[ > </form> ]]><input id=x>", "(none)"},
        {"<div><form id=a></div><svg></form></svg><input id=x>", "(none)"},
        {"<div><form id=a></div><template></template></form><input id=x>", "(none)"},
        {"<div><form id=a></div><select></select></form><input id=x>", "(none)"},
        {"<div><form id=a></div><p title=a=\"</form>\"></form><input id=x>", "(none)"},
        {"<form id=a></form></form><input id=x>", "(none)"},
        {"<table><form id=a><tr><td>t</form>u<input id=x></td></tr></table>", "(none)"},
        // Ancestors and the rest of the tree builder's ways.
        {"<form id=a><input id=x></form>", "a"},
        {"<table><form id=a><tr><td><input id=x>", "a"},
        {"<form id=a><table><tr><td></form><input id=x>", "a"},
        {"<form id=a><div></form><input id=x>", "a"},
        {"<form id=a><form id=b><input id=x></form>", "a"},
        {"<form id=a></form><input id=x>", "(none)"},
        {"<template><form id=a></template><form id=b></form><input id=x>", "(none)"},
        {"<form id=a><!-- </form> --><input id=x></form>", "a"},
        {"<form id=a><script>'</form>'</script><input id=x></form>", "a"},
        {"<form id=a><textarea></form></textarea><input id=x></form>", "a"},
        {"<form id=a><p title='</form>'><input id=x></form>", "a"},
        {"<div><form id=a></div><select id=x></select>", "a"},
        {"<form id=a><template><form id=b></form></template><input id=x>", "a"},
    };
    return pages;
}

// A page of count random pieces: forms opened and closed in every place
// (inside an element that closes before the controls after it, in tables),
// templates, selects, controls with and without a form attribute (naming a
// form or another element), and "</form>" where the tokenizer or the tree
// builder passes it by. Only shapes the web engine and gumbo build the same
// tree for, and no formatting element: the adoption agency's moves are left
// out (see FormOwners.h).
inline QString generatedFormPage(std::mt19937& random, int count)
{
    // %1: a fresh id; %2: the id of a form made before, or of none.
    static const QStringList pieces = {
        "<form id=f%1>", "<form id=f%1>", "<form id=f%1>", "</form>", "</form>", "</form>", "</form>",
        "<div><form id=f%1></div>",
        "<div><form id=f%1></div>", "<table><form id=f%1><tr><td>", "<table><tr><td>", "</td></tr></table>",
        "</table>", "<input name=i%1>", "<input name=i%1>", "<input name=i%1>", "<input form=%2>",
        "<textarea form=%2></textarea>", "<button>b</button>", "<fieldset></fieldset>", "<fieldset>",
        "</fieldset>", "<output></output>", "<object></object>", "<select name=s%1><option>o</select>",
        "<select><option></form><option></select>", "<select><option></form>", "<template></form><input></template>",
        "<template><form id=t%1><input></form></template>", "<template><input form=%2></template>",
        "<template><table></form><tr><td><input></td></tr></table></template>", "</template>", "<div>", "</div>", "<p>", "</span title=\"</form>\">",
        "<span title='</form>'>s</span>", "<!-- </form> -->", "<script>'</form>'</script>", "<svg><form></form></svg>",
        "<p id=%2>", "text ",
    };
    QString page;
    QStringList ids{QStringLiteral("none")};
    for (int i = 0; i < count; ++i) {
        QString piece = pieces[int(random() % pieces.size())];
        if (piece.contains(QLatin1String("form id=f%1")))
            ids << QStringLiteral("f%1").arg(i);
        if (piece.contains(QLatin1String("%1")))
            piece = piece.arg(i);
        if (piece.contains(QLatin1String("%2")))
            piece = piece.arg(ids[int(random() % ids.size())]);
        page += piece;
    }
    return page;
}

}  // namespace htmltest
