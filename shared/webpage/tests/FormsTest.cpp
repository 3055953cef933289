/*
 * Checks how the forms of a parsed page are listed, described and turned into submit statements.
 * Markup is parsed into a document, loaded into a WebPage, and read back through its forms and
 * their controls; the two template builders then write a form out as XML or as a querystring. Some
 * tests feed those statements to WebForm and compare what would be posted with what a browser
 * sends. Others hold the element paths against PageSnapshot and measure that memory and time stay
 * in step with the number of controls.
 */
#include <gtest/gtest.h>

#include <QStringEncoder>
#include <sys/resource.h>

#include "platform/html/HtmlDocument.h"
#include "shared/http/WebForm.h"
#include "shared/uri/Uri.h"
#include "shared/webpage/ResponseWebForms.h"
#include "shared/webpage/WebCtrls.h"
#include "shared/webpage/WebPage.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FormBody.h"
#include "tests/support/Growth.h"

#include "DocumentWalk.h"

namespace {

std::shared_ptr<WebPage> pageOf(const QString& markup, const QString& address = "http://h/d/p.htm")
{
    auto page = std::make_shared<WebPage>();
    page->LoadFromDOM(html::HtmlDocument::parseText(markup, address));
    return page;
}

std::shared_ptr<ResponseWebForm> formOf(const QString& markup, const QString& address = "http://h/d/p.htm")
{
    // Each call replaces the page held here, so a form from an earlier call may have lost its
    // parent by then. A test that needs the page of an older form must hold that page itself.
    static std::shared_ptr<WebPage> keep;  // the form's Parent is weak
    keep = pageOf(markup, address);
    return keep->Forms()->Item(1);
}

// Keeps the order of the Controls collection, which is not always the order of the markup: image
// inputs come after the other controls.
QStringList ids(const std::shared_ptr<ResponseWebForm>& form)
{
    QStringList out;
    for (const auto& ctrl : *form->Controls())
        out << ctrl->Id();
    return out;
}


// What a browser posts for a value from a page in that encoding: line
// breaks as CR LF, the text in the encoding, a character it lacks as "&#n;".
QByteArray browserBytes(QString value, const char* charset)
{
    // Every break is first brought down to a bare LF and only then widened, so "a\r\nb\rc" ends as
    // "a\r\nb\r\nc". Widening at once would turn an existing CR LF into CR CR LF.
    value.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n').replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return textInCharset(value, charset);
}
}  // namespace

TEST(WebCtrlTest, KindsIdsAndMaxLength)
{
    // The input with both attributes is known by its name, "q" and not "i", while the textarea
    // with both is known by its id, "t" and not "n". A button with no type, or with an unknown one
    // such as "foo", counts as a submit button.
    const auto form = formOf(
        "<form><input type=TEXT name=q id=i maxlength=20><input type=email name=e><input type=password name=p>"
        "<input type=file name=f><input type=hidden name=h><input type=radio name=r><input type=checkbox name=c>"
        "<input type=submit name=s><input type=reset name=rs><input type=button name=b>"
        "<button name=b1></button><button name=b2 type=foo></button><button name=b3 type=reset></button>"
        "<textarea id=t name=n></textarea><input id=i2 name=n2><input><select name=l multiple></select>"
        "<input type=image name=go></form>");
    // Without a maxlength attribute the text, password, file and hidden kinds report the largest
    // qint32, 2147483647; the other kinds report 0.
    const struct {
        CtrlType kind;
        const char* id;
        qint32 maxLength;
        const char* kindText;
    } expected[] = {
        {CtrlType::TextBox, "q", 20, "Textbox"},          {CtrlType::TextBox, "e", 2147483647, "Textbox"},
        {CtrlType::Password, "p", 2147483647, "Password"}, {CtrlType::File, "f", 2147483647, "File"},
        {CtrlType::Hidden, "h", 2147483647, "Hidden"},     {CtrlType::RadioButton, "r", 0, "Option Button"},
        {CtrlType::CheckBox, "c", 0, "Check Box"},         {CtrlType::SubmitButton, "s", 0, "Submit"},
        {CtrlType::ResetButton, "rs", 0, "Reset"},         {CtrlType::StdButton, "b", 0, "Button"},
        {CtrlType::SubmitButton, "b1", 0, "Submit"},       {CtrlType::SubmitButton, "b2", 0, "Submit"},
        {CtrlType::ResetButton, "b3", 0, "Reset"},         {CtrlType::TextArea, "t", 0, "Text Area"},
        {CtrlType::TextBox, "n2", 2147483647, "Textbox"},  {CtrlType::TextBox, "", 2147483647, "Textbox"},
        {CtrlType::ListBox, "l", 0, "List"},               {CtrlType::ImageButton, "go", 0, "Image Button"},
    };
    ASSERT_EQ(form->Controls()->Count(), qint32(std::size(expected)));
    // Item counts from 1, so the table must list the controls in exactly the collection's order.
    qint32 i = 1;
    for (const auto& e : expected) {
        const auto ctrl = form->Controls()->Item(i++);
        EXPECT_EQ(ctrl->ControlType(), e.kind) << e.id;
        EXPECT_EQ(ctrl->Id(), e.id);
        EXPECT_EQ(ctrl->MaxLength(), e.maxLength) << e.id;
        EXPECT_EQ(ctrl->GetCtrlTypeAsString(), e.kindText) << e.id;
        // The form has no id, name or action, so its step in the path is "FORM:" with nothing
        // after the colon.
        EXPECT_TRUE(ctrl->ElementPath().startsWith("/BODY/FORM:/")) << qPrintable(ctrl->ElementPath());
    }
}

