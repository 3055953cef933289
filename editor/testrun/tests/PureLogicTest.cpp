/*
 * Tests the rules behind the test-run windows without opening one: connection-string edits, the
 * progress count, column widths, and the connection builder's start view and strings. Two helpers
 * share a name here. The one behind cs searches the string as plain text, while
 * db::ConnectionString parses keys and quotes and is used near the end to read results back.
 */
#include <gtest/gtest.h>

#include <QString>
#include <limits>

#include "editor/testrun/ConnectionString.h"
#include "editor/testrun/ProgressModel.h"
#include "editor/testrun/UltraGridColSizing.h"
#include "tests/support/FailureOf.h"

namespace cs = testrun::ConnectionString;

namespace {

struct GetCase {
    const char* name;
    const char* cn;
    // May be longer than one character, such as the quote and semicolon that end a quoted value.
    const char* delim;
    const char* expected;
};

// The name is searched as plain text with case respected, and the first hit wins even inside a
// longer key. The value runs from the next "=" to the delimiter or the end of the string, with
// outer spaces trimmed.
TEST(ConnectionStringParameters, GetParameterFollowsThePlainTextRules)
{
    // The Extended Properties row shows why the delimiter is two characters: a lone semicolon
    // would cut the value after Driver={X}. The opening quote stays in the result, while the
    // closing one belongs to the delimiter and is left out.
    const GetCase cases[] = {
        {"", "a=b", ";", ""},
        {"a", "", ";", ""},
        {"a", "a=b", "", ""},
        {"data source", "Data Source=x;", ";", ""},                        // case counts
        {"Source", "Data Source=srv;Source=other;", ";", "srv"},           // inside a longer name
        {"Initial Catalog", "Initial Catalog  =  Sales  ;x=y", ";", "Sales"},
        {"User ID", "a=b;User ID=sa", ";", "sa"},                           // value at the end
        {"Password", "Password=;User ID=x", ";", ""},                       // empty value
        {"Extended Properties", "Extended Properties=\"Driver={X};Server=h;\";Initial Catalog=;", "\";",
         "\"Driver={X};Server=h;"},
        {"Server", "\"Driver={X};Server=h;", ";", "h"},
        {"Name", "Name only", ";", ""},                                     // no "="
    };
    for (const GetCase& c : cases)
        EXPECT_EQ(cs::GetParameter(c.name, c.cn, c.delim), QString(c.expected)) << c.name << " in " << c.cn;
}

struct SetCase {
    const char* name;
    const char* cn;
    const char* delim;
    const char* value;
    const char* expected;
};

// The new value goes directly after the "=", so "Data Source = old ;x=1" loses the spaces around
// the old value but keeps the one before the sign. A value at the end of the string gains a
// delimiter. An empty name, string or delimiter gives an empty result, whereas an absent name
// returns the string unchanged.
TEST(ConnectionStringParameters, SetParameterReplacesUpToTheDelimiter)
{
    const SetCase cases[] = {
        {"", "a=b", ";", "v", ""},
        {"a", "", ";", "v", ""},
        {"a", "a=b", "", "v", ""},
        {"Data Source", "Data Source = old ;x=1", ";", "new", "Data Source =new;x=1"},
        {"Initial Catalog", "a=1;Initial Catalog=Old", ";", "New", "a=1;Initial Catalog=New;"},
        {"Password", "Password=;User ID=x", ";", "p", "Password=p;User ID=x"},
        {"Password", "Password=secret;User ID=x", ";", "", "Password=;User ID=x"},
        {"Extended Properties", "Extended Properties=\"a=1;\";b=2", "\";", "\"z=9", "Extended Properties=\"z=9\";b=2"},
        {"Missing", "a=1;b=2", ";", "v", "a=1;b=2"},  // absent name: unchanged
    };
    for (const SetCase& c : cases)
        EXPECT_EQ(cs::SetParameter(c.name, c.cn, c.delim, c.value), QString(c.expected)) << c.name << " in " << c.cn;
}

TEST(ConnectionStringParameters, LongStringsAndANameWithoutEquals)
{
    // At 40000 characters the filler pushes the later keys past 32767, the largest signed 16-bit
    // position.
    const QString filler(40000, QLatin1Char('x'));
    const QString cn = QStringLiteral("Filler=") + filler + QStringLiteral(";Initial Catalog=Old;Tail=Name");
    EXPECT_EQ(cs::GetParameter("Initial Catalog", cn, ";"), QStringLiteral("Old"));
    EXPECT_EQ(cs::SetParameter("Initial Catalog", cn, ";", "New"),
              QStringLiteral("Filler=") + filler + QStringLiteral(";Initial Catalog=New;Tail=Name"));
    // The name searched for includes its own "=", and no other follows it. Reading then gives an
    // empty string, but writing raises failure number 5, so the two differ on the same input.
    EXPECT_EQ(cs::GetParameter("Tail=Name", cn, ";"), QString());  // no "=" after it
    EXPECT_EQ(failureOf([&] { cs::SetParameter("Tail=Name", cn, ";", "v"); }).number(), 5);
}

// Thirty characters pass unchanged. With 31, the first 27 are kept and three dots added, which
// makes 30 again.
TEST(ProgressStatus, StatusTextIsCutAfterThirtyCharacters)
{
    const QString thirty(30, QLatin1Char('a'));
    EXPECT_EQ(statusDisplay(thirty), thirty);
    EXPECT_EQ(statusDisplay(thirty + QLatin1Char('b')), QString(27, QLatin1Char('a')) + QStringLiteral("..."));
    EXPECT_EQ(statusDisplay(QString()), QString());
}

// The first argument is added to the value and the second replaces the maximum. So 10 + 95 stops
// at 100, adding 20 under a maximum of 200 gives 120, and lowering the maximum to 50 pulls the
// value down with it.
TEST(ProgressStatus, ValueStaysWithinTheMaximum)
{
    ProgressModel m;
    m.change(10, 100);
    m.change(95, 100);
    EXPECT_EQ(m.value(), 100);
    m.change(20, 200);
    EXPECT_EQ(m.value(), 120);
    m.change(0, 50);
    EXPECT_EQ(m.value(), 50);
    EXPECT_EQ(m.maximum(), 50);
    const qint32 big = std::numeric_limits<qint32>::max();
    ProgressModel n;
    // Adding 10 to a value 5 below the largest qint32 would overflow, so the cap has to apply
    // without computing that sum in 32 bits.
    n.change(big - 5, big);
    n.change(10, big);
    EXPECT_EQ(n.value(), big);
}

TEST(GridColumnFit, WidthRules)
{
    using namespace UltraGridColSizing;
    // With no cell or caption width the result is still 14, even with a negative padding, and a
    // button adds its full width: 14 + 18 = 32.
    FitInput empty;
    empty.cellPadding = -3;
    empty.cellSpacing = 1;
    EXPECT_DOUBLE_EQ(fitWidth(empty), 6 + 6 + 2);
    empty.buttonWidth = 18;
    EXPECT_DOUBLE_EQ(fitWidth(empty), 6 + 6 + 2 + 18);

    // The wider of cell and header wins. The cell needs 10 + 6 = 16 and the caption 200 + 4 = 204;
    // two header glyphs add 22 more. With the header left out, the cell's 16 decides again.
    FitInput caption;
    caption.widestCell = 10;
    caption.includeColHeader = true;
    caption.captionWidth = 200;
    EXPECT_DOUBLE_EQ(fitWidth(caption), 204);
    caption.headerGlyphs = 2;
    EXPECT_DOUBLE_EQ(fitWidth(caption), 226);
    caption.includeColHeader = false;
    EXPECT_DOUBLE_EQ(fitWidth(caption), 16);

    // The cell needs 50 + 6 = 56, but the current 300 is kept unless shrinking is allowed.
    FitInput shrink;
    shrink.widestCell = 50;
    shrink.currentWidth = 300;
    shrink.allowSizeDecrease = false;
    EXPECT_DOUBLE_EQ(fitWidth(shrink), 300);
    shrink.allowSizeDecrease = true;
    EXPECT_DOUBLE_EQ(fitWidth(shrink), 56);
}

// Equal units return the value untouched. A twip is 1/1440 inch, so 10 pixels at 96 dpi are 10 *
// 1440 / 96 = 150 twips. A himetric source gives 0. Both word helpers return signed halves: 0xFFFF
// is -1, and 0x8001 is 32769 - 65536 = -32767.
TEST(GridColumnFit, ScaleAndWordHelpers)
{
    using namespace UltraGridColSizing;
    EXPECT_DOUBLE_EQ(ScaleXCoor(nullptr, 7.5, 8, 8), 7.5);
    EXPECT_DOUBLE_EQ(ScaleXCoor(nullptr, 10, kPixels, kTwips), 150);  // 96 dpi offscreen
    EXPECT_DOUBLE_EQ(ScaleYCoor(nullptr, 150, kTwips, kPixels), 10);
    EXPECT_DOUBLE_EQ(ScaleXCoor(nullptr, 10, kHimetric, kPixels), 0);
    EXPECT_EQ(LoWord(qint32(0x8001FFFF)), -1);
    EXPECT_EQ(HiWord(qint32(0x8001FFFF)), -32767);
    EXPECT_DOUBLE_EQ(Max(2, 3), 3);
}

}  // namespace

