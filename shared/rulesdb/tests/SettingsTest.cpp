/*
 * Stores options in the settings table and checks what Settings and SettingsOptionSource read
 * back, in both value and type. Settings takes no database argument, so the fixture's
 * RulesDbFixture has to exist before a Settings object is made; the last test leaves it out and
 * expects creation to raise. Some tests write rows with raw SQL to reach states that PutOption's
 * type argument cannot express, others go through PutOption and look at the table directly.
 */
#include <gtest/gtest.h>

#include "shared/rulesdb/Settings.h"
#include "shared/rulesdb/SettingsOptionSource.h"
#include "shared/rulesdb/modConnectionString.h"
#include "shared/rulesdb/tests/RulesDbTestSupport.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/TempDataRoot.h"

namespace {

// GoogleTest builds a new fixture object, and with it a new RulesDbFixture, for each test.
class OptionStore : public ::testing::Test {
protected:
    // Goes past PutOption so that a row can hold a datatype in the wrong case, or a Null in either
    // column.
    void putRow(const QString& name, const Variant& val, const Variant& datatype)
    {
        db.exec(QStringLiteral("INSERT INTO settings (name, val, datatype) VALUES (?, ?, ?)"), {Variant(name), val, datatype});
    }

    RulesDbFixture db;
};

}  // namespace

TEST_F(OptionStore, ReadsByTheExactDatatype)
{
    // The datatype is matched with case: "dword" turns the text 30 into a qint32, while "DWORD" in
    // the next row is not recognised and the text comes back unchanged.
    putRow(QStringLiteral("Dw"), Variant(QStringLiteral("30")), Variant(QStringLiteral("dword")));
    putRow(QStringLiteral("DwUpper"), Variant(QStringLiteral("30")), Variant(QStringLiteral("DWORD")));
    // Unlike the datatype, the value of a bool is read without regard to case, and the number -1
    // counts as true.
    putRow(QStringLiteral("B"), Variant(QStringLiteral("tRUE")), Variant(QStringLiteral("bool")));
    putRow(QStringLiteral("BNum"), Variant(QStringLiteral("-1")), Variant(QStringLiteral("bool")));
    putRow(QStringLiteral("S"), Variant(QStringLiteral("30")), Variant(QStringLiteral("string")));
    putRow(QStringLiteral("NoType"), Variant(QStringLiteral("x")), Variant::null());
    // A Null value and an empty bool both read as Empty, just like a name with no row, so a caller
    // cannot tell these apart and gets neither 0 nor false.
    putRow(QStringLiteral("NullVal"), Variant::null(), Variant(QStringLiteral("dword")));
    putRow(QStringLiteral("EmptyVal"), Variant(QString()), Variant(QStringLiteral("bool")));

    Settings settings;
    struct Case {
        const char* name;
        Variant expected;
    } cases[] = {
        {"Dw", Variant(qint32(30))},
        {"DwUpper", Variant(QStringLiteral("30"))},
        {"B", Variant(true)},
        {"BNum", Variant(true)},
        {"S", Variant(QStringLiteral("30"))},
        {"NoType", Variant(QStringLiteral("x"))},
        {"NullVal", Variant()},
        {"EmptyVal", Variant()},
        {"Missing", Variant()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(settings.GetOption(QString::fromLatin1(c.name)), c.expected) << c.name;
}

TEST_F(OptionStore, PutTwiceKeepsOneRowWithTheSecondValue)
{
    Settings settings;
    settings.PutOption(QStringLiteral("Retries"), Variant(qint32(30)), Settings::DataType::Dword);
    // The second put has to update the row of the first; a plain insert would make the count below
    // 2.
    settings.PutOption(QStringLiteral("Retries"), Variant(qint32(31)), Settings::DataType::Dword);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM settings WHERE name = 'Retries'")).toInt32(), 1);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT val FROM settings WHERE name = 'Retries'")).toString(),
              QStringLiteral("31"));
    // A new Settings object does the reading, so the value cannot come from a member of the first
    // one.
    EXPECT_EQ(Settings().GetOption(QStringLiteral("Retries")), Variant(qint32(31)));
}