TEST(WebCtrlTest, SelectionLists)
{
    // The first two selects hold the same options, with two marked selected, one empty value and
    // one value used twice; they differ only in "multiple", which shows what that attribute
    // changes.
    const auto form = formOf(
        "<form><select name=m multiple><option value=1 selected>One</option><option value='' selected>Two</option>"
        "<option value=1>Uno</option></select>"
        "<select name=s><option value=1 selected>One</option><option value='' selected>Two</option>"
        "<option value=1>Uno</option></select>"
        "<select name=d><option value=a>A</option><option value=b>B</option></select>"
        "<select name=l multiple><option value=x>X</option></select><select name=e></select></form>");
    const auto m = form->Controls()->Item(1);
    EXPECT_EQ(m->ControlType(), CtrlType::ListBox);
    // Three options leave two entries because options are keyed by value: the second "1" replaces
    // the text "One" with "Uno" but keeps the first place. An option whose value is empty is keyed
    // by its text, here "Two".
    ASSERT_EQ(m->Options()->count(), 2);
    EXPECT_EQ(m->Options()->keyAt(0).toString(), "1");
    EXPECT_EQ(m->Options()->keyAt(1).toString(), "Two");
    EXPECT_EQ(m->Options()->value(QStringLiteral("1")).toString(), "Uno");
    // A multiple list joins its selected keys with a comma and a blank. The single select below
    // has the same two options marked, and there the last one wins.
    EXPECT_EQ(m->Value(), "1, Two");
    EXPECT_EQ(form->Controls()->Item(2)->Value(), "Two");
    // With nothing marked, a single select falls back to its first option, as a browser shows it;
    // a multiple list stays empty.
    EXPECT_EQ(form->Controls()->Item(3)->Value(), "a");
    const auto listBox = form->Controls()->Item(4);
    EXPECT_EQ(listBox->Value(), "");
    // The sample may go further than the value: with nothing selected it takes the first option's
    // key, and with no options at all it is the fixed text "CA".
    EXPECT_EQ(listBox->GetSampleValue(), "x");
    const auto empty = form->Controls()->Item(5);
    EXPECT_EQ(empty->Value(), "");
    EXPECT_EQ(empty->GetSampleValue(), "CA");
    EXPECT_EQ(empty->Options()->count(), 0);
}

