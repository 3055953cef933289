/*
 * Exercises two dialogs through their named child widgets, as a user would see and press them. The
 * control properties dialog is given a control from parsed markup, and its caption, labels, option
 * lines and request fragments are read back. The agent dialog is given an HTTP client, its boxes
 * are edited and a button is pressed, and the client is then inspected for what was written. A
 * scripted prompter stands in for message boxes, so it has to exist before a press that can raise
 * one.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "editor/webtools/frmAgentProps.h"
#include "editor/webtools/frmFormCtrlProps.h"
#include "platform/html/HtmlDocument.h"
#include "shared/http/Cookie.h"
#include "shared/http/CookieContainer.h"
#include "shared/http/HttpClient.h"
#include "shared/webpage/ResponseWebForms.h"
#include "shared/webpage/WebCtrls.h"
#include "shared/webpage/WebPage.h"
#include "tests/support/NamedChild.h"
#include "tests/support/ScriptedPrompter.h"

namespace {

// Keeps the page alive while its controls are in use. Both indexes count from 1 here: ctrl(1, 1)
// is the first control of the first form.
struct Fixture {
    std::shared_ptr<WebPage> page;
    std::shared_ptr<WebCtrl> ctrl(int form, int index) { return page->Forms()->Item(form)->Controls()->Item(index); }
};

Fixture pageOf(const QString& markup)
{
    Fixture f;
    f.page = std::make_shared<WebPage>();
    f.page->LoadFromDOM(html::HtmlDocument::parseText(markup, QStringLiteral("http://h/d/p.htm")));
    return f;
}

TEST(frmFormCtrlProps, KindLabelMaxLengthAndCaption)
{
    Fixture f = pageOf(
        "<form action=/x.asp><input name=q maxlength=30 value=abc><input type=radio name=r value=1>"
        "<input type=checkbox name=c><input type=image name=go src=g.gif><input type=submit>"
        "<input type=password name=pw></form>");
    struct Case {
        int index;
        const char* caption;
        const char* kind;
        const char* maxLen;
    };
    // Image buttons are numbered after the other controls, so go, fourth in the markup, has index
    // 6, while the submit button moves up to 4 and the password to 5. The unnamed submit button
    // falls back to the caption Control Properties. A null maxLen means the label isn't checked.
    const Case cases[] = {
        {1, "q Properties", "Type: TextBox", "Max Length: 30"},
        {2, "r Properties", "Type: Radio Button", "Max Length: NA"},
        {3, "c Properties", "Type: Checkbox", "Max Length: NA"},
        {4, "Control Properties", "Type: Submit Button", nullptr},
        {6, "go Properties", "Type: Image Button", nullptr},
    };
    for (const Case& c : cases) {
        // A new dialog for each case, so no label can be left over from the control before.
        frmFormCtrlProps dlg;
        dlg.setWebCtrl(f.ctrl(1, c.index));
        EXPECT_EQ(dlg.windowTitle(), QString::fromLatin1(c.caption));
        EXPECT_EQ(child<QLabel>(dlg, "lblCtrlType")->text(), QString::fromLatin1(c.kind));
        if (c.maxLen) {
            EXPECT_EQ(child<QLabel>(dlg, "lblMaxLen")->text(), QString::fromLatin1(c.maxLen));
        }
    }
    // A password without a value shows the sample credential in both fragments (image buttons come last).
    frmFormCtrlProps dlg;
    dlg.setWebCtrl(f.ctrl(1, 5));
    EXPECT_TRUE(child<QPlainTextEdit>(dlg, "rtbQueryParm")->toPlainText().contains("MockCredential"));
    EXPECT_TRUE(child<QPlainTextEdit>(dlg, "rtbXMLParm")->toPlainText().contains("MockCredential"));
    EXPECT_TRUE(child<QPlainTextEdit>(dlg, "rtbSource")->toPlainText().contains("password"));
}

TEST(frmFormCtrlProps, OptionLinesMarkASingleSelection)
{
    Fixture f = pageOf(
        "<form><select name=c><option value=1>One<option value=2 selected>Two</select>"
        "<select name=m multiple><option value=a selected>A<option value=b selected>B</select>"
        "<select name=e></select></form>");
    frmFormCtrlProps one;
    one.setWebCtrl(f.ctrl(1, 1));
    // Lines read text, colon, value. The mark is added only for a single-choice list: in the
    // multiple list below both options are selected, yet neither is marked.
    EXPECT_EQ(one.PopulateOptions(), QStringLiteral("One: 1\r\nTwo: 2 (Selected)\r\n"));
    frmFormCtrlProps many;
    many.setWebCtrl(f.ctrl(1, 2));
    EXPECT_EQ(many.PopulateOptions(), QStringLiteral("A: a\r\nB: b\r\n"));
    // A list without options gives an empty string and an empty value box, not a failure.
    frmFormCtrlProps none;
    none.setWebCtrl(f.ctrl(1, 3));
    EXPECT_EQ(none.PopulateOptions(), QString());
    EXPECT_EQ(child<QPlainTextEdit>(none, "txtValue")->toPlainText(), QString());
}

// Couples a client with the dialog that edits it. The setUp callback runs before setClient, so the
// client already holds its settings when the dialog receives it. Tests compare against the same
// client object the dialog writes to.
struct AgentDialog {
    std::shared_ptr<HttpClient> client = std::make_shared<HttpClient>();
    frmAgentProps dlg;
    AgentDialog(const std::function<void(HttpClient&)>& setUp = {})
    {
        if (setUp)
            setUp(*client);
        dlg.setClient(client);
    }
    QLineEdit* edit(const char* name) { return child<QLineEdit>(dlg, name); }
    void press(const char* name) { child<QPushButton>(dlg, name)->click(); }
};

QString cookie(HttpClient& c, const char* name)
{
    auto k = c.Cookies()->GetCookie(QString::fromLatin1(name));
    return k ? k->Value() : QStringLiteral("<none>");
}

TEST(frmAgentProps, OkWritesTheBoxesAndCookiesJoinTheJar)
{
    ScriptedPrompter prompts;
    const QString ie6 = frmAgentProps::agents()[0].agent;
    AgentDialog a([&](HttpClient& c) {
        c.setUserAgent(ie6);
        c.setStaticRelativeUrlString("http://h/base/");
        // The jar starts with a=0, yet the cookie box opens empty: it takes cookies to add and
        // doesn't list those already held.
        c.Cookies()->LoadFromRequestHeader("a=0;");
    });
    EXPECT_EQ(child<QComboBox>(a.dlg, "cmbUserAgent")->currentText(), ie6);
    EXPECT_EQ(a.edit("txtCookies")->text(), QString());
    a.edit("txtRelativeUrl")->clear();
    a.edit("txtReferrerUrl")->setText("http://ref/");
    a.edit("txtUserName")->setText("u");
    a.edit("txtPassword")->setText("p");
    // Merged into the jar by name: a goes from 0 to 1 and b is new.
    a.edit("txtCookies")->setText("a=1; b=2");
    a.press("cmdOK");
    EXPECT_EQ(a.client->UserAgent(), ie6);  // unchanged, written back
    EXPECT_EQ(a.client->StaticRelativeUrlString(), QStringLiteral("http://h/base/"));  // cannot be cleared here
    EXPECT_EQ(a.client->StaticRefererUrl(), QStringLiteral("http://ref/"));
    EXPECT_EQ(a.client->UserName(), QStringLiteral("u"));
    EXPECT_EQ(a.client->Password(), QStringLiteral("p"));
    EXPECT_EQ(cookie(*a.client, "a"), QStringLiteral("1"));
    EXPECT_EQ(cookie(*a.client, "b"), QStringLiteral("2"));
    EXPECT_TRUE(prompts.asked().isEmpty());
}

TEST(frmAgentProps, InvalidRelativeAddressWritesNothingAndCancelKeepsAll)
{
    ScriptedPrompter prompts;
    AgentDialog a([](HttpClient& c) { c.setUserAgent("keep"); });
    // The answer must be queued before the press, because the message is raised inside the click.
    prompts.queueAnswer(prompt::Answer::OK);
    a.edit("txtRelativeUrl")->setText("not a url");
    a.edit("txtUserName")->setText("changed");
    child<QCheckBox>(a.dlg, "chkAreCookiesDisabled")->setChecked(true);
    a.press("cmdOK");
    ASSERT_EQ(prompts.asked().size(), 1);
    EXPECT_EQ(prompts.asked()[0], QStringLiteral("message: Invalid Url: The relative url is improperly formatted."));
    // The user name and the cookie switch were both changed in the dialog, but the address is
    // checked before anything is written, so a bad one leaves no half-applied settings.
    EXPECT_EQ(a.client->UserName(), QString());
    EXPECT_FALSE(a.client->AreCookiesDisabled());

    // Cancel discards the typed user name and cookie alike, so a stays 0 and doesn't become 9.
    AgentDialog b([](HttpClient& c) { c.Cookies()->LoadFromRequestHeader("a=0;"); });
    b.edit("txtUserName")->setText("changed");
    b.edit("txtCookies")->setText("a=9;");
    b.press("cmdCancel");
    EXPECT_EQ(b.client->UserName(), QString());
    EXPECT_EQ(cookie(*b.client, "a"), QStringLiteral("0"));

    // Switching cookies off sets the flag but doesn't empty the jar; the one cookie is still
    // counted.
    AgentDialog c([](HttpClient& cl) { cl.Cookies()->LoadFromRequestHeader("a=0;"); });
    child<QCheckBox>(c.dlg, "chkAreCookiesDisabled")->setChecked(true);
    c.press("cmdOK");
    EXPECT_TRUE(c.client->AreCookiesDisabled());
    EXPECT_EQ(c.client->Cookies()->Count(), 1);
}

TEST(frmAgentProps, PickingARowSetsItsAgentString)
{
    AgentDialog a;
    auto* combo = child<QComboBox>(a.dlg, "cmbUserAgent");
    // Stops here on a wrong count, since the rows at 10 and 3 are read next.
    ASSERT_EQ(combo->count(), 11);
    EXPECT_EQ(combo->itemText(10), QStringLiteral("MSN Search Bot"));
    combo->setCurrentIndex(3);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test emits it
    // by hand. The handler then replaces the row's display name with the agent string, which is
    // what the box shows afterwards.
    emit combo->activated(3);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)"));
}

}  // namespace
