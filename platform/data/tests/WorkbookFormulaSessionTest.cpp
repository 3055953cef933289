// A user's workbook written by statements through the workbook store keeps
// meaning what it meant: formulas recompute in a spreadsheet program after a
// change, stay formulas across statements of one session, a rolled-back row
// is written as it was, and header cells stay as the user left them. Read
// back by openpyxl and LibreOffice, readers this project did not write.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <map>

#include "platform/data/Connection.h"
#include "platform/data/WorkbookSession.h"
#include "tests/support/OpenpyxlScript.h"
#include "tests/support/WorkbookCnStr.h"

using namespace db;

namespace {

// The end of a script that makes the workbook wb: saved at argv[1], or with
// "lo" as argv[2] saved by LibreOffice, so every formula holds its result as
// a spreadsheet program stores it.
const char* const kSaveAsAsked = R"PY(
target = sys.argv[1]
if len(sys.argv) > 2 and sys.argv[2] == "lo":
    work = tempfile.mkdtemp()
    src = os.path.join(work, "src.xlsx")
    wb.save(src)
    out = os.path.join(work, "out")
    profile = "file://" + os.path.join(work, "profile")
    subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to",
                    "xlsx:Calc MS Excel 2007 XML", "--outdir", out, src], check=True, timeout=180,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.copy(os.path.join(out, "src.xlsx"), target)
    shutil.rmtree(work)
else:
    wb.save(target)
)PY";

// A script making a workbook, saved as kSaveAsAsked says.
QString making(const char* body)
{
    return QString::fromUtf8(body) + QString::fromUtf8(kSaveAsAsked);
}

// "Items": ten items, C = price * 2; "Summary": the total and the count of
// Items (saved by kSaveAsAsked).
const char* const kMakeLedger = R"PY(
import sys, os, shutil, subprocess, tempfile, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["Name", "Price", "Double"])
prices = [10, 20.5, 30, 40, 50, 60, 70, 80, 90, 104.5]
for i, p in enumerate(prices, start=2):
    ws.append(["item%d" % (i - 1), p, "=B%d*2" % i])
s = wb.create_sheet("Summary")
s["A1"] = "=SUM(Items!B2:B50)"
s["A2"] = "=COUNTA(Items!A2:A50)"
)PY";

// Every sheet as LibreOffice computes it on opening (csv of each sheet).
const char* const kLibreOfficeSees = R"PY(
import sys, os, csv, json, shutil, subprocess, tempfile, zipfile, re
work = tempfile.mkdtemp()
src = os.path.join(work, "book.xlsx")
shutil.copy(sys.argv[1], src)
names = re.findall(r'<sheet [^>]*name="([^"]+)"', zipfile.ZipFile(src).read("xl/workbook.xml").decode())
profile = "file://" + os.path.join(work, "profile")
subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to",
                "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                "--outdir", work, src], check=True, timeout=180, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
out = {}
for n in names:
    with open(os.path.join(work, "book-%s.csv" % n), encoding="utf-8") as f:
        out[n] = list(csv.reader(f))
shutil.rmtree(work)
print(json.dumps(out))
)PY";

// What openpyxl sees of each sheet: the cells with formulas, their stored
// results, types, and the formats, fills, comments and merges the user made.
const char* const kDescribe = R"PY(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
vb = openpyxl.load_workbook(sys.argv[1], data_only=True)
out = {}
for ws in wb.worksheets:
    vs = vb[ws.title]
    out[ws.title] = {
      "rows": [[c.value for c in row] for row in ws.iter_rows()],
      "values": [[c.value for c in row] for row in vs.iter_rows()],
      "types": [[c.data_type for c in row] for row in ws.iter_rows()],
      "formats": [[c.number_format for c in row] for row in ws.iter_rows()],
      "fills": [[c.fill.fgColor.rgb if c.fill.fill_type else None for c in row] for row in ws.iter_rows()],
      "comments": {c.coordinate: c.comment.text for row in ws.iter_rows() for c in row if c.comment},
      "merged": sorted(str(r) for r in ws.merged_cells.ranges),
    }
print(json.dumps(out, default=str))
)PY";

