// A sheet whose rows a session's table holds is not held in the session's
// model of the file: whatever needs its cells reads the file again. Each
// reader of such a sheet finds what a session that opens the file afresh
// finds, a write carries it over as the user made it (read by openpyxl, a
// reader this project did not write), and a file another program changed
// since it was read is never taken for the one read.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <thread>

#include "platform/data/Connection.h"
#include "platform/runtime/Failure.h"
#include "tests/support/FailureOf.h"
#include "tests/support/LibreOfficeUno.h"
#include "tests/support/OpenpyxlScript.h"
#include "tests/support/WorkbookCnStr.h"

using namespace db;

namespace filled_sheet {

// "Items": four items with prices in the format "0.00", one name on a
// yellow fill, C = price * 2, and in D2:D3 an array formula of the lengths
// of Log's first two cells; "Summary" sums the prices; "Log" is a header
// alone.
const char* const kMakeBook = R"PY(
import sys, openpyxl
from openpyxl.styles import PatternFill
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Items"
ws.append(["Name", "Price", "Double", "Lengths"])
for i, p in enumerate([10, 20.5, 30, 40], start=2):
    ws.append(["item%d" % (i - 1), p, "=B%d*2" % i])
    ws.cell(row=i, column=2).number_format = "0.00"
ws["A3"].fill = PatternFill("solid", fgColor="FFFFFF00")
ws["D2"] = "=LEN(Log!A1:A2)"
ws.formula_attributes["D2"] = {"t": "array", "ref": "D2:D3"}
wb.create_sheet("Summary")["A1"] = "=SUM(Items!B2:B50)"
wb.create_sheet("Log").append(["note"])
wb.save(sys.argv[1])
)PY";

// What openpyxl sees of a sheet: its cells (formulas as "=..."), their
// stored values, number formats and fills.
const char* const kDescribe = R"PY(
import sys, json, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])[sys.argv[2]]
vs = openpyxl.load_workbook(sys.argv[1], data_only=True)[sys.argv[2]]
print(json.dumps({
  "rows": [[c.value for c in row] for row in ws.iter_rows()],
  "values": [[c.value for c in row] for row in vs.iter_rows()],
  "formats": [[c.number_format for c in row] for row in ws.iter_rows()],
  "fills": [[c.fill.fgColor.rgb if c.fill.fill_type else None for c in row] for row in ws.iter_rows()],
}, default=str))
)PY";

// Another program's edit: B2 of Items becomes 11, saved without asking for
// the file's lock.
const char* const kEditBehind = R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
wb["Items"]["B2"] = 11
wb.save(sys.argv[1])
)PY";

QJsonObject describe(const QString& file, const char* sheet)
{
    return QJsonDocument::fromJson(openpyxl_script::run(QString::fromUtf8(kDescribe), {file, QString::fromLatin1(sheet)}))
        .object();
}

// Every row a statement gives, its values as text ("NULL" for none), cells
// joined by '|'.
QStringList rowsOf(Connection& c, const QString& sql)
{
    QStringList out;
    for (Recordset rs = c.execute(sql); !rs.eof(); rs.moveNext()) {
        QStringList cells;
        for (qint32 k = 0; k < rs.fieldCount(); ++k)
            cells << (rs.value(k).isNull() ? QStringLiteral("NULL") : rs.value(k).toString());
        out << cells.join(u'|');
    }
    return out;
}

// What the sheets read through their views and the tables give, one read
// after the other.
const QStringList kReads = {
    QStringLiteral("SELECT * FROM [Items$]"),
    QStringLiteral("SELECT * FROM \"Items\""),
    QStringLiteral("SELECT * FROM [Summary$]"),
    QStringLiteral("SELECT * FROM [Log$]"),
};

QStringList readsOf(Connection& c)
{
    QStringList out;
    for (const QString& sql : kReads)
        out << sql + QStringLiteral(": ") + rowsOf(c, sql).join(u'/');
    return out;
}

// The same reads by a session of another thread, which opens the file afresh.
QStringList freshReadsOf(const QString& file)
{
    QStringList out;
    std::thread([&] {
        Connection other(workbookCnStr(file));
        out = readsOf(other);
    }).join();
    return out;
}

class WorkbookFilledSheet : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        made = new QTemporaryDir;
        const QString plain = made->filePath(QStringLiteral("plain.xlsx"));
        openpyxl_script::run(QString::fromUtf8(kMakeBook), {plain});
        // Saved by a spreadsheet program, every formula holds its result.
        ASSERT_TRUE(libreoffice_uno::savedAs(plain, {made->filePath(QStringLiteral("book.xlsx"))}));
    }
    static void TearDownTestSuite()
    {
        delete made;
        made = nullptr;
    }
    QString copyOfBook(const QString& name) const
    {
        const QString file = dir.filePath(name);
        QFile::copy(made->filePath(QStringLiteral("book.xlsx")), file);
        return file;
    }
    static QString book() { return made->filePath(QStringLiteral("book.xlsx")); }
    static inline QTemporaryDir* made = nullptr;
    QTemporaryDir dir;
};

}  // namespace filled_sheet

