// ALTER TABLE … RENAME TO renames the sheet as the spreadsheet program's own
// rename does: it keeps its place, its part and its formulas, and every
// reference and name to it in the workbook names it by its new name.
// LibreOffice, driven through uno, renames the sheet in a copy of the
// user's workbook; the workbook our statement wrote, read by it the same
// way, shows the same formulas, values and formats.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "platform/data/Connection.h"
#include "platform/data/WorkbookSession.h"
#include "platform/runtime/Failure.h"
#include "platform/workbook/Workbook.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FileBytes.h"
#include "tests/support/LibreOfficeUno.h"
#include "tests/support/OpenpyxlScript.h"
#include "tests/support/WorkbookCnStr.h"
#include "tests/support/ZipBuilder.h"

using namespace db;

namespace {

// "Summary" first, then "Items" (Name, Price in "0.00", Qty, Total =B*C,
// a rule over A2:D4 and a wide column A) and "Other", whose cells read
// Items: =Items!B2*2, =SUM(Items:Other!B2), =PlumPrice, ='Items'!D2; the
// name PlumPrice (Items!$B$4); Summary sums Items!D2:D4.
const char* const kMakeRenamed = R"PY(
import sys, openpyxl
from openpyxl.styles import PatternFill
from openpyxl.formatting.rule import FormulaRule
from openpyxl.workbook.defined_name import DefinedName
wb = openpyxl.Workbook()
summary = wb.active
summary.title = "Summary"
ws = wb.create_sheet("Items")
ws.append(["Name", "Price", "Qty", "Total"])
for r, (name, price, qty) in enumerate([("a", 5, 2), ("b", 10, 3), ("c", 20, 4)], start=2):
    ws.cell(r, 1, name)
    ws.cell(r, 2, price).number_format = "0.00"
    ws.cell(r, 3, qty)
    ws.cell(r, 4, "=B%d*C%d" % (r, r))
ws.column_dimensions["A"].width = 21
ws.conditional_formatting.add("A2:D4", FormulaRule(formula=["$B2>8"], fill=PatternFill("solid", fgColor="FFC7CE")))
other = wb.create_sheet("Other")
other["B2"] = 1
other["A1"] = "=Items!B2*2"
other["A2"] = "=SUM(Items:Other!B2)"
other["A3"] = "=PlumPrice"
other["A4"] = "='Items'!D2"
summary["A1"] = "=SUM(Items!D2:D4)"
wb.defined_names.append(DefinedName("PlumPrice", attr_text="Items!$B$4"))
wb.save(sys.argv[1])
)PY";

// The sheets in order, each sheet's formulas, the rules of the second sheet,
// its column A's width and the names, as openpyxl reads the file.
const char* const kDescribeRenamedBook = R"PY(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
cells = {}
for ws in wb.worksheets:
    for row in ws.iter_rows():
        for c in row:
            if isinstance(c.value, str) and c.value.startswith("="):
                cells["%s!%s" % (ws.title, c.coordinate)] = c.value
second = wb.worksheets[1]
print(json.dumps({"sheets": wb.sheetnames, "cells": cells,
                  "rules": sum(len(r.rules) for r in second.conditional_formatting),
                  "width": second.column_dimensions["A"].width,
                  "names": {d.name: d.attr_text for d in wb.defined_names.definedName}}))
)PY";

class SheetRename : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    // The book, as LibreOffice saves it (every formula with its result).
    QString made(const QString& name)
    {
        const QString raw = path(QStringLiteral("raw-") + name), file = path(name);
        openpyxl_script::run(QString::fromUtf8(kMakeRenamed), {raw});
        EXPECT_TRUE(libreoffice_uno::savedAs(raw, {file}));
        return file;
    }
    QTemporaryDir dir;
};

QJsonObject renamedBookSeen(const QString& file)
{
    return QJsonDocument::fromJson(openpyxl_script::run(QString::fromUtf8(kDescribeRenamedBook), {file})).object();
}

}  // namespace