QJsonObject describe(const QString& file)
{
    return QJsonDocument::fromJson(openpyxl_script::run(QString::fromUtf8(kDescribe), {file})).object();
}

QJsonArray rowOf(const QJsonObject& seen, const char* sheet, const char* what, int row)
{
    return seen.value(QLatin1StringView(sheet)).toObject().value(QLatin1StringView(what)).toArray().at(row).toArray();
}

// Cells of formula type, and cells whose text reads as a formula, in a sheet.
struct FormulaCount {
    int formulas = 0, asText = 0;
};
FormulaCount formulasIn(const QJsonObject& seen, const char* sheet)
{
    FormulaCount n;
    const QJsonObject s = seen.value(QLatin1StringView(sheet)).toObject();
    const QJsonArray rows = s.value(QStringLiteral("rows")).toArray();
    const QJsonArray types = s.value(QStringLiteral("types")).toArray();
    for (qsizetype r = 0; r < rows.size(); ++r)
        for (qsizetype c = 0; c < rows[r].toArray().size(); ++c) {
            const bool formulaType = types[r].toArray()[c].toString() == u"f";
            n.formulas += formulaType ? 1 : 0;
            n.asText += !formulaType && rows[r].toArray()[c].toString().startsWith(u'=') ? 1 : 0;
        }
    return n;
}

