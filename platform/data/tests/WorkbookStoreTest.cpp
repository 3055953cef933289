#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zip.h>

#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QTemporaryDir>
#include <malloc.h>
#include <thread>

#include "platform/data/Connection.h"
#include "platform/data/DataErrors.h"
#include "platform/data/ReadOnlyScope.h"
#include "platform/data/WorkbookSession.h"
#include "platform/data/WorkbookStore.h"
#include "platform/runtime/Failure.h"
#include "platform/workbook/Workbook.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FileBytes.h"
#include "tests/support/Growth.h"
#include "tests/support/ResidentPeak.h"
#include "tests/support/WorkbookCnStr.h"

using namespace db;

namespace {

wb::Workbook readBook(const QString& path)
{
    wb::Workbook book;
    book.read(path);
    return book;
}

// The rows of a sheet as text, cells joined by '|', for compact comparison.
QStringList sheetText(const wb::Workbook& book, const QString& sheet)
{
    QStringList out;
    const wb::Worksheet* s = book.findSheet(sheet);
    if (!s)
        return {QStringLiteral("<no sheet>")};
    for (const auto& row : s->rows()) {
        QStringList cells;
        for (const wb::CellValue& v : row) {
            if (const auto* t = std::get_if<QString>(&v))
                cells << *t;
            else if (const auto* d = std::get_if<double>(&v))
                cells << QString::number(*d);
            else if (const auto* b = std::get_if<bool>(&v))
                cells << (*b ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
            else if (const auto* when = std::get_if<QDateTime>(&v))
                cells << QStringLiteral("date ") + when->toString(Qt::ISODate);
            else
                cells << QString();
        }
        out << cells.join(u'|');
    }
    return out;
}

QStringList sheetNames(const wb::Workbook& book)
{
    QStringList names;
    for (int i = 0; i < book.sheetCount(); ++i)
        names << book.sheet(i).name();
    return names;
}

// One archive entry's bytes; empty when it cannot be read.
QByteArray zipEntry(const QString& file, const char* name)
{
    int code = 0;
    zip_t* z = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &code);
    if (!z)
        return {};
    QByteArray data;
    if (zip_file_t* f = zip_fopen(z, name, 0)) {
        char buffer[4096];
        zip_int64_t n;
        while ((n = zip_fread(f, buffer, sizeof buffer)) > 0)
            data.append(buffer, qsizetype(n));
        zip_fclose(f);
    }
    zip_discard(z);
    return data;
}

class WorkbookStoreFiles : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(WorkbookStoreFiles, JetExcelStringsOpenTheStoreAndWriteXlsxWhateverTheName)
{
    for (const QString& name : {QStringLiteral("out.xls"), QStringLiteral("out.xlsx")}) {
        const QString file = path(name);
        Connection c(workbookCnStr(file));
        EXPECT_EQ(c.kind(), StoreKind::ExcelWorkbook);
        EXPECT_EQ(c.reportedProvider(), QStringLiteral("Microsoft.Jet.OLEDB.4.0"));
        EXPECT_FALSE(QFileInfo::exists(file));  // nothing to write yet
        c.executeNonQuery(QStringLiteral("CREATE TABLE \"Orders\" (\"Title\" TEXT, \"meta_source_uri\" TEXT)"));
        c.insertRow(QStringLiteral("Orders"), {QStringLiteral("Title"), QStringLiteral("meta_source_uri")},
                    {QStringLiteral("Ünïcode title"), QStringLiteral("http://shop.test/p1.html")});
        c.insertRow(QStringLiteral("Orders"), {QStringLiteral("Title")}, {QString(300, u't')});
        EXPECT_TRUE(fileBytes(file).startsWith("PK\x03\x04")) << name.toStdString();
        EXPECT_EQ(sheetText(readBook(file), QStringLiteral("Orders")),
                  (QStringList{QStringLiteral("Title|meta_source_uri"),
                               QStringLiteral("Ünïcode title|http://shop.test/p1.html"), QString(300, u't')}));
        const Recordset rs = c.execute(QStringLiteral("SELECT \"Title\" FROM \"Orders\" WHERE \"meta_source_uri\" IS NULL"));
        EXPECT_EQ(rs.value(0), Variant(QString(300, u't')));
    }
}

TEST_F(WorkbookStoreFiles, ColumnsReportTheCellLimitAndAMissingSheetRaises)
{
    Connection c(workbookCnStr(path(QStringLiteral("b.xlsx"))));
    c.executeNonQuery(QStringLiteral("CREATE TABLE \"Orders\" (\"Title\" TEXT, \"Price\" INTEGER)"));
    const std::vector<ColumnInfo> cols = c.columns(QStringLiteral("orders"));
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[0].name, QStringLiteral("Title"));
    EXPECT_EQ(cols[1].name, QStringLiteral("Price"));
    for (const ColumnInfo& col : cols) {
        EXPECT_EQ(col.definedSize, 32767);
        EXPECT_FALSE(col.numeric);
    }
    EXPECT_EQ(raisedFailure([&] { c.columns(QStringLiteral("Missing")); }).number(), err::kTableNotFound);
}

TEST_F(WorkbookStoreFiles, ATableNameNoWorksheetCanHaveRaises8524E4FD)
{
    const QString file = path(QStringLiteral("b.xlsx"));
    Connection c(workbookCnStr(file));
    for (const QString& name : {QStringLiteral("a:b"), QStringLiteral("Orders[1]"), QString(32, u'x')}) {
        const Failure f = raisedFailure([&] {
            c.executeNonQuery(QStringLiteral("CREATE TABLE ") + c.quoteIdentifier(name) + QStringLiteral(" (\"x\" TEXT)"));
        });
        EXPECT_EQ(f.number(), qint32(0x8524E4FDu));
        EXPECT_EQ(f.description(), QStringLiteral("The table name %1 cannot be used as a worksheet name.").arg(name));
    }
    EXPECT_FALSE(QFileInfo::exists(file));

    // Sheet names ignore case beyond ASCII, so this would be a second sheet of the same name.
    c.executeNonQuery(QStringLiteral("CREATE TABLE \"Äpfel\" (\"x\" TEXT)"));
    const Failure f = raisedFailure([&] { c.executeNonQuery(QStringLiteral("CREATE TABLE \"äPFEL\" (\"x\" TEXT)")); });
    EXPECT_TRUE(f.description().contains(QStringLiteral("already exists"))) << f.description().toStdString();
    EXPECT_EQ(sheetNames(readBook(file)), QStringList{QStringLiteral("Äpfel")});
}

