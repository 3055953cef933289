// Pages for the tests of the parse budget: pages built for the slow paths
// of gumbo's parse (stacks of open elements that end the searches for an
// element in scope under tags that make gumbo walk the whole stack for each,
// attribute searches per character or per attribute, long foreign names
// compared per end tag, raw text full of end-tag candidates), and valid
// pages of the same shapes and sizes that must parse (old-style pages
// whose elements nest a level deeper per line, nested layout tables,
// minified script).
#pragma once

#include <QByteArray>
#include <array>
#include <utility>
#include <vector>

#include "platform/html/ParseBudget.h"

namespace htmltest {

// The processor time a test gives the parses it means to refuse for their
// time (html::ScopedParseTimeLimit): refused there, a page shows all that a
// page refused at its whole limit shows, in a fraction of the time.
inline constexpr qint64 kRefusalNanos = 250'000'000 * html::ParseLimits::kSanitizerSlowdown;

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

// Repeats unit until page holds at least bytes.
inline void fillTo(QByteArray& page, const QByteArray& unit, qint64 bytes)
{
    if (page.size() < bytes)
        page += unit.repeated(int((bytes - page.size() + unit.size() - 1) / unit.size()));
}

// Pages built for gumbo's slow paths, each of about `bytes`.
enum class Hostile {
    // a MathML <annotation-xml> with many attributes, then text: every
    // character looks for "encoding" among them
    AnnotationXmlText,
    // one tag with many attributes, then its last attribute repeated: each
    // repeat is compared with all of them
    DuplicateAttributes,
    // a stack of svg elements with 2,000-letter names, then end tags no
    // element matches: each compares every name letter by letter
    LongForeignNamesThenEndTags,
    // raw text full of end-tag candidates that never close their element
    ScriptFullOfEndTagCandidates,
    StyleFullOfEndTagCandidates,
    TitleFullOfEndTagCandidates,
    TextareaFullOfEndTagCandidates,
    // 20,000 open divs, a formatting element, then text: every character
    // looks for the element among the open ones
    TextUnderDeepFormatting,
    // 20,000 open divs, then end tags without their element
    UnmatchedEndTagsUnderDeepStack,
    // the adoption agency on every tag
    AnchorDivRepeated,
    BoldTableCellRepeated,
    // markers: a caption (a scope boundary and a marker) per tag
    CaptionsOpened,
    // templates nested, then end tags of templates
    TemplatesThenEndTags,
    // a frameset after an implied body that gumbo then destroys
    FramesetAfterBody,
};

struct HostileShape {
    Hostile kind;
    const char* name;
};
inline constexpr std::array<HostileShape, 14> kHostileShapes = {{
    {Hostile::AnnotationXmlText, "annotation_xml_text"},
    {Hostile::DuplicateAttributes, "duplicate_attributes"},
    {Hostile::LongForeignNamesThenEndTags, "long_foreign_names_then_end_tags"},
    {Hostile::ScriptFullOfEndTagCandidates, "script_full_of_end_tag_candidates"},
    {Hostile::StyleFullOfEndTagCandidates, "style_full_of_end_tag_candidates"},
    {Hostile::TitleFullOfEndTagCandidates, "title_full_of_end_tag_candidates"},
    {Hostile::TextareaFullOfEndTagCandidates, "textarea_full_of_end_tag_candidates"},
    {Hostile::TextUnderDeepFormatting, "text_under_deep_formatting"},
    {Hostile::UnmatchedEndTagsUnderDeepStack, "unmatched_end_tags_under_deep_stack"},
    {Hostile::AnchorDivRepeated, "anchor_div_repeated"},
    {Hostile::BoldTableCellRepeated, "bold_table_cell_repeated"},
    {Hostile::CaptionsOpened, "captions_opened"},
    {Hostile::TemplatesThenEndTags, "templates_then_end_tags"},
    {Hostile::FramesetAfterBody, "frameset_after_body"},
}};

inline QByteArray hostilePage(Hostile kind, qint64 bytes)
{
    QByteArray page;
    page.reserve(bytes + 4096);
    switch (kind) {
    case Hostile::AnnotationXmlText: {
        page = "<math><annotation-xml";
        for (int i = 0; page.size() < bytes / 2; ++i)
            page += " a" + QByteArray::number(i);
        page += ">";
        fillTo(page, "x", bytes);
        break;
    }
    case Hostile::DuplicateAttributes: {
        page = "<p";
        QByteArray last;
        for (int i = 0; page.size() < bytes / 2; ++i) {
            last = " a" + QByteArray::number(i);
            page += last;
        }
        fillTo(page, last, bytes);
        page += ">x";
        break;
    }
    case Hostile::LongForeignNamesThenEndTags:
        page = "<svg>" + ("<" + QByteArray(2000, 'n') + ">").repeated(95);
        fillTo(page, "</y>", bytes);
        break;
    case Hostile::ScriptFullOfEndTagCandidates:
        page = "<script>";
        fillTo(page, "</s", bytes);
        break;
    case Hostile::StyleFullOfEndTagCandidates:
        page = "<style>";
        fillTo(page, "</s", bytes);
        break;
    case Hostile::TitleFullOfEndTagCandidates:
        page = "<title>";
        fillTo(page, "</t", bytes);
        break;
    case Hostile::TextareaFullOfEndTagCandidates:
        page = "<textarea>";
        fillTo(page, "</t", bytes);
        break;
    case Hostile::TextUnderDeepFormatting:
        page = QByteArray("<div>").repeated(20000) + "<b>";
        fillTo(page, "x", bytes);
        break;
    case Hostile::UnmatchedEndTagsUnderDeepStack:
        page = QByteArray("<div>").repeated(20000);
        fillTo(page, "</li>", bytes);
        break;
    case Hostile::AnchorDivRepeated:
        fillTo(page, "<a><div>", bytes);
        break;
    case Hostile::BoldTableCellRepeated:
        fillTo(page, "<b><table><td>", bytes);
        break;
    case Hostile::CaptionsOpened:
        fillTo(page, "<table><caption>", bytes);
        break;
    case Hostile::TemplatesThenEndTags:
        page = QByteArray("<template>").repeated(int(bytes / 20));
        fillTo(page, "</template>", bytes);
        break;
    case Hostile::FramesetAfterBody:
        page = "<div></div><frameset><frame src=a></frameset>";
        fillTo(page, "<frame src=a>", bytes);
        break;
    }
    return page;
}

// Valid pages of the shapes above that browsers and gumbo parse quickly.
enum class Valid {
    // layout tables nested `depth` deep, each closed: every </td> is
    // handled at the top of the stack
    NestedLayoutTables,
    // minified script whose text holds "a</s" again and again
    ScriptWithEndTagCandidates,
};

inline QByteArray nestedLayoutTables(int depth)
{
    return "<html><body>" + QByteArray("<table><tr><td>").repeated(depth) + "cell" +
           QByteArray("</td></tr></table>").repeated(depth) + "</body></html>";
}

inline QByteArray scriptWithEndTagCandidates(qint64 bytes)
{
    QByteArray page = "<html><head><script>var x=0;";
    fillTo(page, "if(a</s.length)x++;", bytes);
    page += "</script></head><body><p>text</p></body></html>";
    return page;
}

}  // namespace htmltest