#include "editor/testrun/ConnectionBuilderRules.h"
#include "platform/data/ConnectionString.h"
#include "tests/support/RulesDbFixture.h"

namespace {

using ConnectionBuilderRules::StartView;

// The provider and the parsed fields decide, not words found somewhere in the string. A catalog
// named Old.mdb_Copy makes no file store, and a password containing TallowindStd makes no local
// server. Jet with Excel properties opens the Excel view, and Jet alone the file view. The box
// receives the path or the catalog name; the connection-string and MySQL views leave it empty.
TEST(ConnectionBuilderStart, TheViewFollowsTheStoreKind)
{
    RulesDbFixture db;
    const struct {
        QString cn;
        StartView view;
        QString box;
    } cases[] = {
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/d/a.mdb;Extended Properties=\"Excel 8.0;\"", StartView::Excel,
         "/d/a.mdb"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/d/a.mdb", StartView::SqliteFile, "/d/a.mdb"},
        {"Provider=SQLite;Data Source=/d/x.db", StartView::SqliteFile, "/d/x.db"},
        {"Provider=SQLOLEDB;Data Source=PC1\\TallowindStd;Initial Catalog=Sales", StartView::Local, "Sales"},
        {"Provider=SQLOLEDB;Data Source=db01;Initial Catalog=Old.mdb_Copy", StartView::ConnectionString, ""},
        {"Provider=MSDASQL.1;Password=TallowindStd1;Extended Properties=\"Driver={MySQL ODBC 3.51 "
         "Driver};Server=h;\"",
         StartView::MySql, ""},
        {"", StartView::ConnectionString, ""},
        {"MySQL;x", StartView::ConnectionString, ""},
        {"Excel 8.0;x", StartView::ConnectionString, ""},
        {"DSN=x", StartView::ConnectionString, ""},
        {"Provider=\"x", StartView::ConnectionString, ""},
        {"Provider=SQLOLEDB;Data Source=(local)\\TallowindStd;Initial Catalog=a/b", StartView::ConnectionString, ""},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Extended Properties=\"Excel 8.0;\";Data Source=/d/Book One.xlsx",
         StartView::Excel, "/d/Book One.xlsx"},
    };
    for (const auto& c : cases) {
        const auto start = ConnectionBuilderRules::classifyStart(c.cn);
        EXPECT_EQ(start.view, c.view) << c.cn.toStdString();
        EXPECT_EQ(start.box, c.box) << c.cn.toStdString();
    }
}