class WorkbookFormulas : public ::testing::Test {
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

TEST_F(WorkbookFormulas, AfterAnUpdateLibreOfficeShowsTheResultsOfTheNewValuesOnEverySheet)
{
    const QString file = path(QStringLiteral("ledger.xlsx"));
    openpyxl_script::run(making(kMakeLedger), {file, QStringLiteral("lo")});
    // As saved, the file holds the results: 41 and 555.
    ASSERT_EQ(rowOf(describe(file), "Items", "values", 2)[2].toDouble(), 41.0);
    {
        Connection c(workbookCnStr(file));
        c.executeNonQuery(QStringLiteral("UPDATE \"Items\" SET \"Price\" = 999 WHERE \"Name\" = 'item2'"));
    }
    // No stale result is left for a reader of stored results.
    const QJsonObject seen = describe(file);
    EXPECT_EQ(rowOf(seen, "Items", "rows", 2)[2].toString(), QStringLiteral("=B3*2"));
    EXPECT_TRUE(rowOf(seen, "Items", "values", 2)[2].isNull());
    EXPECT_TRUE(rowOf(seen, "Summary", "values", 0)[0].isNull());
    EXPECT_EQ(rowOf(seen, "Summary", "rows", 0)[0].toString(), QStringLiteral("=SUM(Items!B2:B50)"));

    // LibreOffice computes them from the new value.
    const QJsonObject lo = QJsonDocument::fromJson(openpyxl_script::run(QString::fromUtf8(kLibreOfficeSees), {file})).object();
    const QJsonArray items = lo.value(QStringLiteral("Items")).toArray();
    ASSERT_GE(items.size(), 3);
    EXPECT_EQ(items[2].toArray()[2].toString(), QStringLiteral("1998"));
    const QJsonArray summary = lo.value(QStringLiteral("Summary")).toArray();
    ASSERT_GE(summary.size(), 2);
    EXPECT_EQ(summary[0].toArray()[0].toString(), QStringLiteral("1533.5"));
    EXPECT_EQ(summary[1].toArray()[0].toString(), QStringLiteral("10"));
}

TEST_F(WorkbookFormulas, FormulasStayFormulasAcrossStatementsOfOneSession)
{
    // Each road: statements on one connection (as the Query Editor runs
    // them), and on connections one after another sharing the session.
    for (const bool oneConnection : {true, false}) {
        SCOPED_TRACE(oneConnection ? "one connection" : "one connection a statement");
        const QString file = path(QStringLiteral("ledger%1.xlsx").arg(oneConnection));
        openpyxl_script::run(making(kMakeLedger), {file});
        const QStringList statements = {
            QStringLiteral("DELETE FROM \"Items\" WHERE \"Name\" = 'item10'"),
            QStringLiteral("INSERT INTO \"Items\" (\"Name\", \"Price\") VALUES ('item11', 11)"),
            QStringLiteral("UPDATE \"Items\" SET \"Price\" = 12 WHERE \"Name\" = 'item11'"),
            QStringLiteral("INSERT INTO \"Items\" (\"Name\", \"Price\") VALUES ('item12', 13)"),
        };
        if (oneConnection) {
            Connection c(workbookCnStr(file));
            for (const QString& s : statements)
                c.executeNonQuery(s);
        } else {
            for (const QString& s : statements) {
                Connection c(workbookCnStr(file));
                c.executeNonQuery(s);
            }
        }
        const QJsonObject seen = describe(file);
        const FormulaCount items = formulasIn(seen, "Items");
        EXPECT_EQ(items.formulas, 9);  // item1 to item9
        EXPECT_EQ(items.asText, 0);
        EXPECT_EQ(formulasIn(seen, "Summary").formulas, 2);
        EXPECT_EQ(rowOf(seen, "Items", "rows", 10)[0].toString(), QStringLiteral("item11"));
        EXPECT_EQ(rowOf(seen, "Items", "rows", 10)[1].toDouble(), 12.0);
        EXPECT_EQ(rowOf(seen, "Items", "rows", 11)[0].toString(), QStringLiteral("item12"));
        EXPECT_FALSE(notes.join(u'\n').contains(QStringLiteral("gave way"))) << notes.join(u'\n').toStdString();
        notes.clear();
    }
}

TEST_F(WorkbookFormulas, AValueWrittenOverAFormulaReplacesItAndIsSaid)
{
    const QString file = path(QStringLiteral("ledger.xlsx"));
    openpyxl_script::run(making(kMakeLedger), {file});
    {
        Connection c(workbookCnStr(file));
        c.executeNonQuery(QStringLiteral("UPDATE \"Items\" SET \"Price\" = 1 WHERE \"Name\" = 'item1'"));
        c.executeNonQuery(QStringLiteral("UPDATE \"Items\" SET \"Double\" = 7 WHERE \"Name\" = 'item2'"));
        c.executeNonQuery(QStringLiteral("UPDATE \"Items\" SET \"Price\" = 2 WHERE \"Name\" = 'item3'"));
    }
    const QJsonObject seen = describe(file);
    EXPECT_EQ(rowOf(seen, "Items", "rows", 1)[2].toString(), QStringLiteral("=B2*2"));
    EXPECT_EQ(rowOf(seen, "Items", "rows", 2)[2].toDouble(), 7.0);
    EXPECT_EQ(rowOf(seen, "Items", "rows", 3)[2].toString(), QStringLiteral("=B4*2"));
    EXPECT_EQ(formulasIn(seen, "Items").formulas, 9);
    const QString said = notes.join(u'\n');
    EXPECT_TRUE(said.contains(QStringLiteral("cell C3: the formula =B3*2 gave way to the value written there")))
        << said.toStdString();
    EXPECT_EQ(said.count(QStringLiteral("gave way")), 1) << said.toStdString();
}

// Only a statement's assignment writes a value over a formula of the file:
// a statement the connection kept prepared, run again, assigns as it did the
// first time; a column renamed keeps its formulas under its new name (and
// back, when the rename is rolled back); a column dropped takes its formulas
// with it, so neither a column added under its name nor one renamed to it
// takes them over.
TEST_F(WorkbookFormulas, OnlyAStatementsAssignmentWritesAValueOverAFormula)
{
    struct Case {
        const char* what;
        std::vector<const char*> steps;  // ">": a savepoint, "<": rolled back
        int formulas;                    // left in Items
        const char* header;              // of column C
        int gaveWay;                     // lines that say a formula gave way
    } cases[] = {
        {"kept statement", {"UPDATE \"Items\" SET \"Double\" = ? WHERE \"Name\" = ?"}, 8, "Double", 2},
        {"kept statement in a transaction", {">", "UPDATE \"Items\" SET \"Double\" = ? WHERE \"Name\" = ?", "+"}, 8,
         "Double", 2},
        {"renamed", {"ALTER TABLE \"Items\" RENAME COLUMN \"Double\" TO \"Twice\"",
                     "UPDATE \"Items\" SET \"Price\" = 1 WHERE \"Name\" = 'item1'"}, 10, "Twice", 0},
        {"rename rolled back", {">", "ALTER TABLE \"Items\" RENAME COLUMN \"Double\" TO \"Twice\"", "<",
                                "UPDATE \"Items\" SET \"Price\" = 1 WHERE \"Name\" = 'item1'"}, 10, "Double", 0},
        {"drop rolled back", {">", "ALTER TABLE \"Items\" DROP COLUMN \"Double\"", "<",
                              "UPDATE \"Items\" SET \"Price\" = 1 WHERE \"Name\" = 'item1'"}, 10, "Double", 0},
        {"dropped, added again", {">", "ALTER TABLE \"Items\" DROP COLUMN \"Double\"",
                                  "ALTER TABLE \"Items\" ADD COLUMN \"Double\"", "+"}, 0, "Double", 0},
        {"dropped, another renamed to it", {">", "ALTER TABLE \"Items\" DROP COLUMN \"Double\"",
                                            "ALTER TABLE \"Items\" RENAME COLUMN \"Price\" TO \"Double\"", "+"},
         0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        notes.clear();
        const QString file = path(QStringLiteral("%1.xlsx").arg(QString::fromLatin1(c.what).replace(u' ', u'-')));
        openpyxl_script::run(making(kMakeLedger), {file});
        {
            Connection conn(workbookCnStr(file));
            for (const char* step : c.steps) {
                if (qstrcmp(step, ">") == 0) {
                    conn.savepoint();
                } else if (qstrcmp(step, "<") == 0) {
                    conn.rollbackTo();
                } else if (qstrcmp(step, "+") == 0) {
                    conn.release();
                } else if (QByteArray(step).contains('?')) {
                    // Run twice: the second time the connection's prepared
                    // statement runs again as it was kept.
                    conn.executeNonQuery(QString::fromLatin1(step), {Variant(7.0), Variant(QStringLiteral("item2"))});
                    conn.executeNonQuery(QString::fromLatin1(step), {Variant(8.0), Variant(QStringLiteral("item3"))});
                } else {
                    conn.executeNonQuery(QString::fromLatin1(step));
                }
            }
        }
        const QJsonObject seen = describe(file);
        EXPECT_EQ(formulasIn(seen, "Items").formulas, c.formulas);
        EXPECT_EQ(formulasIn(seen, "Items").asText, 0);
        const QJsonArray header = rowOf(seen, "Items", "rows", 0);
        if (c.header) {
            EXPECT_EQ(header.at(2).toString(), QLatin1StringView(c.header));
        } else {
            // Price, renamed, is the only column after Name.
            EXPECT_EQ(header.at(1).toString(), QStringLiteral("Double"));
            EXPECT_EQ(rowOf(seen, "Items", "rows", 1).at(1).toDouble(), 10.0);
        }
        if (c.gaveWay > 0) {
            EXPECT_EQ(rowOf(seen, "Items", "rows", 2).at(2).toDouble(), 7.0);
            EXPECT_EQ(rowOf(seen, "Items", "rows", 3).at(2).toDouble(), 8.0);
        }
        EXPECT_EQ(notes.join(u'\n').count(QStringLiteral("gave way")), c.gaveWay) << notes.join(u'\n').toStdString();
    }
}

// "Items" whose last row (plum, row 4) the user dressed: a fill, a percent
// format, a formula, a comment and a merge.
const char* const kMakeDressed = R"PY(
import sys, openpyxl
from openpyxl.styles import PatternFill
from openpyxl.comments import Comment
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["Name", "Price", "Rate", "Len"])
for r, (name, price, rate) in enumerate([("apple", 1.5, 0.25), ("pear", 2, 0.5), ("plum", 3, 0.75)], start=2):
    ws.cell(r, 1, name)
    ws.cell(r, 2, price)
    ws.cell(r, 3, rate)
    ws.cell(r, 4, "=LEN(A%d)" % r)
ws["C4"].number_format = "0.00%"
for c in ws[4][:4]:
    c.fill = PatternFill("solid", fgColor="FFFF00")
ws["A4"].comment = Comment("ripe", "me")
ws.merge_cells("F4:G4")
wb.save(sys.argv[1])
)PY";

