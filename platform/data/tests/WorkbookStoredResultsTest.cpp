// A statement's write keeps a formula's stored result only while nothing the
// formula reads changed, formula by formula on every sheet: every result the
// file still stores is what LibreOffice (driven through uno) computes for
// it, and what our store reads for a formula is that result or empty. The
// workbooks are made by openpyxl and saved by LibreOffice, so each formula
// holds its result as a user's own workbook does; the stored results are
// read back by openpyxl.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <iostream>
#include <random>

#include "platform/data/Connection.h"
#include "platform/workbook/Workbook.h"
#include "tests/support/Growth.h"
#include "tests/support/LibreOfficeUno.h"
#include "tests/support/OpenpyxlScript.h"
#include "tests/support/WorkbookCnStr.h"
#include "tests/support/ZipBuilder.h"

using namespace db;

namespace {

// "Data": Name (k2..k13), P, Q, R (small whole numbers), S and T formulas
// of their rows; "Calc": What (f2..), Value holding formulas over Data
// (cells, ranges, whole columns and rows, the names Total and One, other
// Calc formulas, INDIRECT, ROW, ranges to the sheet's last row) and Arr an
// array formula over three of Data's cells in C2:C4; "Q1's" reading Calc
// and Data, and "Tail end" reading 'Q1''s', cross-sheet chains. The
// arguments are pairs of a file and a seed: each book, random from its
// seed, saved at its file, all in one run.
const char* const kMakeRandom = R"PY(
import sys, random, openpyxl
from openpyxl.workbook.defined_name import DefinedName
def make(path, seed):
    rng = random.Random(seed)
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws.append(["Name", "P", "Q", "R", "S", "T"])
    for r in range(2, 14):
        ws.cell(r, 1, "k%d" % r)
        for c in range(2, 5):
            ws.cell(r, c, rng.randint(1, 9))
        ws.cell(r, 5, rng.choice(["=B%d*2" % r, "=B%d+C%d" % (r, r), "=SUM(B$2:B%d)" % r, "=C%d*D%d" % (r, r)]
                                 + (["=C%d" % (r - 1)] if r > 2 else [])))
        ws.cell(r, 6, rng.choice(["=F%d+E%d" % (r - 1, r) if r > 2 else "=E2", "=D%d-1" % r, "=E%d" % r]))
    wb.defined_names.append(DefinedName("Total", attr_text="SUM(Data!$B$2:$B$13)"))
    wb.defined_names.append(DefinedName("One", attr_text="Data!$C$3"))
    calc = wb.create_sheet("Calc")
    calc.append(["What", "Value", "Arr"])
    a = rng.randint(2, 11)
    calc["C2"] = "=Data!%s%d:%s%d*2" % ("BCDE"[a % 4], a, "BCDE"[a % 4], a + 2)
    calc.formula_attributes["C2"] = {"t": "array", "ref": "C2:C4"}
    def col():
        return rng.choice("BCDEF")
    def span():
        a = rng.randint(2, 13)
        return a, rng.randint(a, 13)
    for i in range(2, 26):
        c = col()
        a, b = span()
        choices = [
            "=SUM(Data!%s%d:%s%d)" % (c, a, c, b),
            "=Data!%s%d" % (c, a),
            "=SUM(Data!%s:%s)" % (c, c),
            "=COUNT(Data!%s%d:%s%d)" % (c, a, c, b),
            "=SUMPRODUCT(Data!B%d:B%d,Data!C%d:C%d)" % (a, b, a, b),
            "=MAX(Data!B%d:D%d)" % (a, b),
            "=SUM(Data!%d:%d)" % (a, b),
            "=Total+1",
            "=One*3",
            "=INDIRECT(\"Data!B\"&%d)" % a,
            "=ROW()+Data!B%d" % a,
            "=ROWS(Data!B%d:B1048576)" % a,
        ]
        if i > 2:
            choices += ["=B%d*2" % rng.randint(2, i - 1)] * 3
        if i > 4:
            choices += ["=C%d+1" % rng.randint(3, 4)]
        calc.cell(i, 1, "f%d" % i)
        calc.cell(i, 2, rng.choice(choices))
    q1 = wb.create_sheet("Q1's")
    q1.append(["What", "Value"])
    for i in range(2, 8):
        a, b = span()
        q1.cell(i, 1, "q%d" % i)
        q1.cell(i, 2, rng.choice(["=Calc!B%d+1" % rng.randint(2, 25), "=SUM(Calc!B%d:B%d)" % (a, b),
                                  "=Data!%s%d*2" % (col(), a), "=SUM(Data!%s:%s)" % (col(), col())]))
    tail = wb.create_sheet("Tail end")
    tail.append(["What", "Value"])
    for i in range(2, 5):
        tail.cell(i, 1, "t%d" % i)
        tail.cell(i, 2, "='Q1''s'!B%d+'Q1''s'!B%d" % (rng.randint(2, 7), rng.randint(2, 7)))
    wb.save(path)
# Pairs of arguments: the file to write and its seed.
for k in range(1, len(sys.argv), 2):
    make(sys.argv[k], int(sys.argv[k + 1]))
)PY";

