// Rows added through the workbook store to a user's sheet, as the Query
// Editor's INSERT and a run add them: into the Table the sheet's data ends in,
// above its totals row, and a run's texts under the user's column of numbers
// as numbers. Read back by openpyxl and LibreOffice (through uno), and by the
// store itself in the next statements.
#include <gtest/gtest.h>

#include <array>
#include <tuple>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "platform/data/Connection.h"
#include "platform/data/Recordset.h"
#include "platform/data/WorkbookSession.h"
#include "platform/runtime/Failure.h"
#include "tests/support/FailureOf.h"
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

// A reference over several sheets beside the Table (=SUM(Items:Other!B2) on
// Summary) names cells no added row moves: the INSERT is stored, the Table
// grows and the reference stays as the spreadsheet program keeps it; a
// DELETE below row 2 is stored too, and only one that takes row 2 itself is
// refused, naming the sheet it is cut from.
TEST_F(AddedRows, AReferenceOverSeveralSheetsBesideTheTableLetsRowsBeAddedAndRemovedOutsideIt)
{
    const QString file = path(QStringLiteral("spanned.xlsx"));
    openpyxl_script::makeTableBook(file, true, R"PY(
o = wb.create_sheet("Other")
o["B2"] = 5
s["A3"] = "=SUM(Items:Other!B2)"
)PY");
    {
        Connection c(workbookCnStr(file));
        c.executeNonQuery(QStringLiteral("INSERT INTO \"Items\" (\"Name\", \"Qty\", \"Price\") VALUES ('new', 100, 2)"));
        c.executeNonQuery(QStringLiteral("DELETE FROM \"Items\" WHERE \"Name\" = 'e'"));
        const Failure refused = failureOf([&] { c.executeNonQuery(QStringLiteral("DELETE FROM \"Items\" WHERE \"Name\" = 'a'")); });
        EXPECT_TRUE(refused.description().contains(
            QStringLiteral("the reference Items:Other!B2 takes in several sheets and cannot follow the rows or columns "
                           "removed from \"Items\"")))
            << refused.description().toStdString();
        Recordset rs = c.execute(QStringLiteral("SELECT COUNT(*) FROM \"Items\" WHERE \"Name\" = 'a'"));
        EXPECT_EQ(rs.value(0).toDouble(), 1.0);
    }
    const QJsonObject described = QJsonDocument::fromJson(openpyxl_script::describeTableBook(file)).object();
    // a, b, c, d, new and the totals row: the row added in, e taken out.
    EXPECT_EQ(described.value(QStringLiteral("ref")).toString(), QStringLiteral("A1:D7"));
    const QJsonArray rows = described.value(QStringLiteral("rows")).toArray();
    ASSERT_GE(rows.size(), 7);
    EXPECT_EQ(rows[5].toArray()[0].toString(), QStringLiteral("new"));
    EXPECT_EQ(rows[6].toArray()[0].toString(), QStringLiteral("Total"));

    const std::vector<QJsonObject> seen = libreoffice_uno::report({{file, {}}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(shown(seen[0], "Summary", 2, 0), QStringLiteral("7"));  // Items!B2 2, Other!B2 5
    EXPECT_EQ(shown(seen[0], "Summary", 0, 0), QStringLiteral("120"));  // 2+4+6+8+100
}

namespace {

// "Items": Name, Code (the user's numbers 10 and 20), Due (the user's dates
// in yyyy-mm-dd) and Note (texts); "Summary" counts Items!B:B and Items!C:C.
const char* const kMakeKinds = R"PY(
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["Name", "Code", "Due", "Note"])
for r, (name, code, due) in enumerate([("a", 10, datetime.date(2026, 1, 5)), ("b", 20, datetime.date(2026, 2, 7))], start=2):
    ws.cell(r, 1, name)
    ws.cell(r, 2, code)
    ws.cell(r, 3, due).number_format = "yyyy-mm-dd"
    ws.cell(r, 4, "kept")
s = wb.create_sheet("Summary")
s["A1"] = "=COUNT(Items!B:B)"
s["A2"] = "=COUNT(Items!C:C)"
wb.save(sys.argv[1])
)PY";

// Each added row's Name, then its Code, Due and Note as (value, type,
// format), as openpyxl reads them.
const char* const kReadKinds = R"PY(
import sys, json, datetime, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])["Items"]
out = []
for row in ws.iter_rows(min_row=4):
    cells = [row[0].value]
    for c in row[1:4]:
        v = c.value.isoformat() if isinstance(c.value, (datetime.date, datetime.datetime)) else c.value
        cells.append([v, c.data_type, c.number_format])
    out.append(cells)
