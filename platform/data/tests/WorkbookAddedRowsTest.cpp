// Rows added through the workbook store to a user's sheet, as the Query
// Editor's INSERT and a run add them: into the Table the sheet's data ends in,
// above its totals row, and a run's texts under the user's column of numbers
// as numbers. Read back by openpyxl and LibreOffice (through uno), and by the
// store itself in the next statements.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "platform/data/Connection.h"
#include "platform/data/Recordset.h"
#include "platform/data/WorkbookSession.h"
#include "tests/support/LibreOfficeUno.h"
#include "tests/support/OpenpyxlScript.h"
#include "tests/support/WorkbookCnStr.h"

using namespace db;

namespace {

class AddedRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousSink = WorkbookSession::setNoteSink([this](const QString& line) { notes << line; });
    }
    void TearDown() override { WorkbookSession::setNoteSink(previousSink); }
    QString path(const QString& name) const { return dir.filePath(name); }
    static QString shown(const QJsonObject& report, const char* sheet, int row, int column)
    {
        return report.value(QStringLiteral("sheets"))
            .toObject()
            .value(QLatin1StringView(sheet))
            .toObject()
            .value(QStringLiteral("%1,%2").arg(row).arg(column))
            .toObject()
            .value(QStringLiteral("shown"))
            .toString();
    }
    QTemporaryDir dir;
    QStringList notes;
    std::function<void(const QString&)> previousSink;
};

}  // namespace