TEST_F(WorkbookFormulas, ARolledBackRowIsWrittenAsItWas)
{
    // Each way a statement's rows are undone: a savepoint rolled back, and
    // a statement that fails inside a transaction.
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "a failed statement" : "a savepoint rolled back");
        const QString file = path(QStringLiteral("dressed%1.xlsx").arg(failing));
        openpyxl_script::run(QString::fromUtf8(kMakeDressed), {file});
        {
            Connection c(workbookCnStr(file));
            c.execute(QStringLiteral("SELECT * FROM \"Items\""));
            if (failing) {
                // Its first row replaces plum under plum's rowid; its second
                // holds more than a cell can, so the statement is undone.
                EXPECT_ANY_THROW(c.executeNonQuery(QStringLiteral(
                    "INSERT OR REPLACE INTO \"Items\" (rowid, \"Name\", \"Price\") VALUES (3, 'fig', 9), "
                    "(5, hex(zeroblob(20000)), 1)")));
            } else {
                c.savepoint();
                c.executeNonQuery(QStringLiteral("DELETE FROM \"Items\" WHERE \"Name\" = 'plum'"));
                c.executeNonQuery(QStringLiteral("INSERT INTO \"Items\" (\"Name\", \"Price\") VALUES ('fig', 9)"));
                c.rollbackTo();
            }
            c.executeNonQuery(QStringLiteral("INSERT INTO \"Items\" (\"Name\", \"Price\") VALUES ('kiwi', 4)"));
        }
        const QJsonObject seen = describe(file);
        QJsonArray plum = rowOf(seen, "Items", "rows", 3);
        while (plum.size() > 4)
            plum.removeLast();  // the merged cells' columns
        EXPECT_EQ(plum, (QJsonArray{QStringLiteral("plum"), 3, 0.75, QStringLiteral("=LEN(A4)")}));
        EXPECT_EQ(rowOf(seen, "Items", "types", 3)[3].toString(), QStringLiteral("f"));
        EXPECT_EQ(rowOf(seen, "Items", "formats", 3)[2].toString(), QStringLiteral("0.00%"));
        EXPECT_EQ(rowOf(seen, "Items", "fills", 3)[0].toString(), QStringLiteral("00FFFF00"));
        EXPECT_EQ(seen.value(QStringLiteral("Items")).toObject().value(QStringLiteral("comments")).toObject(),
                  (QJsonObject{{QStringLiteral("A4"), QStringLiteral("ripe")}}));
        EXPECT_EQ(seen.value(QStringLiteral("Items")).toObject().value(QStringLiteral("merged")).toArray(),
                  QJsonArray{QStringLiteral("F4:G4")});
        EXPECT_EQ(rowOf(seen, "Items", "rows", 4)[0].toString(), QStringLiteral("kiwi"));
        EXPECT_TRUE(notes.isEmpty()) << notes.join(u'\n').toStdString();
        notes.clear();
    }
}