TEST(WebCtrlTest, SamplesNodesAndParameters)
{
    const auto form = formOf(
        "<form method=post><input type=password name=pw><input type=file name=f><input type=hidden name=h>"
        "<input name=t><textarea name=ta></textarea><input type=radio name=r value=''><input type=checkbox name=c "
        "value=''><select name=l multiple></select><select name=d><option value=k>K</select><input type=button "
        "name=b><input type=submit name=s><input type=reset name=rs><input type=image name=go>"
        "<input name=sp value=' a '><input name=amp value='a&amp;b'></form>");
    QStringList samples;
    for (const auto& ctrl : *form->Controls())
        samples << ctrl->GetSampleValue();
    // A control's own value goes before the stock sample, as " a " and "a&b" show. The empty
    // checkbox gives "on" but the empty radio button stays empty. The image input's "2" comes last
    // although two inputs follow it in the markup.
    EXPECT_EQ(samples, (QStringList{"MockCredential", "C:\\Temp\\SampleFile.txt", "Sample_Hidden_Value", "Sample Text",
                                    "Sample Text", "", "on", "CA", "k", "", "", "", " a ", "a&b", "2"}));
    const auto go = form->Controls()->Item(15);
    EXPECT_EQ(go->Id(), "go");
    // An image input posts the point that was clicked, so one control yields two variables, ".x"
    // and ".y", both with the sample value 2.
    EXPECT_EQ(go->BuildXMLNode(true), "<ctrl id='go.x' value='2' /><ctrl id='go.y' value='2' />");
    EXPECT_EQ(go->BuildQuerystringParam(true), "go.x=2&go.y=2");
    const auto radio = form->Controls()->Item(6);
    // With an empty value the radio button's parameter is the bare name, without "=", while its
    // XML node still carries an empty value attribute.
    EXPECT_EQ(radio->BuildQuerystringParam(true), "r");
    EXPECT_EQ(radio->BuildXMLNode(true), "<ctrl id='r' value='' />");
    const auto spaced = form->Controls()->Item(13);
    // The blanks at its ends post with it, as a browser posts them.
    EXPECT_EQ(spaced->BuildXMLNode(), "<ctrl id='sp' value='%20a%20' />");
    EXPECT_EQ(spaced->BuildQuerystringParam(), "sp=%20a%20");
    // The parser has already turned "&amp;" into "&", so the value is "a&b", and the node writes
    // that ampersand as "%26" rather than as an entity.
    EXPECT_EQ(form->Controls()->Item(14)->BuildXMLNode(), "<ctrl id='amp' value='a%26b' />");
    const auto text = form->Controls()->Item(4);
    EXPECT_EQ(text->ToString(), "<input name=\"t\">");
    // A control that is not a select still has an options object to ask; it is just empty.
    EXPECT_EQ(text->Options()->count(), 0);
    std::weak_ptr<ResponseWebForm> weakForm;
    std::shared_ptr<WebCtrl> kept;
    {
        // Uses pageOf because formOf would keep the page alive in its static. When this scope ends
        // the page goes, and the control still held must neither keep its form alive nor point to
        // a parent that is gone.
        auto page = pageOf("<form><input name=x></form>");
        weakForm = page->Forms()->Item(1);
        kept = page->Forms()->Item(1)->Controls()->Item(1);
        EXPECT_NE(kept->Parent(), nullptr);
    }
    EXPECT_EQ(kept->Parent(), nullptr);
    EXPECT_TRUE(weakForm.expired());
}