TEST_F(OptionStore, BooleansAndTextsRoundTrip)
{
    Settings settings;
    settings.PutOption(QStringLiteral("Flag"), Variant(true), Settings::DataType::Bool);
    // A number is accepted for a bool: 0 is stored as an option that reads back as false, not as
    // 0.
    settings.PutOption(QStringLiteral("Off"), Variant(qint32(0)), Settings::DataType::Bool);
    settings.PutOption(QStringLiteral("Home"), Variant(QStringLiteral("about:blank")), Settings::DataType::Str);
    // Checks both columns at once. The datatype must be lower case, since the reader matches it
    // exactly.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT val || '/' || datatype FROM settings WHERE name = 'Flag'")).toString(),
              QStringLiteral("True/bool"));
    EXPECT_EQ(settings.GetOption(QStringLiteral("Flag")), Variant(true));
    EXPECT_EQ(settings.GetOption(QStringLiteral("Off")), Variant(false));
    EXPECT_EQ(settings.GetOption(QStringLiteral("Home")), Variant(QStringLiteral("about:blank")));
}

TEST_F(OptionStore, ABadDwordRaisesWithTheLabel)
{
    // Text that is no number raises when read as a dword; it does not fall back to the text or to
    // Empty.
    putRow(QStringLiteral("Bad"), Variant(QStringLiteral("thirty")), Variant(QStringLiteral("dword")));
    Settings settings;
    const Failure f = rulesdb_test::raisedFailure([&] { settings.GetOption(QStringLiteral("Bad")); });
    EXPECT_EQ(f.number(), 13);
    EXPECT_TRUE(f.description().contains(QStringLiteral("Settings.GetOption(Name='Bad')")));
}

TEST_F(OptionStore, AFailedPutLeavesTheOldRow)
{
    Settings settings;
    settings.PutOption(QStringLiteral("Kept"), Variant(QStringLiteral("old")), Settings::DataType::Str);
    // Created after the first put, so only the second meets it. It fires on UPDATE alone, which
    // means the put must change the row in place to fail here.
    db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON settings BEGIN "
                           "SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_NE(rulesdb_test::raisedFailure([&] {
                  settings.PutOption(QStringLiteral("Kept"), Variant(QStringLiteral("new")), Settings::DataType::Str);
              }).number(),
              0);
    EXPECT_EQ(settings.GetOption(QStringLiteral("Kept")), Variant(QStringLiteral("old")));
}

TEST_F(OptionStore, ErrorModuleAdapterReadsAndWritesOptions)
{
    SettingsOptionSource source;
    // No row is written for this name in the test, yet the adapter must answer with a real false
    // and not with Empty.
    EXPECT_EQ(source.getOption(QStringLiteral("EnableWebErrorReporting")), Variant(false));
    source.putOption(QStringLiteral("LogOnlyErrors"), Variant(QStringLiteral("5|9")), errors::OptionType::Str);
    EXPECT_EQ(Settings().GetOption(QStringLiteral("LogOnlyErrors")), Variant(QStringLiteral("5|9")));
}

// Has a suite name of its own because GoogleTest does not allow TEST and TEST_F in one suite.
TEST(OptionStoreWithoutDatabase, CreationRaisesWithTheLabel)
{
    TempDataRoot root;
    // Must run before Settings is created, or a connection string cached by an earlier test could
    // still lead to a database.
    modConnectionString::resetCacheForTests();
    const Failure f = rulesdb_test::raisedFailure([] { Settings settings; });
    EXPECT_NE(f.number(), 0);
    EXPECT_TRUE(f.description().contains(QStringLiteral("Settings.Class_Initialize")));
}