// The stored result of every formula cell (each cell of an array formula
// too), as openpyxl reads it:
// {sheet: {"row,column" (0-based): value}}, a formula without one left out.
const char* const kStoredResults = R"PY(
import sys, json, openpyxl
formulas = openpyxl.load_workbook(sys.argv[1])
values = openpyxl.load_workbook(sys.argv[1], data_only=True)
out = {}
for ws in formulas.worksheets:
    cells = {}
    inside = set()  # the cells of array formulas, which hold the formula's values
    for a in getattr(ws, "formula_attributes", {}).values():
        if a.get("t") == "array" and ":" in a.get("ref", ""):
            for row in ws[a["ref"]]:
                inside.update(c.coordinate for c in row)
    for row in ws.iter_rows():
        for c in row:
            if (isinstance(c.value, str) and c.value.startswith("=")) or c.coordinate in inside:
                v = values[ws.title][c.coordinate].value
                if v is not None:
                    cells["%d,%d" % (c.row - 1, c.column - 1)] = v
    out[ws.title] = cells
print(json.dumps(out))
)PY";

QJsonObject storedResults(const QString& file)
{
    return QJsonDocument::fromJson(openpyxl_script::run(QString::fromUtf8(kStoredResults), {file})).object();
}

QJsonObject lookedUp(const QJsonObject& report, const QString& sheet, const QString& cell)
{
    return report.value(QStringLiteral("sheets")).toObject().value(sheet).toObject().value(cell).toObject();
}

bool sameNumber(double a, double b)
{
    return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b));
}

// Adds a failure for each stored result LibreOffice computes otherwise
// (theirs: its report of the same file); the count of results kept.
int expectKeptAsComputed(const QJsonObject& stored, const QJsonObject& theirs, const QString& what)
{
    int kept = 0;
    for (auto sheet = stored.begin(); sheet != stored.end(); ++sheet) {
        const QJsonObject cells = sheet.value().toObject();
        for (auto c = cells.begin(); c != cells.end(); ++c) {
            ++kept;
            const QJsonObject lo = lookedUp(theirs, sheet.key(), c.key());
            const QJsonValue v = c.value();
            const bool error = v.isString() && v.toString().startsWith(u'#');
            if (error) {
                EXPECT_NE(lo.value(QStringLiteral("error")).toInt(), 0)
                    << what.toStdString() << ": " << sheet.key().toStdString() << " " << c.key().toStdString()
                    << " stores " << v.toString().toStdString() << ", LibreOffice computes "
                    << lo.value(QStringLiteral("shown")).toString().toStdString();
                continue;
            }
            const double ours = v.isBool() ? (v.toBool() ? 1.0 : 0.0) : v.toDouble();
            EXPECT_TRUE(lo.value(QStringLiteral("error")).toInt() == 0
                        && sameNumber(lo.value(QStringLiteral("value")).toDouble(), ours))
                << what.toStdString() << ": " << sheet.key().toStdString() << " " << c.key().toStdString() << " ("
                << lo.value(QStringLiteral("formula")).toString().toStdString() << ") stores " << ours
                << ", LibreOffice computes " << lo.value(QStringLiteral("shown")).toString().toStdString();
        }
    }
    return kept;
}

// What our store reads for Calc's formulas equals LibreOffice's result, or
// is empty.
void expectStoreReadsAsComputed(const QString& file, const QJsonObject& theirs, const QString& what)
{
    Connection c(workbookCnStr(file));
    Recordset rs = c.execute(QStringLiteral("SELECT \"What\", \"Value\" FROM \"Calc\""));
    int row = 1;
    for (; !rs.eof(); rs.moveNext(), ++row) {
        const QJsonObject lo = lookedUp(theirs, QStringLiteral("Calc"), QStringLiteral("%1,1").arg(row));
        if (rs.value(1).isNull() || lo.value(QStringLiteral("error")).toInt() != 0)
            continue;
        EXPECT_TRUE(sameNumber(rs.value(1).toDouble(), lo.value(QStringLiteral("value")).toDouble()))
            << what.toStdString() << ": Calc " << rs.value(0).toString().toStdString() << " reads "
            << rs.value(1).toString().toStdString() << ", LibreOffice computes "
            << lo.value(QStringLiteral("shown")).toString().toStdString();
    }
}

class StoredResults : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(StoredResults, EveryResultAWriteKeepsIsWhatLibreOfficeComputesOnGeneratedWorkbooks)
{
    // Differential: random formulas over ranges, whole columns and rows,
    // names and chains; random DELETE, UPDATE (of values and over
    // formulas), INSERT and DROP COLUMN, one to three in a transaction; LibreOffice's recomputation of the file we wrote is the
    // oracle for every result it still stores.
    const int kBooks = 12;
    std::vector<std::pair<QString, QString>> saves;
    QStringList made;  // every book in one run of openpyxl: file, seed
    for (int k = 0; k < kBooks; ++k) {
        made << path(QStringLiteral("made%1.xlsx").arg(k)) << QString::number(k);
        saves.emplace_back(made[made.size() - 2], path(QStringLiteral("book%1.xlsx").arg(k)));
    }
    openpyxl_script::run(QString::fromUtf8(kMakeRandom), made);
    ASSERT_TRUE(libreoffice_uno::savedAs(saves));