TEST_F(WorkbookStoreFiles, ClearingEmptiesOnlyItsSheetBelowTheHeader)
{
    const QString file = path(QStringLiteral("shared.xlsx"));
    {
        wb::Workbook book;
        wb::Worksheet& notes = book.addSheet(QStringLiteral("Notes"));
        notes.appendRow({QStringLiteral("my own sheet"), true});
        notes.appendRow({QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC), 12.5});
        book.write(file);
    }
    Connection c(workbookCnStr(file));
    c.executeScript(QStringLiteral("CREATE TABLE \"Books\" (\"title\" TEXT);"
                                   "CREATE TABLE \"Authors\" (\"name\" TEXT);"));
    c.savepoint();
    c.insertRow(QStringLiteral("Books"), {QStringLiteral("title")}, {QStringLiteral("B1")});
    c.insertRow(QStringLiteral("Authors"), {QStringLiteral("name")}, {QStringLiteral("A1")});
    c.release();

    c.executeNonQuery(QStringLiteral("DELETE FROM \"Books\""));
    const wb::Workbook book = readBook(file);
    EXPECT_EQ(sheetNames(book), (QStringList{QStringLiteral("Notes"), QStringLiteral("Books"), QStringLiteral("Authors")}));
    EXPECT_EQ(sheetText(book, QStringLiteral("Books")), QStringList{QStringLiteral("title")});
    EXPECT_EQ(sheetText(book, QStringLiteral("Authors")), (QStringList{QStringLiteral("name"), QStringLiteral("A1")}));
    EXPECT_EQ(sheetText(book, QStringLiteral("Notes")),
              (QStringList{QStringLiteral("my own sheet|TRUE"), QStringLiteral("date 2020-01-02T03:04:05Z|12.5")}));
}

TEST_F(WorkbookStoreFiles, ARewrittenSheetKeepsTheTypesOfItsCells)
{
    const QString file = path(QStringLiteral("typed.xlsx"));
    const QDateTime when(QDate(2021, 3, 4), QTime(5, 6, 7, 250), Qt::UTC);
    {
        // The untouched sheet comes first: a sheet's part refers to texts by
        // their place in the workbook's shared table, which the texts of a
        // sheet before it would shift.
        wb::Workbook book;
        wb::Worksheet& notes = book.addSheet(QStringLiteral("Notes"));
        notes.appendRow({QStringLiteral("kept"), true});
        notes.appendRow({when, false});
        wb::Worksheet& orders = book.addSheet(QStringLiteral("Orders"));
        orders.appendRow({QStringLiteral("title"), QStringLiteral("paid"), QStringLiteral("when"), true});
        orders.appendRow({QStringLiteral("first"), true, when, 1.0});
        orders.appendRow({QStringLiteral("second"), false, QDateTime(QDate(2020, 1, 2), QTime(0, 0), Qt::UTC), 0.0});
        book.write(file);
    }
    const QByteArray fileBefore = fileBytes(file);
    const QByteArray notesBefore = zipEntry(file, "xl/worksheets/sheet1.xml");
    ASSERT_FALSE(notesBefore.isEmpty());

    Connection c(workbookCnStr(file));
    c.execute(QStringLiteral("SELECT * FROM \"Orders\""));
    EXPECT_EQ(fileBytes(file), fileBefore) << "reading never rewrites the file";

    c.insertRow(QStringLiteral("Orders"), {QStringLiteral("title"), QStringLiteral("paid"), QStringLiteral("when")},
                {QStringLiteral("third"), 1, QStringLiteral("2022-01-01 00:00:00")});
    const wb::Workbook book = readBook(file);
    EXPECT_EQ(sheetText(book, QStringLiteral("Orders")),
              (QStringList{QStringLiteral("title|paid|when|TRUE"),
                           QStringLiteral("first|TRUE|date 2021-03-04T05:06:07Z|1"),
                           QStringLiteral("second|FALSE|date 2020-01-02T00:00:00Z|0"),
                           // An ISO date text under the column of dates is a date.
                           QStringLiteral("third|1|date 2022-01-01T00:00:00Z")}));
    EXPECT_EQ(std::get<QDateTime>(book.findSheet(QStringLiteral("Orders"))->cell(1, 2)), when);
    EXPECT_EQ(zipEntry(file, "xl/worksheets/sheet1.xml"), notesBefore);

    // A row deleted and one inserted under its rowid: the new row's 1 is a number.
    c.executeNonQuery(QStringLiteral("DELETE FROM \"Orders\" WHERE \"title\" <> 'first'"));
    c.executeNonQuery(QStringLiteral("INSERT INTO \"Orders\" (rowid, \"title\", \"paid\") VALUES (2, 'reused', 1)"));
    c.executeNonQuery(QStringLiteral("UPDATE \"Orders\" SET \"paid\" = 0 WHERE \"title\" = 'first'"));
    EXPECT_EQ(sheetText(readBook(file), QStringLiteral("Orders")),
              (QStringList{QStringLiteral("title|paid|when|TRUE"),
                           QStringLiteral("first|FALSE|date 2021-03-04T05:06:07Z|1"), QStringLiteral("reused|1")}));
}

TEST_F(WorkbookStoreFiles, AStatementRefusedOrChangingNothingLeavesItsSheetAsTheFileHasIt)
{
    // A formula is what a sheet written again from its table would lose, so
    // the part's bytes show whether "Prices" was written again.
    const QString file = path(QStringLiteral("prices.xlsx"));
    {
        wb::Workbook book;
        wb::Worksheet& prices = book.addSheet(QStringLiteral("Prices"));
        prices.appendRow({QStringLiteral("Item"), QStringLiteral("Price"), QStringLiteral("Twice")});
        prices.appendRow({QStringLiteral("tea"), 2.5, wb::Formula{QStringLiteral("B2*2"), 5.0}});
        book.addSheet(QStringLiteral("Orders")).appendRow({QStringLiteral("Name")});
        book.write(file);
    }
    const QByteArray pricesBefore = zipEntry(file, "xl/worksheets/sheet1.xml");
    ASSERT_TRUE(pricesBefore.contains("B2*2"));
    Connection c(workbookCnStr(file));
    {
        ReadOnlyScope scope(c);
        const Failure f = raisedFailure([&] { c.executeNonQuery(QStringLiteral("DELETE FROM \"Prices\"")); });
        EXPECT_EQ(f.number(), ReadOnlyScope::kRefused) << f.description().toStdString();
    }
    c.executeNonQuery(QStringLiteral("DELETE FROM \"Prices\" WHERE 0"));
    c.executeNonQuery(QStringLiteral("UPDATE \"Prices\" SET \"Price\" = 1 WHERE \"Item\" = 'none'"));
    // Rows added and undone within a transaction change nothing either.
    c.savepoint();
    c.insertRow(QStringLiteral("Prices"), {QStringLiteral("Item")}, {QStringLiteral("undone")});
    c.rollbackTo();
    c.insertRow(QStringLiteral("Orders"), {QStringLiteral("Name")}, {QStringLiteral("first")});
    EXPECT_EQ(sheetText(readBook(file), QStringLiteral("Orders")), (QStringList{QStringLiteral("Name"), QStringLiteral("first")}));
    EXPECT_EQ(zipEntry(file, "xl/worksheets/sheet1.xml"), pricesBefore);
    // A DELETE that removes every row still counts as a change.
    c.executeNonQuery(QStringLiteral("DELETE FROM \"Prices\""));
    EXPECT_EQ(sheetText(readBook(file), QStringLiteral("Prices")), QStringList{QStringLiteral("Item|Price|Twice")});
}

