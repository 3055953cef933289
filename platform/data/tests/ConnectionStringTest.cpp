/*
 * Connection strings are parsed, read, edited and written back here, and text that an edit does
 * not touch has to survive exactly. Each test starts from ConnectionString::parse; render turns
 * the entries back into text, get looks up a value, and set and remove change entries in between.
 * Parsing also has an effect outside the object: password values it meets are masked by
 * maskPasswords from then on, even when the parsed result is thrown away.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "platform/data/ConnectionString.h"
#include "platform/runtime/MaskPasswords.h"

using db::ConnectionString;

namespace {

TEST(ConnectionString, RenderOfParseIsByteIdentical)
{
    QString longValue;
    // Ten characters repeated 4000 times give 40000, and each repeat ends in a semicolon that must
    // count as text because the whole value sits inside double quotes.
    for (int i = 0; i < 4000; ++i)
        longValue += QStringLiteral("abcdefghi;");
    const QString huge = QStringLiteral("Provider=SQLite;Data Source=\"") + longValue + QStringLiteral("\";Mode=x");
    ASSERT_GE(huge.size(), 40000);
    // Blanks around keys and values, doubled quotes, empty segments, a key without a value, a
    // value without a key and a quote that is not closed all have to come back character for
    // character, so parse may neither tidy nor reject them.
    const QStringList cases = {
        QString(),
        QStringLiteral("Provider=SQLOLEDB;Data Source= server1 ;Initial Catalog=Sales"),
        QStringLiteral("Provider=MSDASQL.1;Extended Properties=\"DSN=MySQL;Database=shop;\";Initial Catalog="),
        QStringLiteral("a='it''s;here' ; b=\"say \"\"hi\"\"\";;trailing;"),
        QStringLiteral("DRIVER={MySQL ODBC 8.0 Driver};SERVER=h;PWD={p;w}}d}"),
        QStringLiteral("  spaced key  =  value  ;novalue;=x;"),
        QStringLiteral("unterminated=\"abc;def"),
        huge,
    };
    for (const QString& s : cases)
        EXPECT_EQ(ConnectionString::parse(s).render(), s) << s.left(80).toStdString();
}

TEST(ConnectionString, AParsedPasswordIsHiddenWhereverATextShowsIt)
{
    // The results are dropped on purpose, since only the effect on maskPasswords matters. Values
    // are masked as they read without their quotes or braces, so {Cs7;braced} hides Cs7;braced.
    ConnectionString::parse(QStringLiteral("Data Source=db;User ID=u;Password='Cs9 with blanks';"));
    ConnectionString::parse(QStringLiteral("Provider=x;Jet OLEDB:Database Password=Cs8jet"));
    ConnectionString::parse(QStringLiteral("Server=h;PWD={Cs7;braced}"));
    // A key that merely begins like a password key does not count as one, and neither does User
    // ID, so both values must stay readable in the last check.
    ConnectionString::parse(QStringLiteral("Server=h;Passwords=Cs6notakey;User ID=Cs5user"));
    EXPECT_EQ(maskPasswords(QStringLiteral("login as u with Cs9 with blanks, Cs8jet or Cs7;braced failed")),
              QStringLiteral("login as u with ****, **** or **** failed"));
    EXPECT_EQ(maskPasswords(QStringLiteral("Cs6notakey Cs5user")), QStringLiteral("Cs6notakey Cs5user"));
}

TEST(ConnectionString, GetReadsValuesWithoutLetterCase)
{
    const auto cs = ConnectionString::parse(
        QStringLiteral("Provider=SQLOLEDB;Data Source= server1 ;a='it''s;here';Extended Properties=\"DSN=x;Option=3;\";"
                       "DRIVER={My;Driver}"));
    struct Case {
        const char* key;
        QString value;
    };
    // Values come back without outer blanks or quoting: " server1 " reads as server1 and
    // 'it''s;here' as it's;here. A semicolon inside quotes or braces does not end the entry, which
    // is why the string has five entries and not more.
    const std::vector<Case> cases = {
        {"provider", QStringLiteral("SQLOLEDB")},
        {"DATA SOURCE", QStringLiteral("server1")},
        {"a", QStringLiteral("it's;here")},
        {"Extended Properties", QStringLiteral("DSN=x;Option=3;")},
        {"driver", QStringLiteral("My;Driver")},
        {"Initial Catalog", QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cs.get(QString::fromLatin1(c.key)), c.value) << c.key;
    // For an absent key get returns a string that compares equal to an empty one, so contains is
    // needed to tell absent from empty.
    EXPECT_FALSE(cs.contains(QStringLiteral("Initial Catalog")));
    EXPECT_EQ(cs.entries().size(), 5u);
    EXPECT_EQ(cs.entries()[3].quote, QChar(u'"'));
}

TEST(ConnectionString, SetReplacesInPlaceAndAppendsWhenAbsent)
{
    struct Case {
        QString input;
        const char* key;
        QString value;
        QString expected;
    };
    // A replaced entry keeps its place and the spelling of its key, and an appended one keeps a
    // closing semicolon at the end. Quotes are chosen by content: x;y and a leading blank take
    // double quotes, say "hi" takes single ones, and a value holding both kinds takes double
    // quotes with the inner ones doubled.
    const std::vector<Case> cases = {
        {QStringLiteral("Provider=SQLOLEDB;Initial Catalog=Old;Data Source=x"), "initial catalog", QStringLiteral("Sales"),
         QStringLiteral("Provider=SQLOLEDB;Initial Catalog=Sales;Data Source=x")},
        {QStringLiteral("Provider=SQLOLEDB;Data Source=x"), "Initial Catalog", QStringLiteral("Out1"),
         QStringLiteral("Provider=SQLOLEDB;Data Source=x;Initial Catalog=Out1")},
        {QStringLiteral("Provider=SQLOLEDB;Data Source=x;"), "Initial Catalog", QStringLiteral("Out1"),
         QStringLiteral("Provider=SQLOLEDB;Data Source=x;Initial Catalog=Out1;")},
        {QString(), "Provider", QStringLiteral("SQLite"), QStringLiteral("Provider=SQLite")},
        {QStringLiteral("a=1;b=2"), "b", QStringLiteral("x;y"), QStringLiteral("a=1;b=\"x;y\"")},
        {QStringLiteral("a=1"), "b", QStringLiteral(" padded"), QStringLiteral("a=1;b=\" padded\"")},
        {QStringLiteral("a=1"), "b", QStringLiteral("say \"hi\""), QStringLiteral("a=1;b='say \"hi\"'")},
        {QStringLiteral("a=1"), "b", QStringLiteral("it's \"x\""), QStringLiteral("a=1;b=\"it's \"\"x\"\"\"")},
        {QStringLiteral("Extended Properties=\"DSN=x;\";a=1"), "Extended Properties", QStringLiteral("DSN=y"),
         QStringLiteral("Extended Properties=\"DSN=y\";a=1")},
        {QStringLiteral("Data Source = old ;x=1"), "data source", QStringLiteral("new"),
         QStringLiteral("Data Source =new;x=1")},
    };
    for (const Case& c : cases) {
        auto cs = ConnectionString::parse(c.input);
        cs.set(QString::fromLatin1(c.key), c.value);
        EXPECT_EQ(cs.render(), c.expected) << c.input.toStdString();
        // Parsing the rendered text again shows that the chosen quoting can be undone, which
        // comparing the text alone would not.
        EXPECT_EQ(ConnectionString::parse(cs.render()).get(QString::fromLatin1(c.key)), c.value);
    }
}

TEST(ConnectionString, RemoveDropsEveryMatchingEntry)
{
    // Two entries match although their case differs, and both go in one call. The second remove
    // finds nothing and reports false.
    auto cs = ConnectionString::parse(QStringLiteral("a=1;Data Source=x;b=2;data source=y;"));
    EXPECT_TRUE(cs.remove(QStringLiteral("DATA SOURCE")));
    EXPECT_EQ(cs.render(), QStringLiteral("a=1;b=2;"));
    EXPECT_FALSE(cs.remove(QStringLiteral("Data Source")));
}

TEST(ConnectionString, LongStringsKeepEveryEntry)
{
    QString s;
    // Each entry is 26 characters long, such as Key0007=value number 0007; with the number padded
    // to four digits, so 2000 of them make 52000 characters.
    for (int i = 0; i < 2000; ++i)
        s += QStringLiteral("Key%1=value number %1;").arg(i, 4, 10, QLatin1Char('0'));
    ASSERT_GE(s.size(), 40000);
    auto cs = ConnectionString::parse(s);
    EXPECT_EQ(cs.entries().size(), 2000u);
    EXPECT_EQ(cs.get(QStringLiteral("key1999")), QStringLiteral("value number 1999"));
    cs.set(QStringLiteral("Key1999"), QStringLiteral("changed"));
    // The old value of 17 characters gives way to the 7 of "changed", so 52000 becomes 51990 and
    // no other entry may change length.
    EXPECT_EQ(cs.render().size(), s.size() - QStringLiteral("value number 1999").size() + 7);
}

}  // namespace