// localString keeps the login of the rules connection and replaces server and catalog. A catalog
// name with a semicolon in it is not written at all, so it cannot bring in a second Data Source.
TEST(ConnectionBuilderStrings, LocalFileAndExcelStrings)
{
    const QString rules = "Provider=SQLOLEDB.1;Password=pw;User ID=gm;Initial Catalog=TallowindDB;Data Source=PC1\\TallowindStd";
    const auto local = db::ConnectionString::parse(ConnectionBuilderRules::localString(rules, "Sales"));
    EXPECT_EQ(local.get("Data Source"), "(local)\\TALLOWINDSTD");
    EXPECT_EQ(local.get("Initial Catalog"), "Sales");
    EXPECT_EQ(local.get("User ID"), "gm");
    EXPECT_EQ(db::ConnectionString::parse(ConnectionBuilderRules::localString(rules, "x;Data Source=evil")).get("Initial Catalog"), "");

    EXPECT_EQ(ConnectionBuilderRules::sqliteFileString("/o/out.sqlite"), "Provider=SQLite;Data Source=/o/out.sqlite");
    EXPECT_EQ(ConnectionBuilderRules::excelString("/o/b.xls"),
              "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/o/b.xls;Extended Properties=\"Excel 8.0;\";Persist "
              "Security Info=False");
    // The semicolon belongs to the path, so the builder has to quote it for the parser to read the
    // path back whole.
    EXPECT_EQ(db::ConnectionString::parse(ConnectionBuilderRules::sqliteFileString("/o/a;b.db")).get("Data Source"),
              "/o/a;b.db");
    // Names with letters, a digit and an underscore pass; an empty one, a semicolon, a space and
    // an accented letter are refused.
    const struct {
        const char* name;
        bool ok;
    } names[] = {{"Out", true}, {"Out_2", true}, {"", false}, {";x", false}, {"a b", false}, {"caf\xc3\xa9", false}};
    for (const auto& n : names)
        EXPECT_EQ(ConnectionBuilderRules::isDatabaseName(QString::fromUtf8(n.name)), n.ok) << n.name;
}

}  // namespace