// "Items" whose header the user left with two empty cells and a repeated
// name, for which the table makes up F3, F4 and F5.
const char* const kMakeBareHeader = R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["Name", "Price", None, "Price", None])
ws.append(["apple", 1.5, "x", 2, "y"])
wb.save(sys.argv[1])
)PY";

QJsonArray bareHeader()
{
    return QJsonArray{QStringLiteral("Name"), QStringLiteral("Price"), QJsonValue(), QStringLiteral("Price"), QJsonValue()};
}

TEST_F(WorkbookFormulas, HeaderCellsTheUserLeftEmptyOrRepeatedStayAsTheyWere)
{
    const QString file = path(QStringLiteral("bare.xlsx"));
    openpyxl_script::run(QString::fromUtf8(kMakeBareHeader), {file});
    for (int run = 0; run < 2; ++run) {
        Connection c(workbookCnStr(file));
        c.executeNonQuery(QStringLiteral("INSERT INTO \"Items\" (\"Name\", \"F3\", \"F4\") VALUES ('pear', 'z', 3)"));
    }
    const QJsonObject seen = describe(file);
    EXPECT_EQ(rowOf(seen, "Items", "rows", 0), bareHeader());
    EXPECT_EQ(rowOf(seen, "Items", "rows", 2)[2].toString(), QStringLiteral("z"));
    EXPECT_EQ(rowOf(seen, "Items", "rows", 3)[3].toDouble(), 3.0);

    // A column the user renames is theirs to name.
    {
        Connection c(workbookCnStr(file));
        c.executeNonQuery(QStringLiteral("ALTER TABLE \"Items\" RENAME COLUMN \"F3\" TO \"Note\""));
    }
    EXPECT_EQ(rowOf(describe(file), "Items", "rows", 0)[2].toString(), QStringLiteral("Note"));
}