TEST(ResponseWebFormTest, IdMethodAndControls)
{
    // For a form the id goes before the name, the reverse of what an input does.
    EXPECT_EQ(formOf("<form id=i name=n>")->Id(), "i");
    EXPECT_EQ(formOf("<form name=n>")->Id(), "n");
    const auto post = formOf("<form method=post>");
    EXPECT_EQ(post->Method(), "POST");
    // The setter upper-cases its argument too, so later comparisons with "GET" and "POST" need not
    // care how the markup or a caller spelled it.
    post->setMethod("get");
    EXPECT_EQ(post->Method(), "GET");
    const auto none = formOf("<form>");
    EXPECT_EQ(none->Method(), "GET");
    bool advice = false;
    // When the style does not suit the form, the returned string is the advice itself and not a
    // template. Only the flag tells the two apart, so a caller must look at it before using the
    // text.
    EXPECT_EQ(none->BuildXMLTemplate(false, &advice),
              "The XML Style format is not recommended for this form because the form's method is 'GET' as opposed "
              "to 'POST', so the querystring style is the method that will work.");
    EXPECT_TRUE(advice);

    // A form whose only control is an image input lists no controls; beside other controls the
    // image input is listed, but after them, even when it stands first in the markup.
    EXPECT_EQ(formOf("<form><input type=image name=go></form>")->Controls()->Count(), 0);
    EXPECT_EQ(ids(formOf("<form><table><tr><td><input type=image name=go></td></tr></table><input name=a>"
                         "<select name=b></select></form>")),
              (QStringList{"a", "b", "go"}));
    // HTML parsing leaves a form opened directly inside a table as an empty element, and the input
    // lands in a cell outside it. The control is still found because it belongs to the form by
    // association, not by being its descendant.
    EXPECT_EQ(ids(formOf("<table><form><tr><td><input name=q>")), QStringList{"q"});
    EXPECT_EQ(formOf("<form id=f action=a.asp>")->ElementPath(), "/BODY/FORM:f:a.asp");
}

TEST(ResponseWebFormTest, Statements)
{
    // A form without an action submits to its page's own address, with the fragment taken off.
    EXPECT_EQ(formOf("<form>", "http://h/d/p.htm#frag")->Action(), "http://h/d/p.htm");
    const auto post = formOf("<form method=post action=s.asp><input name=q value=v></form>");
    EXPECT_EQ(post->Action(), "http://h/d/s.asp");
    // Starts as true so that the check below proves the builder clears the flag, not merely that
    // it leaves it alone.
    bool advice = true;
    EXPECT_EQ(post->BuildXMLTemplate(false, &advice),
              "http://h/d/s.asp<formvariables><ctrl id='q' value='v' /></formvariables>");
    EXPECT_FALSE(advice);
    EXPECT_EQ(formOf("<form method=post action=s.asp></form>")->BuildXMLTemplate(),
              "http://h/d/s.asp<formvariables></formvariables>");
    // The formOf call just above has replaced the held page, so this also shows that the form can
    // still write out its own markup afterwards.
    EXPECT_EQ(post->ToString(), "<form method=\"post\" action=\"s.asp\"><input name=\"q\" value=\"v\"></form>");
}

TEST(ResponseWebFormTest, QueryTemplates)
{
    bool advice = true;
    // The action already has a query, so the variables are joined on with "&": "s?a=1" becomes
    // "s?a=1&q=&r=x". The same action on a POST form gives advice instead, as the next check
    // shows.
    EXPECT_EQ(formOf("<form action='s?a=1'><input name=q><input name=r value=x></form>")->BuildQueryTemplate(false, &advice),
              "http://h/d/s?a=1&q=&r=x");
    EXPECT_FALSE(advice);
    EXPECT_EQ(formOf("<form method=post action='s?a=1'><input name=q></form>")->BuildQueryTemplate(false, &advice),
              "The querystring format is not recommended for use with this form because the action url "
              "(http://h/d/s?a=1) already contains a querystring.  You should use the XML style format instead.");
    EXPECT_TRUE(advice);
    // Without controls nothing is added, not even a "?", and a query that is already there stays
    // as it is.
    EXPECT_EQ(formOf("<form action=s.asp></form>")->BuildQueryTemplate(), "http://h/d/s.asp");
    EXPECT_EQ(formOf("<form action='s?a=1'></form>")->BuildQueryTemplate(), "http://h/d/s?a=1");
    // User name and port survive, while the fragment is dropped before the variables go on;
    // otherwise they would end up behind the "#".
    EXPECT_EQ(formOf("<form action='http://u@h:8080/s?a=1#f'><input name=q></form>")->BuildQueryTemplate(),
              "http://u@h:8080/s?a=1&q=");
    const auto relative = formOf("<form><input name=q></form>");
    // An action set from code is not resolved against the page as the attribute is, so "x.htm"
    // stays relative and building the template fails for want of a scheme.
    relative->setAction("x.htm");
    EXPECT_EQ(failureNumber([&] { relative->BuildQueryTemplate(); }), Uri::kNoScheme);
}