using filled_sheet::WorkbookFilledSheet;

// After Items' table is filled, every reader of the sheet, the other sheets
// and the tables read what a fresh session reads of the file; a write that
// leaves Items unchanged carries it with its formulas, their results and its
// formats, and a change to Items keeps the rows it did not change as they were.
TEST_F(WorkbookFilledSheet, ReadersOfAFilledSheetFindWhatTheFileHolds)
{
    using namespace filled_sheet;
    const QString fill = QStringLiteral("SELECT COUNT(*) FROM \"Items\"");
    const QString logged = QStringLiteral("INSERT INTO \"Log\" VALUES ('x')");
    // "savepoint", "release" and "rollback" work the connection's
    // transaction; anything else is a statement. Items is then as the user
    // made it, holds one row more, or is the table made anew.
    enum class Items { AsMade, RowAdded, MadeAnew };
    const struct {
        const char* name;
        QStringList steps;
        Items items;
    } cases[] = {
        {"filled, then read", {fill}, Items::AsMade},
        {"filled, then another sheet written", {fill, logged}, Items::AsMade},
        {"filled, two writes of another sheet", {fill, logged, logged}, Items::AsMade},
        {"changes rolled back, then another sheet written",
         {fill, QStringLiteral("savepoint"), QStringLiteral("UPDATE \"Items\" SET \"Price\" = 99 WHERE \"Name\" = 'item1'"),
          QStringLiteral("DELETE FROM \"Items\" WHERE \"Name\" = 'item2'"), QStringLiteral("rollback"), logged},
         Items::AsMade},
        {"filled in a transaction rolled back, filled again",
         {QStringLiteral("savepoint"), fill, QStringLiteral("INSERT INTO \"Items\" (\"Name\") VALUES ('x')"),
          QStringLiteral("rollback"), fill, logged},
         Items::AsMade},
        {"filled, a row added to it in a transaction",
         {fill, QStringLiteral("savepoint"), logged,
          QStringLiteral("INSERT INTO \"Items\" (\"Name\", \"Price\") VALUES ('item5', 50)"), QStringLiteral("release")},
         Items::RowAdded},
        {"filled, dropped and made again",
         {fill, QStringLiteral("DROP TABLE \"Items\""),
          QStringLiteral("CREATE TABLE \"Items\" (\"Name\" TEXT, \"Price\" REAL, \"Double\" REAL)"),
          QStringLiteral("INSERT INTO \"Items\" VALUES ('new', 1, 2)")},
         Items::MadeAnew},
    };
    const QJsonObject made = describe(book(), "Items");
    const auto cellOf = [](const QJsonObject& seen, const char* what, int row, int column) {
        return seen.value(QLatin1StringView(what)).toArray().at(row).toArray().at(column);
    };
    const auto rowOf = [](const QJsonObject& seen, const char* what, int row) {
        return QJsonDocument(seen.value(QLatin1StringView(what)).toArray().at(row).toArray()).toJson(QJsonDocument::Compact);
    };
    ASSERT_EQ(cellOf(made, "values", 1, 2).toDouble(), 20.0) << "the book holds no results";
    int round = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const QString file = copyOfBook(QStringLiteral("case%1.xlsx").arg(++round));
        {
            Connection c(workbookCnStr(file));
            for (const QString& step : k.steps) {
                if (step == u"savepoint")
                    c.savepoint();
                else if (step == u"release")
                    c.release();
                else if (step == u"rollback")
                    c.rollbackTo();
                else if (step.startsWith(u"SELECT"))
                    c.execute(step);
                else
                    c.executeNonQuery(step);
            }
            EXPECT_EQ(readsOf(c).join(u'\n').toStdString(), freshReadsOf(file).join(u'\n').toStdString());
        }
        const QJsonObject now = describe(file, "Items");
        if (k.items == Items::MadeAnew) {
            EXPECT_EQ(QJsonDocument(now.value(QStringLiteral("rows")).toArray()).toJson(QJsonDocument::Compact),
                      QByteArrayLiteral(R"([["Name","Price","Double"],["new",1,2]])"));
            continue;
        }
        // The user's rows keep their cells, formulas, formats and fills; the
        // array's values go when Log was written, as the array reads it.
        for (int r = 0; r < 5; ++r) {
            for (const char* what : {"formats", "fills"})
                EXPECT_EQ(rowOf(now, what, r), rowOf(made, what, r)) << what << " of row " << r + 1;
            for (int col = 0; col < 3; ++col)
                EXPECT_EQ(cellOf(now, "rows", r, col), cellOf(made, "rows", r, col)) << "row " << r + 1;
        }
        EXPECT_EQ(cellOf(now, "rows", 1, 3), cellOf(made, "rows", 1, 3));
        if (k.items == Items::RowAdded) {
            EXPECT_EQ(rowOf(now, "rows", 5), QByteArrayLiteral(R"(["item5",50,null,null])"));
            continue;
        }
        // Nothing Items' formulas read changed: they keep their results.
        EXPECT_EQ(now.value(QStringLiteral("rows")).toArray().size(), 5);
        for (int r = 0; r < 5; ++r)
            for (int col = 0; col < 3; ++col)
                EXPECT_EQ(cellOf(now, "values", r, col), cellOf(made, "values", r, col)) << "row " << r + 1;
    }
}