// "Items": ten items with a price, a quantity and their total (=B*C), and a
// totals row under them: =SUM over each column (its Price LibreOffice shows
// as 60). "Summary" reads the totals row's Price (saved by kSaveAsAsked).
const char* const kMakeTotals = R"PY(
import sys, os, shutil, subprocess, tempfile, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["Name", "Price", "Qty", "Total"])
for r, p in enumerate([1, 2, 3, 4, 5, 6, 7, 8, 9, 15], start=2):
    ws.append(["i%d" % (r - 1), p, r, "=B%d*C%d" % (r, r)])
ws.append(["Total", "=SUM(B2:B11)", "=SUM(C2:C11)", "=SUM(D2:D11)"])
s = wb.create_sheet("Summary")
s["A1"] = "Total"
s["A2"] = "=Items!B12"
)PY";

qint64 countOf(Connection& c, const QString& sql)
{
    Recordset rs = c.execute(sql);
    return qint64(rs.value(0).toDouble());
}

// Each book as a user gets it: made by openpyxl (no formula holds a stored
// result) and saved by LibreOffice (every formula holds its result).
struct TotalsBook {
    const char* kind;
    bool results;
};
const TotalsBook kTotalsBooks[] = {{"openpyxl", false}, {"lo", true}};

void makeTotals(const QString& file, const TotalsBook& book)
{
    QStringList args{file};
    if (book.results)
        args << QStringLiteral("lo");
    openpyxl_script::run(making(kMakeTotals), args);
}

TEST_F(WorkbookFormulas, AFormulaReadsAsItsStoredResultOrAsNullNeverAsItsText)
{
    for (const TotalsBook& book : kTotalsBooks) {
        SCOPED_TRACE(book.kind);
        const QString file = path(QStringLiteral("totals-%1.xlsx").arg(QLatin1StringView(book.kind)));
        makeTotals(file, book);
        Connection c(workbookCnStr(file));
        // Through the table and through the sheet's read-only view alike.
        for (const QString& table : {QStringLiteral("\"Items\""), QStringLiteral("\"Items$\"")}) {
            SCOPED_TRACE(table.toStdString());
            Recordset rs = c.execute(QStringLiteral("SELECT \"Name\", typeof(\"Total\"), \"Total\", typeof(\"Price\"), "
                                                    "\"Price\" FROM %1").arg(table));
            int rows = 0;
            for (; !rs.eof(); rs.moveNext(), ++rows) {
                const QString name = rs.value(0).toString();
                EXPECT_NE(rs.value(1).toString(), QStringLiteral("text")) << name.toStdString();
                EXPECT_NE(rs.value(3).toString(), QStringLiteral("text")) << name.toStdString();
                if (!book.results) {
                    EXPECT_TRUE(rs.value(2).isNull()) << name.toStdString();
                } else if (name == u"Total") {
                    EXPECT_EQ(rs.value(2).toDouble(), 495.0);
                    EXPECT_EQ(rs.value(4).toDouble(), 60.0);
                } else {
                    EXPECT_EQ(rs.value(2).toDouble(), rs.value(4).toDouble() * (rows + 2)) << name.toStdString();
                }
            }
            EXPECT_EQ(rows, 11);
            // A WHERE compares values: a formula's text is never one.
            EXPECT_EQ(countOf(c, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE \"Total\" LIKE '=%' OR \"Price\" LIKE '=%' "
                                                "OR \"Qty\" LIKE '=%'").arg(table)),
                      0);
            // Over 40: 42, 56, 72, 90, 165 and the totals row's 495, where stored.
            EXPECT_EQ(countOf(c, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE \"Total\" > 40").arg(table)),
                      book.results ? 6 : 0);
            // What was read without a stored result is counted: ten totals
            // and three sums in the columns read, none in Name.
            c.execute(QStringLiteral("SELECT * FROM %1").arg(table));
            EXPECT_EQ(WorkbookSession::formulasWithoutResultLastRead(), book.results ? 0 : 13);
            c.execute(QStringLiteral("SELECT \"Name\", \"Qty\" FROM %1 WHERE \"Name\" <> ''").arg(table));
            EXPECT_EQ(WorkbookSession::formulasWithoutResultLastRead(), book.results ? 0 : 1);
            c.execute(QStringLiteral("SELECT \"Name\" FROM %1").arg(table));
            EXPECT_EQ(WorkbookSession::formulasWithoutResultLastRead(), 0);
            // A statement run again (kept prepared) counts as it did.
            c.execute(QStringLiteral("SELECT * FROM %1").arg(table));
            EXPECT_EQ(WorkbookSession::formulasWithoutResultLastRead(), book.results ? 0 : 13);
        }
    }
}

