/*
 * Parses small pages and checks what their elements, collections and forms report: names,
 * attributes, types, values, selected options and element paths. Expectations sit mostly in tables
 * of markup and answer, with a separate parse for each row, so no case depends on another. Two
 * tests also measure growth: they pair the work under test with a baseline on the same page and
 * require the one to stay linear over the other. Within a measured parse the order matters, since
 * the parse cost is read straight after it and a forced stop is armed straight before it.
 */
#include <gtest/gtest.h>

#include "platform/html/ParseTestSeam.h"
#include "platform/html/tests/HtmlTestSupport.h"
#include "tests/support/Growth.h"

using html::HtmlElement;

namespace {

// The lookup ignores letter case, as the tests below show, and takes the first match in document
// order, so a tag that occurs twice in the markup yields the earlier element.
HtmlElement first(const std::shared_ptr<const html::HtmlDocument>& doc, const char* tag)
{
    return doc->getElementsByTagName(QString::fromUtf8(tag)).item(0);
}

// The document is a temporary whose shared_ptr ends with the return statement, so callers depend
// on the element itself keeping alive whatever it reads afterwards.
HtmlElement only(const QString& markup, const char* tag)
{
    return first(htmltest::parse(markup), tag);
}

}  // namespace

TEST(Properties, NamesAndAttributes)
{
    // The anchor carries four special cases at once: an upper-case attribute name, a second href,
    // an empty name, and a title with no value.
    const auto doc = htmltest::parse(
        "<dív id=u>x</dív><svg><foreignObject/></svg><a HREF='/x?a=1&amp;b' href=dup name='' title>t</a>");
    // Upper-casing covers ASCII letters only: d and v change, í stays as written.
    EXPECT_EQ(first(doc, "dív").tagName(), QStringLiteral("DíV"));
    // The SVG element is found by its lower-case name and has an upper-case tagName, while
    // localName keeps the mixed case.
    EXPECT_EQ(first(doc, "foreignobject").tagName(), "FOREIGNOBJECT");
    EXPECT_EQ(first(doc, "foreignobject").localName(), "foreignObject");
    const HtmlElement a = first(doc, "a");
    EXPECT_EQ(a.getAttribute(u"HREF").value(), "/x?a=1&b");  // first duplicate wins, entity-decoded, raw
    // An attribute written without a value is present and empty; one that is absent, as rel is
    // below, has no value at all. Code that asks whether an attribute exists must test
    // has_value(), not compare with "".
    EXPECT_EQ(a.getAttribute(u"title").value(), "");
    EXPECT_FALSE(a.getAttribute(u"rel").has_value());
    // The shorthand getters drop that distinction: name is present but empty, id is absent, and
    // both read as "".
    EXPECT_EQ(a.name(), "");
    EXPECT_EQ(a.id(), "");
    // The climb through parents ends at html, whose parent is the null element, so a loop over
    // ancestors can stop on isNull().
    EXPECT_TRUE(doc->documentElement().parentElement().isNull());
    EXPECT_EQ(first(doc, "body").parentElement().tagName(), "HTML");
}