    std::mt19937 rng(88);
    const auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    QStringList done(kBooks);
    std::vector<libreoffice_uno::Job> reports;
    for (int k = 0; k < kBooks; ++k) {
        const QString file = path(QStringLiteral("book%1.xlsx").arg(k));
        Connection c(workbookCnStr(file));
        c.savepoint();
        const int statements = pick(1, 3);
        for (int s = 0; s < statements; ++s) {
            QString sql;
            // A dropped column ends the transaction: later statements name it.
            switch (s == statements - 1 ? pick(0, 4) : pick(0, 3)) {
            case 0:
                sql = QStringLiteral("DELETE FROM \"Data\" WHERE \"Name\" = 'k%1'").arg(pick(2, 13));
                break;
            case 1:
                sql = QStringLiteral("UPDATE \"Data\" SET \"%1\" = %2 WHERE \"Name\" = 'k%3'")
                          .arg(QStringLiteral("PQR").at(pick(0, 2)))
                          .arg(pick(10, 99))
                          .arg(pick(2, 13));
                break;
            case 3:
                // A number over a formula of the row.
                sql = QStringLiteral("UPDATE \"Data\" SET \"S\" = %1 WHERE \"Name\" = 'k%2'").arg(pick(10, 99)).arg(pick(2, 13));
                break;
            case 4:
                sql = QStringLiteral("ALTER TABLE \"Data\" DROP COLUMN \"%1\"").arg(QStringLiteral("QR").at(pick(0, 1)));
                break;
            default:
                sql = QStringLiteral("INSERT INTO \"Data\" (\"Name\", \"P\", \"Q\", \"R\") VALUES ('n%1', %2, %3, %4)")
                          .arg(s)
                          .arg(pick(1, 9))
                          .arg(pick(1, 9))
                          .arg(pick(1, 9));
                break;
            }
            c.executeNonQuery(sql);
            done[k] += sql + u';';
        }
        c.release();
        reports.push_back({file, {}});
    }
    const std::vector<QJsonObject> theirs = libreoffice_uno::report(reports);
    ASSERT_EQ(theirs.size(), size_t(kBooks));
    int kept = 0;
    for (int k = 0; k < kBooks; ++k) {
        const QString file = path(QStringLiteral("book%1.xlsx").arg(k));
        const QString what = QStringLiteral("book %1 after %2").arg(k).arg(done[k]);
        kept += expectKeptAsComputed(storedResults(file), theirs[size_t(k)], what);
        expectStoreReadsAsComputed(file, theirs[size_t(k)], what);
    }
    // Not everything went: what nothing changed under keeps its result.
    std::cout << kept << " stored results kept in " << kBooks << " books, each as LibreOffice computes it\n";
    EXPECT_GT(kept, kBooks * 5);
}

namespace {

// "Data": Name r2..r6, Price 10..50 in B; C2 =B2*2; C6 =SUM(B2:B4) below
// row 5 reading only rows above it; D6 =SUM(B2:B6) over row 5; E2
// =SUM(B4:B5) and E3 =E2*2, a chain through it. "Summary" (kept): A1
// =Data!B2+Data!B3, A2 =SUM(Data!B:B), A3 =Data!E3+1, A4 =INDIRECT("Data!B2"),
// A5 =Top*1 (Data!$B$2), A6 =Low*1 (Data!$B$5), A7 =ROW(). Arrays: Data!F2:F3
// {=B2:B3*10}, Summary!B1:B3 {=Data!B2:B4*2} and C1 =B2+1 reading its cell.
const char* const kMakeNamed = R"PY(
import sys, openpyxl
from openpyxl.workbook.defined_name import DefinedName
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Data"
ws.append(["Name", "Price", "C", "D", "E", "F"])
for r in range(2, 7):
    ws.cell(r, 1, "r%d" % r)
    ws.cell(r, 2, (r - 1) * 10)
ws["C2"] = "=B2*2"
ws["C6"] = "=SUM(B2:B4)"
ws["D6"] = "=SUM(B2:B6)"
ws["E2"] = "=SUM(B4:B5)"
ws["E3"] = "=E2*2"
ws["F2"] = "=B2:B3*10"
ws.formula_attributes["F2"] = {"t": "array", "ref": "F2:F3"}
wb.defined_names.append(DefinedName("Top", attr_text="Data!$B$2"))
wb.defined_names.append(DefinedName("Low", attr_text="Data!$B$5"))
s = wb.create_sheet("Summary")
for i, f in enumerate(["=Data!B2+Data!B3", "=SUM(Data!B:B)", "=Data!E3+1", "=INDIRECT(\"Data!B2\")",
                       "=Top*1", "=Low*1", "=ROW()"], start=1):
    s.cell(i, 1, f)
s["B1"] = "=Data!B2:B4*2"
s.formula_attributes["B1"] = {"t": "array", "ref": "B1:B3"}
s["C1"] = "=B2+1"
wb.save(sys.argv[1])
)PY";

}  // namespace