TEST_F(WorkbookStoreFiles, AddedColumnsBecomeHeaderCellsAtTheEndOfRowOne)
{
    const QString file = path(QStringLiteral("grow.xlsx"));
    {
        wb::Workbook book;
        wb::Worksheet& s = book.addSheet(QStringLiteral("Books"));
        s.appendRow({QStringLiteral("title")});
        s.appendRow({QStringLiteral("old row")});
        book.write(file);
    }
    Connection c(workbookCnStr(file));
    c.executeNonQuery(QStringLiteral("ALTER TABLE \"Books\" ADD COLUMN \"price\" TEXT"));
    c.insertRow(QStringLiteral("Books"), {QStringLiteral("title"), QStringLiteral("price")},
                {QStringLiteral("new row"), QStringLiteral("12")});
    EXPECT_EQ(sheetText(readBook(file), QStringLiteral("Books")),
              (QStringList{QStringLiteral("title|price"), QStringLiteral("old row"), QStringLiteral("new row|12")}));
}

TEST_F(WorkbookStoreFiles, TextLongerThanACellIsRefusedAndNothingIsWritten)
{
    const QString file = path(QStringLiteral("long.xlsx"));
    Connection c(workbookCnStr(file));
    c.executeNonQuery(QStringLiteral("CREATE TABLE \"T\" (\"v\" TEXT)"));
    c.insertRow(QStringLiteral("T"), {QStringLiteral("v")}, {QString(32767, u'a')});
    const QByteArray before = fileBytes(file);

    // A surrogate pair counts two units.
    const QString tooLong = QString(32766, u'b') + QString::fromUcs4(U"\U0001F600");
    const Failure f = raisedFailure([&] { c.insertRow(QStringLiteral("T"), {QStringLiteral("v")}, {tooLong}); });
    EXPECT_EQ(f.number(), err::kDriver);
    EXPECT_TRUE(f.description().contains(QStringLiteral("32,767"))) << f.description().toStdString();
    EXPECT_EQ(fileBytes(file), before);
    EXPECT_EQ(c.execute(QStringLiteral("SELECT COUNT(*) FROM \"T\"")).value(0), Variant(qint32(1)));

    // Inside a transaction only the refused row goes.
    c.savepoint();
    c.insertRow(QStringLiteral("T"), {QStringLiteral("v")}, {QStringLiteral("kept")});
    EXPECT_THROW(c.executeNonQuery(QStringLiteral("UPDATE \"T\" SET \"v\" = \"v\" || 'x' WHERE \"v\" <> 'kept'")), Failure);
    c.release();
    EXPECT_EQ(sheetText(readBook(file), QStringLiteral("T")).mid(1).join(u','),
              QString(32767, u'a') + QStringLiteral(",kept"));
}

TEST_F(WorkbookStoreFiles, AFileThatIsNoXlsxIsNeverOverwritten)
{
    struct Case {
        QString name;
        QByteArray bytes;
        const char* message;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("legacy.xls"), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0'),
         "legacy binary workbook"},
        {QStringLiteral("notes.xls"), "name;price\nbook;12\n", "no ZIP container"},
    };
    for (const Case& k : cases) {
        const QString file = path(k.name);
        writeBytes(file, k.bytes);
        const Failure f = raisedFailure([&] { Connection c(workbookCnStr(file)); });
        EXPECT_EQ(f.number(), err::kDriver);
        EXPECT_EQ(f.source(), QStringLiteral("Microsoft.Jet.OLEDB.4.0"));
        EXPECT_TRUE(f.description().contains(QLatin1String(k.message))) << f.description().toStdString();
        EXPECT_EQ(fileBytes(file), k.bytes);
    }

    // A file that appears while the store works on an empty workbook.
    const QString file = path(QStringLiteral("late.xlsx"));
    Connection c(workbookCnStr(file));
    c.savepoint();
    c.executeNonQuery(QStringLiteral("CREATE TABLE \"T\" (\"v\" TEXT)"));
    c.insertRow(QStringLiteral("T"), {QStringLiteral("v")}, {QStringLiteral("row")});
    writeBytes(file, "someone else's text");
    EXPECT_TRUE(raisedFailure([&] { c.release(); }).description().contains(QStringLiteral("left in place")));
    EXPECT_EQ(fileBytes(file), QByteArray("someone else's text"));
    EXPECT_TRUE(c.inTransaction());
    c.rollbackTo();
}

TEST_F(WorkbookStoreFiles, MissingFolderOrDataSourceCannotBeOpened)
{
    EXPECT_TRUE(raisedFailure([&] { Connection c(workbookCnStr(path(QStringLiteral("no/such/book.xlsx")))); })
                    .description()
                    .contains(QStringLiteral("does not exist")));
    EXPECT_EQ(raisedFailure([&] { Connection c(workbookCnStr(QString())); }).number(), err::kDriver);
}

TEST_F(WorkbookStoreFiles, ATransactionWritesTheFileOnceAtItsEnd)
{
    const QString file = path(QStringLiteral("tx.xlsx"));
    Connection c(workbookCnStr(file));
    c.executeNonQuery(QStringLiteral("CREATE TABLE \"Rows\" (\"n\" TEXT)"));
    const QByteArray empty = fileBytes(file);

    c.savepoint();
    for (int i = 1; i <= 3; ++i)
        c.insertRow(QStringLiteral("Rows"), {QStringLiteral("n")}, {QString::number(i)});
    EXPECT_EQ(fileBytes(file), empty);
    c.release();
    EXPECT_EQ(sheetText(readBook(file), QStringLiteral("Rows")),
              (QStringList{QStringLiteral("n"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));

    const QByteArray committed = fileBytes(file);
    c.savepoint();
    c.executeNonQuery(QStringLiteral("DELETE FROM \"Rows\""));
    c.rollbackTo();
    EXPECT_EQ(fileBytes(file), committed);
    EXPECT_EQ(c.execute(QStringLiteral("SELECT COUNT(*) FROM \"Rows\"")).value(0), Variant(qint32(3)));
    // Transactions are the connection's; SQL text cannot open or end one,
    // and the refusal says why.
    for (const char* text : {"BEGIN", "COMMIT", "SAVEPOINT s", "ROLLBACK"}) {
        const Failure f = failureOf([&] { c.executeNonQuery(QString::fromLatin1(text)); });
        EXPECT_TRUE(f.description().startsWith(QStringLiteral("A statement cannot begin or end a transaction on a workbook")))
            << text << ": " << f.description().toStdString();
    }
    EXPECT_THROW(c.executeNonQuery(QStringLiteral("ATTACH DATABASE ? AS other"), {path(QStringLiteral("x.db"))}), Failure);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("x.db"))));
}

