// Pages for the tests of the parse budget: stacks of open elements that end
// the searches for an element in scope, under tags that make gumbo walk the
// whole stack for each; and valid old-style pages whose elements nest a
// level deeper per line, as HTML has them.
#pragma once

#include <QByteArray>
#include <array>
#include <utility>
#include <vector>

namespace htmltest {

// Kinds of scope boundaries, each as the markup that opens one (or a few)
// of them.
inline constexpr std::array<std::pair<const char*, const char*>, 8> kBoundaries = {{
    {"object", "<object>"},
    {"applet", "<applet>"},
    {"marquee", "<marquee>"},
    {"td", "<table><td>"},
    {"th", "<table><th>"},
    {"caption", "<table><caption>"},
    {"table", "<table><td><table>"},
    {"template", "<template>"},
}};

// Tags that look through the whole stack, each with what must come before
// the stack for it to be looked for.
struct WalkingTag {
    const char* name;
    const char* before;
    const char* tag;
};
inline constexpr std::array<WalkingTag, 6> kWalkingTags = {{
    {"<html>", "", "<html>"},
    {"<body>", "", "<body>"},
    {"<form> in a form", "<form>", "<form>"},
    {"</form>", "<form>", "</form>"},
    {"</template>", "", "</template>"},
    {"table-scope </thead>", "<table><td>", "</thead>"},
}};

// `before`, `depth` repetitions of the boundary, then the tag repeated up
// to `bytes`.
inline QByteArray walkingPage(size_t boundary, size_t tag, int depth, qint64 bytes)
{
    const WalkingTag& w = kWalkingTags[tag];
    QByteArray page = QByteArray(w.before) + QByteArray(kBoundaries[boundary].second).repeated(depth);
    const QByteArray t(w.tag);
    if (page.size() < bytes)
        page += t.repeated(int((bytes - page.size() + t.size() - 1) / t.size()));
    return page;
}

// Valid pages of old-style markup, at least `bytes` each.
enum class OldStyle { FontLeftOpen1, FontLeftOpen2, FontLeftOpen3, FontSoup, Forum, BoldLeftOpen };
inline QByteArray oldStylePage(OldStyle kind, qint64 bytes)
{
    QByteArray line;
    switch (kind) {
    case OldStyle::FontLeftOpen1:
        line = "<p><font face=\"Verdana, Arial\">A paragraph of the page, in the font of the site.</p>\n";
        break;
    case OldStyle::FontLeftOpen2:
        line = "<p><font face=\"Verdana, Arial\" size=\"2\">A paragraph of the page, in the font of the site.</p>\n";
        break;
    case OldStyle::FontLeftOpen3:
        line = "<p><font face=\"Verdana, Arial\" size=\"2\" color=\"#333366\">A paragraph of the page, in the font "
               "of the site.</p>\n";
        break;
    case OldStyle::FontSoup:
        line = "<font><font color=\"#990000\">News item of the day</font><br><font size=1>posted by the editor<br>\n";
        break;
    case OldStyle::Forum:
        line = "<div class=\"post\"><div class=\"author\">member</div>A reply in the thread, some sentences long: "
               "lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt.\n";
        break;
    case OldStyle::BoldLeftOpen:
        line = "<p><b>Label:</b> the text of the entry <b>value</p>\n";
        break;
    }
    QByteArray page = "<html><head><title>Page</title></head><body>\n";
    page += line.repeated(int((bytes - page.size() + line.size() - 1) / line.size()));
    return page;
}

}  // namespace htmltest
