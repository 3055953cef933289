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
    const char* delim;
    const char* expected;
};

TEST(ConnectionStringParameters, GetParameterFollowsThePlainTextRules)
{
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
    const QString filler(40000, QLatin1Char('x'));
    const QString cn = QStringLiteral("Filler=") + filler + QStringLiteral(";Initial Catalog=Old;Tail=Name");
    EXPECT_EQ(cs::GetParameter("Initial Catalog", cn, ";"), QStringLiteral("Old"));
    EXPECT_EQ(cs::SetParameter("Initial Catalog", cn, ";", "New"),
              QStringLiteral("Filler=") + filler + QStringLiteral(";Initial Catalog=New;Tail=Name"));
    EXPECT_EQ(cs::GetParameter("Tail=Name", cn, ";"), QString());  // no "=" after it
    EXPECT_EQ(failureOf([&] { cs::SetParameter("Tail=Name", cn, ";", "v"); }).number(), 5);
}

TEST(ProgressStatus, StatusTextIsCutAfterThirtyCharacters)
{
    const QString thirty(30, QLatin1Char('a'));
    EXPECT_EQ(statusDisplay(thirty), thirty);
    EXPECT_EQ(statusDisplay(thirty + QLatin1Char('b')), QString(27, QLatin1Char('a')) + QStringLiteral("..."));
    EXPECT_EQ(statusDisplay(QString()), QString());
}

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
    n.change(big - 5, big);
    n.change(10, big);
    EXPECT_EQ(n.value(), big);
}

TEST(GridColumnFit, WidthRules)
{
    using namespace UltraGridColSizing;
    FitInput empty;
    empty.cellPadding = -3;
    empty.cellSpacing = 1;
    EXPECT_DOUBLE_EQ(fitWidth(empty), 6 + 6 + 2);
    empty.buttonWidth = 18;
    EXPECT_DOUBLE_EQ(fitWidth(empty), 6 + 6 + 2 + 18);

    FitInput caption;
    caption.widestCell = 10;
    caption.includeColHeader = true;
    caption.captionWidth = 200;
    EXPECT_DOUBLE_EQ(fitWidth(caption), 204);
    caption.headerGlyphs = 2;
    EXPECT_DOUBLE_EQ(fitWidth(caption), 226);
    caption.includeColHeader = false;
    EXPECT_DOUBLE_EQ(fitWidth(caption), 16);

    FitInput shrink;
    shrink.widestCell = 50;
    shrink.currentWidth = 300;
    shrink.allowSizeDecrease = false;
    EXPECT_DOUBLE_EQ(fitWidth(shrink), 300);
    shrink.allowSizeDecrease = true;
    EXPECT_DOUBLE_EQ(fitWidth(shrink), 56);
}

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