print(json.dumps(out))
)PY";

}  // namespace

// Two runs of the same values into the user's own sheet, each a transaction
// as a run writes it: the codes that read back whole are numbers both times
// (the first run's texts left in the column do not make it a column of
// texts), a code of 20 digits and one of 16 stay text whole, an ISO date
// under the user's date column is a date in its format, and each run says
// how many of its values went in as text.
TEST_F(AddedRows, TwoRunsIntoTheUsersSheetStoreTheSameKindsAndSayWhatWentInAsText)
{
    const QString file = path(QStringLiteral("kinds.xlsx"));
    openpyxl_script::run(QString::fromUtf8(kMakeKinds), {file});
    const std::vector<std::array<const char*, 4>> rows{
        {"r1", "500", "2026-12-15", "12"},
        {"r2", "X-7", "15/12/2026", "n"},
        {"r3", "12345678901234567890", "2026-02-30", "n"},
        {"r4", "9007199254740993", "2026-03-01 10:30:00", "n"},
    };
    std::vector<qsizetype> said;
    for (int run = 0; run < 2; ++run) {
        notes.clear();
        Connection c(workbookCnStr(file));
        c.savepoint();
        for (const auto& row : rows)
            c.insertRow(QStringLiteral("Items"),
                        {QStringLiteral("Name"), QStringLiteral("Code"), QStringLiteral("Due"), QStringLiteral("Note")},
                        {QString::fromLatin1(row[0]), QString::fromLatin1(row[1]), QString::fromLatin1(row[2]),
                         QString::fromLatin1(row[3])});
        c.release();
        const QString all = notes.join(u'\n');
        EXPECT_TRUE(all.contains(QStringLiteral("Sheet \"Items\", column B (\"Code\"): 3 of the values added are no plain "
                                                "number and went in as text, in a column of numbers")))
            << all.toStdString();
        EXPECT_TRUE(all.contains(QStringLiteral("Sheet \"Items\", column C (\"Due\"): 2 of the values added are no date "
                                                "written yyyy-mm-dd and went in as text, in a column of dates")))
            << all.toStdString();
    }
    const QJsonArray seen = QJsonDocument::fromJson(openpyxl_script::run(QString::fromUtf8(kReadKinds), {file})).array();
    ASSERT_EQ(seen.size(), 8);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const auto at = [&](int row, int column) { return seen[run * 4 + row].toArray()[column].toArray(); };
        EXPECT_EQ(at(0, 1), QJsonArray({500, "n", "General"}));
        EXPECT_EQ(at(0, 2)[0].toString(), QStringLiteral("2026-12-15T00:00:00"));
        EXPECT_EQ(at(0, 2)[2].toString(), QStringLiteral("yyyy-mm-dd"));
        EXPECT_EQ(at(0, 3), QJsonArray({"12", "s", "General"}));  // the user's column of texts
        EXPECT_EQ(at(1, 1)[0].toString(), QStringLiteral("X-7"));
        EXPECT_EQ(at(2, 1), QJsonArray({"12345678901234567890", "s", "General"}));
        EXPECT_EQ(at(2, 2), QJsonArray({"2026-02-30", "s", "General"}));
        EXPECT_EQ(at(3, 1), QJsonArray({"9007199254740993", "s", "General"}));
        EXPECT_EQ(at(3, 2)[0].toString(), QStringLiteral("2026-03-01T10:30:00"));
    }
    // LibreOffice counts the user's numbers and dates and the added ones.
    const std::vector<QJsonObject> lo = libreoffice_uno::report({{file, {}}});
    ASSERT_EQ(lo.size(), 1u);
    EXPECT_EQ(shown(lo[0], "Summary", 0, 0), QStringLiteral("4"));  // 10, 20, 500 twice
    EXPECT_EQ(shown(lo[0], "Summary", 1, 0), QStringLiteral("6"));  // two dates of the user's, two a run
}