// A form's action is its attribute's value read by the one address reader,
// as a browser reads it before it posts.
TEST(ResponseWebFormTest, ActionsAreReadAsABrowserReadsThem)
{
    // The forms have no controls, so the query template is the resolved action alone. Tabs and
    // line breaks inside the address vanish, blanks at its ends are trimmed and an inner one
    // becomes "%20", a backslash counts as a slash, and ".." steps beyond the root stop there.
    // Entities are decoded once: "&amp;amp;" leaves "&amp;".
    const struct {
        QString markup, action;
    } cases[] = {
        {"<form action='f\to/rm'></form>", "http://h/d/fo/rm"},
        {"<form action='f\no\r\nrm.asp'></form>", "http://h/d/form.asp"},
        {"<form action='../../../x/./y.asp'></form>", "http://h/x/y.asp"},
        {"<form action='sub\\s.asp'></form>", "http://h/d/sub/s.asp"},
        {"<form action='s.asp?x=a&amp;amp;b'></form>", "http://h/d/s.asp?x=a&amp;b"},
        {"<form action=' my search.asp '></form>", "http://h/d/my%20search.asp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup.toStdString());
        EXPECT_EQ(formOf(c.markup)->BuildQueryTemplate(), c.action);
    }
}

TEST(ResponseWebFormTest, UnnamedControlsStayOutOfBothTemplates)
{
    // The text also closes the form, so each use below only adds the opening tag. Of its four
    // controls only "q" has a name, and a control without one has no key to post under.
    const QString controls = "<input name=q><input type=submit value=Search><button>Go</button>"
                             "<input type=image src=go.gif></form>";
    EXPECT_EQ(formOf("<form action=s.asp>" + controls)->BuildQueryTemplate(), "http://h/d/s.asp?q=");
    EXPECT_EQ(formOf("<form method=post action=s.asp>" + controls)->BuildXMLTemplate(),
              "http://h/d/s.asp<formvariables><ctrl id='q' value='' /></formvariables>");
    EXPECT_EQ(formOf("<form action=s.asp><input type=submit value=Search></form>")->BuildQueryTemplate(),
              "http://h/d/s.asp");
}

TEST(ResponseWebFormTest, StatementRoundTrip)
{
    const auto form = formOf(
        "<form method=post action=s.asp><input name=q><select name=s><option value=k>K</select>"
        "<input type=image name=go></form>");
    WebForm reader;
    // The reader returns what stands before the variables, which is the action, and undoes the
    // escapes, so "Sample%20Text" comes back with its blank.
    const QString prefix = reader.LoadFormVariablesFromXML(form->BuildXMLTemplate(true));
    EXPECT_EQ(prefix, form->Action());
    const auto vars = reader.formVariables();
    // Three controls make four variables, because the image input counts twice. Unlike Item, keyAt
    // and itemAt count from 0.
    ASSERT_EQ(vars->count(), 4);
    const QStringList names{"q", "s", "go.x", "go.y"};
    const QStringList values{"Sample Text", "k", "2", "2"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(vars->keyAt(i).toString(), names[i]);
        EXPECT_EQ(vars->itemAt(i).toString(), values[i]);
    }
}

TEST(ResponseWebFormTest, ElementPathsOfFormsAndControls)
{
    // The markup leaves out the tbody, which the parser puts in, so the paths follow the parsed
    // tree and not the source. A step is the tag name, followed by the id or name if there is one;
    // a form's step also carries its action as written, not resolved.
    const auto page = pageOf("<table><tr><td><form name=f1 action=search.asp><div id=d><input name=q>"
                             "<select id=s></select><p><textarea></textarea></div></form></table>"
                             "<form action=b><fieldset name=g><button>b</button></fieldset></form>");
    ASSERT_EQ(page->Forms()->Count(), 2);
    const auto first = page->Forms()->Item(1);
    EXPECT_EQ(first->ElementPath(), "/BODY/TABLE/TBODY/TR/TD/FORM:f1:search.asp");
    QStringList paths;
    for (const auto& ctrl : *first->Controls())
        paths << ctrl->ElementPath();
    EXPECT_EQ(paths, QStringList({"/BODY/TABLE/TBODY/TR/TD/FORM:f1:search.asp/DIV:d/INPUT:q",
                                  "/BODY/TABLE/TBODY/TR/TD/FORM:f1:search.asp/DIV:d/SELECT:s",
                                  "/BODY/TABLE/TBODY/TR/TD/FORM:f1:search.asp/DIV:d/P/TEXTAREA"}));
    const auto second = page->Forms()->Item(2);
    EXPECT_EQ(second->ElementPath(), "/BODY/FORM:b");
    ASSERT_EQ(second->Controls()->Count(), 1);
    EXPECT_EQ(second->Controls()->Item(1)->ElementPath(), "/BODY/FORM:b/FIELDSET:g/BUTTON");
    // The page's own path operation and the facts of a parsed page agree.
    const auto doc = page->HTMLDoc();
    EXPECT_EQ(page->GetElementPath(doc->getElementsByTagName(u"textarea").item(0)), paths[2]);
    EXPECT_EQ(PageSnapshot::fromDom(*doc).forms[0].elements[2].elementPath.text(), paths[2]);
}

TEST(ResponseWebFormTest, ControlsCostLinearWork)
{
    // Each control one level deeper than the last: whole paths kept per
    // control would be quadratic in the page.
    const auto markupOf = [](qint64 controls) {
        // The divs are never closed, so they nest and control k lies k levels deep. With 10000
        // controls, whole paths would hold about 4 * 10000 * 10001 / 2, some 200 million
        // characters of "/DIV", or 400 MB at two bytes each, well over the limit checked below.
        return "<form action=a>" + QString("<div><input name=q>").repeated(controls);
    };
    const int controls = 10000;
    // ru_maxrss is a peak that does not fall again, so the difference shows how far parsing, the
    // page and the snapshot together pushed it up. The first reading must come before the page is
    // built.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto page = pageOf(markupOf(controls));
    const auto snapshot = PageSnapshot::fromDom(*page->HTMLDoc());
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    ASSERT_EQ(page->Forms()->Count(), 1);
    const auto form = page->Forms()->Item(1);
    // Without the two counts, a page that lost its controls would pass the memory check for having
    // done nothing.
    ASSERT_EQ(form->Controls()->Count(), controls);
    ASSERT_EQ(snapshot.forms[0].elements.size(), controls);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 200L * 1024);  // kilobytes
    // A path asked for is whole.
    const QString last = form->Controls()->Item(controls)->ElementPath();
    EXPECT_EQ(last.count("/DIV"), controls);
    EXPECT_TRUE(last.startsWith("/BODY/FORM:a/DIV/DIV"));
    EXPECT_TRUE(last.endsWith("/DIV/INPUT:q"));
    EXPECT_EQ(snapshot.forms[0].elements.back().elementPath.text(), last);

    // 4x the controls: about 4x the work of the page's forms and its facts,
    // against a plain walk of the same parsed document measured back to
    // back with them, which meets the same deep tree in the same caches.
    const testsupport::BaselinedGrowth growth = testsupport::timedGrowthOverBaseline(
        2500, "controls",
        [&](qint64 n) {
            // Parsed before the two steps are made, so neither includes the parsing. Both capture
            // the document by value, since they run after this lambda has returned.
            const auto doc = html::HtmlDocument::parseText(markupOf(n), "http://h/d/p.htm");
            return testsupport::StepAndBaseline{[doc, n] {
                                                    // A new page for each run makes the step build its
                                                    // forms again instead of reading ones already made.
                                                    auto page = std::make_shared<WebPage>();
                                                    page->LoadFromDOM(doc);
                                                    EXPECT_EQ(page->Forms()->Item(1)->Controls()->Count(), n);
                                                    EXPECT_EQ(PageSnapshot::fromDom(*doc).forms[0].elements.size(), n);
                                                },
                                                [doc] { EXPECT_GT(webpage_test::walked(*doc), 0); }};
        },
        {.mostSize = 2500});
    EXPECT_TRUE(testsupport::isLinearOverBaseline(growth));
}