TEST_F(SheetRename, TheSheetKeepsItsPlacePartAndFormulasAndEveryReferenceFollowsItsName)
{
    const QString file = made(QStringLiteral("book.xlsx")), original = path(QStringLiteral("original.xlsx"));
    ASSERT_TRUE(QFile::copy(file, original));
    {
        Connection c(workbookCnStr(file));
        c.executeNonQuery(QStringLiteral("ALTER TABLE \"Items\" RENAME TO \"Goods\""));
        // The session reads the renamed table at once, and the old name is gone.
        const auto rs = c.execute(QStringLiteral("SELECT \"Total\" FROM \"Goods\" WHERE \"Name\" = 'b'"));
        ASSERT_FALSE(rs.eof());
        EXPECT_EQ(rs.value(0).toDouble(), 30.0);
        const Failure gone = failureOf([&] { c.execute(QStringLiteral("SELECT * FROM \"Items\"")); });
        EXPECT_TRUE(gone.description().contains(QLatin1StringView("Items"))) << gone.description().toStdString();
    }
    const QJsonObject seen = renamedBookSeen(file);
    EXPECT_EQ(seen.value(QStringLiteral("sheets")).toArray(),
              QJsonArray({QStringLiteral("Summary"), QStringLiteral("Goods"), QStringLiteral("Other")}));
    const QJsonObject cells = seen.value(QStringLiteral("cells")).toObject();
    const std::pair<const char*, const char*> formulas[] = {
        {"Goods!D2", "=B2*C2"},           {"Goods!D4", "=B4*C4"},
        {"Other!A1", "=Goods!B2*2"},      {"Other!A2", "=SUM(Goods:Other!B2:B2)"},  // as LibreOffice saved it
        {"Other!A4", "=Goods!D2"},        {"Summary!A1", "=SUM(Goods!D2:D4)"},
    };
    for (const auto& [at, formula] : formulas)
        EXPECT_EQ(cells.value(QLatin1StringView(at)).toString(), QString::fromUtf8(formula)) << at;
    EXPECT_EQ(seen.value(QStringLiteral("names")).toObject().value(QStringLiteral("PlumPrice")).toString(),
              QStringLiteral("Goods!$B$4"));
    // Its part is the one the user made: the rule and the column's width.
    EXPECT_EQ(seen.value(QStringLiteral("rules")).toInt(), 1);
    EXPECT_NEAR(seen.value(QStringLiteral("width")).toDouble(), 21, 1);

    // LibreOffice's own rename of the same book shows the same formulas and values.
    const std::vector<QJsonObject> lo =
        libreoffice_uno::report({{original, {QStringLiteral("rename:Items:Goods")}}, {file, {}}});
    ASSERT_EQ(lo.size(), 2u);
    libreoffice_uno::expectSame(lo[0], lo[1]);
}

// A rename to a name that needs quotes writes a reference over several
// sheets with each name quoted on its own (Items:'My Rates'!B2:B2), the form
// LibreOffice reads and writes: it computes 6 there, as after its own
// rename of the same book. (Other's first row holds formulas, which its
// table takes as column names, so only the reference is compared.)
TEST_F(SheetRename, AReferenceOverSeveralSheetsToANameThatNeedsQuotesIsReadByLibreOffice)
{
    const QString file = made(QStringLiteral("quoted.xlsx"));
    const std::pair<const char*, const char*> renames[] = {{"Other", "My Rates"}, {"Other", "Q1's"}};
    std::vector<libreoffice_uno::Job> jobs;
    for (size_t k = 0; k < std::size(renames); ++k) {
        const auto& [from, to] = renames[k];
        const QString ours = path(QStringLiteral("ours%1.xlsx").arg(k)), theirs = path(QStringLiteral("theirs%1.xlsx").arg(k));
        ASSERT_TRUE(QFile::copy(file, ours));
        ASSERT_TRUE(QFile::copy(file, theirs));
        {
            Connection c(workbookCnStr(ours));
            c.executeNonQuery(QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%2\"")
                                  .arg(QLatin1StringView(from), QString::fromUtf8(to).replace(u'"', QStringLiteral("\"\""))));
        }
        jobs.push_back({theirs, {QStringLiteral("rename:%1:%2").arg(QLatin1StringView(from), QString::fromUtf8(to))}});
        jobs.push_back({ours, {}});
    }
    const std::vector<QJsonObject> lo = libreoffice_uno::report(jobs);
    ASSERT_EQ(lo.size(), jobs.size());
    for (size_t k = 0; k < std::size(renames); ++k) {
        SCOPED_TRACE(renames[k].second);
        const auto sumIn = [&](const QJsonObject& report) {
            return report.value(QStringLiteral("sheets")).toObject().value(QString::fromUtf8(renames[k].second)).toObject().value(
                QStringLiteral("1,0")).toObject();
        };
        const QJsonObject ours = sumIn(lo[2 * k + 1]), theirs = sumIn(lo[2 * k]);
        EXPECT_EQ(ours.value(QStringLiteral("shown")).toString(), QStringLiteral("6"))
            << ours.value(QStringLiteral("formula")).toString().toStdString();
        EXPECT_EQ(ours.value(QStringLiteral("formula")).toString(), theirs.value(QStringLiteral("formula")).toString());
    }
}