TEST_F(StoredResults, AFormulaKeepsItsResultExactlyWhileNothingItReadsChanged)
{
    const QString made = path(QStringLiteral("named.xlsx"));
    openpyxl_script::run(QString::fromUtf8(kMakeNamed), {made});
    struct Case {
        const char* statement;
        std::vector<const char*> kept, lost;  // "Sheet!r,c" after the write, 0-based
    };
    const std::vector<Case> cases{
        // Row 5 removed: C6 (now C5) reads only rows above it and keeps its
        // result; SUM over the row loses it, so does the chain through E2,
        // on the kept sheet too; Summary!A1 reads untouched cells of the
        // edited sheet and keeps it; INDIRECT and ROW lose theirs.
        {"DELETE FROM \"Data\" WHERE \"Name\" = 'r5'",
         {"Data!1,2", "Data!4,2", "Data!1,5", "Data!2,5", "Summary!0,0", "Summary!4,0", "Summary!0,1", "Summary!1,1",
          "Summary!2,1", "Summary!0,2"},
         {"Data!4,3", "Data!1,4", "Data!2,4", "Summary!1,0", "Summary!2,0", "Summary!3,0", "Summary!5,0",
          "Summary!6,0"}},
        // B3 written: what reads it loses, the rest keeps (no row moved, so
        // ROW keeps too).
        {"UPDATE \"Data\" SET \"Price\" = 99 WHERE \"Name\" = 'r3'",
         {"Data!1,2", "Data!1,4", "Data!2,4", "Summary!2,0", "Summary!4,0", "Summary!5,0", "Summary!6,0"},
         {"Data!5,2", "Data!5,3", "Data!1,5", "Data!2,5", "Summary!0,0", "Summary!1,0", "Summary!3,0", "Summary!0,1",
          "Summary!1,1", "Summary!2,1", "Summary!0,2"}},
        // A row added at the end: what reads its rows loses (the whole
        // column), nothing else.
        {"INSERT INTO \"Data\" (\"Name\", \"Price\") VALUES ('r7', 60)",
         {"Data!1,2", "Data!5,2", "Data!5,3", "Data!1,4", "Data!2,5", "Summary!0,0", "Summary!2,0", "Summary!6,0",
          "Summary!2,1", "Summary!0,2"},
         {"Summary!1,0", "Summary!3,0"}},
    };
    QStringList saves;
    for (size_t k = 0; k < cases.size(); ++k)
        saves << path(QStringLiteral("case%1.xlsx").arg(k));
    ASSERT_TRUE(libreoffice_uno::savedAs(made, saves));
    std::vector<libreoffice_uno::Job> reports;
    for (size_t k = 0; k < cases.size(); ++k) {
        const QString file = path(QStringLiteral("case%1.xlsx").arg(k));
        Connection c(workbookCnStr(file));
        c.executeNonQuery(QString::fromUtf8(cases[k].statement));
        reports.push_back({file, {}});
    }
    const std::vector<QJsonObject> theirs = libreoffice_uno::report(reports);
    ASSERT_EQ(theirs.size(), cases.size());
    for (size_t k = 0; k < cases.size(); ++k) {
        const QString file = path(QStringLiteral("case%1.xlsx").arg(k));
        const QJsonObject stored = storedResults(file);
        const auto has = [&](const char* where) {
            const QStringList parts = QString::fromLatin1(where).split(u'!');
            return stored.value(parts[0]).toObject().contains(parts[1]);
        };
        for (const char* where : cases[k].kept)
            EXPECT_TRUE(has(where)) << cases[k].statement << ": " << where << " lost its result";
        for (const char* where : cases[k].lost)
            EXPECT_FALSE(has(where)) << cases[k].statement << ": " << where << " kept its result";
        expectKeptAsComputed(stored, theirs[k], QString::fromUtf8(cases[k].statement));
    }
}

namespace {

// "Items" (Name a..j, Price 10..100, Qty 1, Total =B*C, Scaled
// =Other!$B$2*B), "Other" (B2 = 2), "T1" holding the Table Sales (Name
// s1..s6, Price 10.5..) and "Summary" (What, Value): Value reads Sales
// named bare (a lookup, the name TabTotal = SUM(Sales), COUNT, SUMIF over
// it), SUMIF and AVERAGEIF whose result ranges are shorter than the range
// they test, and one formula nothing changes. LibreOffice saves it, so
// every formula holds its result and Sales is named as it names it.
const char* const kMakeWidened = R"PY(
import sys, openpyxl
from openpyxl.worksheet.table import Table
from openpyxl.workbook.defined_name import DefinedName
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["Name", "Price", "Qty", "Total", "Scaled"])
for i, name in enumerate("abcdefghij", start=2):
    ws.append([name, (i - 1) * 10, 1, "=B%d*C%d" % (i, i), "=Other!$B$2*B%d" % i])
o = wb.create_sheet("Other")
o.append(["What", "Factor"])
o.append(["factor", 2])
t = wb.create_sheet("T1")
t.append(["Name", "Price"])
for k in range(1, 7):
    t.append(["s%d" % k, k * 10 + 0.5 if k != 3 else 20])
t.add_table(Table(displayName="Sales", ref="A1:B7"))
wb.defined_names.append(DefinedName("TabTotal", attr_text="SUM(Sales)"))
s = wb.create_sheet("Summary")
s.append(["What", "Value"])
for what, f in [("lookup", '=VLOOKUP("s3",Sales,2,FALSE())'), ("tabtotal", "=TabTotal"), ("count", "=COUNT(Sales)"),
                ("sumif", '=SUMIF(Sales,">25")'), ("stretched", '=SUMIF(Items!A2:A11,"<>zz",Items!B2)'),
                ("averageif", '=AVERAGEIF(Items!A2:A11,"<>zz",Items!B2:B3)'), ("plain", "=Other!B2*3")]:
    s.append([what, f])
wb.save(sys.argv[1])
)PY";

}  // namespace