TEST(Properties, InputAndButtonTypes)
{
    // Known types come back in lower case, and a missing or unlisted one falls back to the tag's
    // default: "email" on an input reads as "text", "foo" on a button as "submit".
    const struct {
        const char* markup;
        const char* tag;
        const char* type;
    } cases[] = {
        {"<input>", "input", "text"},          {"<input type=CheckBox>", "input", "checkbox"},
        {"<input type=email>", "input", "text"}, {"<input type=IMAGE>", "input", "image"},
        {"<input type=hidden>", "input", "hidden"}, {"<button>", "button", "submit"},
        {"<button type=foo>", "button", "submit"}, {"<button type=RESET>", "button", "reset"},
        {"<button type=button>", "button", "button"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(only(c.markup, c.tag).type(), c.type) << c.markup;
}

TEST(Properties, Values)
{
    // The fallback depends on the type: a checkbox without a value attribute gives "on", a plain
    // input gives "". A file input gives "" even when the markup sets a value, and a textarea
    // takes its value from its decoded content. Spaces around a value are kept.
    const struct {
        const char* markup;
        const char* tag;
        const char* value;
    } cases[] = {
        {"<input value=' a '>", "input", " a "},  {"<input>", "input", ""},
        {"<input type=checkbox>", "input", "on"}, {"<input type=radio value=r>", "input", "r"},
        {"<input type=file value=x>", "input", ""}, {"<textarea>a&amp;b</textarea>", "textarea", "a&b"},
        {"<button value=b>x</button>", "button", "b"}, {"<button>x</button>", "button", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(only(c.markup, c.tag).value(), c.value) << c.markup;
}

TEST(Properties, MaxLength)
{
    // 2147483647, the largest qint32, stands for no limit. Digits are read after leading space and
    // up to the first other character, so "12px" gives 12. Negative, non-numeric and overflowing
    // values give no limit, but 0 is a real limit and must not be taken for a missing one.
    const struct {
        const char* markup;
        qint32 maxLength;
    } cases[] = {
        {"<input>", 2147483647},          {"<input maxlength=12>", 12},
        {"<input maxlength=' 7'>", 7},    {"<input maxlength=12px>", 12},
        {"<input maxlength=-1>", 2147483647}, {"<input maxlength=abc>", 2147483647},
        {"<input maxlength=99999999999>", 2147483647}, {"<input maxlength=0>", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(only(c.markup, "input").maxLength(), c.maxLength) << c.markup;
}

TEST(Properties, CollectionsAndForms)
{
    // The link and form inside the template must stay out of the counts below. The frameset comes
    // after body content has begun, so the parser drops it and its frames and the page stays an
    // ordinary body page.
    const auto doc = htmltest::parse(
        "<template><a href=t></a><form></form></template><a href=1><area href=2><A href=3>"
        "<frameset><frame><frame></frameset><iframe></iframe>"
        "<form action=a.asp METHOD=Post><input type=image><input name=b><fieldset></fieldset><keygen></form>");
    // Two, from href=1 and href=3: the area is another tag, and the template's link is not
    // counted.
    EXPECT_EQ(doc->all().tags(u"A").length(), 2);
    EXPECT_EQ(doc->getElementsByTagName(u"a").length(), 2);
    EXPECT_EQ(doc->forms().length(), 1);
    const HtmlElement form = doc->forms().item(0);
    // The action is the attribute as written, not resolved against an address. The method is
    // lower-cased, and anything unknown, such as put, becomes get.
    EXPECT_EQ(form.action(), "a.asp");
    EXPECT_EQ(form.method(), "post");
    EXPECT_EQ(only("<form method=put>", "form").method(), "get");
    EXPECT_EQ(only("<form>", "form").method(), "get");
    EXPECT_EQ(only("<form>", "form").action(), "");
    const html::HtmlCollection elements = form.elements();
    // Of the form's four children only two are listed: the image input and the keygen are left
    // out, while the fieldset counts although it holds no value.
    ASSERT_EQ(elements.length(), 2);
    EXPECT_EQ(elements.item(0).name(), "b");
    EXPECT_EQ(elements.item(1).tagName(), "FIELDSET");
    // The template element itself may be listed, but nothing beneath it may be.
    for (qint32 i = 0; i < doc->all().length(); ++i)
        EXPECT_FALSE(doc->all().item(i).localName() == "template" && doc->all().item(i).all().length() > 0);
    const auto frames = htmltest::parse("<frameset><frame src=a><frame src=b></frameset>");
    EXPECT_EQ(frames->framesLength(), 2);
    // An iframe after the closed frameset is dropped by the parser, so only the two frames count.
    // In a body page the iframes are counted instead, including the last one, which is never
    // closed.
    EXPECT_EQ(htmltest::parse("<frameset><frame><frame></frameset><iframe>")->framesLength(), 2);
    EXPECT_EQ(htmltest::parse("<p><iframe></iframe><iframe></iframe><iframe>")->framesLength(), 3);
    const HtmlElement body = first(doc, "body");
    EXPECT_EQ(body.all().length(), doc->all().length() - 4);  // without html, head, template, body
}

TEST(Properties, OptionSelectedness)
{
    // Gives one mark for each option in document order, x for selected and - for not, so "-x-"
    // means that only the second of three is selected.
    auto selectedOf = [](const char* markup) {
        QString marks;
        const html::HtmlCollection options = only(QString::fromUtf8(markup), "select").options();
        for (qint32 i = 0; i < options.length(); ++i)
            marks += options.item(i).selected() ? QLatin1Char('x') : QLatin1Char('-');
        return marks;
    };
    // A drop-down with nothing marked selects its first option that is not disabled, either by
    // itself or through its group.
    EXPECT_EQ(selectedOf("<select><option>a<option>b</select>"), "x-");
    EXPECT_EQ(selectedOf("<select><option disabled>a<option>b</select>"), "-x");
    EXPECT_EQ(selectedOf("<select><optgroup disabled><option>a</optgroup><option>b</select>"), "-x");
    // Where one choice is allowed, the last option marked selected wins and the earlier ones lose
    // their mark.
    EXPECT_EQ(selectedOf("<select><option selected>a<option selected>b<option>c</select>"), "-x-");
    // With multiple, or with a size above 1, no option is selected by default. Size alone does not
    // allow several choices, though: in the next size=4 case the last mark still wins, whereas
    // multiple keeps both.
    EXPECT_EQ(selectedOf("<select multiple><option>a<option>b</select>"), "--");
    EXPECT_EQ(selectedOf("<select size=4><option>a<option>b</select>"), "--");
    EXPECT_EQ(selectedOf("<select size=4><option selected>a<option selected>b<option>c</select>"), "-x-");
    EXPECT_EQ(selectedOf("<select size=4><option>a<option selected>b<option>c</select>"), "-x-");
    EXPECT_EQ(selectedOf("<select multiple><option selected>a<option selected>b</select>"), "xx");
    EXPECT_EQ(selectedOf("<select size=1><option>a<option>b</select>"), "x-");
    // Runs of white space, the line break included, become one space, the ends are trimmed and the
    // script's text is skipped. Without a value attribute, value() gives this same text.
    const HtmlElement option =
        only("<select><option>  one \n <b>two</b><script>x</script>  </option></select>", "option");
    EXPECT_EQ(option.text(), "one two");
    EXPECT_EQ(option.value(), "one two");
    EXPECT_TRUE(only("<select><optgroup disabled><option>a</select>", "option").disabled());
    // An option takes disabled from itself or from its optgroup, not from another ancestor such as
    // a div. The attribute name is matched whole and without regard to case, so disabledx does not
    // count.
    const struct {
        const char* markup;
        const char* tag;
        bool disabled;
    } disabledCases[] = {
        {"<select><optgroup DISABLED><option>a</select>", "optgroup", true},
        {"<select><optgroup disabledx><option>a</select>", "option", false},
        {"<select><optgroup><option>a</select>", "option", false},
        {"<select><option disabled>a</select>", "option", true},
        {"<div disabled><option>a</option></div>", "option", false},
        {"<input disabled>", "input", true},
        {"<svg><option disabled></option></svg>", "option", true},
    };
    for (const auto& c : disabledCases)
        EXPECT_EQ(only(QString::fromUtf8(c.markup), c.tag).disabled(), c.disabled) << c.markup;
}

TEST(Properties, OptionsOfAGroupWithManyAttributesCostWhatThePageIs)
{
    // One optgroup with many attributes (their names begin as "disabled"
    // does; the last is "disabled" itself), then many options, and an
    // enabled option after the group. Every option once read the group's
    // attributes, which made our work the product of the two: 30 s for a
    // page of 2 MB. Both grow with the page, an attribute for every 16
    // options. The pages are small enough for any processor's caches at
    // both sizes, so that only the work itself grows: each measurement runs
    // the step as many times as it takes to be timed.
    const auto page = [](qint64 options) {
        QByteArray markup = "<select><optgroup";
        // 4,000 options bring 250 of these attributes and 16,000 bring 1,000. Work that multiplied
        // the two would go from 1 million steps to 16 million for a page four times as long.
        for (qint64 i = 0; i < options / 16; ++i)
            markup += " disable" + QByteArray::number(i);
        // The real attribute comes last, so a scan of the group's attributes has to pass all the
        // others before it finds it.
        markup += " disabled>" + QByteArray("<option>x").repeated(options) + "</optgroup><option>last</select>";
        return markup;
    };
    for (const qint64 options : {4000, 16000}) {
        const auto doc = html::HtmlDocument::parse(page(options), {}, {});
        // The options in the group are all disabled through it, so the default choice has to pass
        // every one of them and land on the single option after the group.
        const html::HtmlCollection all = first(doc, "select").options();
        ASSERT_EQ(all.length(), options + 1);
        EXPECT_FALSE(all.item(0).selected());
        EXPECT_TRUE(all.item(0).disabled());
        EXPECT_TRUE(all.item(all.length() - 1).selected());
        EXPECT_FALSE(all.item(all.length() - 1).disabled());
    }
    // Our own work, the parse less gumbo's part, against a parse of the same
    // page that stops where our tables would be built (gumbo's tree, counted
    // and the tables' room made); and every option's disabled() after it,
    // against a walk of the same options reading an attribute of each and
    // its parent. Each pair is measured back to back.
    const testsupport::BaselinedGrowth parsing = testsupport::timedGrowthOverBaseline(
        4000, "options",
        [&](qint64 options) {
            // The markup is built in the capture, before the step runs, so making the string is
            // not part of what is measured. The step returns its own time because gumbo's share
            // has to be taken off it.
            return testsupport::StepAndBaseline{[markup = page(options)] {
                                                    const qint64 start = testsupport::threadCpuNanos();
                                                    html::HtmlDocument::parse(markup, {}, {});
                                                    // lastParseCost() speaks of the latest parse, so no
                                                    // other parse may come between the one above and
                                                    // this read.
                                                    return testsupport::threadCpuNanos() - start -
                                                           html::lastParseCost().cpuNanos;
                                                },
                                                [markup = page(options)] {
                                                    // The request holds for one parse only and is made
                                                    // anew in each run; otherwise later runs would build
                                                    // the tables too and the baseline would contain the
                                                    // work it is compared with.
                                                    html::failNextParseAt(html::ParseStep::Convert);
                                                    html::HtmlDocument::parse(markup, {}, {});
                                                }};
        },
        {.mostSize = 4000, .runs = 5});
    EXPECT_TRUE(testsupport::isLinearOverBaseline(parsing));
    const testsupport::BaselinedGrowth asking = testsupport::timedGrowthOverBaseline(
        4000, "options",
        [&](qint64 options) {
            // Parsed once, outside both steps. Each lambda copies the shared_ptr, which keeps the
            // document alive after this function returns.
            std::shared_ptr<const html::HtmlDocument> doc = html::HtmlDocument::parse(page(options), {}, {});
            return testsupport::StepAndBaseline{[doc] {
                                                    const html::HtmlCollection all = doc->getElementsByTagName(u"option");
                                                    for (qint32 i = 0; i < all.length(); ++i)
                                                        all.item(i).disabled();
                                                },
                                                [doc] {
                                                    const html::HtmlCollection all = doc->getElementsByTagName(u"option");
                                                    qint32 seen = 0;
                                                    for (qint32 i = 0; i < all.length(); ++i) {
                                                        const HtmlElement option = all.item(i);
                                                        // No option has the attribute itself, so this lookup
                                                        // finds nothing; the parent read below adds one for
                                                        // each option and makes the sum positive.
                                                        seen += option.getAttribute(u"disabled").has_value() ? 1 : 0;
                                                        seen += option.parentElement().isNull() ? 0 : 1;
                                                    }
                                                    EXPECT_GT(seen, 0);
                                                }};
        },
        {.mostSize = 4000, .runs = 5});
    EXPECT_TRUE(testsupport::isLinearOverBaseline(asking));
}

TEST(Properties, ElementPaths)
{
    // The inputs cover the ways to be labelled: by name, by id when the name is empty, by name
    // when both are set, and by neither.
    const auto doc = htmltest::parse(
        "<table><tr><td><form id=f1 action=search.asp><input name=q><input name='' id=i><input id=j name=n>"
        "<input></form></td></tr></table><form></form>");
    const html::HtmlCollection inputs = doc->getElementsByTagName(u"input");
    // The path starts at BODY, leaving html out, and includes the TBODY that the parser inserts. A
    // form adds its id and its action, an input its label.
    EXPECT_EQ(html::elementPath(inputs.item(0)), "/BODY/TABLE/TBODY/TR/TD/FORM:f1:search.asp/INPUT:q");
    EXPECT_EQ(html::elementDescription(inputs.item(1)), "/INPUT:i");
    EXPECT_EQ(html::elementDescription(inputs.item(2)), "/INPUT:n");
    EXPECT_EQ(html::elementDescription(inputs.item(3)), "/INPUT");
    // A form with neither id nor action keeps one colon, unlike the unlabelled input above, which
    // has none.
    EXPECT_EQ(html::elementDescription(doc->forms().item(1)), "/FORM:");
    // html appears in a path only when it is the element asked about; the null element gives an
    // empty path.
    EXPECT_EQ(html::elementPath(doc->documentElement()), "/HTML");
    EXPECT_EQ(html::elementPath(first(doc, "body")), "/BODY");
    EXPECT_EQ(html::elementPath(HtmlElement()), "");
}

// A path is compared without being put together: the matcher agrees with
// the path's text (its oracle) for every element of a page, and comparing
// every input of n nested fieldsets costs about the page, not n squared.
TEST(Properties, ElementPathsAreComparedWithoutTheirText)
{
    // The inputs named q lie at different depths, so a matcher that compared only the last part
    // would confuse them. The id at the end is one character outside the basic plane, which takes
    // two UTF-16 units in a QString.
    const auto doc = htmltest::parse(
        "<table><tr><td><form id=f1 action=search.asp><input name=q><input name='' id=i><input id=j name=n>"
        "<fieldset><input><fieldset><input name=q></fieldset></fieldset></form></td></tr></table><form></form>"
        "<p id=\xF0\x9F\x98\x80>a<b>b</b></p>");
    const html::HtmlCollection all = doc->all();
    for (qint32 i = 0; i < all.length(); ++i) {
        const QString text = html::elementPath(all.item(i));
        // One matcher is asked about every element in turn, so an answer for one must not disturb
        // the next.
        html::ElementPathTable::Matcher matcher(text);
        QStringList matching, oracle;
        for (qint32 j = 0; j < all.length(); ++j) {
            if (html::ElementPathRef(all.item(j)).matches(matcher))
                matching << QString::number(j);
            if (html::elementPath(all.item(j)) == text)
                oracle << QString::number(j);
        }
        // Lists of indexes are compared rather than counts, so a wrong match cannot make up for a
        // missed one.
        EXPECT_EQ(matching, oracle) << text.toStdString();
    }
    // A live page's table: rows name earlier rows only.
    const auto rows = html::ElementPathTable::fromRows({"/BODY", "/FORM::a", "/INPUT:q", "/INPUT:q"}, {-1, 0, 1, 1});
    ASSERT_TRUE(rows);
    EXPECT_EQ(html::ElementPathRef(rows, 3).text(), "/BODY/FORM::a/INPUT:q");
    html::ElementPathTable::Matcher q("/BODY/FORM::a/INPUT:q");
    // Rows 2 and 3 have the same text and both match; row 1 is only the beginning of the path and
    // does not.
    EXPECT_TRUE(html::ElementPathRef(rows, 2).matches(q));
    EXPECT_TRUE(html::ElementPathRef(rows, 3).matches(q));
    EXPECT_FALSE(html::ElementPathRef(rows, 1).matches(q));
    // The matcher already used on table rows also accepts a path held as plain text.
    EXPECT_TRUE(html::ElementPathRef(QStringLiteral("/BODY/FORM::a/INPUT:q")).matches(q));
    // Refused in turn: a parent that comes later, a row that is its own parent, more parents than
    // rows, and a negative other than -1. With parents always earlier, each step up lowers the
    // index, so a climb must end.
    EXPECT_FALSE(html::ElementPathTable::fromRows({"/A", "/B"}, {1, -1}));
    EXPECT_FALSE(html::ElementPathTable::fromRows({"/A", "/B"}, {-1, 1}));
    EXPECT_FALSE(html::ElementPathTable::fromRows({"/A"}, {-1, 0}));
    EXPECT_FALSE(html::ElementPathTable::fromRows({"/A"}, {-2}));

    // Nothing is closed, so each fieldset lies inside the one before and the last input is the
    // deepest. For n = 2000 the paths of all inputs together hold about 2 million fieldset parts,
    // which is the square cost the comparison has to avoid.
    auto nested = [](int n) {
        QString page = QStringLiteral("<form>");
        for (int i = 0; i < n; ++i)
            page += QStringLiteral("<fieldset><input>");
        return htmltest::parse(page);
    };
    // Against a walk of the same inputs reading each one's parent, after
    // the deepest one's path, back to back.
    const testsupport::BaselinedGrowth comparing = testsupport::timedGrowthOverBaseline(
        2000, "fieldsets",
        [&](qint64 n) {
            std::shared_ptr<const html::HtmlDocument> doc = nested(int(n));
            return testsupport::StepAndBaseline{
                [doc] {
                    const html::HtmlCollection inputs = doc->getElementsByTagName(u"input");
                    // The only path put together as text in this step; the inputs are then
                    // compared through their refs.
                    html::ElementPathTable::Matcher deepest(html::elementPath(inputs.item(inputs.length() - 1)));
                    qint32 found = 0;
                    for (qint32 i = 0; i < inputs.length(); ++i)
                        found += html::ElementPathRef(inputs.item(i)).matches(deepest) ? 1 : 0;
                    // Each input sits at its own depth, so the deepest path fits just one.
                    EXPECT_EQ(found, 1);
                },
                [doc] {
                    const html::HtmlCollection inputs = doc->getElementsByTagName(u"input");
                    // The baseline builds the same long path, so that cost is on both sides and
                    // the comparison shows only what matching adds.
                    const QString deepest = html::elementPath(inputs.item(inputs.length() - 1));
                    qint32 found = 0;
                    for (qint32 i = 0; i < inputs.length(); ++i)
                        found += inputs.item(i).parentElement().isNull() ? 0 : 1;
                    EXPECT_EQ(found, inputs.length()) << deepest.size();
                }};
        },
        {.mostSize = 8000});
    EXPECT_TRUE(testsupport::isLinearOverBaseline(comparing));
}