TEST_F(WorkbookStoreFiles, ConnectionsShareOneWorkingCopyThatFollowsTheFile)
{
    const QString file = path(QStringLiteral("shared.xlsx"));
    Connection run(workbookCnStr(file));
    run.executeNonQuery(QStringLiteral("CREATE TABLE \"Rows\" (\"n\" TEXT)"));
    run.savepoint();
    run.insertRow(QStringLiteral("Rows"), {QStringLiteral("n")}, {QStringLiteral("pending")});
    {
        // A second connection (a clearing, a table creation) joins the open transaction.
        Connection other(workbookCnStr(file));
        EXPECT_TRUE(other.inTransaction());
        EXPECT_EQ(other.execute(QStringLiteral("SELECT \"n\" FROM \"Rows\"")).value(0), Variant(QStringLiteral("pending")));
        other.executeNonQuery(QStringLiteral("CREATE TABLE \"More\" (\"m\" TEXT)"));
    }
    run.release();
    EXPECT_EQ(sheetNames(readBook(file)), (QStringList{QStringLiteral("Rows"), QStringLiteral("More")}));
    run.close();
    EXPECT_EQ(WorkbookSession::liveCount(file), 1);  // kept for the next document

    // Another program rewrites the file: the next connection sees its content.
    wb::Workbook replaced;
    replaced.addSheet(QStringLiteral("Rows")).appendRow({QStringLiteral("n")});
    replaced.sheet(0).appendRow({QStringLiteral("from elsewhere")});
    replaced.write(file);
    Connection again(workbookCnStr(file));
    const Recordset rs = again.execute(QStringLiteral("SELECT \"n\" FROM \"Rows\""));
    EXPECT_EQ(rs.recordCount(), 1);
    EXPECT_EQ(rs.value(0), Variant(QStringLiteral("from elsewhere")));
    EXPECT_THROW(again.execute(QStringLiteral("SELECT * FROM \"More\"")), Failure);
}

// A sheet's table gets its rows from the file when a statement first reaches
// it; a fill inside a transaction that rolls back is undone with it, and the
// rows are there again for the next statement.
TEST_F(WorkbookStoreFiles, RowsReadFromTheFileSurviveARolledBackFirstUse)
{
    const QString file = path(QStringLiteral("lazy.xlsx"));
    wb::Workbook book;
    wb::Worksheet& sheet = book.addSheet(QStringLiteral("Rows"));
    sheet.appendRow({QStringLiteral("n"), QStringLiteral("flag")});
    sheet.appendRow({QStringLiteral("a"), true});
    sheet.appendRow({QStringLiteral("b"), false});
    book.write(file);

    Connection c(workbookCnStr(file));
    c.savepoint();
    c.savepoint();
    EXPECT_EQ(c.execute(QStringLiteral("SELECT COUNT(*) FROM \"Rows\"")).value(0), Variant(qint32(2)));
    c.rollbackTo();
    c.rollbackTo();
    EXPECT_EQ(c.execute(QStringLiteral("SELECT \"n\" FROM \"Rows\" ORDER BY rowid")).value(0),
              Variant(QStringLiteral("a")));
    c.savepoint();
    c.executeNonQuery(QStringLiteral("DELETE FROM \"Rows\" WHERE \"n\" = 'a'"));
    c.rollbackTo();
    c.insertRow(QStringLiteral("Rows"), {QStringLiteral("n")}, {QStringLiteral("c")});
    EXPECT_EQ(sheetText(readBook(file), QStringLiteral("Rows")),
              (QStringList{QStringLiteral("n|flag"), QStringLiteral("a|TRUE"), QStringLiteral("b|FALSE"),
                           QStringLiteral("c")}));
}

namespace {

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

}  // namespace

namespace {

// What the resident size grows by, in kB, while what make() returns is held.
template <typename Make>
qint64 heldKb(Make make)
{
    malloc_trim(0);
    const qint64 before = testsupport::statusKb("VmRSS:");
    [[maybe_unused]] const auto held = make();
    malloc_trim(0);
    return testsupport::statusKb("VmRSS:") - before;
}

// A workbook of one sheet "Rows" of one text a row: text(n) for n from
// first, rows of them.
wb::Workbook rowsAsCells(int first, int rows, const std::function<QString(int)>& text)
{
    wb::Workbook cells;
    wb::Worksheet& sheet = cells.addSheet(QStringLiteral("Rows"));
    for (int n = first; n < first + rows; ++n)
        sheet.appendRow({text(n)});
    return cells;
}

// What the writer alone holds at its highest, in kB beyond what it held
// before, saving book over file with its sheet "Rows" (its header row held)
// given as the file's `rows` rows after the header and, when added, one row
// the file does not hold, all streamed from source as the write writes them;
// -1 when the save fails or the peak cannot be set back.
qint64 streamedSaveKb(wb::Workbook& book, const QString& file, int rows, bool added,
                      std::shared_ptr<const wb::Worksheet::RowSource> source)
{
    wb::Worksheet& sheet = *book.findSheet(QStringLiteral("Rows"));
    std::vector<qint32> sources(size_t(rows) + 1);
    for (int n = 0; n <= rows; ++n)
        sources[size_t(n)] = n;
    if (added)
        sources.push_back(-1);
    sheet.setSourceRows(std::move(sources));
    sheet.setStreamedRows(std::move(source));
    malloc_trim(0);
    const qint64 held = testsupport::statusKb("VmRSS:");
    if (!testsupport::resetPeakResident())
        return -1;
    try {
        book.save(file);
    } catch (const Failure&) {
        return -1;
    }
    return testsupport::statusKb("VmHWM:") - held;
}

// What a transaction of `rows` rows of one text each (each its own, as a
// run's rows are) into a new workbook costs in a child process of its own,
// in kB: the rows in the session's table (inserted, before the commit) and
// the commit's write at its highest beyond them.
struct CommitMemory {
    qint64 tableKb = -1;
    qint64 commitKb = -1;
    qint64 cellsKb = -1;  // the same rows held as a sheet's cells
};

CommitMemory commitMemoryOf(const QString& file, int rows)
{
    return testsupport::inChild([&] {
        CommitMemory m;
        try {
            Connection c(workbookCnStr(file));
            c.executeNonQuery(QStringLiteral("CREATE TABLE \"Rows\" (\"f1\" TEXT)"));
            malloc_trim(0);
            const qint64 before = testsupport::statusKb("VmRSS:");
            c.savepoint();
            for (int n = 0; n < rows; ++n)
                c.insertRow(QStringLiteral("Rows"), {QStringLiteral("f1")}, {QString::number(1'000'000 + n)});
            malloc_trim(0);
            const qint64 held = testsupport::statusKb("VmRSS:");
            m.tableKb = held - before;
            if (testsupport::resetPeakResident()) {
                c.release();
                m.commitKb = testsupport::statusKb("VmHWM:") - held;
            }
        } catch (const Failure&) {
            m.commitKb = -1;
        }
        m.cellsKb = heldKb([&] { return rowsAsCells(0, rows, [](int n) { return QString::number(1'000'000 + n); }); });
        return m;
    });
}

}  // namespace