TEST_F(StoredResults, TheSessionThatWroteReadsWhatTheFileHoldsAndWidenedReachesLoseTheirResults)
{
    const QString made = path(QStringLiteral("widened.xlsx"));
    openpyxl_script::run(QString::fromUtf8(kMakeWidened), {made});
    const std::vector<const char*> statements{
        "UPDATE \"T1\" SET \"Price\" = 77 WHERE \"Name\" = 's3'",
        "UPDATE \"Items\" SET \"Price\" = 1000 WHERE \"Name\" = 'c'",
        "INSERT INTO \"T1\" (\"Name\", \"Price\") VALUES ('s7', 5)",
        "UPDATE \"Items\" SET \"Price\" = 100 WHERE \"Name\" = 'a'",
    };
    QStringList saves;
    for (size_t k = 0; k < statements.size(); ++k)
        saves << path(QStringLiteral("w%1.xlsx").arg(k));
    ASSERT_TRUE(libreoffice_uno::savedAs(made, saves));
    // Before any write every formula holds its result.
    const QJsonObject before = storedResults(path(QStringLiteral("w0.xlsx")));
    ASSERT_EQ(before.value(QStringLiteral("Summary")).toObject().size(), 7) << QJsonDocument(before).toJson().toStdString();

    // What the session that wrote reads after each statement, in the same
    // connection: Summary's values and Items' Total and Scaled of a.
    std::vector<std::vector<Variant>> read(statements.size());
    std::vector<libreoffice_uno::Job> reports;
    for (size_t k = 0; k < statements.size(); ++k) {
        const QString file = path(QStringLiteral("w%1.xlsx").arg(k));
        Connection c(workbookCnStr(file));
        c.executeNonQuery(QString::fromUtf8(statements[k]));
        for (Recordset rs = c.execute(QStringLiteral("SELECT \"Value\" FROM \"Summary\"")); !rs.eof(); rs.moveNext())
            read[k].push_back(rs.value(0));
        Recordset a = c.execute(QStringLiteral("SELECT \"Total\", \"Scaled\" FROM \"Items\" WHERE \"Name\" = 'a'"));
        read[k].push_back(a.value(0));
        read[k].push_back(a.value(1));
        reports.push_back({file, {}});
    }
    const std::vector<QJsonObject> theirs = libreoffice_uno::report(reports);
    ASSERT_EQ(theirs.size(), statements.size());
    for (size_t k = 0; k < statements.size(); ++k) {
        const QString file = path(QStringLiteral("w%1.xlsx").arg(k));
        const QString what = QString::fromUtf8(statements[k]);
        expectKeptAsComputed(storedResults(file), theirs[k], what);
        std::vector<QString> cells;
        for (int r = 1; r <= 7; ++r)
            cells.push_back(QStringLiteral("Summary!%1,1").arg(r));
        cells.push_back(QStringLiteral("Items!1,3"));
        cells.push_back(QStringLiteral("Items!1,4"));
        ASSERT_EQ(read[k].size(), cells.size()) << what.toStdString();
        for (size_t i = 0; i < cells.size(); ++i) {
            const QStringList at = cells[i].split(u'!');
            const QJsonObject lo = lookedUp(theirs[k], at[0], at[1]);
            if (read[k][i].isNull())
                continue;
            EXPECT_TRUE(sameNumber(read[k][i].toDouble(), lo.value(QStringLiteral("value")).toDouble()))
                << what.toStdString() << ": the session reads " << read[k][i].toString().toStdString() << " at "
                << cells[i].toStdString() << ", LibreOffice computes "
                << lo.value(QStringLiteral("shown")).toString().toStdString();
        }
        // The formula nothing changed keeps its result, and the session reads it.
        EXPECT_TRUE(storedResults(file).value(QStringLiteral("Summary")).toObject().contains(QStringLiteral("7,1")))
            << what.toStdString();
        EXPECT_EQ(read[k][6].toDouble(), 6.0) << what.toStdString();
    }
}

TEST_F(StoredResults, AValueAssignedOverAFormulaStaysThatValueEvenWhenTheFormulaGaveIt)
{
    const QString made = path(QStringLiteral("assigned.xlsx"));
    openpyxl_script::run(QString::fromUtf8(kMakeWidened), {made});
    const QString file = path(QStringLiteral("saved.xlsx"));
    ASSERT_TRUE(libreoffice_uno::savedAs(made, {file}));
    {
        Connection c(workbookCnStr(file));
        // Total of a is 10, its formula's result: assigned, it is a value.
        EXPECT_EQ(c.executeNonQuery(QStringLiteral("UPDATE \"Items\" SET \"Total\" = 10 WHERE \"Name\" = 'a'")), 1);
        c.executeNonQuery(QStringLiteral("UPDATE \"Items\" SET \"Price\" = 50 WHERE \"Name\" = 'a'"));
        Recordset rs = c.execute(QStringLiteral("SELECT \"Total\" FROM \"Items\" WHERE \"Name\" = 'a'"));
        EXPECT_EQ(rs.value(0).toDouble(), 10.0);
        // A rolled back assignment gives the formula back.
        c.savepoint();
        c.executeNonQuery(QStringLiteral("UPDATE \"Items\" SET \"Total\" = 20 WHERE \"Name\" = 'b'"));
        c.rollbackTo();
    }
    const std::vector<QJsonObject> theirs = libreoffice_uno::report({{file, {}}});
    ASSERT_EQ(theirs.size(), 1u);
    const QJsonObject d2 = lookedUp(theirs[0], QStringLiteral("Items"), QStringLiteral("1,3"));
    EXPECT_EQ(d2.value(QStringLiteral("kind")).toString(), QStringLiteral("VALUE")) << QJsonDocument(d2).toJson().toStdString();
    EXPECT_EQ(d2.value(QStringLiteral("value")).toDouble(), 10.0);
    const QJsonObject d3 = lookedUp(theirs[0], QStringLiteral("Items"), QStringLiteral("2,3"));
    EXPECT_EQ(d3.value(QStringLiteral("kind")).toString(), QStringLiteral("FORMULA")) << QJsonDocument(d3).toJson().toStdString();
}

