// A form taken from a page keeps which of its fields the page made a
// password box, whatever their names: the statement written from it says
// so (and says a field named like a password is none where the page made it
// a text box), and the form submitted from that statement holds those
// values as its secrets and no others.
#include <gtest/gtest.h>

#include "platform/html/HtmlDocument.h"
#include "shared/http/WebForm.h"
#include "shared/webpage/ResponseWebForms.h"
#include "shared/webpage/WebCtrls.h"
#include "shared/webpage/WebPage.h"

namespace {

// Login pages as sites write them: a PIN pad, a German bank, a sign-up form
// with a confirmation, and a search page whose fields only end in "pass".
const struct {
    const char* page;
    const char* secrets;  // the form's password values, joined by '|'
} kPages[] = {
    {"<html><body><h1>Online banking</h1><form method=post action=/login>"
     "<label>Contract <input type=text name=vertrag value=4711></label>"
     "<label>PIN <input type=password name=zugang value=Zq81mm></label>"
     "<button type=submit>Anmelden</button></form></body></html>",
     "Zq81mm"},
    {"<form method=post action='/signup'><input name=email value=bob@mail.test>"
     "<input type=PASSWORD name='user[pw_a]' value=Secret-1><input type=Password name='user[pw_b]' value=Secret-1>"
     "<input type=hidden name=authenticity_token value=Tk3n-hidden><input type=submit value='Sign up'></form>",
     "Secret-1|Secret-1"},
    {"<form method=post action=/go><input name=password value=shown-on-purpose>"
     "<input type=text name=pin value=12345></form>",
     ""},
    {"<form method=post action=/find><input name=compass value=north><input name=cache_bypass value=true>"
     "<select name=mot><option value=passe selected>p</select></form>",
     ""},
};

}  // namespace

TEST(PasswordField, AFormTakenFromAPageKeepsWhichFieldsArePasswords)
{
    for (const auto& c : kPages) {
        SCOPED_TRACE(c.page);
        auto page = std::make_shared<WebPage>();
        page->LoadFromDOM(html::HtmlDocument::parseText(QString::fromUtf8(c.page), "https://bank.test/in.html"));
        const auto form = page->Forms()->Item(1);
        ASSERT_TRUE(form);
        const QString statement = form->BuildXMLTemplate();
        WebForm submitted;
        EXPECT_EQ(submitted.LoadFormVariablesFromXML(statement), form->Action());
        const QString secrets = submitted.PasswordValues().join(u'|');
        EXPECT_EQ(secrets, QString::fromUtf8(c.secrets)) << statement.toStdString();
        // Only password boxes say their type in the statement.
        EXPECT_EQ(statement.count(QStringLiteral(" type='password'")),
                  secrets.isEmpty() ? 0 : secrets.count(u'|') + 1);
    }
}