// A run's commit into a new workbook writes the rows from the session's
// table as it reads them: it holds no model of the sheet, no text of its
// part and no copy read back, so what it holds at its highest grows by less
// than the same rows held as a sheet's cells grow, at four times the rows.
TEST_F(WorkbookStoreFiles, ACommitHoldsLessThanItsRowsAsCellsAtFourTimesTheRows)
{
    constexpr int kRows = 30'000;
    CommitMemory at[2];
    for (int scale : {1, 4}) {
        const QString file = path(QStringLiteral("commit%1.xlsx").arg(scale));
        at[scale / 4] = commitMemoryOf(file, kRows * scale);
        ASSERT_GE(at[scale / 4].commitKb, 0) << "the child could not measure its commit";
        const QStringList rows = sheetText(readBook(file), QStringLiteral("Rows"));
        ASSERT_EQ(rows.size(), kRows * scale + 1);
        EXPECT_EQ(rows.last(), QString::number(1'000'000 + kRows * scale - 1));
    }
    std::printf("the table %lld kB then %lld kB, the commit beyond it %lld kB then %lld kB, the rows held as cells "
                "%lld kB then %lld kB\n",
                static_cast<long long>(at[0].tableKb), static_cast<long long>(at[1].tableKb),
                static_cast<long long>(at[0].commitKb), static_cast<long long>(at[1].commitKb),
                static_cast<long long>(at[0].cellsKb), static_cast<long long>(at[1].cellsKb));
    // Holding the rows as a sheet's cells (a model of the sheet, or a copy
    // read back) grows the commit by at least as much as the cells grow.
    const qint64 cellsGrew = at[1].cellsKb - at[0].cellsKb;
    EXPECT_GT(cellsGrew, 0);
    EXPECT_LT(at[1].commitKb - at[0].commitKb, cellsGrew);
}

namespace {

// The texts of a long sheet's rows (1000000 + n for its row n after the
// header), made as a write asks for them, with row `changed` (0: none)
// given as "changed" and one row "added" after them when asked.
class LongRows : public wb::Worksheet::RowSource {
public:
    LongRows(int rows, int changed, bool added) : rows_(rows), changed_(changed), added_(added) {}
    qsizetype count() const override { return rows_ + (added_ ? 1 : 0); }
    void forEach(const std::function<void(const wb::Worksheet::Row&)>& each) const override
    {
        wb::Worksheet::Row row(1);
        for (int n = 1; n <= rows_; ++n) {
            row[0] = n == changed_ ? QStringLiteral("changed") : QString::number(1'000'000 + n);
            each(row);
        }
        if (added_) {
            row[0] = QStringLiteral("added");
            each(row);
        }
    }

private:
    int rows_, changed_;
    bool added_;
};

// What a session's commit of one row added to a sheet of `rows` rows, or
// of one of its rows changed, holds at its highest beyond what the session
// held before it, in kB; what the writer alone holds writing the same sheet
// from rows it is given as it writes them; and the same rows held as a
// sheet's cells. Each in a child process of its own.
struct LongSheetCommit {
    qint64 commitKb = -1, writerKb = -1, cellsKb = -1;
};

LongSheetCommit longSheetCommitOf(const QString& folder, int rows, bool added)
{
    const QString sessionFile = folder + QStringLiteral("/session.xlsx");
    const QString writerFile = folder + QStringLiteral("/writer.xlsx");
    {
        wb::Workbook book;
        wb::Worksheet& sheet = book.addSheet(QStringLiteral("Rows"));
        sheet.appendRow({QStringLiteral("f1")});
        for (int n = 1; n <= rows; ++n)
            sheet.appendRow({QString::number(1'000'000 + n)});
        book.write(sessionFile);
        book.write(writerFile);
    }
    const int changed = added ? 0 : rows / 2;
    LongSheetCommit m;
    m.commitKb = testsupport::inChild([&]() -> qint64 {
        try {
            Connection c(workbookCnStr(sessionFile));
            c.savepoint();
            if (added)
                c.insertRow(QStringLiteral("Rows"), {QStringLiteral("f1")}, {QStringLiteral("added")});
            else
                c.executeNonQuery(QStringLiteral("UPDATE \"Rows\" SET \"f1\" = 'changed' WHERE rowid = %1").arg(changed));
            malloc_trim(0);
            const qint64 held = testsupport::statusKb("VmRSS:");
            if (!testsupport::resetPeakResident())
                return -1;
            c.release();
            return testsupport::statusKb("VmHWM:") - held;
        } catch (const Failure&) {
            return -1;
        }
    });
    m.writerKb = testsupport::inChild([&]() -> qint64 {
        try {
            wb::Workbook book;
            book.read(writerFile);
            book.findSheet(QStringLiteral("Rows"))->rows().resize(1);
            return streamedSaveKb(book, writerFile, rows, added, std::make_shared<LongRows>(rows, changed, added));
        } catch (const Failure&) {
            return -1;
        }
    });
    m.cellsKb = testsupport::inChild([&] {
        return heldKb([&] { return rowsAsCells(1, rows, [](int n) { return QString::number(1'000'000 + n); }); });
    });
    return m;
}

// What a session that read a long sheet of the file into its table holds,
// in a child process of its own, in kB beyond what the child held before it
// opened the file: after the table's fill; while a commit that adds one row
// to another sheet (which carries the long one as the file has it) has its
// file written, the writer's own work done; and after the commit.
struct FilledMemory {
    qint64 filledKb = -1;
    qint64 writingKb = -1;
    qint64 afterKb = -1;
    qint64 cellsKb = -1;  // the same rows held as a sheet's cells
};

FilledMemory filledMemoryOf(const QString& file, int rows)
{
    return testsupport::inChild([&] {
        FilledMemory m;
        malloc_trim(0);
        const qint64 before = testsupport::statusKb("VmRSS:");
        const auto held = [&] {
            malloc_trim(0);
            return testsupport::statusKb("VmRSS:") - before;
        };
        try {
            Connection c(workbookCnStr(file));
            const Recordset counted = c.execute(QStringLiteral("SELECT COUNT(*) FROM \"Rows\""));
            if (counted.value(0).toDouble() != rows)
                return m;
            m.filledKb = held();
            const auto hook = wb::Workbook::setBeforeReplaceHook([&](const QString&) { m.writingKb = held(); });
            c.executeNonQuery(QStringLiteral("INSERT INTO \"Log\" VALUES ('one more')"));
            wb::Workbook::setBeforeReplaceHook(hook);
            m.afterKb = held();
        } catch (const Failure&) {
            m.afterKb = -1;
        }
        m.cellsKb = heldKb([&] { return rowsAsCells(0, rows, [](int n) { return QStringLiteral("row %1").arg(n); }); });
        return m;
    });
}

}  // namespace

