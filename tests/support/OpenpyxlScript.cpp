/*
 * Builds and describes workbooks by handing python source to python3 on its command line. The
 * makers join a fixed script, the caller's extra lines and a save line, then pass it all to run
 * with the path as sys.argv[1]. The describing functions load a saved book and return the JSON
 * that their script prints. Failures are reported to the running test from within run, so callers
 * get no error value.
 */
#include "tests/support/OpenpyxlScript.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace openpyxl_script {

namespace {

// Leaves the book unsaved, since makeUserBook adds the caller's lines and the save after it.
const char* const kUserBook = R"PY(
import sys, openpyxl
from openpyxl.styles import Font, PatternFill
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Sheet1"
ws["A1"] = "Totals"
ws["A1"].font = Font(bold=True)
ws.merge_cells("A1:C1")
ws["A2"] = 3
ws["B2"] = 2.5
ws["C2"] = "=A2*B2"
ws["C2"].fill = PatternFill("solid", fgColor="FFFF00")
)PY";

}  // namespace

QByteArray run(const QString& script, const QStringList& args)
{
    QProcess p;
    // The system's own python3: the packaged openpyxl lives there.
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    // QProcess collects the output while it waits, so a long print does not block the script on a
    // full pipe.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        ADD_FAILURE() << "python3 took too long";
        return {};
    }
    // ADD_FAILURE does not stop the test, so whatever the script printed before it failed is still
    // returned.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        ADD_FAILURE() << "python3 failed: " << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

namespace {

// The five items fill rows 2 to 6 under the header. With "totals" the Table's ref grows to A1:D7
// for row 7, while the filter stays on A1:D6 so that the totals row is not filtered. Without it
// Items!B7 is an empty cell. The script ends without saving, so that more can follow.
const char* const kMakeTable = R"PY(
import sys, openpyxl
from openpyxl.worksheet.table import Table, TableColumn, TableFormula
from openpyxl.worksheet.filters import AutoFilter
totals = sys.argv[2] == "totals"
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["Name", "Qty", "Price", "Total"])
for r, (name, qty, price) in enumerate([("a", 2, 1.5), ("b", 4, 2), ("c", 6, 0.5), ("d", 8, 1), ("e", 10, 3)], start=2):
    ws.append([name, qty, price, "=Table1[[#This Row],[Qty]]*Table1[[#This Row],[Price]]"])
    ws.cell(r, 3).number_format = "0.00"
calc = "Table1[[#This Row],[Qty]]*Table1[[#This Row],[Price]]"
columns = [TableColumn(id=1, name="Name"), TableColumn(id=2, name="Qty"), TableColumn(id=3, name="Price"),
           TableColumn(id=4, name="Total", calculatedColumnFormula=TableFormula(attr_text=calc))]
if totals:
    ws.append(["Total", "=SUBTOTAL(109,Table1[Qty])", None, "=SUBTOTAL(109,Table1[Total])"])
    columns[0].totalsRowLabel = "Total"
    columns[1].totalsRowFunction = "sum"
    columns[3].totalsRowFunction = "sum"
t = Table(displayName="Table1", name="Table1", ref="A1:D7" if totals else "A1:D6", tableColumns=columns,
          totalsRowCount=1 if totals else None, autoFilter=AutoFilter(ref="A1:D6"))
ws.add_table(t)
s = wb.create_sheet("Summary")
s["A1"] = "=SUM(Table1[Qty])"
s["A2"] = "=Items!B7"
)PY";

// The book is loaded without data_only, so a formula cell gives its text and not a cached result.
// default=str turns values JSON has no form for, such as dates, into text.
const char* const kDescribeTable = R"PY(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb["Items"]
t = ws.tables["Table1"]
print(json.dumps({"ref": t.ref, "filter": t.autoFilter.ref if t.autoFilter else None,
                  "rows": [[c.value for c in row] for row in ws.iter_rows(max_col=4)],
                  "types": [[c.data_type for c in row] for row in ws.iter_rows(max_col=4)],
                  "formats": [ws.cell(r, 3).number_format for r in range(2, ws.max_row + 1)],
                  "summary": [ws.parent["Summary"]["A1"].value, ws.parent["Summary"]["A2"].value]}, default=str))
)PY";

}  // namespace

void makeTableBook(const QString& path, bool totalsRow, const char* more)
{
    // The save line comes last so that it includes the changes in more, and its leading newline
    // ends a last line of more that has none.
    run(QString::fromUtf8(kMakeTable) + QString::fromUtf8(more) + QStringLiteral("\nwb.save(sys.argv[1])\n"),
        {path, totalsRow ? QStringLiteral("totals") : QStringLiteral("plain")});
}

QByteArray describeTableBook(const QString& path)
{
    return run(QString::fromUtf8(kDescribeTable), {path});
}

// The header in B is text, which SUM and COUNT skip, so a program that calculates the book gets 9
// in D2 and 3 in D3. openpyxl stores the formulas without results.
void makePricesBook(const QString& path, const QString& sheet, const QString& keyHeader, const QString& priceHeader)
{
    run(QStringLiteral(R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = sys.argv[2]
ws.append([sys.argv[3], sys.argv[4], None, "sum"])
for key, price in [("001", 1.5), ("002", 3), ("003", 4.5)]:
    ws.append([key, price])
ws["D2"] = "=SUM(B:B)"
ws["D3"] = "=COUNT(B:B)"
wb.save(sys.argv[1])
)PY"),
        {path, sheet, keyHeader, priceHeader});
}

QByteArray addedPrices(const QString& path, const QString& sheet)
{
    // Row 1 is the header and rows 2 to 4 the prices, so added rows start at 5. The pairs form one
    // flat list, A then B of each row, and it is empty when nothing was added.
    return run(QStringLiteral(R"PY(
import sys, json, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])[sys.argv[2]]
print(json.dumps([[c.value, c.data_type] for row in ws.iter_rows(min_row=5, max_col=2) for c in row]))
)PY"),
               {path, sheet});
}

void makeUserBook(const QString& path, const char* more)
{
    run(QString::fromUtf8(kUserBook) + QString::fromUtf8(more) + QStringLiteral("\nwb.save(sys.argv[1])\n"), {path});
}

}  // namespace openpyxl_script