namespace {

// "Items" (Name a..c, Price 10, 20, 30) and "Grid": a data table over
// C4:C5 whose formula C3 =Items!B2*B1 is computed with its input cell B1
// taken from B4 and B5 (9, 12), each cell holding its result. The grid's
// cells are put in by hand: no spreadsheet program here writes a data table.
const char* const kMakeDataTable = R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["Name", "Price"])
for name, price in [("a", 10), ("b", 20), ("c", 30)]:
    ws.append([name, price])
g = wb.create_sheet("Grid")
g["A1"] = "PLACE"
wb.save(sys.argv[1])
)PY";

const char* const kGridPart = "xl/worksheets/sheet2.xml";

void makeDataTable(const QString& file)
{
    openpyxl_script::run(QString::fromUtf8(kMakeDataTable), {file});
    const QString data = QStringLiteral(
        "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Input</t></is></c><c r=\"B1\"><v>3</v></c>"
        "<c r=\"C1\" t=\"inlineStr\"><is><t>Out</t></is></c></row>"
        "<row r=\"3\"><c r=\"C3\"><f>Items!B2*B1</f><v>30</v></c></row>"
        "<row r=\"4\"><c r=\"B4\"><v>9</v></c><c r=\"C4\"><f t=\"dataTable\" ref=\"C4:C5\" dt2D=\"0\" dtr=\"0\" r1=\"B1\"/>"
        "<v>90</v></c></row>"
        "<row r=\"5\"><c r=\"B5\"><v>12</v></c><c r=\"C5\"><v>120</v></c></row></sheetData>");
    QString part = QString::fromUtf8(readZipEntry(file, QString::fromLatin1(kGridPart)));
    part.replace(QRegularExpression(QStringLiteral("<sheetData>.*</sheetData>|<sheetData/>"),
                                    QRegularExpression::DotMatchesEverythingOption),
                 data);
    ASSERT_TRUE(part.contains(QLatin1StringView("dataTable")));
    ASSERT_TRUE(replaceZipEntries(file, {{QString::fromLatin1(kGridPart), part.toUtf8()}}));
}

// The <v> of a cell of the Grid part; null when it has none.
QString gridValue(const QString& file, const char* cell)
{
    const QString part = QString::fromUtf8(readZipEntry(file, QString::fromLatin1(kGridPart)));
    const QRegularExpression at(QStringLiteral("<c r=\"%1\"[^>]*>(.*?)</c>").arg(QLatin1StringView(cell)));
    const QRegularExpressionMatch m = at.match(part);
    if (!m.hasMatch())
        return {};
    const QRegularExpressionMatch v = QRegularExpression(QStringLiteral("<v>([^<]*)</v>")).match(m.captured(1));
    return v.hasMatch() ? v.captured(1) : QString();
}

}  // namespace

TEST_F(StoredResults, ADataTableLosesItsResultsWithItsFormulasReachAndTheSessionReadsThemEmpty)
{
    struct Case {
        const char* statement;
        bool lost;
    };
    const Case cases[] = {
        {"UPDATE \"Items\" SET \"Price\" = 1000 WHERE \"Name\" = 'a'", true},  // what C3 reads
        {"UPDATE \"Items\" SET \"Price\" = 5 WHERE \"Name\" = 'b'", false},    // nothing it reads
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        const QString file = path(QStringLiteral("grid.xlsx"));
        QFile::remove(file);
        makeDataTable(file);
        std::vector<Variant> out;
        {
            Connection conn(workbookCnStr(file));
            conn.executeNonQuery(QString::fromUtf8(c.statement));
            for (Recordset rs = conn.execute(QStringLiteral("SELECT \"Out\" FROM \"Grid\"")); !rs.eof(); rs.moveNext())
                out.push_back(rs.value(0));
        }
        for (const char* cell : {"C3", "C4", "C5"})
            EXPECT_EQ(gridValue(file, cell).isEmpty(), c.lost) << cell;
        // Grid's rows 2..5: C3, C4, C5 are the last three.
        ASSERT_EQ(out.size(), 4u);
        for (size_t k = 1; k < 4; ++k)
            EXPECT_EQ(out[k].isNull(), c.lost) << "row " << k + 2 << ": " << out[k].toString().toStdString();
    }
}

