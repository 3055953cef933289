/*
 * Checks the text functions that read and change single parameters of a connection string, and the
 * parser behind db::ConnectionString. GetParameter and SetParameter search the text for a name and
 * work on what lies between its equals sign and a delimiter given by the caller.
 * ReformatMySQLCnStr moves the catalog into the quoted Extended Properties and sets an Option
 * there, changing its argument in place. The last test covers the helpers for arrays held in a
 * Variant.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/data/ConnectionString.h"
#include "shared/rulesdb/modConnectionString.h"

using namespace modConnectionString;

namespace {

// The delimiter is part of the case because a quoted value can be asked for with a quote and
// semicolon, or with a semicolon alone.
struct GetCase {
    const char* param;
    const char* cnStr;
    const char* delimiter;
    const char* expected;
};

// Entries by name (letter case folded), for comparing strings by meaning.
std::map<QString, QString> entriesOf(const QString& cnStr)
{
    std::map<QString, QString> out;
    // A name that occurs twice keeps its last value, since the assignment overwrites the earlier
    // one.
    for (const auto& e : db::ConnectionString::parse(cnStr).entries())
        out[e.name.toLower()] = e.value;
    return out;
}

}  // namespace

TEST(ConnectionStringParameters, GetParameterFindsTrimmedValueByCaseSensitiveSubstringOfName)
{
    // Names match by letter case, so "provider" finds nothing, but also as part of a longer name,
    // so "Option" finds the 3 of "Options=3". The spaces around server1 are trimmed, and Sales is
    // ended by the end of the text instead of a delimiter. An empty name, string or delimiter
    // gives an empty result, not a failure.
    const GetCase cases[] = {
        {"Data Source", "Provider=SQLOLEDB;Data Source= server1 ;Initial Catalog=Sales", ";", "server1"},
        {"Initial Catalog", "Provider=SQLOLEDB;Data Source= server1 ;Initial Catalog=Sales", ";", "Sales"},
        {"provider", "Provider=SQLOLEDB;Data Source= server1 ;Initial Catalog=Sales", ";", ""},
        {"Option", "DSN=x;Options=3;", ";", "3"},
        {"Initial Catalog", "Initial Catalog=;Data Source=x", ";", ""},
        {"", "Data Source=x", ";", ""},
        {"Data Source", "", ";", ""},
        {"Data Source", "Data Source=x", "", ""},
        // A quoted value is read whole, with either delimiter.
        {"Extended Properties", "Provider=MSDASQL;Extended Properties=\"DSN=a;Database=b;\";User ID=u", "\";",
         "DSN=a;Database=b;"},
        {"Extended Properties", "Provider=MSDASQL;Extended Properties=\"DSN=a;Database=b;\";User ID=u", ";",
         "DSN=a;Database=b;"},
    };
    for (const GetCase& c : cases) {
        EXPECT_EQ(GetParameter(QString::fromUtf8(c.param), QString::fromUtf8(c.cnStr), QString::fromUtf8(c.delimiter)),
                  QString::fromUtf8(c.expected))
            << c.param << " in " << c.cnStr;
    }
}

TEST(ConnectionStringParameters, SetParameterReplacesOnlyAPresentNonEmptyValue)
{
    const char* const base = "Provider=SQLOLEDB;Initial Catalog=Old;Data Source=x";
    EXPECT_EQ(SetParameter(QStringLiteral("Initial Catalog"), QStringLiteral("Sales"), QString::fromUtf8(base),
                           QStringLiteral(";")),
              QStringLiteral("Provider=SQLOLEDB;Initial Catalog=Sales;Data Source=x"));
    // A missing parameter is not appended; the string comes back as it was.
    const QString absent = QStringLiteral("Provider=SQLOLEDB;Data Source=x");
    EXPECT_EQ(SetParameter(QStringLiteral("Initial Catalog"), QStringLiteral("Sales"), absent, QStringLiteral(";")),
              absent);
    // An empty value is treated like a missing one, so SetParameter cannot fill in "Initial
    // Catalog=".
    const QString emptyValue = QStringLiteral("Provider=SQLOLEDB;Initial Catalog=;Data Source=x");
    EXPECT_EQ(SetParameter(QStringLiteral("Initial Catalog"), QStringLiteral("Sales"), emptyValue, QStringLiteral(";")),
              emptyValue);
}

TEST(ConnectionStringParameters, SetParameterKeepsAQuotedValueQuoted)
{
    // The new value contains semicolons itself. With quote and semicolon as the delimiter, only
    // the text between the quotes is exchanged and User ID stays a separate entry.
    const QString s = QStringLiteral("Provider=MSDASQL;Extended Properties=\"DSN=a;\";User ID=u");
    const QString out = SetParameter(QStringLiteral("Extended Properties"), QStringLiteral("DSN=b;Option=3;"), s,
                                     QStringLiteral("\";"));
    EXPECT_EQ(out, QStringLiteral("Provider=MSDASQL;Extended Properties=\"DSN=b;Option=3;\";User ID=u"));
}

TEST(ConnectionStringParameters, ReformatMovesTheCatalogIntoTheOdbcAttributes)
{
    const QString input =
        QStringLiteral("Provider=MSDASQL.1;Initial Catalog=shop;Extended Properties=\"DSN=MySQL;\";User ID=u");
    // The added pieces bring semicolons of their own, which is where the doubled ones come from:
    // "DSN=MySQL;" followed by ";Database=shop;" and ";Option=18475;". With removeDatabase set the
    // Database piece is left out, but Initial Catalog is blanked in both cases.
    struct Case {
        bool removeDatabase;
        const char* attributes;
    } cases[] = {{false, "DSN=MySQL;;Database=shop;;Option=18475;"}, {true, "DSN=MySQL;;Option=18475;"}};
    for (const Case& c : cases) {
        // The function changes its argument, so every case starts from a fresh copy of the input.
        QString cnStr = input;
        const QString result = ReformatMySQLCnStr(cnStr, c.removeDatabase);
        EXPECT_EQ(result, cnStr);
        EXPECT_EQ(result, QStringLiteral("Provider=MSDASQL.1;Initial Catalog=;Extended Properties=\"")
                              + QString::fromUtf8(c.attributes) + QStringLiteral("\";User ID=u"))
            << c.removeDatabase;
    }
}

TEST(ConnectionStringParameters, ReformatWithExtendedPropertiesLastKeepsTheAttributesInsideTheQuotes)
{
    // The closing quote is the last character here, so no quote and semicolon pair marks the end
    // of the attributes. The additions must still land before that quote.
    QString cnStr = QStringLiteral("Provider=MSDASQL.1;Initial Catalog=shop;Extended Properties=\"DSN=MySQL;\"");
    ReformatMySQLCnStr(cnStr, false);
    EXPECT_EQ(cnStr, QStringLiteral("Provider=MSDASQL.1;Initial Catalog=;Extended Properties=\"DSN=MySQL;;"
                                    "Database=shop;;Option=18475;\""));
    EXPECT_EQ(GetParameter(QStringLiteral("Extended Properties"), cnStr, QStringLiteral("\";")),
              QStringLiteral("DSN=MySQL;;Database=shop;;Option=18475;"));
}

TEST(ConnectionStringParameters, ReformatReplacesOptionButLeavesOptions)
{
    // An Option already there is replaced in place, so no second one and no doubled semicolon
    // appears. Without an Initial Catalog no Database is added.
    QString option = QStringLiteral("Provider=MSDASQL;Extended Properties=\"DSN=m;Option=3;\"");
    ReformatMySQLCnStr(option, false);
    EXPECT_EQ(GetParameter(QStringLiteral("Extended Properties"), option, QStringLiteral("\";")),
              QStringLiteral("DSN=m;Option=18475;"));

    // "Options" contains "Option", yet its value must not be overwritten, and no separate Option
    // is added beside it either.
    QString options = QStringLiteral("Provider=MSDASQL;Extended Properties=\"DSN=m;Options=3;\"");
    const QString before = options;
    ReformatMySQLCnStr(options, false);
    EXPECT_EQ(options, before);
}

TEST(ConnectionStringParameters, ReformatLeavesOtherProvidersUnchanged)
{
    // The catalog is present and removal is asked for, so only the provider can be the reason that
    // nothing changes.
    const QString original = QStringLiteral("Provider=SQLOLEDB;Initial Catalog=shop;Data Source=db01");
    QString cnStr = original;
    EXPECT_EQ(ReformatMySQLCnStr(cnStr, true), original);
    EXPECT_EQ(cnStr, original);
}

TEST(ConnectionStringParameters, PositionsBeyondSixteenBitsWork)
{
    // The catalog entry starts at index 40031, past 32767, the largest signed 16-bit number, so
    // positions kept in such a type would overflow.
    const QString longValue(40000, u'x');
    const QString cnStr = QStringLiteral("Provider=SQLOLEDB;Description=") + longValue
                          + QStringLiteral(";Initial Catalog=Far");
    EXPECT_EQ(GetParameter(QStringLiteral("Initial Catalog"), cnStr, QStringLiteral(";")), QStringLiteral("Far"));
    EXPECT_EQ(SetParameter(QStringLiteral("Initial Catalog"), QStringLiteral("Near"), cnStr, QStringLiteral(";")),
              QStringLiteral("Provider=SQLOLEDB;Description=") + longValue + QStringLiteral(";Initial Catalog=Near"));
}

TEST(ConnectionStringParameters, RenderOfParseGivesTheTextBack)
{
    // Spaces, both kinds of quotes, braces and empty entries such as the trailing ";;" must
    // survive, so the parser has to remember more than names and values.
    const char* const texts[] = {
        "Provider=SQLOLEDB;Data Source= server1 ;Initial Catalog=Sales",
        "Provider=MSDASQL;Extended Properties=\"DSN=a;Pwd=x;y;\";User ID=u;",
        "Password='it''s;secret'; Data Source = x ;;",
        "DRIVER={MySQL ODBC 8.0 Driver};SERVER=h;",
    };
    for (const char* t : texts) {
        const QString s = QString::fromUtf8(t);
        EXPECT_EQ(db::ConnectionString::parse(s).render(), s);
    }
    // A quoted value holding ';' is one entry.
    const auto entries = entriesOf(QString::fromUtf8(texts[2]));
    // The doubled quote inside the single-quoted value stands for one quote, and the semicolon
    // does not end the entry. The key is in lower case because entriesOf folds names.
    EXPECT_EQ(entries.at(QStringLiteral("password")), QStringLiteral("it's;secret"));
}

TEST(ConnectionStringParameters, ArrayHelpers)
{
    // A Variant that was never given an array counts as empty, just like one holding an array
    // without elements.
    Variant never;
    EXPECT_TRUE(IsArrayEmpty(never));
    EXPECT_TRUE(IsArrayEmpty(Variant(VariantArray{})));
    Variant one(VariantArray{Variant(qint32(1))});
    EXPECT_FALSE(IsArrayEmpty(one));
    // EraseArray returns an empty result and also empties the variable passed to it, which the
    // next check confirms.
    EXPECT_TRUE(EraseArray(one).isEmpty());
    EXPECT_TRUE(IsArrayEmpty(one));
}