// A form's values, through either submit statement, post as the browser
// posts them from the form's page: in the page's encoding (accept-charset
// first), a character the encoding lacks as "&#n;", "%", "&", "=", "+"
// and line breaks kept; a Windows-1252 page's statement posts in that
// code page, as before.
TEST(ResponseWebFormTest, StatementsPostTheValuesAsTheBrowserEncodesThem)
{
    const QStringList values = {QStringLiteral("\u00e9"), QStringLiteral("a\nb"), QStringLiteral("a\r\nb\rc"),
                                QStringLiteral("\u00e9 & + =%"), QStringLiteral("100%"), QStringLiteral("%41%zz"),
                                QStringLiteral("\u4e2d\u6587"), QStringLiteral("Za\u017c\u00f3\u0142\u0107"),
                                QStringLiteral("\U0001F600!"), QStringLiteral("tab\there"), QStringLiteral(" edge "),
                                QStringLiteral("q'\"<>#;/?:@$,~*-._"), QStringLiteral("\u20ac \u2014 \u00ff")};
    // In the third row accept-charset overrules the page's encoding. In the fourth the unknown
    // label is passed over, and ISO-8859-1 means windows-1252, as the web's encoding rules have
    // it.
    const struct {
        const char* meta;
        const char* acceptCharset;  // null: none
        const char* posts;           // the encoding a browser posts in
    } pages[] = {{"utf-8", nullptr, "utf-8"},
                 {"windows-1252", nullptr, "windows-1252"},
                 {"windows-1252", "utf-8", "utf-8"},
                 {"utf-8", "no-such-charset ISO-8859-1", "windows-1252"}};
    for (const auto& p : pages) {
        for (const QString& value : values) {
            SCOPED_TRACE(std::string(p.meta) + " " + (p.acceptCharset ? p.acceptCharset : "-") + " "
                         + value.toStdString());
            // Keeps quotes, "<" and "&" in a value from ending the attribute or starting markup;
            // the parser undoes it, so the control holds the original value.
            const QString escaped = value.toHtmlEscaped();
            // One arg call fills the three markers in a single pass, so the "%41" inside a value
            // is not taken for another marker. The field name has an accent because names must be
            // encoded like values.
            const QString markup =
                QStringLiteral("<html><head><meta charset=%1></head><body><form method=post action=post.cgi%2>"
                               "<textarea name=\"t\u00e9xt\">%3</textarea><input type=hidden name=h value=\"%3\">"
                               "</form></body></html>")
                    .arg(QLatin1String(p.meta),
                         p.acceptCharset ? QStringLiteral(" accept-charset=\"%1\"").arg(QLatin1String(p.acceptCharset))
                                         : QString(),
                         escaped);
            // The page's bytes in its encoding, what it lacks as references.
            const QByteArray bytes = browserBytes(markup, p.meta);
            auto page = std::make_shared<WebPage>();
            // The content type names no charset, which leaves the meta tag to decide how the bytes
            // are read and which encoding the form inherits.
            page->LoadFromDOM(html::HtmlDocument::parse(bytes, QStringLiteral("text/html"), "http://h/d/p.htm"));
            const auto form = page->Forms()->Item(1);
            const QList<QPair<QByteArray, QByteArray>> browser = {
                {browserBytes(QStringLiteral("t\u00e9xt"), p.posts), browserBytes(value, p.posts)},
                {"h", browserBytes(value, p.posts)}};

            WebForm xml;
            // The comparison is made on the name and value bytes of the finished body, so it
            // covers the whole way from control through template and reader to what is posted.
            xml.LoadFormVariablesFromXML(form->BuildXMLTemplate(false));
            EXPECT_EQ(formBodyPairs(xml.GetFormVariables().toLatin1()), browser)
                << form->BuildXMLTemplate(false).toStdString();

            Uri action;
            // The form is a POST form, but its action has no query of its own, so a usable
            // template comes back and not the advice text. Uri then splits off the part that
            // WebForm reads.
            action.Parse(form->BuildQueryTemplate(false));
            WebForm query;
            query.LoadFormVariablesFromQueryString(action.QueryString());
            EXPECT_EQ(formBodyPairs(query.GetFormVariables().toLatin1()), browser)
                << form->BuildQueryTemplate(false).toStdString();
        }
    }
}