TEST_F(StoredResults, InsideATransactionAFormulaWhoseReachChangedReadsEmptyNeverItsOldResult)
{
    const QString made = path(QStringLiteral("open.xlsx"));
    openpyxl_script::run(QString::fromUtf8(kMakeWidened), {made});
    const QString saved = path(QStringLiteral("saved.xlsx"));
    ASSERT_TRUE(libreoffice_uno::savedAs(made, {saved}));
    const QJsonObject before = storedResults(saved);
    // Each case: the statements of one transaction, each followed by the
    // same reads (Summary's values, a's Total and Scaled), then COMMIT or
    // ROLLBACK. ">" opens an inner savepoint, "<" rolls it back. stretched:
    // the statements change what the SUMIF over Items reads (550 before).
    struct Case {
        std::vector<const char*> statements;
        bool commit, stretched;
    };
    const std::vector<Case> cases{
        {{"DELETE FROM \"Items\" WHERE \"Name\" = 'j'", "UPDATE \"Items\" SET \"Price\" = 100 WHERE \"Name\" = 'a'"},
         true, true},
        {{"UPDATE \"T1\" SET \"Price\" = 77 WHERE \"Name\" = 's3'", "INSERT INTO \"T1\" (\"Name\", \"Price\") VALUES ('s7', 5)"},
         true, false},
        {{"UPDATE \"Items\" SET \"Price\" = 1000 WHERE \"Name\" = 'c'", ">",
          "UPDATE \"Items\" SET \"Price\" = 5 WHERE \"Name\" = 'a'", "<"},
         true, true},
        {{"DELETE FROM \"Items\" WHERE \"Name\" = 'j'", "UPDATE \"Items\" SET \"Price\" = 100 WHERE \"Name\" = 'a'"},
         false, true},
    };
    // Summary's values, then Items' Total and Scaled of a.
    std::vector<QString> cells;
    for (int r = 1; r <= 7; ++r)
        cells.push_back(QStringLiteral("Summary!%1,1").arg(r));
    cells.push_back(QStringLiteral("Items!1,3"));
    cells.push_back(QStringLiteral("Items!1,4"));
    const auto readAll = [](Connection& c) {
        std::vector<Variant> out;
        for (Recordset rs = c.execute(QStringLiteral("SELECT \"Value\" FROM \"Summary\"")); !rs.eof(); rs.moveNext())
            out.push_back(rs.value(0));
        Recordset a = c.execute(QStringLiteral("SELECT \"Total\", \"Scaled\" FROM \"Items\" WHERE \"Name\" = 'a'"));
        out.push_back(a.value(0));
        out.push_back(a.value(1));
        return out;
    };
    // Runs the first `count` statements of a case in one transaction on a
    // copy of the saved book, reading after each (into reads, when given),
    // and ends it as the case does (end) or commits what was run.
    const auto run = [&](const Case& c, size_t count, const QString& file, bool end,
                         std::vector<std::vector<Variant>>* reads) {
        QFile::remove(file);
        EXPECT_TRUE(QFile::copy(saved, file));
        Connection conn(workbookCnStr(file));
        conn.savepoint();
        int depth = 1;
        for (size_t s = 0; s < count; ++s) {
            const QString text = QString::fromUtf8(c.statements[s]);
            if (text == u">") {
                conn.savepoint();
                ++depth;
            } else if (text == u"<") {
                conn.rollbackTo();
                --depth;
            } else {
                conn.executeNonQuery(text);
            }
            if (reads)
                reads->push_back(readAll(conn));
        }
        if (reads && c.stretched) {
            // A WHERE on a formula's old result takes no row once what the
            // formula reads changed.
            EXPECT_EQ(conn.executeNonQuery(QStringLiteral("UPDATE \"Summary\" SET \"What\" = 'hit' WHERE \"Value\" = 550")),
                      0);
        }
        for (; depth > 1; --depth)
            conn.release();
        if (end && !c.commit)
            conn.rollbackTo();
        else
            conn.release();
        if (reads)
            reads->push_back(readAll(conn));
    };
    // LibreOffice's values of each prefix of each case committed: what the
    // session may read after that statement, besides NULL.
    std::vector<std::vector<std::vector<Variant>>> read(cases.size());
    std::vector<libreoffice_uno::Job> reports;
    std::vector<std::vector<size_t>> reportOf(cases.size());
    for (size_t k = 0; k < cases.size(); ++k) {
        const QString file = path(QStringLiteral("t%1.xlsx").arg(k));
        run(cases[k], cases[k].statements.size(), file, true, &read[k]);
        for (size_t n = 1; n <= cases[k].statements.size(); ++n) {
            const QString prefix = path(QStringLiteral("t%1-%2.xlsx").arg(k).arg(n));
            run(cases[k], n, prefix, false, nullptr);
            reportOf[k].push_back(reports.size());
            reports.push_back({prefix, {}});
        }
        reportOf[k].push_back(reports.size());
        reports.push_back({file, {}});
    }
    const std::vector<QJsonObject> theirs = libreoffice_uno::report(reports);
    ASSERT_EQ(theirs.size(), reports.size());
    for (size_t k = 0; k < cases.size(); ++k) {
        ASSERT_EQ(read[k].size(), cases[k].statements.size() + 1);
        for (size_t n = 0; n < read[k].size(); ++n) {
            const bool ended = n == cases[k].statements.size();
            const std::string after = ended ? (cases[k].commit ? "COMMIT" : "ROLLBACK") : cases[k].statements[n];
            const std::vector<Variant>& values = read[k][n];
            ASSERT_EQ(values.size(), cells.size()) << after;
            const QJsonObject& lo = theirs[reportOf[k][n]];
            for (size_t i = 0; i < cells.size(); ++i) {
                const QStringList at = cells[i].split(u'!');
                const std::string where = "case " + std::to_string(k) + ", after " + after + ": " + cells[i].toStdString();
                if (ended && !cases[k].commit) {
                    // Nothing was written: the file's own results again.
                    const double was = before.value(at[0]).toObject().value(at[1]).toDouble();
                    EXPECT_TRUE(!values[i].isNull() && sameNumber(values[i].toDouble(), was))
                        << where << " reads " << values[i].toString().toStdString() << ", the file holds " << was;
                    continue;
                }
                const QJsonObject theirCell = lookedUp(lo, at[0], at[1]);
                if (!values[i].isNull()) {
                    EXPECT_TRUE(sameNumber(values[i].toDouble(), theirCell.value(QStringLiteral("value")).toDouble()))
                        << where << " reads " << values[i].toString().toStdString() << ", LibreOffice computes "
                        << theirCell.value(QStringLiteral("shown")).toString().toStdString();
                }
            }
            // The formula nothing changed keeps reading its result.
            EXPECT_EQ(values[6].toDouble(), 6.0) << "case " << k << ", after " << after;
        }
        expectKeptAsComputed(storedResults(path(QStringLiteral("t%1.xlsx").arg(k))), theirs[reportOf[k].back()],
                             QStringLiteral("case %1").arg(k));
    }
}

