#include <gtest/gtest.h>

#include "platform/html/HtmlDocument.h"
#include "shared/uri/Uri.h"
#include "shared/uri/UriList.h"
#include "shared/uri/UriListItem.h"
#include "shared/webpage/Frames.h"
#include "shared/webpage/PageSnapshot.h"
#include "shared/webpage/ResponseWebForms.h"
#include "shared/webpage/WebCtrls.h"
#include "shared/webpage/WebPage.h"
#include "tests/support/FailureOf.h"

namespace {

QString linksOf(const std::shared_ptr<UriList>& list)
{
    QStringList out;
    if (list)
        for (const auto& item : list->Items())
            out << item->url() + u'<' + item->SrcUrl() + u'>';
    return out.join(u' ');
}

// Everything a caller reads of a page, as one text, so two pages compare in one line.
QString describe(WebPage& page)
{
    QStringList out;
    out << QStringLiteral("url ") + page.url()->ToString()->ToString();
    for (const auto& frame : *page.Frames())
        out << QStringLiteral("frame ") + frame->url()->ToString()->ToString();
    for (const auto& form : *page.Forms()) {
        out << QStringLiteral("form %1|%2|%3|%4|%5")
                   .arg(form->Id(), form->Method(), form->Action(), form->ElementPath(), form->ToString());
        for (const auto& c : *form->Controls()) {
            QStringList options;
            const auto dict = c->Options();
            for (qint32 i = 0; i < dict->count(); ++i)
                options << dict->keyAt(i).toString() + u'=' + dict->itemAt(i).toString();
            out << QStringLiteral("  ctrl %1|%2|%3|%4|%5|%6|%7")
                       .arg(c->GetCtrlTypeAsString(), c->Id(), c->Value())
                       .arg(c->MaxLength())
                       .arg(options.join(u';'), c->ElementPath(), c->ToString());
        }
    }
    out << QStringLiteral("http ") + linksOf(page.HttpLinks());
    out << QStringLiteral("email ") + linksOf(page.EmailLinks());
    out << QStringLiteral("other ") + linksOf(page.OtherLinks());
    return out.join(u'\n');
}

TEST(PageSnapshot, APageFromTheFactsOfADocumentReadsAsThePageFromTheDocument)
{
    const struct {
        const char* name;
        const char* markup;
        const char* address;
    } fixtures[] = {
        {"two forms",
         "<form id=f1 action=/search.asp><input name=q value=abc maxlength=12><input type=hidden name=t>"
         "<input type=submit></form><form name=login method=POST action='/login.asp?x=1'><input name=user>"
         "<input type=password name=pw><textarea name=ta id=tx>text</textarea></form>",
         "http://h/d/p.htm"},
        {"unknown input type", "<form><input type=email name=e maxlength=-3><input type=COLOR name=c value=#fff>"
                               "<button name=b type=foo value=1>b</button><button type=RESET name=r></button></form>",
         "http://h/d/p.htm"},
        {"selects with duplicate keys",
         "<form><select name=s><option value=1>One<option value=1 selected>Uno<option>Two</select>"
         "<select name=m multiple><option selected>a<option value=b selected>B</select><select name=e></select></form>",
         "http://h/d/p.htm"},
        {"a nested image button",
         "<form action=go.asp><div><input type=image name=go src=g.gif><input name=q></div><input type=IMAGE name=x>"
         "</form><form><input type=image name=alone></form>",
         "http://h/d/p.htm"},
        {"a form in a table", "<table><form action=/t.asp><tr><td><input name=a></td></tr></form></table>"
                              "<input name=outside form=nowhere>",
         "http://h/d/p.htm"},
        {"a frameset", "<html><frameset><frame src=a.htm><frame src='/b/c.htm'></frameset></html>",
         "file:///gm-no-such-folder/fs.htm"},
        {"iframes", "<p><iframe src=one.htm></iframe><iframe></iframe><a href=x.htm>x</a></p>",
         "file:///gm-no-such-folder/if.htm"},
        {"the anchor table",
         "<a name=x>no href</a><a href=\"\">self</a><a href=\"/R&amp;D/x.htm\"><img src=a.gif></a>"
         "<a data-href=\"/t\" href=\"/r\"><br></a><a href=/a>link text</a><a href=/a>again</a>"
         "<a href='mailto:%20u@h.com?subject=x'>m</a><a href='mailto:a?b@h.com'>m</a><a href='mailto:@?x'>m</a>"
         "<a href='mailto://\\u@h'>m</a><a href=ftp://h/f>f</a><a href='javascript:go()'>j</a><a href=news:x>n</a>"
         "<a href='file:///C:/docs/a.htm?x=1'>f</a>",
         "http://h/d/p.htm"},
    };
    for (const auto& f : fixtures) {
        const auto doc = html::HtmlDocument::parseText(QString::fromUtf8(f.markup), QString::fromLatin1(f.address));
        auto fromDom = std::make_shared<WebPage>();
        fromDom->LoadFromDOM(doc);
        auto fromFacts = std::make_shared<WebPage>();
        fromFacts->LoadFromSnapshot(PageSnapshot::fromDom(*doc));
        EXPECT_EQ(describe(*fromFacts).toStdString(), describe(*fromDom).toStdString()) << f.name;
        EXPECT_EQ(fromFacts->ToString(), fromDom->ToString()) << f.name;
    }
}

TEST(PageSnapshot, FramesKeepTheirAddressOnlyAndLiveValuesWin)
{
    auto doc = html::HtmlDocument::parseText(
        "<form action=/s.asp><input name=q value=abc><select name=c><option selected>One<option>Two</select></form>"
        "<iframe src=a.htm></iframe>",
        "http://h.example/p.htm");
    PageSnapshot facts = PageSnapshot::fromDom(*doc);
    // What the user typed and picked in the live page.
    facts.forms[0].elements[0].value = QStringLiteral("typed");
    facts.forms[0].elements[1].options[0].selected = false;
    facts.forms[0].elements[1].options[1].selected = true;
    auto page = std::make_shared<WebPage>();
    page->LoadFromSnapshot(facts);
    ASSERT_EQ(page->Frames()->Count(), 1);
    EXPECT_EQ(page->Frames()->Item(Variant(1))->url()->ToString()->ToString(), QStringLiteral("http://h.example/a.htm"));
    EXPECT_EQ(page->Frames()->Item(Variant(1))->Forms()->Count(), 0);  // not fetched
    const auto form = page->Forms()->Item(1);
    EXPECT_EQ(form->Controls()->Item(1)->Value(), QStringLiteral("typed"));
    EXPECT_EQ(form->Controls()->Item(2)->Value(), QStringLiteral("Two"));
    EXPECT_TRUE(form->BuildQueryTemplate().endsWith("?q=typed&c=Two"));
}

TEST(PageSnapshot, FromJsonReadsTheReportedFactsAndRefusesAnythingElse)
{
    const QByteArray json = R"({"url":"http://h/p.htm","contentType":"text/html","html":"<html></html>",
      "forms":[{"id":"","name":"login","action":null,"method":"post","outerHTML":"<form name=\"login\"></form>",
                "elementPath":"HTML/BODY/FORM","elementsLength":1,
                "elements":[{"tagName":"select","type":null,"name":"c","maxLength":null,"id":"","multiple":false,
                             "value":"2","options":[{"value":"1","text":"One","selected":false},
                                                    {"value":"2","text":"Two","selected":true}],
                             "outerHTML":"<select name=\"c\"></select>","elementPath":"HTML/BODY/FORM/SELECT"}],
                "imageInputs":[]}],
      "frameSrcs":["f.htm"],"anchors":[{"outerHTML":"<a href=\"x.htm\">x</a>","href":"x.htm"},
                                       {"outerHTML":"<a>y</a>","href":null}]})";
    const PageSnapshot s = PageSnapshot::fromJson(json);
    EXPECT_TRUE(s.isHtml());
    ASSERT_EQ(s.forms.size(), 1);
    EXPECT_EQ(s.forms[0].nameAttr, std::optional<QString>("login"));
    EXPECT_EQ(s.forms[0].actionAttr, std::nullopt);
    ASSERT_EQ(s.forms[0].elements.size(), 1);
    EXPECT_EQ(s.forms[0].elements[0].tagName, QStringLiteral("SELECT"));
    EXPECT_EQ(s.forms[0].elements[0].options.size(), 2);
    EXPECT_EQ(s.frameSrcs, QStringList{"f.htm"});
    ASSERT_EQ(s.anchors.size(), 2);
    EXPECT_EQ(s.anchors[1].second, std::nullopt);
    auto page = std::make_shared<WebPage>();
    page->LoadFromSnapshot(s);
    const auto form = page->Forms()->Item(1);
    EXPECT_EQ(form->Id(), QStringLiteral("login"));
    EXPECT_EQ(form->Method(), QStringLiteral("POST"));
    EXPECT_EQ(form->Action(), QStringLiteral("http://h/p.htm"));
    EXPECT_EQ(form->ToString(), QStringLiteral("<form name=\"login\"></form>"));
    EXPECT_EQ(form->Controls()->Item(1)->Value(), QStringLiteral("2"));
    EXPECT_EQ(page->HttpLinks()->Count(), 1);

    for (const char* bad : {"", "not json", "[]", "{\"url\":1}", "{\"url\":\"u\",\"contentType\":\"text/html\"}",
                            R"({"url":"u","contentType":"c","html":"","forms":[1],"frameSrcs":[],"anchors":[]})"}) {
        const Failure f = raisedFailure([&] { PageSnapshot::fromJson(QByteArray(bad)); });
        EXPECT_EQ(f.number(), 5) << bad;
    }
    PageSnapshot typed;
    typed.contentType = QStringLiteral("text/plain");
    EXPECT_FALSE(typed.isHtml());
    typed.contentType = QStringLiteral("application/XHTML+xml");
    EXPECT_TRUE(typed.isHtml());
}

}  // namespace