TEST_F(SheetRename, ARenameInATransactionIsUndoneWithItOrWrittenWithTheRowsAfterIt)
{
    const QString file = made(QStringLiteral("book.xlsx"));
    const QByteArray before = fileBytes(file);
    {
        Connection c(workbookCnStr(file));
        c.savepoint();
        c.executeNonQuery(QStringLiteral("ALTER TABLE \"Items\" RENAME TO \"Goods\""));
        c.executeNonQuery(QStringLiteral("INSERT INTO \"Goods\" VALUES ('d', 1, 1, NULL)"));
        c.rollbackTo();
        EXPECT_EQ(fileBytes(file), before);
        const auto rs = c.execute(QStringLiteral("SELECT COUNT(*) FROM \"Items\""));
        EXPECT_EQ(rs.value(0).toDouble(), 3.0);
        // Renamed twice, its rows changed in between, and kept at its place.
        c.savepoint();
        c.executeNonQuery(QStringLiteral("ALTER TABLE \"Items\" RENAME TO \"Wares\""));
        c.executeNonQuery(QStringLiteral("UPDATE \"Wares\" SET \"Qty\" = 6 WHERE \"Name\" = 'a'"));
        c.executeNonQuery(QStringLiteral("ALTER TABLE \"Wares\" RENAME TO \"My Goods\""));
        c.release();
    }
    const QJsonObject seen = renamedBookSeen(file);
    EXPECT_EQ(seen.value(QStringLiteral("sheets")).toArray(),
              QJsonArray({QStringLiteral("Summary"), QStringLiteral("My Goods"), QStringLiteral("Other")}));
    const QJsonObject cells = seen.value(QStringLiteral("cells")).toObject();
    EXPECT_EQ(cells.value(QStringLiteral("My Goods!D2")).toString(), QStringLiteral("=B2*C2"));
    EXPECT_EQ(cells.value(QStringLiteral("Other!A1")).toString(), QStringLiteral("='My Goods'!B2*2"));
    EXPECT_EQ(cells.value(QStringLiteral("Other!A2")).toString(), QStringLiteral("=SUM('My Goods:Other'!B2:B2)"));
    EXPECT_EQ(seen.value(QStringLiteral("rules")).toInt(), 1);

    // A name no worksheet can have is refused, and nothing is written.
    const QByteArray now = fileBytes(file);
    {
        Connection c(workbookCnStr(file));
        const Failure f = failureOf(
            [&] { c.executeNonQuery(QStringLiteral("ALTER TABLE \"Other\" RENAME TO \"a/b\"")); });
        EXPECT_TRUE(f.description().contains(QLatin1StringView("a/b"))) << f.description().toStdString();
        const auto rs = c.execute(QStringLiteral("SELECT COUNT(*) FROM \"Other\""));
        EXPECT_FALSE(rs.eof());
    }
    EXPECT_EQ(fileBytes(file), now);
}

namespace {

// "Items" (Name, Price) and "T1" holding the Table Sales (Name, Qty, Cost)
// whose calculated column Cost reads Items!$B$2. Put beside it: a pivot
// cache over Items!A1:B4, and the document's properties listing the sheets
// and the print range of Items by name.
const char* const kMakeReferredByParts = R"PY(
import sys, openpyxl
from openpyxl.worksheet.table import Table, TableFormula
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["Name", "Price"])
for name, price in [("a", 5), ("b", 10), ("c", 20)]:
    ws.append([name, price])
t = wb.create_sheet("T1")
t.append(["Name", "Qty", "Cost"])
for k in range(1, 4):
    t.append(["s%d" % k, k, "=Items!$B$2*B%d" % (k + 1)])
sales = Table(displayName="Sales", ref="A1:C4")
sales._initialise_columns()
sales.tableColumns[2].calculatedColumnFormula = TableFormula(attr_text="Items!$B$2*Sales[[#This Row],[Qty]]")
t.add_table(sales)
wb.save(sys.argv[1])
)PY";

