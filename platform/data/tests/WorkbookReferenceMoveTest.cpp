// Statements that remove rows or columns of a sheet move every reference in
// the workbook as LibreOffice's own deletion of those rows or columns does:
// LibreOffice, driven through uno, deletes them in a copy of the user's
// workbook, and the workbook our statement wrote, read by it the same way,
// shows the same formulas, values and formats.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "platform/data/Connection.h"
#include "platform/data/WorkbookSession.h"
#include "platform/runtime/Failure.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FileBytes.h"
#include "tests/support/LibreOfficeUno.h"
#include "tests/support/OpenpyxlScript.h"
#include "tests/support/WorkbookCnStr.h"
#include "tests/support/ZipBuilder.h"

using namespace db;

namespace {

// "Items": ten fruits (Name, Price, Qty), D2 =B4*10 (plum's price times
// ten), D3:D11 =B*C, running totals in E (E2 =D2, then =E<r-1>+D<r>), the
// array formula F2 {=SUM(B2:B11*C2:C11)}, a totals row B13 =SUM(B2:B11); a
// rule $B2>2.5 over A2:E11, a validation $C2>=0 over C2:C11, the name
// PlumPrice (Items!$B$4); "Notes" with A1 =Items!B4 and A2
// =SUM(Items!C2:C11).
const char* const kMakeItems = R"PY(
import sys, openpyxl
from openpyxl.styles import PatternFill
from openpyxl.formatting.rule import FormulaRule
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.workbook.defined_name import DefinedName
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["Name", "Price", "Qty", "Amount", "Running", "Total"])
fruit = [("apple", 1.5, 5), ("pear", 2, 2), ("plum", 3, 7), ("fig", 4, 6), ("kiwi", 2.5, 3),
         ("lime", 1, 9), ("date", 5, 4), ("lemon", 1.25, 1), ("melon", 6, 8), ("peach", 3.5, 2)]
for r, (name, price, qty) in enumerate(fruit, start=2):
    ws.cell(r, 1, name)
    ws.cell(r, 2, price)
    ws.cell(r, 3, qty)
    ws.cell(r, 4, "=B4*10" if r == 2 else "=B%d*C%d" % (r, r))
    ws.cell(r, 5, "=D2" if r == 2 else "=E%d+D%d" % (r - 1, r))
ws["F2"] = "=SUM(B2:B11*C2:C11)"
ws.formula_attributes["F2"] = {"t": "array", "ref": "F2"}
ws["B13"] = "=SUM(B2:B11)"
ws.conditional_formatting.add("A2:E11", FormulaRule(formula=["$B2>2.5"], fill=PatternFill("solid", fgColor="FFC7CE")))
dv = DataValidation(type="custom", formula1="$C2>=0")
dv.add("C2:C11")
ws.add_data_validation(dv)
wb.defined_names.append(DefinedName("PlumPrice", attr_text="Items!$B$4"))
notes = wb.create_sheet("Notes")
notes["A1"] = "=Items!B4"
notes["A2"] = "=SUM(Items!C2:C11)"
wb.save(sys.argv[1])
)PY";

// "Items" with Name, Note, Rate (0.00%), Qty (General), Total =C*D; a
// second sheet reading Items!D2 and a name over the rates.
const char* const kMakeRates = R"PY(
import sys, openpyxl
from openpyxl.workbook.defined_name import DefinedName
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["Name", "Note", "Rate", "Qty", "Total"])
for r, (name, note, rate, qty) in enumerate([("apple", "red", 0.25, 7), ("pear", "green", 0.5, 3), ("plum", "blue", 0.125, 12)], start=2):
    ws.cell(r, 1, name)
    ws.cell(r, 2, note)
    ws.cell(r, 3, rate).number_format = "0.00%"
    ws.cell(r, 4, qty)
    ws.cell(r, 5, "=C%d*D%d" % (r, r)).number_format = "0.000"
ws.column_dimensions["C"].width = 17
wb.defined_names.append(DefinedName("Rates", attr_text="Items!$C$2:$C$4"))
other = wb.create_sheet("Sums")
other["A1"] = "=Items!D2"
other["A2"] = "=SUM(Items!E2:E4)"
wb.save(sys.argv[1])
)PY";

class ReferenceMove : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousSink = WorkbookSession::setNoteSink([this](const QString& line) { notes << line; });
    }
    void TearDown() override { WorkbookSession::setNoteSink(previousSink); }
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    QStringList notes;
    std::function<void(const QString&)> previousSink;
};

QString cell(const QJsonObject& report, const char* sheet, int row, int column, const char* what)
{
    const QJsonValue v = report.value(QStringLiteral("sheets"))
                             .toObject()
                             .value(QLatin1StringView(sheet))
                             .toObject()
                             .value(QStringLiteral("%1,%2").arg(row).arg(column))
                             .toObject()
                             .value(QLatin1StringView(what));
    return v.isString() ? v.toString() : QString::fromUtf8(QJsonDocument(QJsonObject{{"v", v}}).toJson(QJsonDocument::Compact));
}

}  // namespace