// A commit that adds one row to a long sheet of the file, or changes one of
// its rows, reads the sheet's rows from the session's table as the write
// writes them: beyond what the writer itself holds over the sheet's part,
// what it holds at its highest grows by less than half what the same rows
// held as a sheet's cells grow, at four times the rows.
TEST_F(WorkbookStoreFiles, ACommitOfOneRowOfALongSheetHoldsLessThanItsRowsAsCells)
{
    constexpr int kRows = 30'000;
    for (const bool added : {true, false}) {
        SCOPED_TRACE(added ? "a row added" : "a row changed");
        LongSheetCommit at[2];
        for (int scale : {1, 4}) {
            const QString folder = path(QStringLiteral("long%1%2").arg(added ? 'a' : 'c').arg(scale));
            ASSERT_TRUE(QDir().mkpath(folder));
            at[scale / 4] = longSheetCommitOf(folder, kRows * scale, added);
            ASSERT_GE(at[scale / 4].commitKb, 0) << "the child could not measure its commit";
            ASSERT_GE(at[scale / 4].writerKb, 0) << "the child could not measure the write";
            const QStringList rows = sheetText(readBook(folder + QStringLiteral("/session.xlsx")), QStringLiteral("Rows"));
            ASSERT_EQ(rows.size(), kRows * scale + (added ? 2 : 1));
            EXPECT_EQ(added ? rows.last() : rows[kRows * scale / 2], added ? QStringLiteral("added") : QStringLiteral("changed"));
            EXPECT_EQ(readBook(folder + QStringLiteral("/writer.xlsx")).findSheet(QStringLiteral("Rows"))->rows(),
                      readBook(folder + QStringLiteral("/session.xlsx")).findSheet(QStringLiteral("Rows"))->rows());
        }
        std::printf("%s: the commit %lld kB then %lld kB, the writer alone %lld kB then %lld kB, the rows held as "
                    "cells %lld kB then %lld kB\n",
                    added ? "a row added" : "a row changed", static_cast<long long>(at[0].commitKb),
                    static_cast<long long>(at[1].commitKb), static_cast<long long>(at[0].writerKb),
                    static_cast<long long>(at[1].writerKb), static_cast<long long>(at[0].cellsKb),
                    static_cast<long long>(at[1].cellsKb));
        const qint64 cellsGrew = at[1].cellsKb - at[0].cellsKb;
        EXPECT_GT(cellsGrew, 0);
        EXPECT_LT((at[1].commitKb - at[0].commitKb) - (at[1].writerKb - at[0].writerKb), cellsGrew / 2);
    }
}

// Once a sheet's rows are in its table, the session's model of the file no
// longer holds them: what the session holds after the fill, while its
// commit writes a file that carries the sheet, and after it grows by less
// than the same rows held as a sheet's cells grow, at four times the rows.
TEST_F(WorkbookStoreFiles, AFilledSheetIsHeldByItsTableAloneThroughACommit)
{
    constexpr int kRows = 30'000;
    FilledMemory at[2];
    for (int scale : {1, 4}) {
        const QString file = path(QStringLiteral("filled%1.xlsx").arg(scale));
        {
            wb::Workbook book;
            wb::Worksheet& sheet = book.addSheet(QStringLiteral("Rows"));
            sheet.appendRow({QStringLiteral("f1")});
            for (int n = 0; n < kRows * scale; ++n)
                sheet.appendRow({QStringLiteral("row %1").arg(n)});
            book.addSheet(QStringLiteral("Log")).appendRow({QStringLiteral("note")});
            book.write(file);
        }
        FilledMemory& m = at[scale / 4];
        m = filledMemoryOf(file, kRows * scale);
        ASSERT_GE(m.filledKb, 0) << "the child could not read the sheet";
        ASSERT_GE(m.writingKb, 0) << "the child's commit wrote no file";
        ASSERT_GE(m.afterKb, 0) << "the child's commit failed";
        const wb::Workbook written = readBook(file);
        EXPECT_EQ(sheetText(written, QStringLiteral("Log")), (QStringList{QStringLiteral("note"), QStringLiteral("one more")}));
        const QStringList rows = sheetText(written, QStringLiteral("Rows"));
        ASSERT_EQ(rows.size(), kRows * scale + 1);
        EXPECT_EQ(rows.last(), QStringLiteral("row %1").arg(kRows * scale - 1));
    }
    std::printf("filled %lld kB then %lld kB, writing %lld kB then %lld kB, after %lld kB then %lld kB, the rows held "
                "as cells %lld kB then %lld kB\n",
                static_cast<long long>(at[0].filledKb), static_cast<long long>(at[1].filledKb),
                static_cast<long long>(at[0].writingKb), static_cast<long long>(at[1].writingKb),
                static_cast<long long>(at[0].afterKb), static_cast<long long>(at[1].afterKb),
                static_cast<long long>(at[0].cellsKb), static_cast<long long>(at[1].cellsKb));
    const qint64 cellsGrew = at[1].cellsKb - at[0].cellsKb;
    EXPECT_GT(cellsGrew, 0);
    EXPECT_LT(at[1].filledKb - at[0].filledKb, cellsGrew);
    EXPECT_LT(at[1].writingKb - at[0].writingKb, cellsGrew);
    EXPECT_LT(at[1].afterKb - at[0].afterKb, cellsGrew);
}

namespace {

// The rows after the header of the long sheet below: a text of a few, a
// number and a half, and the row "added" after them when asked.
wb::Worksheet::Row kindRow(int n)
{
    return {QStringLiteral("kind %1").arg(n % 7), double(n), n / 2.0};
}

class KindRows : public wb::Worksheet::RowSource {
public:
    KindRows(int rows, bool added) : rows_(rows), added_(added) {}
    qsizetype count() const override { return rows_ + (added_ ? 1 : 0); }
    void forEach(const std::function<void(const wb::Worksheet::Row&)>& each) const override
    {
        for (int n = 0; n < rows_; ++n)
            each(kindRow(n));
        if (added_)
            each({QStringLiteral("added"), 1.0, 2.0});
    }

private:
    int rows_;
    bool added_;
};

// What a session holds at its highest, in a child process of its own, in kB
// beyond what the child held before it opened the file: while it opens the
// file and fills the table of its long sheet, and through a commit that adds
// one row to that sheet; what the writer alone holds at its highest writing
// the same rows over a copy of the file (writerFile) from rows it is given as
// it writes them; and what a whole read of the file holds, the sheet's rows
// as cells.
struct OpenedMemory {
    qint64 openedKb = -1;
    qint64 committedKb = -1;
    qint64 writerKb = -1;
    qint64 cellsKb = -1;
};

OpenedMemory openedMemoryOf(const QString& file, const QString& writerFile, int rows)
{
    return testsupport::inChild([&] {
        OpenedMemory m;
        malloc_trim(0);
        const qint64 before = testsupport::statusKb("VmRSS:");
        try {
            if (!testsupport::resetPeakResident())
                return m;
            Connection c(workbookCnStr(file));
            if (c.execute(QStringLiteral("SELECT COUNT(*) FROM \"Rows\"")).value(0).toDouble() != rows)
                return m;
            m.openedKb = testsupport::statusKb("VmHWM:") - before;
            c.executeNonQuery(QStringLiteral("INSERT INTO \"Rows\" VALUES ('added', 1, 2)"));
            m.committedKb = testsupport::statusKb("VmHWM:") - before;

            wb::Workbook book;
            std::vector<QString> firstRowsOnly;
            book.readFirstRows(writerFile, &firstRowsOnly);
            m.writerKb = streamedSaveKb(book, writerFile, rows, true, std::make_shared<KindRows>(rows, true));
        } catch (const Failure&) {
            m.writerKb = -1;
        }
        m.cellsKb = heldKb([&] {
            wb::Workbook cells;
            cells.read(file);
            return cells;
        });
        return m;
    });
}

}  // namespace

