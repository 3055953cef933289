/*
 * Pins down how WebForm takes in variables, one by one, from a query string or from an XML form
 * statement, and how it gives them back encoded. The tests read a form through variablesOf, which
 * flattens it to ordered "name=value" strings, so they check order as well as content. Statements
 * that must fail go through statementError, which checks the error number and hands back the
 * description for a closer look. Many tests first add a variable "old", whose presence afterwards
 * shows whether a load replaced, extended or left alone what the form held.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "platform/runtime/Failure.h"
#include "shared/http/WebForm.h"

namespace {

// The value lies above the largest qint32, so the cast turns it into a negative number, the form
// in which Failure::number() is compared with it.
constexpr qint32 kStatementError = qint32(0x81D0EA31u);

// Pairs keys and items by index, so both arrays must have the same order. The joined text does not
// show where the name ends: "a=1=2" stands for name "a" with value "1=2".
QStringList variablesOf(const WebForm& form)
{
    QStringList out;
    const auto vars = form.formVariables();
    const VariantArray names = vars->keys();
    const VariantArray values = vars->items();
    for (size_t i = 0; i < names.size(); ++i)
        out << names[i].toString() + u'=' + values[i].toString();
    return out;
}

// Blanks around a name are dropped while the one inside becomes "+", and a literal "+" becomes
// "%2B" so that it can't be read back as a blank. A value that already holds the escape "%20"
// comes out as "+", not as "%2520".
TEST(WebForm, GetFormVariablesEncodesEachSide)
{
    WebForm form;
    EXPECT_EQ(form.GetFormVariables(), QString());
    form.AddFormVariable(" first name ", "a b");
    form.AddFormVariable("plus", "1+1");
    form.AddFormVariable("escaped", "%20");
    EXPECT_EQ(form.GetFormVariables(), QStringLiteral("first+name=a+b&plus=1%2B1&escaped=+"));
}

// Before the first clear, adding "A" finds "a", replaces its value and keeps the first spelling,
// hence "a=2". After ClearFormVariables the same two calls give two variables. Code that reuses a
// cleared form therefore sees other matching rules than code with a new one.
TEST(WebForm, NamesCompareWithoutCaseOnlyUntilTheFirstClear)
{
    WebForm form;
    EXPECT_EQ(form.Method(), QStringLiteral("POST"));
    form.AddFormVariable("a", "1");
    form.AddFormVariable("A", "2");
    EXPECT_EQ(variablesOf(form), QStringList{"a=2"});
    form.ClearFormVariables();
    form.AddFormVariable("a", "1");
    form.AddFormVariable("A", "2");
    EXPECT_EQ(variablesOf(form), (QStringList{"a=1", "A=2"}));
}

// Pairs are cut at "&" and at the first "=" before escapes are decoded, so "a=%26b" is one
// variable with the value "&b", and "a=1=2" keeps its second "=". Leading blanks and the "?" are
// dropped, empty pieces between "&" signs add nothing, and a name without "=" gets an empty value.
TEST(WebForm, QueryStringsSplitBeforeTheyDecode)
{
    const struct {
        QString query;
        QStringList variables;
    } cases[] = {
        {"  ?a=1&b=x+y&c", {"a=1", "b=x y", "c="}},
        {"a=1=2", {"a=1=2"}},
        {"a=%26b", {"a=&b"}},
        {"&a=1&&", {"a=1"}},
        {"x=%3D%3D", {"x==="}},
        // An escaped "%" stays escaped: the form posts its escapes as they stand.
        {"p=100%25&q=%2541&r=%0D%0A&s=%20a+b%20", {"p=100%25", "q=%2541", "r=\r\n", "s=%20a b%20"}},
        {"", {}},
    };
    // The load is called without its second argument, so "old" has to vanish in each case, even
    // for the empty query, which leaves the form with no variables.
    for (const auto& c : cases) {
        WebForm form;
        form.AddFormVariable("old", "1");
        form.LoadFormVariablesFromQueryString(c.query);
        EXPECT_EQ(variablesOf(form), c.variables) << c.query.toStdString();
    }
    WebForm appended;
    appended.AddFormVariable("old", "1");
    appended.LoadFormVariablesFromQueryString("new=2", true);
    EXPECT_EQ(variablesOf(appended), (QStringList{"old=1", "new=2"}));
}

// The return value is the text in front of the statement; text behind it, such as "trailing", is
// dropped. Tag names match in either case, with blanks inside the brackets, and name/val count as
// id/value. That renaming also reaches into values: ' name=x' loads as ' id=x'. XML entities are
// decoded but percent escapes are not, so "&amp;%26" gives "&%26", and a line break inside a value
// arrives as one blank.
TEST(WebForm, StatementsInEveryAcceptedSpellingLoad)
{
    const struct {
        QString statement;
        QString prefix;
        QStringList variables;
    } cases[] = {
        {"http://h/act<formvariables><ctrl id='a' value='1' /><ctrl id='b' value='x y' /></formvariables>",
         "http://h/act", {"a=1", "b=x y"}},
        {"<FORMVARS><CTRL NAME='a' VAL='1' /></FORMVARS>", "", {"a=1"}},
        {"<formvars><ctrl name='n' val='v' /></formvars>", "", {"n=v"}},
        {"<FormVars><Ctrl name=\"q\" val=\"&amp;%26\" /></FormVars>", "", {"q=&%26"}},
        {"< form_variables ><control id='a' value='1'></control></ form_variables >", "", {"a=1"}},
        {"<form_variables><control id='a' value=' name=x'/></form_variables>", "", {"a= id=x"}},
        {"<form_variables><control id='a' value='x\r\ny'/></form_variables>", "", {"a=x y"}},
        {"<form_variables>\r\n  <control id='a' value='1'/>\r\n</form_variables>trailing", "", {"a=1"}},
    };
    for (const auto& c : cases) {
        WebForm form;
        form.AddFormVariable("old", "1");
        EXPECT_EQ(form.LoadFormVariablesFromXML(c.statement), c.prefix) << c.statement.toStdString();
        EXPECT_EQ(variablesOf(form), c.variables) << c.statement.toStdString();
    }
}

// Without a recognized statement the whole text comes back and "old" survives, although a load
// that is not appending otherwise replaces the variables. An opening form_variables tag that
// carries an attribute does not count as a statement.
TEST(WebForm, TextWithoutAStatementIsReturnedAndChangesNothing)
{
    for (const QString& text : {QStringLiteral("http://h/x?a=1"), QStringLiteral("<form_variables a='1'><c id='x' value='y'/></form_variables>")}) {
        WebForm form;
        form.AddFormVariable("old", "1");
        EXPECT_EQ(form.LoadFormVariablesFromXML(text), text);
        EXPECT_EQ(variablesOf(form), QStringList{"old=1"});
    }
}

// The form is passed by reference so that the caller can inspect what the failed load left in it.
QString statementError(const QString& statement, bool append, WebForm& form)
{
    try {
        form.LoadFormVariablesFromXML(statement, append);
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), kStatementError);
        return f.description();
    }
    // Reached only when the load raised nothing. ADD_FAILURE does not stop the test, so callers go
    // on with an empty description.
    ADD_FAILURE() << "no error for " << statement.toStdString();
    return QString();
}

// A second root element is the error here. The position counts within the line of the error: in
// the first statement 16 + 27 + 17 characters end the first root and 16 more end the second
// opening tag, giving 76. In the second statement that tag stands on a line of its own, so the
// position is 16 and only this line is quoted.
TEST(WebForm, MalformedStatementsRaiseWithThePlaceOfTheError)
{
    const QString head = QStringLiteral(
        "The Form Submit Statement is formatted incorrectly.  This is usually due to a missing single quote (') "
        "before or after a control id or value.  The position of the error is ");
    const QString one = QStringLiteral(
        "<form_variables><control id='a' value='1'/></form_variables><form_variables><control id='b' "
        "value='2'/></form_variables>");
    const QString two = QStringLiteral(
        "<form_variables>\r\n<control id='a' value='1'/>\r\n</form_variables>\r\n<form_variables></form_variables>");
    const struct {
        QString statement;
        int linepos;
        QString quoted;
    } cases[] = {
        {one, 76, one.left(76)},
        {two, 16, QStringLiteral("<form_variables>")},
    };
    for (const auto& c : cases) {
        WebForm form;
        form.AddFormVariable("old", "1");
        const QString expected = head + QString::number(c.linepos)
            + QStringLiteral(" and should be near the end of the following text:  ") + c.quoted
            + QStringLiteral("\r\n\r\nThe specific error returned by the parser was: Extra content at end of document.");
        EXPECT_TRUE(statementError(c.statement, false, form).startsWith(expected)) << c.linepos;
        // A replacing load has already dropped "old" when the parser fails, and nothing from the
        // first root is added.
        EXPECT_EQ(form.FormVarCount(), 0);
    }
    // With append set, the failed load keeps "old" and still adds nothing, not even the
    // well-formed control "a".
    WebForm kept;
    kept.AddFormVariable("old", "1");
    statementError(one, true, kept);
    EXPECT_EQ(variablesOf(kept), QStringList{"old=1"});
}

// The quoted text shows the rewritten spelling, control with id and value, and not the ctrl, name
// and val that were passed in. It ends at the error's place, which is why the tail is checked
// together with the line breaks that follow it.
TEST(WebForm, AStatementErrorQuotesThePasswordMasked)
{
    // A slip in another control's value, and one inside the password that
    // puts the error's place in the middle of it.
    const struct {
        const char* statement;
        const char* quotedTail;
    } cases[] = {
        {"http://h/x<formvars><ctrl name='user' val='alice' /><ctrl name='pass' val='hunter2' /><ctrl "
         "name='remember' val='it's on' /></formvars>",
         "<control id='pass' value=**** /><control id='remember' value='it's"},
        {"<formvars><ctrl name='user' val='alice' /><ctrl name='pass' val='hunt'er2' /></formvars>",
         "<control id='pass' value=****"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        WebForm form;
        const QString error = statementError(QString::fromUtf8(c.statement), false, form);
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.quotedTail) + QStringLiteral("\r\n\r\n"))) << error.toStdString();
        // "hunt" begins the password in both statements, so this also catches a mask that covers
        // only part of it.
        EXPECT_FALSE(error.contains(QStringLiteral("hunt"))) << error.toStdString();
    }
}

// Nodes count from 1, and comments and text count as nodes too. The statement is well formed, so
// variables load one after another until the bad node: with node 2 at fault one variable remains,
// with node 1 none. "c.node - 1" holds because each node before the bad one is a variable.
TEST(WebForm, AChildThatIsNotAVariableRaisesAndKeepsTheEarlierOnes)
{
    const struct {
        QString statement;
        int node;
    } cases[] = {
        {"<form_variables><control id='a' value='1'/><!-- note --></form_variables>", 2},
        {"<form_variables><control id='a' value='1'/><control id='b'/></form_variables>", 2},
        {"<form_variables>text<control id='a' value='1'/></form_variables>", 1},
    };
    for (const auto& c : cases) {
        WebForm form;
        const QString description = statementError(c.statement, false, form);
        EXPECT_TRUE(description.startsWith(
            QStringLiteral("The Form Submit Statement is formatted incorrectly.  Node %1 of the statement is not "
                           "an element with the attributes id and value.").arg(c.node)))
            << description.toStdString();
        EXPECT_EQ(form.FormVarCount(), c.node - 1);
    }
}

}  // namespace

// Nesting beyond the limit is reported like any other malformed statement, and with append set
// "old" stays.
TEST(WebForm, DeeplyNestedStatementIsRefusedAsMalformed)
{
    // 40000 levels lie far beyond the 256 named in the error and make about 280000 characters,
    // which is why the failure messages below print only the start of the description.
    const QString nested = QStringLiteral("<a>").repeated(40000) + QStringLiteral("</a>").repeated(40000);
    WebForm form;
    form.AddFormVariable("old", "1");
    const QString error =
        statementError(QStringLiteral("http://h/act<form_variables>") + nested + QStringLiteral("</form_variables>"),
                       true, form);
    EXPECT_TRUE(error.startsWith(QStringLiteral("The Form Submit Statement is formatted incorrectly."))) << error.left(200).toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("The specific error returned by the parser was: the elements are nested "
                                              "deeper than 256 levels")))
        << error.left(600).toStdString();
    EXPECT_EQ(variablesOf(form), QStringList{"old=1"});
}
