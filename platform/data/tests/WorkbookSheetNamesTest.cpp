/*
 * Checks how a worksheet is read through its dollar-suffixed name, such as [Data$], over a Jet
 * connection string. Each test gets a fresh two-sheet workbook from the fixture, opens it with a
 * chosen HDR setting, and compares the column names or first-column values that queries return.
 * The tests also cover the positional names F1 and F2, the Sheet1 fallback, and which of the two
 * table names accepts writes.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/data/Connection.h"
#include "platform/workbook/Workbook.h"
#include "tests/support/FailureOf.h"

using namespace db;

namespace {

// A null hdr leaves HDR out altogether, so the default can be tested apart from an explicit
// setting. The quotes around the extended properties keep their inner semicolons from ending the
// value early.
QString cnStr(const QString& file, const char* hdr)
{
    QString extended = QStringLiteral("Excel 8.0;");
    if (hdr)
        extended += QStringLiteral("HDR=%1;").arg(QString::fromLatin1(hdr));
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + file
           + QStringLiteral(";Extended Properties=\"") + extended + QStringLiteral("\";Persist Security Info=False");
}

QStringList columnNames(const Recordset& rs)
{
    QStringList out;
    for (const FieldInfo& f : rs.fields())
        out << f.name;
    return out;
}

QStringList firstColumn(Recordset rs)
{
    QStringList out;
    while (!rs.eof()) {
        out << rs.value(0).toString();
        rs.moveNext();
    }
    return out;
}

class WorkbookSheetNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = dir.filePath(QStringLiteral("list.xlsx"));
        wb::Workbook book;
        // Data has to be added first, because the SHEET1$ queries expect the first sheet's values.
        wb::Worksheet& data = book.addSheet(QStringLiteral("Data"));
        data.setCell(0, 0, QStringLiteral("Url"));
        data.setCell(0, 1, QStringLiteral("Note"));
        for (int r = 1; r <= 3; ++r)
            data.setCell(r, 0, QStringLiteral("http://h/%1").arg(r));
        // Row and column count from zero, so this is B2. The formula carries its result, and the
        // F2 query expects that result, not the formula text.
        data.setCell(1, 1, wb::Formula{QStringLiteral("A2&\"!\""), QStringLiteral("http://h/1!")});
        book.addSheet(QStringLiteral("Empty"));
        book.write(file);
    }
    QTemporaryDir dir;
    QString file;
};

}  // namespace

// Without a header row, Url and Note become the first data row. The F2 query therefore gives Note
// and B2's result, while the two blank cells below drop out as NULL.
TEST_F(WorkbookSheetNames, HeaderModeDecidesColumnNamesAndFirstRow)
{
    struct Row {
        const char* hdr;
        const char* sql;
        QStringList values;
    } rows[] = {
        {"Yes", "SELECT Url FROM [Data$]", {"http://h/1", "http://h/2", "http://h/3"}},
        {nullptr, "SELECT [F1] FROM [data$]", {"http://h/1", "http://h/2", "http://h/3"}},
        {"yes", "SELECT F1 FROM DATA$", {"http://h/1", "http://h/2", "http://h/3"}},
        {"No", "SELECT [F1] FROM [Data$]", {"Url", "http://h/1", "http://h/2", "http://h/3"}},
        {"NO", "SELECT F2 FROM [Data$] WHERE F2 IS NOT NULL", {"Note", "http://h/1!"}},
        {"Yes", "SELECT [F1] FROM [SHEET1$]", {"http://h/1", "http://h/2", "http://h/3"}},
        {"No", "SELECT [F1] FROM [SHEET1$]", {"Url", "http://h/1", "http://h/2", "http://h/3"}},
        {"Yes", "SELECT F1 FROM [Empty$]", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.hdr ? r.hdr : "(none)") + ": " + r.sql);
        Connection c(cnStr(file, r.hdr));
        EXPECT_EQ(firstColumn(c.execute(QString::fromLatin1(r.sql))), r.values);
    }
}

// In header mode F1 can be selected by name, yet a star lists just the header's names.
TEST_F(WorkbookSheetNames, PositionalNamesStayOutOfStar)
{
    Connection yes(cnStr(file, "Yes"));
    EXPECT_EQ(columnNames(yes.execute(QStringLiteral("SELECT * FROM [Data$]"))), (QStringList{"Url", "Note"}));
    Connection no(cnStr(file, "No"));
    EXPECT_EQ(columnNames(no.execute(QStringLiteral("SELECT * FROM [Data$]"))), (QStringList{"F1", "F2"}));
    // Empty has no header cell to name a column, so even header mode reports a single F1.
    EXPECT_EQ(columnNames(yes.execute(QStringLiteral("SELECT * FROM [Empty$]"))), (QStringList{"F1"}));
    // The views are read-only; the sheet's own table still takes writes.
    EXPECT_NE(failureOf([&] { yes.executeNonQuery(QStringLiteral("DELETE FROM [Data$]")); }).number(), 0);
    yes.executeNonQuery(QStringLiteral("INSERT INTO [Data] (Url) VALUES ('http://h/4')"));
    // Three rows from the fixture plus the one just inserted through the plain name make four.
    EXPECT_EQ(firstColumn(yes.execute(QStringLiteral("SELECT Url FROM [Data$]"))).size(), 4);
    // Only Sheet1 falls back to the first sheet.
    EXPECT_NE(failureOf([&] { yes.execute(QStringLiteral("SELECT * FROM [Sheet2$]")); }).number(), 0);
}