// A file another program changed inside a transaction before a sheet's table
// was filled: the fill, which reads the sheet's rows from the file, is
// refused as a read of a filled sheet's cells is, the table stays unfilled,
// and once the transaction is rolled back the session reads the file as it
// now is.
TEST_F(WorkbookFilledSheet, AFillAfterTheFileChangedBehindATransactionIsRefused)
{
    using namespace filled_sheet;
    const QString file = copyOfBook(QStringLiteral("unfilled.xlsx"));
    Connection c(workbookCnStr(file));
    c.savepoint();
    c.executeNonQuery(QStringLiteral("INSERT INTO \"Log\" VALUES ('x')"));
    openpyxl_script::run(QString::fromUtf8(kEditBehind), {file});
    const Failure fill = raisedFailure([&] { rowsOf(c, QStringLiteral("SELECT \"Price\" FROM \"Items\"")); });
    EXPECT_TRUE(fill.description().contains(QStringLiteral("changed by another program"))) << fill.description().toStdString();
    c.rollbackTo();
    EXPECT_EQ(rowsOf(c, QStringLiteral("SELECT \"Price\" FROM \"Items\" ORDER BY rowid")).value(0), QStringLiteral("11"));
    EXPECT_EQ(readsOf(c).join(u'\n').toStdString(), freshReadsOf(file).join(u'\n').toStdString());
}

// A file another program changed after the session read and filled a sheet:
// outside a transaction the session reads the file as it now is; inside one
// (the file's lock held, which that program ignored) a read of the sheet's
// cells and the commit are refused with a clear failure rather than taking
// the changed file for the one read, and the file stays as that program
// wrote it.
TEST_F(WorkbookFilledSheet, AFileChangedBehindTheSessionIsNeverTakenForTheOneRead)
{
    using namespace filled_sheet;
    const QString fill = QStringLiteral("SELECT COUNT(*) FROM \"Items\"");
    const QString view = QStringLiteral("SELECT \"Price\" FROM [Items$]");
    {
        const QString file = copyOfBook(QStringLiteral("outside.xlsx"));
        Connection c(workbookCnStr(file));
        c.execute(fill);
        openpyxl_script::run(QString::fromUtf8(kEditBehind), {file});
        EXPECT_EQ(rowsOf(c, view).value(0), QStringLiteral("11"));
        EXPECT_EQ(readsOf(c).join(u'\n').toStdString(), freshReadsOf(file).join(u'\n').toStdString());
    }
    const QString file = copyOfBook(QStringLiteral("inside.xlsx"));
    Connection c(workbookCnStr(file));
    c.savepoint();
    c.execute(fill);
    c.executeNonQuery(QStringLiteral("INSERT INTO \"Log\" VALUES ('x')"));
    openpyxl_script::run(QString::fromUtf8(kEditBehind), {file});
    const Failure read = raisedFailure([&] { rowsOf(c, view); });
    EXPECT_TRUE(read.description().contains(QStringLiteral("changed by another program"))) << read.description().toStdString();
    const Failure commit = raisedFailure([&] { c.release(); });
    EXPECT_TRUE(commit.description().contains(QStringLiteral("changed by another program")))
        << commit.description().toStdString();
    c.rollbackTo();
    const QJsonObject now = describe(file, "Items");
    EXPECT_EQ(now.value(QStringLiteral("rows")).toArray().at(1).toArray().at(1).toDouble(), 11.0);
    EXPECT_EQ(describe(file, "Log").value(QStringLiteral("rows")).toArray().size(), 1);
    EXPECT_EQ(readsOf(c).join(u'\n').toStdString(), freshReadsOf(file).join(u'\n').toStdString());
}