namespace {

// "Items": Name (a, b), Amount and Due left empty but formatted whole as
// money and as dates written day first, Note left as it is; "Summary"
// counts Items!B:B and Items!C:C.
const char* const kMakeFormattedColumns = R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["Name", "Amount", "Due", "Note"])
ws.append(["a"])
ws.append(["b"])
ws.column_dimensions["B"].number_format = '"$"#,##0.00'
ws.column_dimensions["C"].number_format = "dd/mm/yyyy"
s = wb.create_sheet("Summary")
s["A1"] = "=COUNT(Items!B:B)"
s["A2"] = "=COUNT(Items!C:C)"
wb.save(sys.argv[1])
)PY";

// The number formats of Items' columns B and C, as the file gives them.
const char* const kReadColumnFormats = R"PY(
import sys, json, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])["Items"]
print(json.dumps([ws.column_dimensions[c].number_format for c in "BC"]))
)PY";

}  // namespace

// A column the user formatted whole as numbers or dates, with no value in
// it yet, takes the run's plain numbers and ISO dates as numbers and dates,
// each shown in the column's own format as LibreOffice shows the same text
// typed there; a column without a format keeps its texts.
TEST_F(AddedRows, AnEmptyColumnTheUserFormattedTakesNumbersAndDatesAsSuch)
{
    const QString raw = path(QStringLiteral("formatted-raw.xlsx")), file = path(QStringLiteral("formatted.xlsx")),
                  typed = path(QStringLiteral("typed.xlsx"));
    openpyxl_script::run(QString::fromUtf8(kMakeFormattedColumns), {raw});
    ASSERT_TRUE(libreoffice_uno::savedAs(raw, {file, typed}));
    {
        Connection c(workbookCnStr(file));
        c.savepoint();
        const std::array<const char*, 4> rows[] = {{"r1", "12.5", "2026-12-15", "7"}, {"r2", "n/a", "soon", "8"}};
        for (const auto& row : rows)
            c.insertRow(QStringLiteral("Items"),
                        {QStringLiteral("Name"), QStringLiteral("Amount"), QStringLiteral("Due"), QStringLiteral("Note")},
                        {QString::fromLatin1(row[0]), QString::fromLatin1(row[1]), QString::fromLatin1(row[2]),
                         QString::fromLatin1(row[3])});
        c.release();
    }
    const QString all = notes.join(u'\n');
    EXPECT_TRUE(all.contains(QStringLiteral("column B (\"Amount\"): 1 of the values added is no plain number")))
        << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("column C (\"Due\"): 1 of the values added is no date written yyyy-mm-dd")))
        << all.toStdString();
    const QJsonArray seen = QJsonDocument::fromJson(openpyxl_script::run(QString::fromUtf8(kReadKinds), {file})).array();
    ASSERT_EQ(seen.size(), 2);
    const QJsonArray first = seen[0].toArray();
    EXPECT_EQ(first[1].toArray()[0].toDouble(), 12.5);
    EXPECT_EQ(first[1].toArray()[1].toString(), QStringLiteral("n"));
    EXPECT_EQ(first[2].toArray()[0].toString(), QStringLiteral("2026-12-15T00:00:00"));
    EXPECT_EQ(first[2].toArray()[1].toString(), QStringLiteral("d"));
    EXPECT_EQ(first[3].toArray(), QJsonArray({"7", "s", "General"}));  // no format: the text stays
    EXPECT_EQ(seen[1].toArray()[1].toArray()[0].toString(), QStringLiteral("n/a"));
    // Every value added under a formatted column carries the column's format.
    const QJsonArray columns = QJsonDocument::fromJson(openpyxl_script::run(QString::fromUtf8(kReadColumnFormats), {file})).array();
    for (int row = 0; row < 2; ++row)
        for (int column = 1; column <= 2; ++column)
            EXPECT_EQ(seen[row].toArray()[column].toArray()[2].toString().toStdString(),
                      columns[column - 1].toString().toStdString())
                << "row " << row << ", column " << column;
    // LibreOffice typing the same texts into the same book shows what ours shows.
    QStringList typing;
    for (const auto& [row, column, text] : {std::tuple{3, 1, "12.5"}, {3, 2, "2026-12-15"}, {4, 1, "n/a"}, {4, 2, "soon"}})
        typing << QStringLiteral("type:Items:%1,%2:%3").arg(row).arg(column).arg(QLatin1StringView(text));
    const std::vector<QJsonObject> lo = libreoffice_uno::report({{file, {}}, {typed, typing}});
    ASSERT_EQ(lo.size(), 2u);
    EXPECT_EQ(shown(lo[0], "Summary", 0, 0), QStringLiteral("1"));
    EXPECT_EQ(shown(lo[0], "Summary", 1, 0), QStringLiteral("1"));
    const auto cell = [](const QJsonObject& report, int row, int column) {
        return report.value(QStringLiteral("sheets")).toObject().value(QStringLiteral("Items")).toObject().value(
            QStringLiteral("%1,%2").arg(row).arg(column)).toObject();
    };
    for (int row : {3, 4})
        for (int column : {1, 2}) {
            SCOPED_TRACE(QStringLiteral("row %1, column %2").arg(row).arg(column).toStdString());
            for (const char* what : {"shown", "format"})
                EXPECT_EQ(cell(lo[0], row, column).value(QLatin1StringView(what)).toString().toStdString(),
                          cell(lo[1], row, column).value(QLatin1StringView(what)).toString().toStdString())
                    << what;
        }
    EXPECT_EQ(shown(lo[0], "Items", 3, 1), QStringLiteral("$12.50"));
    EXPECT_EQ(shown(lo[0], "Items", 3, 2), QStringLiteral("15/12/2026"));
}

