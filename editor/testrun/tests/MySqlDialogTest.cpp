/*
 * Checks how MySQL connection strings are built, quoted and read back, then drives the connect
 * dialog with them. The string is nested: the outer list holds the login, and the quoted Extended
 * Properties hold a second list with driver, server, database and port. BuildMySQLCnStr writes
 * both levels and PopulateForm takes them apart again, so a value with a delimiter in it must
 * survive both.
 */
#include <gtest/gtest.h>

#include <QLineEdit>

#include "editor/testrun/frmMySQLConnect.h"
#include "platform/data/ConnectionString.h"
#include "shared/rulesdb/Settings.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/net/ScriptedHttpServer.h"

namespace {

const QString kDriver = QStringLiteral("MySQL ODBC 3.51 Driver");

// An empty schema or port leaves out its whole part: the second string has neither Database= nor
// Port=, instead of keys without a value.
TEST(MySqlConnectString, BuildsThePiecesInOrder)
{
    EXPECT_EQ(frmMySQLConnect::BuildMySQLCnStr("h", "u", "p", "s", "3306", kDriver),
              QStringLiteral("Provider=MSDASQL.1;Password=p;Persist Security Info=True;User ID=u;Extended "
                             "Properties=\"Driver={MySQL ODBC 3.51 Driver};Server=h;Database=s;Port=3306;Option=18475;\";"
                             "Initial Catalog=;"));
    EXPECT_EQ(frmMySQLConnect::BuildMySQLCnStr("h", "u", "p", "", "", "MariaDB Unicode"),
              QStringLiteral("Provider=MSDASQL.1;Password=p;Persist Security Info=True;User ID=u;Extended "
                             "Properties=\"Driver={MariaDB Unicode};Server=h;Option=18475;\";Initial Catalog=;"));
}

// Braces are added for a semicolon, a double quote or a closing brace anywhere, for an opening
// brace or apostrophe at the start, and for a space at either end. A closing brace inside is
// doubled, so x}y becomes {x}}y}. An apostrophe in the middle needs nothing.
TEST(MySqlConnectString, BraceQuoteFlagsOnlyUnsafeValues)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"plain", "plain"}, {"p;w", "{p;w}"},     {"a\"b", "{a\"b}"}, {"x}y", "{x}}y}"},
                 {"{z", "{{z}"},     {"'q", "{'q}"},       {" a", "{ a}"},       {"a ", "{a }"},
                 {"", ""},           {"mid'quote", "mid'quote"}};
    for (const auto& c : cases)
        EXPECT_EQ(db::ConnectionString::braceQuote(c.in), QString(c.out)) << c.in;
}

TEST(MySqlConnectString, EveryValueRoundTrips)
{
    for (const QString& v : {QStringLiteral("p;w"), QStringLiteral("a\"b"), QStringLiteral("x}y"), QStringLiteral("{z"),
                            QStringLiteral(" lead"), QStringLiteral("plain")}) {
        const QString cn = frmMySQLConnect::BuildMySQLCnStr(v, v, v, v, v, kDriver);
        const MySqlFields f = frmMySQLConnect::PopulateForm(cn);
        EXPECT_EQ(f.host, v) << cn.toStdString();
        EXPECT_EQ(f.userName, v) << cn.toStdString();
        EXPECT_EQ(f.password, v) << cn.toStdString();
        EXPECT_EQ(f.schema, v) << cn.toStdString();
        EXPECT_EQ(f.port, v) << cn.toStdString();
    }
    // The host contains the text "Port" ahead of the real Port key, so a plain text search would
    // stop inside the host name.
    const MySqlFields portland = frmMySQLConnect::PopulateForm(
        "Provider=MSDASQL.1;Extended Properties=\"Driver={MySQL ODBC 3.51 Driver};Server=db.Portland.example;"
        "Database=s;Port=3306;Option=18475;\"");
    EXPECT_EQ(portland.port, "3306");
    EXPECT_EQ(portland.host, "db.Portland.example");
    // Login values are read from the outer level, but the host only from the Extended Properties,
    // so this outer Server is ignored.
    const MySqlFields outerOnly = frmMySQLConnect::PopulateForm("Provider=MSDASQL.1;User ID=me;Password=pw;Server=x");
    EXPECT_EQ(outerOnly.userName, "me");
    EXPECT_EQ(outerOnly.password, "pw");
    EXPECT_EQ(outerOnly.host, "");
}

// An empty string fills in localhost and root. Closing without OK counts as cancel, and a later OK
// clears that state again.
TEST(MySqlDialog, EmptyStringCancelAndOk)
{
    RulesDbFixture db;
    frmMySQLConnect dlg;
    dlg.setConnectionString("");
    EXPECT_EQ(dlg.findChild<QLineEdit*>("txtHost")->text(), "localhost");
    EXPECT_EQ(dlg.findChild<QLineEdit*>("txtUserName")->text(), "root");
    EXPECT_EQ(dlg.findChild<QLineEdit*>("txtPassword")->echoMode(), QLineEdit::Password);
    dlg.show();
    dlg.close();
    EXPECT_TRUE(dlg.IsCancel());
    dlg.findChild<QLineEdit*>("txtPassword")->setText("p;w");
    dlg.OKButton_Click();
    EXPECT_FALSE(dlg.IsCancel());
    EXPECT_EQ(frmMySQLConnect::PopulateForm(dlg.ConnectionString()).password, "p;w");

    // The option changes after the dialog was made and still shows up, because ConnectionString
    // looks up the driver when it is called.
    Settings s;
    s.PutOption("MySQL Driver", Variant("MariaDB Unicode"), Settings::DataType::Str);
    EXPECT_TRUE(dlg.ConnectionString().contains("Driver={MariaDB Unicode}"));
}

TEST(MySqlDialog, TestOnARefusingPortShowsTheDriverError)
{
    RulesDbFixture db;
    ScriptedPrompter prompter;
    RefusingPort refusing;
    frmMySQLConnect dlg;
    dlg.setConnectionString(frmMySQLConnect::BuildMySQLCnStr("127.0.0.1", "u", "p", "", QString::number(refusing.port()),
                                                             frmMySQLConnect::driverName()));
    // The result is shown through the prompter, so its answer must be queued before the click.
    prompter.queueAnswer(prompt::Answer::OK);
    dlg.cmdTest_Click();
    ASSERT_EQ(prompter.questions().size(), 1u);
    EXPECT_TRUE(prompter.questions()[0].text.startsWith("Error: -2147467259 - ")) << prompter.questions()[0].text.toStdString();
}

TEST(MariaDbMySqlDialog, TestSucceedsWithTheLowPrivilegeLogin)
{
    GM_REQUIRE_MARIADB(ep);
    RulesDbFixture db;
    ScriptedPrompter prompter;
    frmMySQLConnect dlg;
    // The schema is left empty: the test connects without naming a database.
    dlg.setConnectionString(frmMySQLConnect::BuildMySQLCnStr(ep->host, ep->user, ep->password, "",
                                                             QString::number(ep->port), frmMySQLConnect::driverName()));
    prompter.queueAnswer(prompt::Answer::OK);
    dlg.cmdTest_Click();
    ASSERT_EQ(prompter.questions().size(), 1u);
    EXPECT_EQ(prompter.questions()[0].text, "Success!");
}

}  // namespace
