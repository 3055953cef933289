// Rows a package appends to a user's sheet leave its formulas formulas:
// none is written as text or with its own text as its result, and an array
// formula stays an array. Read back by openpyxl, a reader this project did
// not write.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "platform/transform/WorkbookConnection.h"
#include "platform/workbook/Workbook.h"
#include "tests/support/OpenpyxlScript.h"

namespace {

const char* const kMake = R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["Name", "Price", "Double", "Total"])
ws.append(["a", 1, "=B2*2", "=B2"])
ws.append(["b", 2.5, "=B3*2", "=D2+B3"])
ws["E2"] = "=SUM(B2:B3*2)"
ws.formula_attributes["E2"] = {"t": "array", "ref": "E2"}
wb.save(sys.argv[1])
)PY";

const char* const kDescribe = R"PY(
import sys, json, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])["Items"]
vs = openpyxl.load_workbook(sys.argv[1], data_only=True)["Items"]
print(json.dumps({
  "rows": [[c.value for c in row] for row in ws.iter_rows()],
  "types": [[c.data_type for c in row] for row in ws.iter_rows()],
  "values": [[c.value for c in row] for row in vs.iter_rows()],
  "arrays": {k: dict(v) for k, v in ws.formula_attributes.items()},
}, default=str))
)PY";

TEST(WorkbookConnectionFormulas, AppendedRowsLeaveTheSheetsFormulasFormulasAndArraysArrays)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("items.xlsx"));
    openpyxl_script::run(QString::fromUtf8(kMake), {file});
    for (int run = 0; run < 2; ++run) {
        transform::WorkbookConnection conn(file);
        conn.append(QStringLiteral("Items"), {QStringLiteral("Name"), QStringLiteral("Price")},
                    {{QStringLiteral("c%1").arg(run), 3.0 + run}});
        conn.flush();
    }
    const QJsonObject seen =
        QJsonDocument::fromJson(openpyxl_script::run(QString::fromUtf8(kDescribe), {file})).object();
    const QJsonArray rows = seen.value(QStringLiteral("rows")).toArray();
    const QJsonArray types = seen.value(QStringLiteral("types")).toArray();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[1].toArray()[2].toString(), QStringLiteral("=B2*2"));
    EXPECT_EQ(rows[2].toArray()[3].toString(), QStringLiteral("=D2+B3"));
    EXPECT_EQ(rows[1].toArray()[4].toString(), QStringLiteral("=SUM(B2:B3*2)"));
    for (int r : {1, 2})
        for (int c : {2, 3})
            EXPECT_EQ(types[r].toArray()[c].toString(), QStringLiteral("f")) << r << ',' << c;
    EXPECT_EQ(types[1].toArray()[4].toString(), QStringLiteral("f"));
    EXPECT_EQ(seen.value(QStringLiteral("arrays")).toObject().value(QStringLiteral("E2")).toObject(),
              (QJsonObject{{QStringLiteral("t"), QStringLiteral("array")}, {QStringLiteral("ref"), QStringLiteral("E2")}}));
    // No formula holds its own text as a result.
    const QJsonArray values = seen.value(QStringLiteral("values")).toArray();
    for (int r : {1, 2})
        for (int c : {2, 3})
            EXPECT_TRUE(values[r].toArray()[c].isNull()) << r << ',' << c;
    EXPECT_EQ(rows[4].toArray()[0].toString(), QStringLiteral("c1"));
}

// A package reading a sheet gets a formula's stored result, or Null for one
// without a result, never the formula's text; a text that merely starts
// with "=" stays that text.
TEST(WorkbookConnectionFormulas, AFormulaReadsAsItsStoredResultOrAsNull)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("items.xlsx"));
    {
        wb::Workbook book;
        wb::Worksheet& items = book.addSheet(QStringLiteral("Items"));
        items.appendRow({QStringLiteral("Stored"), QStringLiteral("None"), QStringLiteral("Text")});
        items.appendRow({wb::Formula{QStringLiteral("1+2"), 3.0}, wb::formulaWithoutResult(QStringLiteral("A2*2")),
                         QStringLiteral("=A2")});
        book.save(file);
    }
    transform::WorkbookConnection conn(file);
    const transform::WorkbookConnection::Table t = conn.select(QStringLiteral("Items"));
    ASSERT_EQ(t.rows.size(), 1u);
    ASSERT_EQ(t.rows[0].size(), 3u);
    EXPECT_EQ(t.rows[0][0].toDouble(), 3.0);
    EXPECT_TRUE(t.rows[0][1].isNull()) << t.rows[0][1].toString().toStdString();
    EXPECT_EQ(t.rows[0][2].toString(), QStringLiteral("=A2"));
}

}  // namespace