TEST_F(StoredResults, ADataTableOnASheetWrittenStaysADataTableWhereItsCellsWent)
{
    // Grid written: a row added below, or its empty row 2 removed (the data
    // table and its formula move up a row; its input cell B1 stays).
    struct Case {
        const char* statement;
        const char* first;  // the data table's first cell after the write
        const char* ref;
        int firstRow;       // 0-based
    };
    const Case cases[] = {
        {"INSERT INTO \"Grid\" (\"Input\") VALUES ('added')", "C4", "C4:C5", 3},
        {"DELETE FROM \"Grid\" WHERE \"Input\" IS NULL AND \"Out\" IS NULL", "C3", "C3:C4", 2},
    };
    std::vector<libreoffice_uno::Job> reports;
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.statement);
        const QString file = path(QStringLiteral("grid%1.xlsx").arg(k));
        makeDataTable(file);
        {
            Connection conn(workbookCnStr(file));
            EXPECT_EQ(conn.executeNonQuery(QString::fromUtf8(c.statement)), 1);
        }
        const QString part = QString::fromUtf8(readZipEntry(file, QString::fromLatin1(kGridPart)));
        const QRegularExpression table(QStringLiteral("<c r=\"%1\"[^>]*><f ([^>]*)/>").arg(QLatin1StringView(c.first)));
        const QRegularExpressionMatch m = table.match(part);
        ASSERT_TRUE(m.hasMatch()) << part.toStdString();
        for (const QString& attribute : {QStringLiteral("t=\"dataTable\""), QStringLiteral("ref=\"%1\"").arg(QLatin1StringView(c.ref)),
                                        QStringLiteral("r1=\"B1\""), QStringLiteral("dt2D=\"0\""), QStringLiteral("dtr=\"0\"")})
            EXPECT_TRUE(m.captured(1).contains(attribute)) << m.captured(1).toStdString() << " lacks " << attribute.toStdString();
        reports.push_back({file, {}});
    }
    const std::vector<QJsonObject> theirs = libreoffice_uno::report(reports);
    ASSERT_EQ(theirs.size(), std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].statement);
        // LibreOffice computes the table again from its formula and inputs.
        for (const auto& [row, value] : {std::pair{cases[k].firstRow, 90.0}, std::pair{cases[k].firstRow + 1, 120.0}}) {
            const QJsonObject lo = lookedUp(theirs[k], QStringLiteral("Grid"), QStringLiteral("%1,2").arg(row));
            EXPECT_EQ(lo.value(QStringLiteral("kind")).toString(), QStringLiteral("FORMULA"))
                << QJsonDocument(lo).toJson().toStdString();
            EXPECT_EQ(lo.value(QStringLiteral("value")).toDouble(), value) << QJsonDocument(lo).toJson().toStdString();
        }
        expectKeptAsComputed(storedResults(path(QStringLiteral("grid%1.xlsx").arg(k))), theirs[k],
                             QString::fromUtf8(cases[k].statement));
    }
}

TEST_F(StoredResults, InATransactionTheResultsThatGoAreFoundInLinearTime)
{
    // "Data": Name, Value and Total =$B$2*B<r> with its result, 16,000 and
    // 64,000 rows. In a transaction B2 is written; the SELECT of the
    // Totals after it finds every result gone, as the commit's write would
    // (the write's decision, without writing), and reads NULL. The
    // baseline runs the same statements but for an UPDATE that changes
    // nothing: the same SELECT over the same rows, without the decision.
    testsupport::FreedMemoryKept kept;
    const auto fileOf = [&](int scale) {
        const QString file = path(QStringLiteral("linear%1.xlsx").arg(scale));
        if (QFile::exists(file))
            return file;
        wb::Workbook book;
        wb::Worksheet& sheet = book.addSheet(QStringLiteral("Data"));
        sheet.appendRow({QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("Total")});
        const int n = 16000 * scale;
        for (int r = 2; r <= n + 1; ++r)
            sheet.appendRow({QStringLiteral("k%1").arg(r), double(r),
                             wb::Formula{QStringLiteral("$B$2*B%1").arg(r), double(2 * r)}});
        book.write(file);
        return file;
    };
    fileOf(1);
    fileOf(4);
    // The statements once: the SELECT's processor time.
    const auto measured = [&](int scale, const char* update, bool lost) {
        Connection c(workbookCnStr(fileOf(scale)));
        c.savepoint();
        c.executeNonQuery(QString::fromLatin1(update));
        const qint64 start = testsupport::threadCpuNanos();
        Recordset rs = c.execute(QStringLiteral("SELECT COUNT(\"Total\") FROM \"Data\""));
        const qint64 spent = testsupport::threadCpuNanos() - start;
        EXPECT_EQ(rs.value(0).toDouble(), lost ? 0.0 : 16000.0 * scale);
        c.rollbackTo();
        return spent;
    };
    const auto step = [&](int scale) { return measured(scale, "UPDATE \"Data\" SET \"Value\" = 7 WHERE \"Name\" = 'k2'", true); };
    const auto baseline = [&](int scale) {
        return measured(scale, "UPDATE \"Data\" SET \"Value\" = 7 WHERE \"Name\" = 'none'", false);
    };
    EXPECT_TRUE(testsupport::isLinearOverBaseline(testsupport::growthOverBaselineAt(16000, "formulas", step, baseline, 3)));
}