// A session opening a workbook holds of a long sheet what its table is made
// from, and fills the table from the file a row at a time: what it holds at
// its highest while it opens the file and fills the table, and through a
// commit adding a row to the sheet beyond what the writer alone holds
// writing it, grows by less than the sheet's rows held as cells (a whole
// read of the file) grow, at four times the rows.
TEST_F(WorkbookStoreFiles, OpeningAndFillingALongSheetNeverHoldsItsRowsAsCells)
{
    constexpr int kRows = 30'000;
    OpenedMemory at[2];
    for (int scale : {1, 4}) {
        const QString file = path(QStringLiteral("opened%1.xlsx").arg(scale));
        const QString writerFile = path(QStringLiteral("opened%1w.xlsx").arg(scale));
        {
            wb::Workbook book;
            wb::Worksheet& sheet = book.addSheet(QStringLiteral("Rows"));
            sheet.appendRow({QStringLiteral("kind"), QStringLiteral("n"), QStringLiteral("half")});
            for (int n = 0; n < kRows * scale; ++n)
                sheet.appendRow(kindRow(n));
            book.write(file);
            book.write(writerFile);
        }
        OpenedMemory& m = at[scale / 4];
        m = openedMemoryOf(file, writerFile, kRows * scale);
        ASSERT_GE(m.openedKb, 0) << "the child could not read the sheet";
        ASSERT_GE(m.committedKb, 0) << "the child's commit failed";
        ASSERT_GE(m.writerKb, 0) << "the child could not measure the writer";
        const QStringList rows = sheetText(readBook(file), QStringLiteral("Rows"));
        ASSERT_EQ(rows.size(), kRows * scale + 2);
        EXPECT_EQ(rows[1], QStringLiteral("kind 0|0|0"));
        EXPECT_EQ(rows.last(), QStringLiteral("added|1|2"));
        EXPECT_EQ(readBook(writerFile).findSheet(QStringLiteral("Rows"))->rows(),
                  readBook(file).findSheet(QStringLiteral("Rows"))->rows());
    }
    std::printf("opened and filled %lld kB then %lld kB, through the commit %lld kB then %lld kB, the writer alone "
                "%lld kB then %lld kB, the rows held as cells %lld kB then %lld kB\n",
                static_cast<long long>(at[0].openedKb), static_cast<long long>(at[1].openedKb),
                static_cast<long long>(at[0].committedKb), static_cast<long long>(at[1].committedKb),
                static_cast<long long>(at[0].writerKb), static_cast<long long>(at[1].writerKb),
                static_cast<long long>(at[0].cellsKb), static_cast<long long>(at[1].cellsKb));
    const qint64 cellsGrew = at[1].cellsKb - at[0].cellsKb;
    EXPECT_GT(cellsGrew, 0);
    EXPECT_LT(at[1].openedKb - at[0].openedKb, cellsGrew);
    EXPECT_LT((at[1].committedKb - at[0].committedKb) - (at[1].writerKb - at[0].writerKb), cellsGrew);
}

// After a write the session reads its sheets as a reader of the file does,
// whether it read the file back (numbers, formulas) or knew what it wrote
// (texts, empty texts, rows and columns left empty): its sheet views give
// what a session of another thread, which reads the file, gives.
TEST_F(WorkbookStoreFiles, AfterAWriteTheSessionReadsWhatTheFileHolds)
{
    const struct {
        const char* name;
        const char* create;
        std::vector<const char*> inserts;
    } cases[] = {
        {"texts", "CREATE TABLE \"Rows\" (\"a\" TEXT, \"b\" TEXT)", {"INSERT INTO \"Rows\" VALUES ('x', 'y')", "INSERT INTO \"Rows\" VALUES ('z', 'w')"}},
        {"an empty text and empty rows at the end", "CREATE TABLE \"Rows\" (\"a\" TEXT, \"b\" TEXT)",
         {"INSERT INTO \"Rows\" VALUES ('x', '')", "INSERT INTO \"Rows\" VALUES (NULL, 'y')", "INSERT INTO \"Rows\" VALUES (NULL, NULL)",
          "INSERT INTO \"Rows\" VALUES (NULL, NULL)"}},
        {"a column left empty", "CREATE TABLE \"Rows\" (\"a\" TEXT, \"b\" TEXT, \"c\" TEXT)",
         {"INSERT INTO \"Rows\" VALUES ('x', NULL, NULL)", "INSERT INTO \"Rows\" VALUES (NULL, 'y', NULL)"}},
        {"an empty row between", "CREATE TABLE \"Rows\" (\"a\" TEXT)",
         {"INSERT INTO \"Rows\" VALUES ('x')", "INSERT INTO \"Rows\" VALUES (NULL)", "INSERT INTO \"Rows\" VALUES ('y')"}},
        {"numbers and texts", "CREATE TABLE \"Rows\" (\"a\" TEXT, \"n\" REAL)",
         {"INSERT INTO \"Rows\" VALUES ('x', 1.5)", "INSERT INTO \"Rows\" VALUES ('0012', 3)"}},
        {"a header and no rows", "CREATE TABLE \"Rows\" (\"a\" TEXT, \"b\" TEXT)", {}},
    };
    int round = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const QString file = path(QStringLiteral("back%1.xlsx").arg(++round));
        Connection c(workbookCnStr(file));
        c.executeNonQuery(QString::fromLatin1(k.create));
        c.savepoint();
        for (const char* insert : k.inserts)
            c.executeNonQuery(QString::fromLatin1(insert));
        c.release();
        const QString view = QStringLiteral("SELECT * FROM [Rows$]");
        const QStringList here = rowsOf(c, view);
        QStringList fresh;
        std::thread([&] {
            Connection other(workbookCnStr(file));
            fresh = rowsOf(other, view);
        }).join();
        EXPECT_EQ(here.join(u'/').toStdString(), fresh.join(u'/').toStdString());
        // And a second write on the same session starts from what the first wrote.
        c.executeNonQuery(QStringLiteral("INSERT INTO \"Rows\" (\"a\") VALUES ('last')"));
        const QStringList rows = sheetText(readBook(file), QStringLiteral("Rows"));
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_TRUE(rows.last().startsWith(QStringLiteral("last"))) << rows.join(u'/').toStdString();
        EXPECT_EQ(rows.size(), 2 + qsizetype(k.inserts.size())) << rows.join(u'/').toStdString();
    }
}