TEST_F(ReferenceMove, ADeleteAndADroppedColumnLeaveWhatLibreOfficesOwnDeletionLeaves)
{
    const QString items = path(QStringLiteral("items.xlsx")), itemsOriginal = path(QStringLiteral("items-original.xlsx"));
    const QString rates = path(QStringLiteral("rates.xlsx")), ratesOriginal = path(QStringLiteral("rates-original.xlsx"));
    openpyxl_script::run(QString::fromUtf8(kMakeItems), {items});
    openpyxl_script::run(QString::fromUtf8(kMakeRates), {rates});
    ASSERT_TRUE(QFile::copy(items, itemsOriginal));
    ASSERT_TRUE(QFile::copy(rates, ratesOriginal));
    {
        Connection c(workbookCnStr(items));
        // pear (row 3), kiwi (6), lemon (9) and peach (11).
        c.executeNonQuery(QStringLiteral("DELETE FROM \"Items\" WHERE \"Qty\" < 4"));
    }
    {
        Connection c(workbookCnStr(rates));
        c.executeNonQuery(QStringLiteral("ALTER TABLE \"Items\" DROP COLUMN \"Note\""));
    }
    const std::vector<libreoffice_uno::Job> jobs{
        {itemsOriginal, {QStringLiteral("rows:Items:2,5,8,10")}},
        {items, {}},
        {ratesOriginal, {QStringLiteral("columns:Items:1")}},
        {rates, {}},
    };
    const std::vector<QJsonObject> seen = libreoffice_uno::report(jobs);
    ASSERT_EQ(seen.size(), 4u);
    for (int k : {0, 2}) {
        SCOPED_TRACE(k);
        libreoffice_uno::expectSame(seen[size_t(k)], seen[size_t(k + 1)]);
    }
    // The case as a user sees it.
    EXPECT_EQ(cell(seen[1], "Items", 1, 3, "formula"), QStringLiteral("=B3*10"));
    EXPECT_EQ(cell(seen[1], "Items", 1, 3, "shown"), QStringLiteral("30"));
    EXPECT_EQ(cell(seen[1], "Notes", 0, 0, "shown"), QStringLiteral("3"));
    EXPECT_EQ(seen[1].value(QStringLiteral("names")).toObject().value(QStringLiteral("PlumPrice")).toString(),
              QStringLiteral("$Items.$B$3"));
    EXPECT_EQ(cell(seen[3], "Items", 1, 1, "format"), QStringLiteral("0.00%"));
    EXPECT_EQ(cell(seen[3], "Items", 1, 2, "format"), QStringLiteral("General"));
    EXPECT_EQ(cell(seen[3], "Items", 1, 3, "formula"), QStringLiteral("=B2*C2"));
    const QString said = notes.join(u'\n');
    for (const char* line : {"The name PlumPrice now refers to Items!$B$3", "The name Rates now refers to Items!$B$2:$B$4",
                             "its references to \"Items\" follow"})
        EXPECT_TRUE(said.contains(QLatin1StringView(line))) << line << " not in:\n" << said.toStdString();
}

namespace {

// "Items" and "Other", ten rows each (Name i1..i10 / o1..o10, Price 1..10);
// "Summary" (What, Total) reading both: =SUM(Items!B2:B11),
// =SUM(Other!B2:B11), =Both, =Items!B4+Other!B6, =SUM(Items!B:B); the name
// Both, SUM(Items!$B$2:$B$10)+SUM(Other!$B$2:$B$10); a chart on Summary
// over Items!$B$2:$B$10 and Other!$B$2:$B$10.
const char* const kMakeTwoSheets = R"PY(
import sys, openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.workbook.defined_name import DefinedName
wb = openpyxl.Workbook()
items = wb.active
items.title = "Items"
other = wb.create_sheet("Other")
for ws, prefix in ((items, "i"), (other, "o")):
    ws.append(["Name", "Price"])
    for k in range(1, 11):
        ws.append(["%s%d" % (prefix, k), k])
summary = wb.create_sheet("Summary")
summary.append(["What", "Total"])
for what, formula in (("Items", "=SUM(Items!B2:B11)"), ("Other", "=SUM(Other!B2:B11)"), ("Both", "=Both"),
                      ("Cells", "=Items!B4+Other!B6"), ("Column", "=SUM(Items!B:B)")):
    summary.append([what, formula])
wb.defined_names.append(DefinedName("Both", attr_text="SUM(Items!$B$2:$B$10)+SUM(Other!$B$2:$B$10)"))
bar = BarChart()
bar.add_data(Reference(items, min_col=2, min_row=2, max_row=10))
bar.add_data(Reference(other, min_col=2, min_row=2, max_row=10))
summary.add_chart(bar, "D2")
wb.save(sys.argv[1])
)PY";

