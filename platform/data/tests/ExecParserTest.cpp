/*
 * An Exec text becomes a procedure call in two stages. ExecParser::parse splits it into a
 * procedure name and arguments, each marked as quoted or not, and ProcedureRegistry matches the
 * name, converts the arguments to the declared parameter types and runs the registered callback on
 * a connection. The registry instance is shared, so the fixture adds its procedures before each
 * test and removes them afterwards. Bad calls at either stage raise a Failure with the same
 * number.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "platform/data/DataErrors.h"
#include "platform/data/ExecParser.h"
#include "platform/data/ProcedureRegistry.h"
#include "platform/runtime/Failure.h"
#include "OwnServerFixture.h"

using namespace db;

namespace {

TEST(ExecParser, ParsesNamesAndArguments)
{
    struct Case {
        QString text;
        QString procedure;
        std::vector<ExecArgument> args;
    };
    // Arguments stay text at this stage, and the flag records whether they stood in quotes: 7 and
    // '7' differ only there. A doubled quote stands for one, '' is an empty argument rather than
    // none, and blanks around commas or a closing semicolon are ignored.
    const std::vector<Case> cases = {
        {QStringLiteral("Exec usp_GetAllDPages "), QStringLiteral("usp_GetAllDPages"), {}},
        {QStringLiteral("  exec usp_X;"), QStringLiteral("usp_X"), {}},
        {QStringLiteral("EXEC usp_GetNonDownLoadedDocs 'j1', 't1', '03-04-2005 13:05:00'"),
         QStringLiteral("usp_GetNonDownLoadedDocs"),
         {{QStringLiteral("j1"), true}, {QStringLiteral("t1"), true}, {QStringLiteral("03-04-2005 13:05:00"), true}}},
        {QStringLiteral("Exec usp_X 'it''s'"), QStringLiteral("usp_X"), {{QStringLiteral("it's"), true}}},
        {QStringLiteral("Exec usp_X 7,87.5 ,  -2"), QStringLiteral("usp_X"),
         {{QStringLiteral("7"), false}, {QStringLiteral("87.5"), false}, {QStringLiteral("-2"), false}}},
        {QStringLiteral("Exec usp_X '', ' '"), QStringLiteral("usp_X"), {{QString(), true}, {QStringLiteral(" "), true}}},
    };
    for (const Case& c : cases) {
        const ExecCall call = ExecParser::parse(c.text);
        EXPECT_EQ(call.procedure, c.procedure) << c.text.toStdString();
        // The sizes must match before the loop below indexes both vectors, so this check ends the
        // test instead of going on.
        ASSERT_EQ(call.arguments.size(), c.args.size()) << c.text.toStdString();
        for (size_t i = 0; i < c.args.size(); ++i) {
            EXPECT_EQ(call.arguments[i].text, c.args[i].text) << c.text.toStdString();
            EXPECT_EQ(call.arguments[i].quoted, c.args[i].quoted) << c.text.toStdString();
        }
    }
}

TEST(ExecParser, MalformedCallsRaiseNamingTheProcedure)
{
    // In order: a quote left open, a comma with nothing after it, a bare word, two arguments
    // without a comma, a number with two points, no name at all, and a literal where the name
    // belongs.
    for (const char* text : {"Exec usp_X 'open", "Exec usp_X 1,", "Exec usp_X abc", "Exec usp_X 'a' 'b'",
                             "Exec usp_X 1.2.3", "Exec", "Exec 'x'"}) {
        try {
            ExecParser::parse(QString::fromLatin1(text));
            // Reached only if parse did not throw. The failure is recorded without leaving the
            // loop, so the remaining texts are still tried.
            ADD_FAILURE() << text;
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), err::kErrorsInCommand) << text;
            // The last two texts hold no procedure name, so for them the error number is all that
            // can be checked.
            if (QString::fromLatin1(text).contains(QStringLiteral("usp_X"))) {
                EXPECT_TRUE(f.description().contains(QStringLiteral("usp_X"))) << text;
            }
        }
    }
    // The keyword has to stand as a whole word, so Execute is refused although it begins with
    // exec, while a line break and blanks in front do no harm.
    EXPECT_FALSE(ExecParser::isExec(QStringLiteral("Execute usp_X")));
    EXPECT_FALSE(ExecParser::isExec(QStringLiteral("SELECT 1")));
    EXPECT_TRUE(ExecParser::isExec(QStringLiteral("\n exec usp_X")));
}

// Procedures registered for one test: one echoing its typed arguments, one
// storing its text argument.
class ProcedureCalls : public OwnServerFixture {
protected:
    void SetUp() override
    {
        OwnServerFixture::SetUp();
        auto& reg = ProcedureRegistry::instance();
        // The callback selects its bound values straight back, so a test can see what the
        // conversion made of each argument.
        reg.add({QStringLiteral("usp_T_Echo"),
                 {{QStringLiteral("@name"), ParamType::Text},
                  {QStringLiteral("@count"), ParamType::Int},
                  {QStringLiteral("@when"), ParamType::Date},
                  {QStringLiteral("@pct"), ParamType::Double}},
                 [](Connection& c, const std::vector<Variant>& a, CursorMode m) {
                     return c.execute(QStringLiteral("SELECT ? AS name, ? AS count, ? AS whenText, ? AS pct"), a, m);
                 }});
        // This one writes a row and returns a default Recordset, which callers see as not open.
        reg.add({QStringLiteral("usp_T_Store"),
                 {{QStringLiteral("@text"), ParamType::Text}},
                 [](Connection& c, const std::vector<Variant>& a, CursorMode) {
                     c.executeNonQuery(QStringLiteral("INSERT INTO parent (id, name) VALUES ('stored', ?)"), a);
                     return Recordset();
                 }});
    }
    void TearDown() override
    {
        // The registry outlives the test, so names left behind would still be there for whatever
        // runs next in the same process.
        ProcedureRegistry::instance().remove(QStringLiteral("usp_T_Echo"));
        ProcedureRegistry::instance().remove(QStringLiteral("usp_T_Store"));
    }
};

TEST_F(ProcedureCalls, ArgumentsConvertByDeclaredType)
{
    // German writes a decimal comma. With it as the default locale, 87.5 converts properly only if
    // the conversion ignores that default. The setting holds for the whole process and is put back
    // at the end of the test.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // All three texts must give the same values. Dates with the year last are read month first, so
    // 03-04-2005 is 4 March, the same day as 2005-03-04. Quotes around a number and blanks around
    // a date make no difference.
    const std::vector<QString> texts = {
        QStringLiteral("Exec usp_T_Echo 'a', 7, '03-04-2005 13:05:00', 87.5"),
        QStringLiteral("exec USP_T_ECHO 'a', '7', ' 2005-03-04 13:05:00 ', '87.5' "),
        QStringLiteral("Exec usp_T_Echo 'a','7','03-04-2005 13:05:00 ',87.5"),
    };
    for (const QString& text : texts) {
        Recordset rs = ProcedureRegistry::instance().exec(conn, text);
        EXPECT_EQ(rs.value(QStringLiteral("name")), Variant(QStringLiteral("a"))) << text.toStdString();
        EXPECT_EQ(rs.value(QStringLiteral("count")), Variant(qint32(7))) << text.toStdString();
        EXPECT_EQ(rs.value(QStringLiteral("whenText")), Variant(QStringLiteral("2005-03-04 13:05:00"))) << text.toStdString();
        EXPECT_EQ(rs.value(QStringLiteral("pct")), Variant(87.5)) << text.toStdString();
    }
    // call takes ready values and skips the text stage, but the declared types still apply: 3.0
    // becomes the integer 3, a date without a time gets midnight, and null stays null even for a
    // Double parameter.
    Recordset direct = ProcedureRegistry::instance().call(
        conn, QStringLiteral("usp_T_Echo"), {QStringLiteral("b"), 3.0, ::Date::fromParts(2005, 3, 4), Variant::null()});
    EXPECT_EQ(direct.value(QStringLiteral("count")), Variant(qint32(3)));
    EXPECT_EQ(direct.value(QStringLiteral("whenText")), Variant(QStringLiteral("2005-03-04 00:00:00")));
    EXPECT_EQ(direct.value(QStringLiteral("pct")), Variant::null());
    QLocale::setDefault(QLocale::c());
}

TEST_F(ProcedureCalls, BadCallsRaiseNamingTheProcedure)
{
    struct Case {
        QString text;
        QString mentions;
    };
    // The comma in 87,5 separates arguments, so one number turns into two. Month 13 is refused
    // rather than read as a day, and 7.5 is not rounded to fit an Int parameter.
    const std::vector<Case> cases = {
        {QStringLiteral("Exec usp_T_Store 87,5"), QStringLiteral("usp_T_Store expects 1 argument(s), 2 given")},
        {QStringLiteral("Exec usp_Nowhere 'x'"), QStringLiteral("usp_Nowhere")},
        {QStringLiteral("Exec usp_T_Echo 'a', 'seven', '03-04-2005', 1"), QStringLiteral("usp_T_Echo")},
        {QStringLiteral("Exec usp_T_Echo 'a', 7, '13-04-2005', 1"), QStringLiteral("@when")},
        {QStringLiteral("Exec usp_T_Echo 'a', 7.5, '03-04-2005', 1"), QStringLiteral("@count")},
    };
    for (const Case& c : cases) {
        try {
            ProcedureRegistry::instance().exec(conn, c.text);
            ADD_FAILURE() << c.text.toStdString();
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), err::kErrorsInCommand) << c.text.toStdString();
            EXPECT_TRUE(f.description().contains(c.mentions)) << f.description().toStdString();
        }
    }
}

TEST_F(ProcedureCalls, QuotedTextIsBoundAsOneValue)
{
    // This is the argument after the doubled quote has become one. It reaches the INSERT as a
    // bound value, so its quote and semicolons stay data, and the SELECT below can still read the
    // parent table.
    const QString hostile = QStringLiteral("x'); DROP TABLE parent; --");
    const Recordset rs =
        ProcedureRegistry::instance().exec(conn, QStringLiteral("Exec usp_T_Store 'x''); DROP TABLE parent; --'"));
    EXPECT_FALSE(rs.isOpen());
    EXPECT_EQ(conn.execute(QStringLiteral("SELECT name FROM parent WHERE id = 'stored'")).value(0), Variant(hostile));
}

TEST_F(ProcedureCalls, AddReplacesAndReturnsThePrevious)
{
    auto& reg = ProcedureRegistry::instance();
    // Names match without regard to case, so this replaces usp_T_Store and hands back the old
    // definition with its old spelling. The new one declares no parameters and returns two rows,
    // so a count of 2 shows that the new callback ran.
    const auto previous = reg.add({QStringLiteral("USP_T_STORE"), {}, [](Connection&, const std::vector<Variant>&, CursorMode) {
                                       return Recordset::fromRows({FieldInfo::make(QStringLiteral("n"), FieldType::Integer)},
                                                                  {{Variant(qint32(1))}, {Variant(qint32(1))}});
                                   }});
    // The next check dereferences the optional, so the test has to stop here if it is empty.
    ASSERT_TRUE(previous.has_value());
    EXPECT_EQ(previous->name, QStringLiteral("usp_T_Store"));
    EXPECT_EQ(reg.exec(conn, QStringLiteral("Exec usp_T_Store")).recordCount(), 2);
}

}  // namespace