// A commit reads the file's rows of a changed sheet from the session's
// table as it writes them: the Booleans and dates the file holds stay
// Booleans and dates, and afterwards the session's sheet view, and a later
// commit that leaves the sheet as it is, give what the file holds.
TEST_F(WorkbookStoreFiles, TheRowsACommitStreamedReadAsTheFileHoldsThem)
{
    const struct {
        const char* name;
        const char* statement;
        QStringList rows;  // the sheet's rows after the commit
    } cases[] = {
        {"a row changed and one added",
         "UPDATE \"Rows\" SET \"a\" = 'changed' WHERE \"a\" = 'y'; INSERT INTO \"Rows\" (\"a\") VALUES ('added')",
         {"a|b|c", "x|TRUE|date 2024-01-02T03:04:05Z", "changed|FALSE|date 2024-02-03T00:00:00Z", "z", "added"}},
        {"a row removed", "DELETE FROM \"Rows\" WHERE \"a\" = 'x'",
         {"a|b|c", "y|FALSE|date 2024-02-03T00:00:00Z", "z"}},
    };
    int round = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const QString file = path(QStringLiteral("streamed%1.xlsx").arg(++round));
        {
            wb::Workbook made;
            wb::Worksheet& sheet = made.addSheet(QStringLiteral("Rows"));
            sheet.appendRow({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
            sheet.appendRow({QStringLiteral("x"), true, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC)});
            sheet.appendRow({QStringLiteral("y"), false, QDateTime(QDate(2024, 2, 3), QTime(0, 0), Qt::UTC)});
            sheet.appendRow({QStringLiteral("z")});
            made.write(file);
        }
        Connection c(workbookCnStr(file));
        c.savepoint();
        for (const QString& statement : QString::fromLatin1(k.statement).split(QStringLiteral("; ")))
            c.executeNonQuery(statement);
        c.release();
        EXPECT_EQ(sheetText(readBook(file), QStringLiteral("Rows")), k.rows);
        const QString view = QStringLiteral("SELECT * FROM [Rows$]");
        const QStringList here = rowsOf(c, view);
        QStringList fresh;
        std::thread([&] {
            Connection other(workbookCnStr(file));
            fresh = rowsOf(other, view);
        }).join();
        EXPECT_EQ(here, fresh);
        EXPECT_EQ(here.size(), k.rows.size() - 1);
        // A later commit of another table carries the sheet as the file has it.
        c.executeNonQuery(QStringLiteral("CREATE TABLE \"Other\" (\"n\" TEXT)"));
        c.executeNonQuery(QStringLiteral("INSERT INTO \"Other\" VALUES ('1')"));
        const wb::Workbook after = readBook(file);
        EXPECT_EQ(sheetText(after, QStringLiteral("Rows")), k.rows);
        EXPECT_EQ(sheetText(after, QStringLiteral("Other")), (QStringList{QStringLiteral("n"), QStringLiteral("1")}));
    }
}

// A full sheet refuses the row past it and every later one; rows the
// statements remove (a DELETE without WHERE passes no row to SQLite's
// update hook) make room again.
TEST_F(WorkbookStoreFiles, AFullSheetRefusesEveryLaterRowUntilRowsAreRemoved)
{
    const qint64 previous = WorkbookSession::setSheetRowLimit(4);
    const QString file = path(QStringLiteral("full.xlsx"));
    Connection c(workbookCnStr(file));
    c.executeNonQuery(QStringLiteral("CREATE TABLE \"Rows\" (\"n\" TEXT)"));
    c.savepoint();
    QStringList refused;
    for (int i = 1; i <= 5; ++i) {
        try {
            c.insertRow(QStringLiteral("Rows"), {QStringLiteral("n")}, {QString::number(i)});
        } catch (const Failure& f) {
            refused << QString::number(i);
            EXPECT_TRUE(f.description().contains(QStringLiteral("The sheet Rows is full"))) << f.description().toStdString();
        }
    }
    c.release();
    EXPECT_EQ(refused, (QStringList{QStringLiteral("4"), QStringLiteral("5")}));
    EXPECT_EQ(sheetText(readBook(file), QStringLiteral("Rows")),
              (QStringList{QStringLiteral("n"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    c.executeNonQuery(QStringLiteral("DELETE FROM \"Rows\""));
    for (int i = 6; i <= 8; ++i)
        c.insertRow(QStringLiteral("Rows"), {QStringLiteral("n")}, {QString::number(i)});
    EXPECT_THROW(c.insertRow(QStringLiteral("Rows"), {QStringLiteral("n")}, {QStringLiteral("9")}), Failure);
    c.savepoint();
    c.executeNonQuery(QStringLiteral("DELETE FROM \"Rows\" WHERE \"n\" = '6'"));
    c.rollbackTo();
    EXPECT_THROW(c.insertRow(QStringLiteral("Rows"), {QStringLiteral("n")}, {QStringLiteral("9")}), Failure);
    WorkbookSession::setSheetRowLimit(previous);
    EXPECT_EQ(sheetText(readBook(file), QStringLiteral("Rows")),
              (QStringList{QStringLiteral("n"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")}));
}

// A refused row costs the same whatever the sheet holds: neither the sheet
// views nor the row count are made again from every row for each refusal.
TEST_F(WorkbookStoreFiles, RefusedRowsOfAFullSheetCostTheSameAtFourTimesItsRows)
{
    int round = 0;
    int refusals = 300;
    const auto refusing = [&](int scale) {
        const qint64 rows = 2000 * scale;
        const qint64 previous = WorkbookSession::setSheetRowLimit(rows + 1);
        Connection c(workbookCnStr(path(QStringLiteral("cost%1.xlsx").arg(++round))));
        c.executeNonQuery(QStringLiteral("CREATE TABLE \"Rows\" (\"n\" TEXT)"));
        c.executeNonQuery(QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ?) "
                                         "INSERT INTO \"Rows\" SELECT i FROM k"),
                          {qint32(rows)});
        c.savepoint();
        const qint64 start = testsupport::threadCpuNanos();
        for (int i = 0; i < refusals; ++i)
            EXPECT_THROW(c.insertRow(QStringLiteral("Rows"), {QStringLiteral("n")}, {QStringLiteral("x")}), Failure);
        const qint64 spent = testsupport::threadCpuNanos() - start;
        c.release();
        WorkbookSession::setSheetRowLimit(previous);
        return spent;
    };
    // The baseline: sixteen lookups of one row by its rowid in a plain
    // SQLite table of as many rows for each refusal, each costing the same
    // at either size, back to back with the refusals.
    const auto lookingUp = [&](int scale) {
        const qint64 rows = 2000 * scale;
        sqlite3* db = nullptr;
        sqlite3_open(":memory:", &db);
        const auto closing = qScopeGuard([db] { sqlite3_close(db); });
        const QByteArray fill = "CREATE TABLE \"Rows\" (\"n\" TEXT); WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL "
                                "SELECT i + 1 FROM k WHERE i < " + QByteArray::number(rows) +
                                ") INSERT INTO \"Rows\" SELECT i FROM k";
        sqlite3_exec(db, fill.constData(), nullptr, nullptr, nullptr);
        const qint64 start = testsupport::threadCpuNanos();
        for (int i = 0; i < 16 * refusals; ++i) {
            sqlite3_stmt* q = nullptr;
            sqlite3_prepare_v2(db, "SELECT * FROM \"Rows\" WHERE rowid = ?", -1, &q, nullptr);
            sqlite3_bind_int64(q, 1, 1 + i % rows);
            EXPECT_EQ(sqlite3_step(q), SQLITE_ROW);
            sqlite3_finalize(q);
        }
        return testsupport::threadCpuNanos() - start;
    };
    // As many refusals as the smaller sheet needs to take a time worth
    // comparing.
    testsupport::BaselinedGrowth growth = testsupport::growthOverBaselineAt(2000, "rows", refusing, lookingUp, 2);
    while (!growth.step.timed() && refusals < 300 * 256) {
        const double more =
            double(testsupport::kLeastTimedNanos) * 1.5 / double(std::max<qint64>(growth.step.smallNanos, 1));
        refusals *= int(std::clamp(more, 2.0, 16.0));
        growth = testsupport::growthOverBaselineAt(2000, "rows", refusing, lookingUp, 2);
    }
    EXPECT_TRUE(testsupport::isLinearOverBaseline(growth)) << refusals << " refusals";
}

}  // namespace