const char* const kPivotCache =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<pivotCacheDefinition xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" refreshOnLoad=\"1\" "
    "recordCount=\"0\"><cacheSource type=\"worksheet\"><worksheetSource ref=\"A1:B4\" sheet=\"Items\"/></cacheSource>"
    "<cacheFields count=\"0\"/></pivotCacheDefinition>";

const char* const kAppProperties =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
    "<Application>Glenmarrow test</Application><HeadingPairs><vt:vector size=\"4\" baseType=\"variant\">"
    "<vt:variant><vt:lpstr>Worksheets</vt:lpstr></vt:variant><vt:variant><vt:i4>2</vt:i4></vt:variant>"
    "<vt:variant><vt:lpstr>Named Ranges</vt:lpstr></vt:variant><vt:variant><vt:i4>1</vt:i4></vt:variant>"
    "</vt:vector></HeadingPairs><TitlesOfParts><vt:vector size=\"3\" baseType=\"lpstr\">"
    "<vt:lpstr>Items</vt:lpstr><vt:lpstr>T1</vt:lpstr><vt:lpstr>Items!Print_Area</vt:lpstr>"
    "</vt:vector></TitlesOfParts></Properties>";

// The parts that name the sheet outside its formulas, as they are stored.
const char* const kReadReferringParts = R"PY(
import sys, json, zipfile, openpyxl
z = zipfile.ZipFile(sys.argv[1])
wb = openpyxl.load_workbook(sys.argv[1])
sales = wb["T1"].tables["Sales"]
print(json.dumps({"sheets": wb.sheetnames,
                  "calculated": sales.tableColumns[2].calculatedColumnFormula.attr_text,
                  "pivot": z.read("xl/pivotCache/pivotCacheDefinition1.xml").decode("utf-8"),
                  "app": z.read("docProps/app.xml").decode("utf-8")}))
)PY";

}  // namespace

TEST_F(SheetRename, ThePivotSourceTheTablesColumnFormulaAndTheListOfSheetsNameTheNewName)
{
    const QString file = path(QStringLiteral("parts.xlsx")), original = path(QStringLiteral("parts-original.xlsx"));
    openpyxl_script::run(QString::fromUtf8(kMakeReferredByParts), {file});
    ASSERT_TRUE(replaceZipEntries(file, {{QStringLiteral("docProps/app.xml"), QByteArray(kAppProperties)},
                                         {QStringLiteral("xl/pivotCache/pivotCacheDefinition1.xml"), QByteArray(kPivotCache)}}));
    ASSERT_TRUE(QFile::copy(file, original));
    {
        Connection c(workbookCnStr(file));
        c.executeNonQuery(QStringLiteral("ALTER TABLE \"Items\" RENAME TO \"My Goods\""));
    }
    const QJsonObject seen =
        QJsonDocument::fromJson(openpyxl_script::run(QString::fromUtf8(kReadReferringParts), {file})).object();
    EXPECT_EQ(seen.value(QStringLiteral("sheets")).toArray(), QJsonArray({QStringLiteral("My Goods"), QStringLiteral("T1")}));
    EXPECT_EQ(seen.value(QStringLiteral("calculated")).toString(),
              QStringLiteral("'My Goods'!$B$2*Sales[[#This Row],[Qty]]"));
    const QString pivot = seen.value(QStringLiteral("pivot")).toString();
    EXPECT_TRUE(pivot.contains(QLatin1StringView("sheet=\"My Goods\""))) << pivot.toStdString();
    const QString app = seen.value(QStringLiteral("app")).toString();
    for (const char* title : {"<vt:lpstr>My Goods</vt:lpstr>", "<vt:lpstr>T1</vt:lpstr>",
                              "<vt:lpstr>'My Goods'!Print_Area</vt:lpstr>"})
        EXPECT_TRUE(app.contains(QLatin1StringView(title))) << title << " not in " << app.toStdString();
    EXPECT_FALSE(app.contains(QLatin1StringView("Items"))) << app.toStdString();

    // LibreOffice's own rename of the same book shows the same formulas and values.
    const std::vector<QJsonObject> lo =
        libreoffice_uno::report({{original, {QStringLiteral("rename:Items:My Goods")}}, {file, {}}});
    ASSERT_EQ(lo.size(), 2u);
    libreoffice_uno::expectSame(lo[0], lo[1]);
}