TEST_F(WorkbookFormulas, ADeleteByValueNeverTakesATotalsRowByItsFormulasText)
{
    for (const TotalsBook& book : kTotalsBooks) {
        SCOPED_TRACE(book.kind);
        const QString file = path(QStringLiteral("delete-%1.xlsx").arg(QLatin1StringView(book.kind)));
        makeTotals(file, book);
        // The same DELETE before and after a write of the book.
        for (const QString& before : {QString(), QStringLiteral("UPDATE \"Items\" SET \"Qty\" = 3 WHERE \"Name\" = 'i1'")}) {
            SCOPED_TRACE(before.toStdString());
            Connection c(workbookCnStr(file));
            if (!before.isEmpty())
                c.executeNonQuery(before);
            EXPECT_EQ(c.executeNonQuery(QStringLiteral("DELETE FROM \"Items\" WHERE \"Price\" > 100")), 0);
            EXPECT_EQ(c.executeNonQuery(QStringLiteral("UPDATE \"Items\" SET \"Name\" = 'x' WHERE \"Total\" > 'A'")), 0);
        }
        const QJsonObject seen = describe(file);
        EXPECT_EQ(rowOf(seen, "Items", "rows", 11),
                  (QJsonArray{QStringLiteral("Total"), QStringLiteral("=SUM(B2:B11)"), QStringLiteral("=SUM(C2:C11)"),
                              QStringLiteral("=SUM(D2:D11)")}));
        EXPECT_EQ(rowOf(seen, "Summary", "rows", 1)[0].toString(), QStringLiteral("=Items!B12"));
        const QJsonObject lo = QJsonDocument::fromJson(openpyxl_script::run(QString::fromUtf8(kLibreOfficeSees), {file})).object();
        const QJsonArray summary = lo.value(QStringLiteral("Summary")).toArray();
        ASSERT_GE(summary.size(), 2);
        EXPECT_EQ(summary[1].toArray()[0].toString(), QStringLiteral("60"));
    }
}

TEST_F(WorkbookFormulas, ARolledBackDropTableGivesTheHeaderBackAsTheUserLeftIt)
{
    const QString file = path(QStringLiteral("dropped.xlsx"));
    openpyxl_script::run(QString::fromUtf8(kMakeBareHeader), {file});
    {
        Connection c(workbookCnStr(file));
        c.savepoint();
        c.savepoint();
        c.executeNonQuery(QStringLiteral("DROP TABLE \"Items\""));
        c.rollbackTo();
        c.executeNonQuery(QStringLiteral("INSERT INTO \"Items\" (\"Name\", \"F3\") VALUES ('pear', 'z')"));
        c.release();
    }
    const QJsonObject seen = describe(file);
    EXPECT_EQ(rowOf(seen, "Items", "rows", 0), bareHeader());
    EXPECT_EQ(rowOf(seen, "Items", "rows", 2)[0].toString(), QStringLiteral("pear"));
    EXPECT_EQ(rowOf(seen, "Items", "rows", 2)[2].toString(), QStringLiteral("z"));
}

}  // namespace