// An ISO date written under the user's column of dates is a date in the
// column's format in every write: beside a number that is no text, beside
// NULL, alone, and after an earlier write left a text of digits there.
// LibreOffice shows it as the column's other dates.
TEST_F(AddedRows, AnIsoDateUnderTheUsersDateColumnIsADateInItsFormatInEveryWrite)
{
    const QString made = path(QStringLiteral("dates.xlsx"));
    openpyxl_script::run(QString::fromUtf8(kMakeKinds), {made});
    struct Case {
        const char* what;
        std::vector<const char*> statements;
        int dateRow;  // 0-based among the added rows
    };
    const std::vector<Case> cases{
        {"beside a number", {"INSERT INTO \"Items\" (\"Name\", \"Code\", \"Due\") VALUES ('n1', 300, '2026-12-15')"}, 0},
        {"beside NULL", {"INSERT INTO \"Items\" (\"Name\", \"Code\", \"Due\") VALUES ('n1', NULL, '2026-12-15')"}, 0},
        {"alone", {"INSERT INTO \"Items\" (\"Name\", \"Due\") VALUES ('n1', '2026-12-15')"}, 0},
        {"after digits left as text",
         {"INSERT INTO \"Items\" (\"Name\", \"Due\") VALUES ('n0', '12345')",
          "INSERT INTO \"Items\" (\"Name\", \"Due\") VALUES ('n1', '2026-12-15')"},
         1},
    };
    std::vector<libreoffice_uno::Job> jobs;
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].what);
        const QString file = path(QStringLiteral("dates%1.xlsx").arg(k));
        ASSERT_TRUE(QFile::copy(made, file));
        {
            Connection c(workbookCnStr(file));
            for (const char* statement : cases[k].statements)
                c.executeNonQuery(QString::fromUtf8(statement));
        }
        const QJsonArray seen = QJsonDocument::fromJson(openpyxl_script::run(QString::fromUtf8(kReadKinds), {file})).array();
        ASSERT_EQ(seen.size(), qsizetype(cases[k].statements.size()));
        EXPECT_EQ(seen[cases[k].dateRow].toArray()[2].toArray(),
                  QJsonArray({"2026-12-15T00:00:00", "d", "yyyy-mm-dd"}));
        jobs.push_back({file, {}});
    }
    const std::vector<QJsonObject> lo = libreoffice_uno::report(jobs);
    ASSERT_EQ(lo.size(), cases.size());
    for (size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ(shown(lo[k], "Items", 3 + cases[k].dateRow, 2), QStringLiteral("2026-12-15")) << cases[k].what;
}