// The chart's references, the name Both and Summary's stored results as
// another program reads them from the file.
const char* const kReadTwoSheets = R"PY(
import sys, json, re, zipfile, openpyxl
z = zipfile.ZipFile(sys.argv[1])
refs = []
for n in sorted(z.namelist()):
    if re.match(r"xl/charts/chart\d+\.xml$", n):
        refs += [r.replace("'", "") for r in re.findall(r"<(?:\w+:)?f>([^<]*)</(?:\w+:)?f>", z.read(n).decode())]
book = z.read("xl/workbook.xml").decode()
names = re.findall(r'<(?:\w+:)?definedName[^>]*name="Both"[^>]*>([^<]*)<', book)
wb = openpyxl.load_workbook(sys.argv[1], data_only=True)
print(json.dumps({"refs": sorted(refs), "names": names,
                  "values": [wb["Summary"].cell(r, 2).value for r in range(2, 7)]}))
)PY";

}  // namespace

TEST_F(ReferenceMove, TwoSheetsCutInOneTransactionMoveEveryReferenceOnceAndKeepNoStaleResult)
{
    // Made by openpyxl, then saved by LibreOffice: every formula holds its
    // computed result, as a user's own workbook does.
    const QString made = path(QStringLiteral("made.xlsx")), file = path(QStringLiteral("two.xlsx"));
    const QString original = path(QStringLiteral("two-original.xlsx"));
    openpyxl_script::run(QString::fromUtf8(kMakeTwoSheets), {made});
    ASSERT_TRUE(libreoffice_uno::savedAs(made, {file}));
    ASSERT_TRUE(QFile::copy(file, original));
    const QJsonObject before = QJsonDocument::fromJson(openpyxl_script::run(QString::fromUtf8(kReadTwoSheets), {file})).object();
    ASSERT_EQ(before.value(QStringLiteral("values")).toArray().first().toDouble(), 55.0)
        << QJsonDocument(before).toJson().toStdString();
    {
        Connection c(workbookCnStr(file));
        c.savepoint();
        c.executeNonQuery(QStringLiteral("DELETE FROM \"Items\" WHERE \"Name\" = 'i2'"));
        c.executeNonQuery(QStringLiteral("DELETE FROM \"Other\" WHERE \"Name\" = 'o5'"));
        c.release();
    }
    // The workbook opens; the name and the chart follow both cuts.
    const QJsonObject after = QJsonDocument::fromJson(openpyxl_script::run(QString::fromUtf8(kReadTwoSheets), {file})).object();
    EXPECT_EQ(after.value(QStringLiteral("names")).toArray(),
              QJsonArray{QStringLiteral("SUM(Items!$B$2:$B$9)+SUM(Other!$B$2:$B$9)")})
        << QJsonDocument(after).toJson().toStdString();
    EXPECT_EQ(after.value(QStringLiteral("refs")).toArray(),
              (QJsonArray{QStringLiteral("Items!$B$2:$B$9"), QStringLiteral("Other!$B$2:$B$9")}))
        << QJsonDocument(after).toJson().toStdString();
    {
        Connection c(workbookCnStr(file));
        EXPECT_EQ(c.execute(QStringLiteral("SELECT COUNT(*) FROM \"Items\"")).value(0).toString(), QStringLiteral("9"));
        // No stale result: what our store reads is never the sum before the
        // cut; a formula whose result went reads as empty.
        const Recordset rs = c.execute(QStringLiteral("SELECT \"Total\" FROM \"Summary\" WHERE \"What\" = 'Items'"));
        if (!rs.value(0).isNull()) {
            EXPECT_NE(rs.value(0).toString(), QStringLiteral("55"));
        }
    }

    const std::vector<QJsonObject> seen =
        libreoffice_uno::report({{original, {QStringLiteral("rows:Items:2"), QStringLiteral("rows:Other:5")}}, {file, {}}});
    ASSERT_EQ(seen.size(), 2u);
    libreoffice_uno::expectSame(seen[0], seen[1]);
    EXPECT_EQ(cell(seen[0], "Summary", 1, 1, "shown"), QStringLiteral("53"));
    // A result the file still stores is the one LibreOffice computes.
    const QJsonArray stored = after.value(QStringLiteral("values")).toArray();
    for (int k = 0; k < stored.size(); ++k) {
        if (!stored[k].isNull()) {
            EXPECT_EQ(QString::number(stored[k].toDouble()), cell(seen[0], "Summary", k + 1, 1, "shown")) << "Summary row " << k + 2;
        }
    }
}