// Two INSERTs, each its own write: the Table grows by each, its totals row
// moving down, and the store reads the rows in the file's order between them.
TEST_F(AddedRows, InsertsIntoATableWithATotalsRowGrowItAndLibreOfficeCountsThem)
{
    const QString file = path(QStringLiteral("table.xlsx"));
    openpyxl_script::makeTableBook(file, true);
    {
        Connection c(workbookCnStr(file));
        c.executeNonQuery(QStringLiteral("INSERT INTO \"Items\" (\"Name\", \"Qty\", \"Price\") VALUES ('new', 100, 2)"));
        QStringList names;
        for (Recordset rs = c.execute(QStringLiteral("SELECT \"Name\" FROM \"Items\"")); !rs.eof(); rs.moveNext())
            names << rs.value(0).toString();
        EXPECT_EQ(names, (QStringList{"a", "b", "c", "d", "e", "new", "Total"}));
        c.executeNonQuery(QStringLiteral("INSERT INTO \"Items\" (\"Name\", \"Qty\", \"Price\") VALUES ('newer', 50, 1)"));
    }
    const QString said = notes.join(u'\n');
    EXPECT_TRUE(said.contains(QStringLiteral("The table Table1 takes the 1 rows added to sheet \"Items\", above its totals "
                                             "row; it now covers A1:D9")))
        << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("rows and 0 columns removed"))) << said.toStdString();

    const QJsonObject described = QJsonDocument::fromJson(openpyxl_script::describeTableBook(file)).object();
    EXPECT_EQ(described.value(QStringLiteral("ref")).toString(), QStringLiteral("A1:D9"));
    EXPECT_EQ(described.value(QStringLiteral("filter")).toString(), QStringLiteral("A1:D8"));
    const QJsonArray rows = described.value(QStringLiteral("rows")).toArray();
    ASSERT_EQ(rows.size(), 9);
    EXPECT_EQ(rows[6].toArray()[0].toString(), QStringLiteral("new"));
    EXPECT_EQ(rows[7].toArray()[0].toString(), QStringLiteral("newer"));
    EXPECT_EQ(rows[8].toArray()[0].toString(), QStringLiteral("Total"));
    for (int r : {6, 7})
        EXPECT_EQ(rows[r].toArray()[3].toString(), QStringLiteral("=Table1[[#This Row],[Qty]]*Table1[[#This Row],[Price]]"));
    EXPECT_EQ(described.value(QStringLiteral("summary")).toArray()[1].toString(), QStringLiteral("=Items!B9"));

    const std::vector<QJsonObject> seen = libreoffice_uno::report({{file, {}}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(shown(seen[0], "Summary", 0, 0), QStringLiteral("180"));  // 30 + 100 + 50
    EXPECT_EQ(shown(seen[0], "Summary", 1, 0), QStringLiteral("180"));
    EXPECT_EQ(shown(seen[0], "Items", 8, 1), QStringLiteral("180"));
    EXPECT_EQ(shown(seen[0], "Items", 8, 3), QStringLiteral("302"));  // 52 + 200 + 50
    EXPECT_EQ(shown(seen[0], "Items", 7, 3), QStringLiteral("50"));
}

// A note of the user's below the Table: two INSERTs, each its own write, go
// into the Table and push the note (and the reference to it) down each time;
// the store reads the note after the new rows, as the file holds them.
TEST_F(AddedRows, InsertsIntoATableWithANoteBelowPushTheNoteDown)
{
    const QString file = path(QStringLiteral("noted.xlsx"));
    openpyxl_script::makeTableBook(file, true, R"PY(
ws["A10"] = "checked by me"
s["A3"] = "=Items!A10"
)PY");
    {
        Connection c(workbookCnStr(file));
        c.executeNonQuery(QStringLiteral("INSERT INTO \"Items\" (\"Name\", \"Qty\", \"Price\") VALUES ('new', 100, 2)"));
        c.executeNonQuery(QStringLiteral("INSERT INTO \"Items\" (\"Name\", \"Qty\", \"Price\") VALUES ('newer', 50, 1)"));
        QStringList names;
        for (Recordset rs = c.execute(QStringLiteral("SELECT \"Name\" FROM \"Items\" WHERE \"Name\" IS NOT NULL"));
             !rs.eof(); rs.moveNext())
            names << rs.value(0).toString();
        EXPECT_EQ(names, (QStringList{"a", "b", "c", "d", "e", "new", "newer", "Total", "checked by me"}));
    }
    const QJsonObject described = QJsonDocument::fromJson(openpyxl_script::describeTableBook(file)).object();
    EXPECT_EQ(described.value(QStringLiteral("ref")).toString(), QStringLiteral("A1:D9"));
    const QJsonArray rows = described.value(QStringLiteral("rows")).toArray();
    ASSERT_EQ(rows.size(), 12);
    EXPECT_EQ(rows[11].toArray()[0].toString(), QStringLiteral("checked by me"));

    const std::vector<QJsonObject> seen = libreoffice_uno::report({{file, {}}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(shown(seen[0], "Summary", 0, 0), QStringLiteral("180"));
    EXPECT_EQ(shown(seen[0], "Summary", 2, 0), QStringLiteral("checked by me"));
}

// A run hands its values over as texts: under the user's column of prices
// they are numbers the user's =SUM(B:B) counts; what is no plain number
// stays text and the run's notes count it; the user's column of codes keeps
// "007" as it came.
TEST_F(AddedRows, ARunsPricesUnderTheUsersColumnOfNumbersAreNumbers)
{
    const QString file = path(QStringLiteral("prices.xlsx"));
    openpyxl_script::makePricesBook(file, QStringLiteral("Prices"), QStringLiteral("code"), QStringLiteral("price"));
    {
        Connection c(workbookCnStr(file));
        for (const auto& [code, price] : {std::pair{"007", "1.25"}, {"008", "2.25"}, {"009", "n/a"}})
            c.insertRow(QStringLiteral("Prices"), {QStringLiteral("code"), QStringLiteral("price")},
                        {QString::fromLatin1(code), QString::fromLatin1(price)});
        // The store reads what the file holds: numbers.
        Recordset rs = c.execute(QStringLiteral("SELECT typeof(\"price\") FROM \"Prices\" WHERE \"code\" = '007'"));
        ASSERT_FALSE(rs.eof());
        EXPECT_EQ(rs.value(0).toString(), QStringLiteral("real"));
    }
    const QString said = notes.join(u'\n');
    EXPECT_TRUE(said.contains(QStringLiteral("Sheet \"Prices\", column B (\"price\"): 1 of the values added is no plain "
                                             "number and went in as text")))
        << said.toStdString();

    const QByteArray cells = openpyxl_script::addedPrices(file, QStringLiteral("Prices"));
    EXPECT_EQ(QJsonDocument::fromJson(cells).toJson(QJsonDocument::Compact).toStdString(),
              std::string(R"([["007","s"],[1.25,"n"],["008","s"],[2.25,"n"],["009","s"],["n/a","s"]])"));

    const std::vector<QJsonObject> seen = libreoffice_uno::report({{file, {}}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(shown(seen[0], "Prices", 1, 3), QStringLiteral("12.5"));
    EXPECT_EQ(shown(seen[0], "Prices", 2, 3), QStringLiteral("5"));
}