TEST_F(ReferenceMove, DroppingTheOnlyColumnIsRefusedWithTheReasonAndNothingChanges)
{
    const QString file = path(QStringLiteral("one.xlsx"));
    openpyxl_script::run(QStringLiteral(R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["Name"])
ws.append(["apple"])
wb.save(sys.argv[1])
)PY"),
                         {file});
    const QByteArray before = fileBytes(file);
    Connection c(workbookCnStr(file));
    const Failure f = failureOf([&] { c.executeNonQuery(QStringLiteral("ALTER TABLE \"Items\" DROP COLUMN \"Name\"")); });
    EXPECT_TRUE(f.description().contains(QLatin1StringView("no other columns"))) << f.description().toStdString();
    EXPECT_EQ(fileBytes(file), before);
}

// A reference over several sheets stays where it is, as LibreOffice keeps
// it: a DELETE inside it narrows it, one below the cell it names leaves it;
// only the DELETE that takes every cell it names on Items is refused, naming
// Items, before anything changes.
TEST_F(ReferenceMove, ADeleteInsideAReferenceOverSeveralSheetsNarrowsItAndOneTakingAllItNamesIsRefused)
{
    const QString file = path(QStringLiteral("three.xlsx"));
    openpyxl_script::run(QStringLiteral(R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
a = wb.active
a.title = "Items"
a.append(["Name", "Qty"])
for r, (name, qty) in enumerate([("apple", 5), ("pear", 2), ("plum", 7)], start=2):
    a.cell(r, 1, name)
    a.cell(r, 2, qty)
b = wb.create_sheet("More")
b.append(["Name", "Qty"])
b.append(["fig", 1])
c = wb.create_sheet("Totals")
c["A1"] = "=SUM(Items:More!B2:B4)"
c["A2"] = "=SUM(Items:More!B2)"
wb.save(sys.argv[1])
)PY"),
                         {file});
    const auto totals = [&] { return QString::fromUtf8(readZipEntry(file, QStringLiteral("xl/worksheets/sheet3.xml"))); };
    Connection c(workbookCnStr(file));
    c.executeNonQuery(QStringLiteral("DELETE FROM \"Items\" WHERE \"Name\" IN ('pear', 'plum')"));
    for (const char* formula : {"<f>SUM(Items:More!B2:B2)</f>", "<f>SUM(Items:More!B2)</f>"})
        EXPECT_TRUE(totals().contains(QLatin1StringView(formula))) << formula << "\n" << totals().toStdString();
    const QByteArray before = fileBytes(file);
    const Failure f = failureOf([&] { c.executeNonQuery(QStringLiteral("DELETE FROM \"Items\" WHERE \"Name\" = 'apple'")); });
    EXPECT_TRUE(f.description().contains(QLatin1StringView("Items:More!B2:B2 takes in several sheets")))
        << f.description().toStdString();
    EXPECT_TRUE(f.description().contains(QLatin1StringView("removed from \"Items\""))) << f.description().toStdString();
    EXPECT_EQ(fileBytes(file), before);
}

TEST_F(ReferenceMove, ADroppedColumnRolledBackLeavesEveryColumnWhereItWas)
{
    const QString file = path(QStringLiteral("rates.xlsx"));
    openpyxl_script::run(QString::fromUtf8(kMakeRates), {file});
    const QString before = QString::fromUtf8(readZipEntry(file, QStringLiteral("xl/worksheets/sheet1.xml")));
    {
        Connection c(workbookCnStr(file));
        c.savepoint();
        c.savepoint();
        c.executeNonQuery(QStringLiteral("ALTER TABLE \"Items\" DROP COLUMN \"Note\""));
        c.rollbackTo();
        c.executeNonQuery(QStringLiteral("UPDATE \"Items\" SET \"Name\" = 'apricot' WHERE \"Name\" = 'apple'"));
        c.release();
    }
    const QString after = QString::fromUtf8(readZipEntry(file, QStringLiteral("xl/worksheets/sheet1.xml")));
    // The rates, their format and the totals' formulas are where they were.
    for (const char* kept : {"<f>C2*D2</f>", "min=\"3\" max=\"3\""})
        EXPECT_TRUE(after.contains(QLatin1StringView(kept))) << kept << "\n" << after.toStdString();
    const qsizetype at = before.indexOf(QLatin1StringView("<c r=\"C2\" s=\""));
    ASSERT_GE(at, 0) << before.toStdString();
    const QString rateCell = before.mid(at, before.indexOf(u'"', at + 14) + 1 - at);  // <c r="C2" s="N"
    EXPECT_TRUE(after.contains(rateCell)) << rateCell.toStdString() << "\n" << after.toStdString();
    EXPECT_FALSE(notes.join(u'\n').contains(QLatin1StringView("columns removed"))) << notes.join(u'\n').toStdString();
}
