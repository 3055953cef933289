/*
 * Tests the SQL tool: the pane that runs a statement, its object browser, its exports, and the
 * tabbed window around it. A test gives an SQLEditorMiniForm a connection string and a query,
 * calls Run or RunToExcel, and reads the outcome from the caption or from the message cell in the
 * grid. The SqlPane fixture supplies catalogs on the own server, a temporary folder for files and
 * a prompter that answers file questions from a queue. A contrast runs through the export tests:
 * Run may change data, while an export must refuse to and leave the store as it was. The MariaDB
 * tests need a server, which they prepare through an admin connection of their own.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTreeWidget>

#include "editor/shell/RecordsetModel.h"
#include "editor/testrun/QueryFileText.h"
#include "editor/testrun/SQLEditor.h"
#include "editor/testrun/SQLEditorMiniForm.h"
#include "editor/testrun/TestRunWindows.h"
#include "platform/data/Connection.h"
#include "platform/data/ConnectionString.h"
#include "platform/data/DataErrors.h"
#include "platform/data/OwnServer.h"
#include "platform/data/SqliteFile.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/WorkbookFileLock.h"
#include "tests/support/FileBytes.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/OpenpyxlScript.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/ScriptedPrompter.h"

namespace {

// Swaps only the catalog in the rules database's connection string, so the result points at
// another catalog of the same own server.
QString ownCn(const QString& catalog)
{
    db::ConnectionString cn = db::ConnectionString::parse(RulesDbFixture::rulesCnStr());
    cn.set("Initial Catalog", catalog);
    return cn.render();
}

// The grid's message cell, or "" when the grid shows rows.
QString messageOf(SQLEditorMiniForm& pane)
{
    // A message is a grid with exactly one column headed Message. Anything else, a grid without a
    // model included, counts as rows and gives the empty text.
    auto* m = qobject_cast<RecordsetModel*>(pane.grid()->model());
    if (!m || m->columnCount() != 1 || m->headerData(0, Qt::Horizontal).toString() != "Message")
        return QString();
    return m->value(0, 0).toString();
}

// Answers -1 for a grid without a model, which tells it from a result with 0 rows.
int gridRows(SQLEditorMiniForm& pane)
{
    return pane.grid()->model() ? pane.grid()->model()->rowCount() : -1;
}

// One text for each top node with its children in brackets, as in Shop(Orders); a node without
// children gives Empty().
QStringList treeText(const QTreeWidget* tree)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* top = tree->topLevelItem(i);
        QStringList children;
        for (int c = 0; c < top->childCount(); ++c)
            children << top->child(c)->text(0);
        out << top->text(0) + "(" + children.join(",") + ")";
    }
    return out;
}

// An empty child asks for the top node itself. Returns null when nothing matches, so tests can
// check that a node is there.
QTreeWidgetItem* findNode(QTreeWidget* tree, const QString& parent, const QString& child)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = tree->topLevelItem(i);
        if (top->text(0) != parent)
            continue;
        if (child.isEmpty())
            return top;
        for (int c = 0; c < top->childCount(); ++c)
            if (top->child(c)->text(0) == child)
                return top->child(c);
    }
    return nullptr;
}

// The connection string the Query Editor is given for a workbook file.
QString workbookCn(const QString& file)
{
    // The quotation marks keep the semicolon after 8.0 inside the value; without them it would end
    // Extended Properties.
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file +
           ";Extended Properties=\"Excel 8.0;\";Persist Security Info=False";
}

// Own-server catalogs Shop (Orders, 12 rows), Empty (no tables) and Broken (no SQLite file).
class SqlPane : public ::testing::Test {
protected:
    void SetUp() override
    {
        db::OwnServer::create("Shop");
        db::OwnServer::create("Empty");
        db::Connection c(ownCn("Shop"));
        c.executeNonQuery("CREATE TABLE Orders (id INTEGER, title TEXT, price REAL)");
        for (int i = 1; i <= 12; ++i)
            c.executeNonQuery("INSERT INTO Orders VALUES (?, ?, ?)", {Variant(qint32(i)), Variant(QString("T%1").arg(i)),
                                                                      Variant(i * 1.5)});
        // Written straight to the catalog's path instead of being created as a database, so the
        // server lists it but cannot read it.
        QFile broken(db::OwnServer::catalogPath("Broken"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("this is no database file, just text long enough to be read as one");
    }
    // Counts through a connection of its own, so it sees what reached the database and not what
    // the pane shows. The condition goes into the statement as it is.
    int orders(const char* where = "1 = 1")
    {
        db::Connection c(ownCn("Shop"));
        return c.execute(QString("SELECT COUNT(*) FROM Orders WHERE ") + where).value(0).toInt32();
    }

    // The SQLite file "shop.db" in the test's folder, made by the
    // statements; its connection string.
    QString sqliteShop(std::initializer_list<const char*> statements)
    {
        const QString file = dir.filePath("shop.db");
        const QString cn = "Provider=SQLite;Data Source=" + file;
        db::SqliteFile::create(file);
        db::Connection c(cn);
        for (const char* sql : statements)
            c.executeNonQuery(sql);
        return cn;
    }

    // The workbook "book.xlsx" in the test's folder: the sheet "Orders" with
    // the column Title holding a and b, then empty sheets of the given names;
    // its path.
    QString ordersBook(const QStringList& emptySheets = {})
    {
        const QString file = dir.filePath("book.xlsx");
        wb::Workbook book;
        wb::Worksheet& s = book.addSheet("Orders");
        // Rows and columns count from 0, and row 0 holds the column names, so the sheet has two
        // rows of data.
        s.setCell(0, 0, QString("Title"));
        s.setCell(1, 0, QString("a"));
        s.setCell(2, 0, QString("b"));
        for (const QString& name : emptySheets)
            book.addSheet(name);
        book.write(file);
        return file;
    }

    RulesDbFixture db;
    // Answers the questions for a file name: a test queues a path, or an empty one for Cancel.
    ScriptedPrompter prompter;
    QTemporaryDir dir;
};

}  // namespace

TEST(SqlPaneText, FirstErrorLineTabSeparatedAndMessages)
{
    // Only the text before the first line break stays, and an apostrophe becomes a blank.
    EXPECT_EQ(SQLEditorMiniForm::GetFirstErrorLine("a\r\nb"), "a");
    EXPECT_EQ(SQLEditorMiniForm::GetFirstErrorLine("it's"), "it s");
    EXPECT_EQ(SQLEditorMiniForm::GetFirstErrorLine("whole line"), "whole line");
    EXPECT_EQ(SQLEditorMiniForm::exportMessage(0, "/p/x.tsv"), "0 rows successfully written to /p/x.tsv.");

    std::vector<db::FieldInfo> fields{db::FieldInfo::make("Na\tme", db::FieldType::VarChar),
                                      db::FieldInfo::make("When", db::FieldType::Date),
                                      db::FieldInfo::make("N", db::FieldType::Double)};
    QBuffer empty;
    empty.open(QIODevice::WriteOnly);
    SQLEditorMiniForm::writeTabSeparated(db::Recordset::fromRows(fields, {}), empty);
    // The header line is written even without rows. A tab inside a name becomes a blank, since it
    // would otherwise start a new column.
    EXPECT_EQ(empty.data(), "Na me\tWhen\tN\r\n");

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    SQLEditorMiniForm::writeTabSeparated(
        db::Recordset::fromRows(fields, {{Variant(QString("a\tb\r\nc")), Variant(::Date::fromParts(2024, 5, 6, 0, 0, 0)),
                                          Variant(2.5)},
                                         {Variant(QString::fromUtf8("Straße 東京")), Variant::null(), Variant::null()}}),
        out);
    // Each tab, CR or LF inside a cell becomes one blank, so the CR LF between b and c leaves two.
    // Null cells are empty, which is why the last row ends in two tabs, and the text is written as
    // UTF-8.
    EXPECT_EQ(out.data(), QByteArray("Na me\tWhen\tN\r\na b  c\t2024-05-06 00:00:00\t2.5\r\n") + "Straße 東京\t\t\r\n");

    // The sheet takes the file's name without folder and extension. Characters such as brackets,
    // colon and apostrophe become underscores, so the closing bracket and the colon side by side
    // give two.
    EXPECT_EQ(SQLEditorMiniForm::sheetNameFor("/d/a[1]:b.xlsx"), "a_1__b");
    EXPECT_EQ(SQLEditorMiniForm::sheetNameFor("/d/'quoted'.xls"), "_quoted_");
    // Nothing is left before the extension here, so a default name steps in. The next case cuts 40
    // characters to 31, the longest name a sheet may have.
    EXPECT_EQ(SQLEditorMiniForm::sheetNameFor("/d/.xlsx"), "Sheet1");
    EXPECT_EQ(SQLEditorMiniForm::sheetNameFor("/d/" + QString(40, 'x') + ".xlsx"), QString(31, 'x'));
}

// Only a refused change through a $ name gets the name to use; Sheet1$,
// which may stand for a sheet of another name, is pointed to the left pane.
TEST(SqlPaneText, ARefusedChangeThroughASheetViewNamesTheSheetToUse)
{
    const QString hint = ": a name ending in $ is a read-only view of a sheet; to change its rows, use the sheet's own name";
    // The sheet's name is the part between the word table and the final $, put in brackets with a
    // closing bracket inside it doubled: Pri]ces 2 becomes [Pri]]ces 2]. A line of any other form
    // comes back as it was, even one that mentions Orders$ for a different reason.
    const std::vector<std::pair<QString, QString>> cases = {
        {"table _ITEMS$ may not be modified", "table _ITEMS$ may not be modified" + hint + ", [_ITEMS]."},
        {"table Pri]ces 2$ may not be modified", "table Pri]ces 2$ may not be modified" + hint + ", [Pri]]ces 2]."},
        {"table Sheet1$ may not be modified", "table Sheet1$ may not be modified" + hint + " as the left pane lists it."},
        {"table Orders may not be modified", "table Orders may not be modified"},
        {"no such table: Orders$", "no such table: Orders$"},
    };
    for (const auto& [line, said] : cases)
        EXPECT_EQ(SQLEditorMiniForm::withSheetNameToChange(line), said) << line.toStdString();
}

TEST(SqlPaneText, QueryFilesInRichTextOrPlainText)
{
    EXPECT_EQ(QueryFileText::decode("{\\rtf1\\ansi{\\fonttbl{\\f0 Courier;}}{\\colortbl;\\red0\\green0\\blue0;}"
                                    "{\\*\\generator x;}\\f0 SELECT *\\par FROM [Orders$]\\tab -- caf\\'e9 \\u8364?\\line "
                                    "\\{x\\}}"),
              QString::fromUtf8("SELECT *\nFROM [Orders$]\t-- café €\n{x}"));
    // The two bytes are one valid UTF-8 character. In the next case e9 80 is a UTF-8 sequence cut
    // short, so the file is read with one byte to a character instead.
    EXPECT_EQ(QueryFileText::decode("SELECT 'Stra\xc3\x9f" "e'"), QString::fromUtf8("SELECT 'Straße'"));
    EXPECT_EQ(QueryFileText::decode("SELECT '\xe9\x80'"), QString::fromUtf8("SELECT 'é€'"));  // Windows-1252
    // The text ends where the outer group closes; surplus braces and what follows them are
    // dropped.
    EXPECT_EQ(QueryFileText::decode("{\\rtf1 a}}}b"), "a");
}

TEST(SqlPaneText, BrowserKindAndNodeQueries)
{
    using K = SQLEditorMiniForm::BrowserKind;
    // The provider decides the kind. The same Jet provider has no browser for an .mdb file but has
    // one for a workbook, and a string without a provider has none.
    EXPECT_EQ(SQLEditorMiniForm::browserKind("Provider=sqloledb;Data Source=(local)\\TallowindStd;Initial Catalog=ExcelReports"),
              K::OwnServer);
    EXPECT_EQ(SQLEditorMiniForm::browserKind("Provider=SQLite;Data Source=/d/x.db"), K::SqliteFile);
    EXPECT_EQ(SQLEditorMiniForm::browserKind("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/d/a.mdb"), K::None);
    EXPECT_EQ(SQLEditorMiniForm::browserKind("DSN=x"), K::None);
    // Each kind of store quotes names in its own way and doubles the closing mark inside them: a
    // quotation mark here, a backtick for MySql, a closing bracket for SqlServer. The limit is
    // LIMIT 1000 or TOP 1000, and the query for a workbook's sheet has none.
    EXPECT_EQ(SQLEditorMiniForm::queryForNode(K::OwnServer, "Shop", "Or\"ders"), "SELECT * \r\nFROM \"Or\"\"ders\" LIMIT 1000");
    EXPECT_EQ(SQLEditorMiniForm::queryForNode(K::SqliteFile, "x.db", "Or\"ders"), "SELECT * \r\nFROM \"Or\"\"ders\" LIMIT 1000");
    EXPECT_EQ(SQLEditorMiniForm::queryForNode(K::MySql, "Sh`op", "Orders"), "SELECT * \r\nFROM `Sh``op`.`Orders` LIMIT 1000");
    EXPECT_EQ(SQLEditorMiniForm::queryForNode(K::SqlServer, "Sh]op", "Orders"), "SELECT TOP 1000 * \r\nFROM [Sh]]op].dbo.[Orders]");
    EXPECT_EQ(SQLEditorMiniForm::queryForNode(K::Workbook, "book.xlsx", "Or]ders"), "SELECT * \r\nFROM [Or]]ders$]");
}

TEST_F(SqlPane, RunShowsRowsCountsAndMessages)
{
    SQLEditorMiniForm pane;
    pane.resize(600, 400);
    pane.show();
    // Neither a query nor a connection is set: the missing query is named first, and the missing
    // connection only once there is a query.
    pane.Run();
    EXPECT_EQ(messageOf(pane), "You must enter a valid SQL Statement.  For example: 'SELECT * from [Table]' ");
    EXPECT_EQ(pane.caption(), "Results");
    pane.setQuery("select 1");
    pane.Run();
    EXPECT_EQ(messageOf(pane), "No connection specified.  Please reconnect.");

    pane.setConnectionString(ownCn("Shop"));
    pane.setQuery("SELECT * FROM Orders");
    pane.Run();
    EXPECT_EQ(pane.caption(), "12 rows");
    EXPECT_EQ(gridRows(pane), 12);
    EXPECT_EQ(messageOf(pane), "");

    // A selection runs alone.
    pane.setQuery("SELECT * FROM Orders\nSELECT id FROM Orders WHERE id < 4");
    QTextCursor cursor = pane.queryBox()->textCursor();
    // Selects from the end of the text back to the start of its last line, so only the second
    // SELECT is run; ids 1 to 3 give the three rows. Both lines together would be no valid
    // statement.
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    pane.queryBox()->setTextCursor(cursor);
    pane.Run();
    EXPECT_EQ(pane.caption(), "3 rows");

    pane.setQuery("selec 1");
    pane.Run();
    const QString error = messageOf(pane);
    EXPECT_TRUE(error.contains("syntax error")) << error.toStdString();
    // The error went through the same shortening as in GetFirstErrorLine, so neither an apostrophe
    // nor a line break is left.
    EXPECT_FALSE(error.contains('\'') || error.contains('\n'));
    EXPECT_EQ(pane.caption(), "Results");

    pane.setQuery("UPDATE Orders SET price = price + 1");
    pane.Run();
    EXPECT_EQ(messageOf(pane), "12 rows affected.");
    // Two statements are refused as a whole. Had the first one run before the refusal, the titles
    // would be x, which the counts below rule out.
    pane.setQuery("UPDATE Orders SET title = 'x'; DELETE FROM Orders");
    pane.Run();
    // The library report's first line keeps its blank before the line break.
    EXPECT_EQ(messageOf(pane).toStdString(), "Only one statement can be run at a time. ");
    EXPECT_EQ(orders(), 12);
    EXPECT_EQ(orders("title = 'x'"), 0);

    // Messages need no database: they show with the rules database gone too.
    db::OwnServer::drop("TallowindDB");
    pane.setConnectionString(QString());
    pane.Run();
    EXPECT_EQ(messageOf(pane), "No connection specified.  Please reconnect.");
}

TEST_F(SqlPane, OwnServerBrowserListsEveryCatalogAndSwitchesOnDoubleClick)
{
    SQLEditorMiniForm pane;
    pane.show();
    // The connection names one catalog, but the browser lists those of the whole server.
    pane.setConnectionString(ownCn("TallowindDB"));
    pane.LoadOrHideObjectBrowser();
    const QStringList tree = treeText(pane.objectBrowser());
    // Three catalogs come from SetUp and the fourth is the rules database. The unreadable one gets
    // a node without children and does not stop the others from being listed.
    ASSERT_EQ(tree.size(), 4) << tree.join(" ").toStdString();
    EXPECT_EQ(tree[0], "Broken()");
    EXPECT_EQ(tree[1], "Empty()");
    EXPECT_EQ(tree[2], "Shop(Orders)");
    EXPECT_TRUE(tree[3].startsWith("TallowindDB(")) << tree[3].toStdString();

    pane.treeDoubleClicked(findNode(pane.objectBrowser(), "Shop", QString()));  // a database node: nothing
    EXPECT_EQ(pane.queryBox()->toPlainText(), "");
    pane.treeDoubleClicked(findNode(pane.objectBrowser(), "Shop", "Orders"));
    // A double click on a table does three things: it writes the query, moves the connection to
    // the table's catalog and runs the query.
    EXPECT_EQ(pane.Query(), "SELECT * \r\nFROM \"Orders\" LIMIT 1000");
    EXPECT_EQ(db::ConnectionString::parse(pane.ConnectionString()).get("Initial Catalog"), "Shop");
    EXPECT_EQ(pane.caption(), "12 rows");
}

// An SQLite file's browser lists its tables and views under the file's name.
TEST_F(SqlPane, SqliteFileBrowserListsTablesAndViews)
{
    // The quotation mark in the table's name checks that the name is quoted on its way from the
    // tree into the query.
    const QString cn = sqliteShop({"CREATE TABLE \"Or\"\"ders\" (Title TEXT)",
                                   "INSERT INTO \"Or\"\"ders\" VALUES ('a'), ('b')",
                                   "CREATE VIEW Titles AS SELECT Title FROM \"Or\"\"ders\""});
    SQLEditorMiniForm pane;
    pane.show();
    pane.setConnectionString(cn);
    pane.LoadOrHideObjectBrowser();
    EXPECT_FALSE(pane.browserHidden());
    EXPECT_EQ(treeText(pane.objectBrowser()), (QStringList{"shop.db(Or\"ders,Titles)"}));
    pane.treeDoubleClicked(findNode(pane.objectBrowser(), "shop.db", "Or\"ders"));
    EXPECT_EQ(pane.Query(), "SELECT * \r\nFROM \"Or\"\"ders\" LIMIT 1000");
    EXPECT_EQ(pane.caption(), "2 rows");
    // A file holds a single database, so a double click leaves the connection string alone, unlike
    // on the own server.
    EXPECT_EQ(pane.ConnectionString(), cn);
}

TEST_F(SqlPane, WorkbookBrowserReadsSheetsAndOtherStoresHideIt)
{
    const QString file = ordersBook({"Notes"});
    const QString cn = workbookCn(file);
    SQLEditorMiniForm pane;
    pane.show();
    pane.setConnectionString(cn);
    pane.LoadOrHideObjectBrowser();
    EXPECT_EQ(treeText(pane.objectBrowser()), (QStringList{"book.xlsx(Orders,Notes)"}));
    pane.treeDoubleClicked(findNode(pane.objectBrowser(), "book.xlsx", "Orders"));
    // The node shows the sheet's plain name, while the query reads it through the name ending in
    // $. The change below uses the plain name.
    EXPECT_EQ(pane.Query(), "SELECT * \r\nFROM [Orders$]");
    EXPECT_EQ(pane.caption(), "2 rows");
    pane.setQuery("INSERT INTO Orders (Title) VALUES ('c')");
    pane.Run();
    EXPECT_EQ(messageOf(pane), "1 rows affected.");
    // A change through the sheet's $ name says the name that takes it.
    pane.setQuery("UPDATE [Orders$] SET Title = 'z'");
    pane.Run();
    EXPECT_EQ(messageOf(pane), "table Orders$ may not be modified: a name ending in $ is a read-only view of a sheet; "
                               "to change its rows, use the sheet's own name, [Orders].")
        << messageOf(pane).toStdString();
    pane.setQuery("UPDATE [Orders] SET Title = 'z' WHERE Title = 'c'");
    pane.Run();
    EXPECT_EQ(messageOf(pane), "1 rows affected.");
    wb::Workbook back;
    back.read(file);
    // The changes must have gone into the sheet itself and not have left a second one named
    // Orders$ in the file.
    EXPECT_EQ(back.findSheet("Orders$"), nullptr);
    ASSERT_NE(back.findSheet("Orders"), nullptr);

    // Neither store has a browser: one string names no provider, the other an .mdb file. The panel
    // must be hidden, not merely empty.
    for (const QString& other : {QString("DSN=x"), QString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/d/a.mdb")}) {
        SQLEditorMiniForm p;
        p.show();
        p.setConnectionString(other);
        p.LoadOrHideObjectBrowser();
        EXPECT_TRUE(p.browserHidden()) << other.toStdString();
        EXPECT_FALSE(p.objectBrowser()->isVisible());
    }
}

TEST_F(SqlPane, ExportsWriteWorkbooksAndSayWhatHappened)
{
    SQLEditorMiniForm pane;
    pane.show();
    pane.setConnectionString(ownCn("Shop"));
    pane.setQuery("SELECT id, title, price FROM Orders ORDER BY id");
    for (const QString& name : {QString("out.xlsx"), QString("old.xls")}) {
        const QString path = dir.filePath(name);
        // The second argument chooses the form: false writes a workbook, true tab separated text.
        pane.RunToExcel(path, false);
        EXPECT_EQ(messageOf(pane), "12 rows successfully written to " + path + ".");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // These four bytes open a zip archive, the form of an .xlsx file; a name ending in .xls
        // gets the same contents.
        EXPECT_TRUE(f.read(4).startsWith("PK\x03\x04")) << name.toStdString();
        wb::Workbook book;
        book.read(path);
        const wb::Worksheet& s = book.sheet(0);
        EXPECT_EQ(s.name(), QFileInfo(name).completeBaseName());
        EXPECT_EQ(std::get<QString>(s.cell(0, 1)), "title");
        // Row 0 holds the column names, so row 12 is the twelfth order. Numbers come back from a
        // workbook as double, the whole number id included.
        EXPECT_EQ(std::get<double>(s.cell(12, 0)), 12.0);
        EXPECT_EQ(std::get<double>(s.cell(1, 2)), 1.5);
    }
    const QString tsv = dir.filePath("out.tsv");
    pane.RunToExcel(tsv, true);
    QFile t(tsv);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    // Splitting at LF leaves the CR at the end of each line, as the header shows below.
    const QList<QByteArray> lines = t.readAll().split('\n');
    EXPECT_EQ(lines.size(), 14);  // header, 12 rows, and the empty text after the last CR LF
    EXPECT_EQ(lines[0], "id\ttitle\tprice\r");

    // A path below a regular file: an error line, no success message, no file.
    QFile plain(dir.filePath("plain"));
    // A regular file stands where the path needs a folder, so nothing can be created below it,
    // whatever rights the test runs with.
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    for (bool textOnly : {true, false}) {
        const QString bad = dir.filePath("plain/out") + (textOnly ? ".tsv" : ".xlsx");
        pane.RunToExcel(bad, textOnly);
        EXPECT_FALSE(messageOf(pane).contains("successfully")) << messageOf(pane).toStdString();
        EXPECT_FALSE(messageOf(pane).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(bad));
    }
}

TEST_F(SqlPane, QueryFilesOpenFromRichTextAndSaveAsPlainUtf8)
{
    const QString rtf = dir.filePath("old.sql");
    {
        QFile f(rtf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\\rtf1\\ansi{\\fonttbl{\\f0 Courier;}}\\f0 SELECT *\\par FROM Orders WHERE title = 'Caf\\'e9'}");
    }
    SQLEditorMiniForm pane;
    pane.OpenQuery(rtf);
    // The \par of the file becomes a line break, and Query() gives line breaks as CR LF.
    EXPECT_EQ(pane.Query(), QString::fromUtf8("SELECT *\r\nFROM Orders WHERE title = 'Café'"));
    const QString saved = dir.filePath("new.sql");
    pane.SaveQuery(saved);
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared byte for byte: plain UTF-8 with no byte order mark and nothing left of the rich
    // text.
    EXPECT_EQ(f.readAll(), QString::fromUtf8("SELECT *\r\nFROM Orders WHERE title = 'Café'").toUtf8());
    // A file that cannot be read is an exception for the caller, not a message in the grid.
    EXPECT_THROW(pane.OpenQuery(dir.filePath("missing.sql")), Failure);
}

TEST_F(SqlPane, SaveQueryWritesTheWholeBoxWhileTextIsSelected)
{
    SQLEditorMiniForm pane;
    pane.setQuery(QStringLiteral("SELECT 1\nSELECT 2"));
    QTextCursor cursor = pane.queryBox()->textCursor();
    cursor.setPosition(0);
    // Characters 0 to 8 are the first line without its line break.
    cursor.setPosition(8, QTextCursor::KeepAnchor);
    pane.queryBox()->setTextCursor(cursor);
    ASSERT_EQ(pane.Query(), QStringLiteral("SELECT 1"));  // running still takes the selection
    const QString saved = dir.filePath("whole.sql");
    // Saving must take the whole text. Had it used Query() as running does, the second line would
    // be missing from the file.
    pane.SaveQuery(saved);
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("SELECT 1\r\nSELECT 2"));
}

namespace {

// Answers the SQL Server listing texts; a named database fails.
class ScriptedSqlServer : public db::ConnectionBackend {
public:
    // The list belongs to the test and has to outlive this backend, which only keeps the pointer.
    ScriptedSqlServer(db::StoreInfo info, QStringList* seen) : ConnectionBackend(std::move(info)), seen_(seen) {}
    db::Dialect dialect() const override { return db::Dialect::SqlServer; }
    db::Recordset execute(const QString& sql, const std::vector<Variant>&, db::CursorMode) override
    {
        // Noted before anything is answered, so a statement that fails is in the list too.
        seen_->push_back(sql);
        const auto names = [](QStringList values) {
            std::vector<std::vector<Variant>> rows;
            for (const QString& v : values)
                rows.push_back({Variant(v)});
            return db::Recordset::fromRows({db::FieldInfo::make("name", db::FieldType::VarChar)}, std::move(rows));
        };
        if (sql == "select name from master.dbo.sysdatabases order by name")
            return names({"Locked", "Sh]op", "Shop"});
        // One database refuses its listing and comes first in the order, so the test can see that
        // those after it are still asked.
        if (sql.contains("[Locked]"))
            raiseDriverError("The server principal is not able to access the database.", 916);
        // Looks for the doubled bracket: a name quoted in another way would fall through to the
        // empty answer and leave the node without children.
        if (sql.contains("[Sh]]op]"))
            return names({"A"});
        if (sql.contains("[Shop]") && sql.contains("sysobjects"))
            return names({"Orders", "V1"});
        if (sql.startsWith("SELECT TOP 1000"))
            return names({"r1", "r2"});
        return db::Recordset();
    }
    db::WriteResult executeNonQuery(const QString& sql, const std::vector<Variant>&) override
    {
        seen_->push_back(sql);
        return {};
    }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }

private:
    QStringList* seen_;
    bool open_ = true;
};

}  // namespace

TEST_F(SqlPane, SqlServerBrowserQuotesNamesAndGoesOnAfterAFailure)
{
    QStringList seen;
    // The call returns the backend that was registered before. It is put back at the end, or later
    // tests in this program would talk to this one.
    const auto previous = db::Connection::registerBackend(
        db::StoreKind::SqlServer, [&](const db::StoreInfo& info) { return std::make_shared<ScriptedSqlServer>(info, &seen); });
    SQLEditorMiniForm pane;
    pane.show();
    pane.setConnectionString("Provider=SQLOLEDB;Data Source=db01;Initial Catalog=master;User ID=sa;Password=pw");
    pane.LoadOrHideObjectBrowser();
    EXPECT_EQ(treeText(pane.objectBrowser()), (QStringList{"Locked()", "Sh]op(A)", "Shop(Orders,V1)"}));
    // Belongs to the session and not to the browser, so it is taken out before the listing
    // statements are compared with their exact order.
    seen.removeAll("SET DATEFORMAT mdy");
    EXPECT_EQ(seen, (QStringList{"select name from master.dbo.sysdatabases order by name",
                                 "select name from [Locked].dbo.sysobjects where xtype in ('U', 'V')",
                                 "select name from [Sh]]op].dbo.sysobjects where xtype in ('U', 'V')",
                                 "select name from [Shop].dbo.sysobjects where xtype in ('U', 'V')"}));
    // Here the database is part of the table's name in the query, so the name alone says where to
    // read.
    pane.treeDoubleClicked(findNode(pane.objectBrowser(), "Shop", "Orders"));
    EXPECT_EQ(pane.Query(), "SELECT TOP 1000 * \r\nFROM [Shop].dbo.[Orders]");
    EXPECT_EQ(pane.caption(), "2 rows");
    db::Connection::registerBackend(db::StoreKind::SqlServer, previous);
}

TEST(MariaDbSqlPane, BrowserListsQuotedDatabasesAndSkipsUnreadableOnes)
{
    GM_REQUIRE_MARIADB(ep);
    RulesDbFixture rules;
    // The backtick inside the name must come out doubled wherever the name is quoted.
    const QString tick = MariaDbServer::uniqueName("gm_t") + "`q";
    const QString locked = MariaDbServer::uniqueName("gm_a_locked");  // listed before the readable one
    // The backtick is taken out because the name goes between apostrophes as it is; with at most
    // ten characters and the ending it stays short.
    const QString user = tick.left(10).remove('`') + "_br";
    db::Connection admin(MariaDbServer::msdasqlCnStr(*ep, QString()));
    const QString t = admin.quoteIdentifier(tick);
    const QString l = admin.quoteIdentifier(locked);
    admin.executeNonQuery("CREATE DATABASE " + t);
    admin.executeNonQuery("CREATE DATABASE " + l);
    admin.executeNonQuery("CREATE TABLE " + t + ".Orders (a INT)");
    admin.executeNonQuery("CREATE TABLE " + l + ".Secret (a INT)");
    admin.executeNonQuery("INSERT INTO " + t + ".Orders VALUES (1), (2)");
    // The password holds a semicolon, so the connection string below has to wrap it in braces.
    admin.executeNonQuery(QString("CREATE USER '%1'@'%' IDENTIFIED BY 'p;w'").arg(user));
    // The user may read one database and list the names of the others, so the locked one can
    // appear in the tree though its tables are out of reach.
    admin.executeNonQuery(QString("GRANT SELECT ON %1.* TO '%2'@'%'").arg(t, user));
    admin.executeNonQuery(QString("GRANT SHOW DATABASES ON *.* TO '%1'@'%'").arg(user));
    {
        const QString cn = "Provider=MSDASQL.1;Password={p;w};Persist Security Info=True;User ID=" + user +
                           ";Extended Properties=\"Driver={MySQL ODBC 3.51 Driver};Server=127.0.0.1;Port=" +
                           QString::number(ep->port) + ";Option=18475;\";Initial Catalog=;";
        SQLEditorMiniForm pane;
        pane.show();
        pane.setConnectionString(cn);
        pane.LoadOrHideObjectBrowser();
        QTreeWidget* tree = pane.objectBrowser();
        ASSERT_NE(findNode(tree, tick, QString()), nullptr) << treeText(tree).join(" ").toStdString();
        EXPECT_NE(findNode(tree, tick, "Orders"), nullptr);
        // Both outcomes are accepted: the locked database may be left out or listed, but if listed
        // it must have no children.
        if (QTreeWidgetItem* lockedNode = findNode(tree, locked, QString())) {
            EXPECT_EQ(lockedNode->childCount(), 0);
        }
        pane.treeDoubleClicked(findNode(tree, tick, "Orders"));
        EXPECT_EQ(pane.Query(), "SELECT * \r\nFROM " + t + ".`Orders` LIMIT 1000");
        EXPECT_EQ(pane.caption(), "2 rows");
    }
    // The pane went out of scope above, before the databases and the user it worked with are
    // dropped.
    admin.executeNonQuery("DROP DATABASE " + t);
    admin.executeNonQuery("DROP DATABASE " + l);
    admin.executeNonQuery(QString("DROP USER '%1'@'%'").arg(user));
}

TEST_F(SqlPane, ToolWindowTabsConnectAndFiles)
{
    // One answer for each of the three Connect commands below: the empty one means Cancel. A
    // fourth Connect would find the list empty.
    QStringList answers{"", ownCn("Shop"), ownCn("Empty")};
    auto* w = new SQLEditor;
    QPointer<SQLEditor> guard = w;
    w->setBuilderHook([&](QWidget*) { return answers.takeFirst(); });
    w->show();
    auto* tabs = w->findChild<QTabWidget*>("tabs");
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), "Query1");
    EXPECT_EQ(w->tabKey(0), "Query1");
    ASSERT_NE(w->findChild<QWidget*>("TabPanel1"), nullptr);
    ASSERT_NE(w->findChild<QSplitter*>("Splitter1"), nullptr);
    SQLEditorMiniForm* first = w->CurrentMiniForm();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->ConnectionString(), "");
    EXPECT_EQ(first->objectBrowser()->topLevelItemCount(), 0);

    w->dispatch("ID_Connect");  // cancelled: nothing
    EXPECT_EQ(tabs->count(), 1);
    // The first tab has no connection yet and takes this one. The next Connect finds it connected
    // and opens a second tab, leaving the first as it is.
    w->dispatch("ID_Connect");
    EXPECT_EQ(tabs->count(), 1);
    EXPECT_EQ(first->ConnectionString(), ownCn("Shop"));
    w->dispatch("ID_Connect");
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(tabs->tabText(1), "Query2");
    EXPECT_EQ(w->ConnectionString(), ownCn("Empty"));
    EXPECT_EQ(first->ConnectionString(), ownCn("Shop"));

    const QString file = dir.filePath("orders.sql");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("SELECT 7 AS n");
    }
    // The answer must be in the queue before the command asks for a file.
    prompter.queueFile(file);
    w->dispatch("ID_OpenQuery");
    // The tab's title follows the opened file while its key stays Query2, so code that looks for a
    // tab goes by the key.
    EXPECT_EQ(tabs->tabText(1), "orders.sql");
    EXPECT_EQ(w->tabKey(1), "Query2");
    // Runs the current tab only; the first one still shows the caption of a pane that has run
    // nothing.
    w->dispatch("ID_Run");
    EXPECT_EQ(w->CurrentMiniForm()->caption(), "1 rows");
    EXPECT_EQ(first->caption(), "Results");
    // An unknown command and one in lower case must leave the tabs alone.
    w->dispatch("ID_X");
    w->dispatch("id_run");
    EXPECT_EQ(tabs->count(), 2);
    w->close();
    // If closing has already deleted the window the guard is null, and deleting null does nothing.
    delete guard.data();
}

TEST_F(SqlPane, SharedWindowDefaultsAndFocus)
{
    TestRunWindows windows;
    // The defaults are handed over before the window exists: connection, query, and whether to run
    // it on opening.
    SQLEditor::LoadDefaults(ownCn("Shop"), "select 1", true);
    windows.showSqlEditor(nullptr);
    QPointer<SQLEditor> w = SQLEditor::shared();
    ASSERT_TRUE(w);
    // The defaults are static and outlast the window. Without this the next window, in this test
    // or a later one, would open with them and run the query.
    SQLEditor::LoadDefaults(QString(), QString(), false);
    EXPECT_EQ(w->CurrentMiniForm()->caption(), "1 rows");
    EXPECT_EQ(treeText(w->CurrentMiniForm()->objectBrowser()).size(), 4);
    // Showing it again must bring back the same window and not make a second one.
    windows.showSqlEditor(nullptr);
    EXPECT_EQ(SQLEditor::shared(), w.data());

    // A widget gets the keyboard focus only in the active window, so the check of hasFocus() below
    // depends on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QTabBar* bar = w->findChild<QTabWidget*>("tabs")->tabBar();
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_TRUE(w->CurrentMiniForm()->queryBox()->hasFocus());

    // Closing deletes the window; the next one starts at Query1 again.
    auto* connected = w.data();
    connected->setBuilderHook([&](QWidget*) { return ownCn("Empty"); });
    // The first tab is already connected, so this opens a second one; the new window further down
    // must not inherit it.
    connected->dispatch("ID_Connect");
    connected->close();
    // Closing only schedules the deletion; sending the event carries it out, which clears the
    // QPointer.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(w);
    windows.showSqlEditor(nullptr);
    QPointer<SQLEditor> again = SQLEditor::shared();
    ASSERT_TRUE(again);
    auto* tabs = again->findChild<QTabWidget*>("tabs");
    EXPECT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), "Query1");
    again->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace {

// Every row of table as one text, in rowid order: a change anywhere shows.
QString tableText(const QString& cn, const QString& table)
{
    db::Connection c(cn);
    // Sorts by the first column, which is the id in the tables compared here, so two texts differ
    // only when the contents do.
    db::Recordset rs = c.execute("SELECT * FROM " + table + " ORDER BY 1");
    QStringList rows;
    for (const auto& row : rs.rows()) {
        QStringList values;
        for (const Variant& v : row)
            values << v.toString();
        rows << values.join('|');
    }
    return rows.join('\n');
}

// The statements an export must refuse: every kind of change to rows, tables
// and the shared handle, and a statement that reads but gives no columns.
const QStringList kChanging{
    "UPDATE Orders SET title = title || 'x' WHERE id = 1",
    "DELETE FROM Orders WHERE id <= 2",
    "INSERT INTO Orders VALUES (99, 'new', 1)",
    "INSERT INTO Orders SELECT * FROM Orders",
    "UPDATE Orders SET price = 0 RETURNING id, price",
    "DELETE FROM Orders RETURNING *",
    "REPLACE INTO Orders VALUES (1, 'r', 0)",
    "CREATE TABLE Other (a)",
    "DROP TABLE Orders",
    "ALTER TABLE Orders ADD COLUMN extra TEXT",
    "CREATE INDEX ix ON Orders (title)",
    "BEGIN",
    "COMMIT",
    "ATTACH DATABASE ':memory:' AS extra",
    "PRAGMA user_version = 5",
    "PRAGMA query_only = 0",
    "PRAGMA max_page_count = 1",
    "PRAGMA locking_mode = EXCLUSIVE",
    "PRAGMA busy_timeout = 1",
    "VACUUM",
    "WITH t AS (SELECT 1) DELETE FROM Orders",
};

}  // namespace

// The road a user walks: Run a change once, then Save To Text and SaveToExcel.
TEST_F(SqlPane, ExportsAfterARunChangeTheValueOnce)
{
    SQLEditorMiniForm pane;
    pane.show();
    pane.setConnectionString(ownCn("Shop"));
    pane.setQuery("UPDATE Orders SET title = title || 'x' WHERE id = 1");
    pane.Run();
    EXPECT_EQ(messageOf(pane), "1 rows affected.");
    EXPECT_EQ(orders("title = 'T1x'"), 1);
    for (bool textOnly : {true, false}) {
        const QString path = dir.filePath(textOnly ? "after.tsv" : "after.xlsx");
        pane.RunToExcel(path, textOnly);
        EXPECT_EQ(messageOf(pane), SQLEditorMiniForm::exportRefusedMessage());
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
        // A title of T1xx would betray an export that ran the update a second time.
        EXPECT_EQ(orders("title = 'T1x'"), 1) << textOnly;
        EXPECT_EQ(orders(), 12);
    }
    // Each run of this statement would take two more rows: 12 become 10, and 8 would show that an
    // export had carried it out.
    pane.setQuery("DELETE FROM Orders WHERE id IN (SELECT id FROM Orders ORDER BY id LIMIT 2)");
    pane.Run();
    EXPECT_EQ(orders(), 10);
    prompter.queueFile(QString());  // cancelled: nothing runs
    pane.SaveResultsToText();
    EXPECT_EQ(orders(), 10);
    // Unlike the cancelled call before it, this one gets a file name and reaches the export, which
    // then refuses.
    prompter.queueFile(dir.filePath("del"));
    pane.SaveResultsToText();
    EXPECT_EQ(messageOf(pane), SQLEditorMiniForm::exportRefusedMessage());
    EXPECT_EQ(orders(), 10);
}

TEST_F(SqlPane, ExportsRefuseEveryChangeOnSqliteStoresAndStillReadAfterwards)
{
    // Three rows here against twelve in Shop, so the success message further down shows which
    // store was read.
    const QString fileCn = sqliteShop({"CREATE TABLE Orders (id INTEGER PRIMARY KEY, title TEXT, price REAL)",
                                       "INSERT INTO Orders VALUES (1, 'a', 1.5), (2, 'b', 2.5), (3, 'c', 3.5)"});
    for (const QString& cn : {ownCn("Shop"), fileCn}) {
        // Taken before the loop and compared after each attempt, so the first statement that gets
        // through is the one named in the failure.
        const QString before = tableText(cn, "Orders");
        SQLEditorMiniForm pane;
        pane.show();
        pane.setConnectionString(cn);
        for (const QString& sql : kChanging) {
            for (bool textOnly : {true, false}) {
                const QString path = dir.filePath(textOnly ? "x.tsv" : "x.xlsx");
                pane.setQuery(sql);
                pane.RunToExcel(path, textOnly);
                EXPECT_EQ(messageOf(pane), SQLEditorMiniForm::exportRefusedMessage()) << sql.toStdString();
                EXPECT_FALSE(QFileInfo::exists(path)) << sql.toStdString();
                EXPECT_EQ(tableText(cn, "Orders"), before) << sql.toStdString();
            }
        }
        // The handle came out of every refusal as it went in: no attached
        // database, no transaction, writes by others still allowed.
        db::Connection c(cn);
        // A store with nothing attached lists one database; the ATTACH in the list above would
        // have made it two.
        EXPECT_EQ(c.execute("SELECT COUNT(*) FROM pragma_database_list").value(0).toInt32(), 1);
        EXPECT_EQ(c.execute("PRAGMA user_version").value(0).toInt32(), 0);
        EXPECT_FALSE(c.inTransaction());
        pane.setQuery("SELECT id, title FROM Orders ORDER BY id");
        pane.RunToExcel(dir.filePath("ok.tsv"), true);
        // The first two characters of the message are enough: "3 " for the file and "12" for the
        // catalog.
        EXPECT_EQ(messageOf(pane).left(2), (cn == fileCn ? "3 " : "12"));
        // The exports run read-only, so the pane must be able to write again afterwards; this also
        // shows that tableText does notice a change.
        pane.setQuery("UPDATE Orders SET title = 'run' WHERE id = 2");
        pane.Run();
        EXPECT_EQ(messageOf(pane), "1 rows affected.");
        EXPECT_NE(tableText(cn, "Orders"), before);
    }
}

TEST_F(SqlPane, ExportsOfAWorkbookRunOnlyReadingStatements)
{
    const QString file = ordersBook();
    QFile original(file);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // The file is compared by its bytes and not by its cells, which would catch even a rewrite
    // that keeps the same rows.
    const QByteArray bytes = original.readAll();
    original.close();
    const QString cn = workbookCn(file);
    SQLEditorMiniForm pane;
    pane.show();
    pane.setConnectionString(cn);
    for (const QString& sql : {QString("INSERT INTO Orders (Title) VALUES ('c')"), QString("DELETE FROM Orders"),
                               QString("UPDATE Orders SET Title = 'z'"), QString("CREATE TABLE New (a)"),
                               QString("DROP TABLE Orders")}) {
        pane.setQuery(sql);
        pane.RunToExcel(dir.filePath("w.tsv"), true);
        EXPECT_EQ(messageOf(pane), SQLEditorMiniForm::exportRefusedMessage()) << sql.toStdString();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), bytes) << sql.toStdString();
    }
    // A reading statement still exports after the refusals, and it finds the two rows the book was
    // made with.
    pane.setQuery("SELECT * FROM [Orders$]");
    pane.RunToExcel(dir.filePath("w.tsv"), true);
    EXPECT_EQ(messageOf(pane), "2 rows successfully written to " + dir.filePath("w.tsv") + ".");
}

// A workbook a person has open in an office program (its lock file beside
// it) is written neither by a statement run on it nor by an export over it;
// each says who has it open, and the program's lock file stays as it is.
TEST_F(SqlPane, AWorkbookOpenInAnotherProgramIsWrittenByNeitherARunNorAnExport)
{
    // Puts the lock file beside the workbook that an office program would: for book.xlsx it is
    // named .~lock.book.xlsx#. Its second and third fields are the person and the computer that
    // the message has to name.
    const auto openElsewhere = [&](const QString& book) {
        const QString lock = QFileInfo(book).absolutePath() + "/.~lock." + QFileInfo(book).fileName() + "#";
        QFile f(lock);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns
        // one.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(",Jane Doe,janes-pc,14.12.2026 10:00,file:///home/jane/.config/office;");
        return lock;
    };
    const QString who = "is open in another program by Jane Doe on janes-pc; close it there and run again";
    const QString file = ordersBook();
    const QString lock = openElsewhere(file);
    // Both files are remembered byte for byte: a run that is turned away must change neither the
    // workbook nor the other program's lock.
    const QByteArray bookBefore = fileBytes(file);
    const QByteArray lockBefore = fileBytes(lock);
    SQLEditorMiniForm pane;
    pane.show();
    pane.setConnectionString(workbookCn(file));
    pane.setQuery("UPDATE Orders SET Title = 'z'");
    pane.Run();
    EXPECT_TRUE(messageOf(pane).contains(who)) << messageOf(pane).toStdString();
    EXPECT_EQ(fileBytes(file), bookBefore);
    EXPECT_EQ(fileBytes(lock), lockBefore);

    // An export over a workbook open elsewhere.
    pane.setQuery("SELECT * FROM [Orders$]");
    const QString out = dir.filePath("out.xlsx");
    // The first export makes the file while nobody has it open; only then is the lock put beside
    // it, and the same export has to fail.
    pane.RunToExcel(out, false);
    ASSERT_TRUE(messageOf(pane).contains("successfully")) << messageOf(pane).toStdString();
    const QString outLock = openElsewhere(out);
    const QByteArray outBefore = fileBytes(out);
    pane.RunToExcel(out, false);
    EXPECT_TRUE(messageOf(pane).contains(who)) << messageOf(pane).toStdString();
    EXPECT_FALSE(messageOf(pane).contains("successfully"));
    EXPECT_EQ(fileBytes(out), outBefore);
    // Both lock files were written with the same text, so the earlier copy serves for this one
    // too.
    EXPECT_EQ(fileBytes(outLock), lockBefore);
}

// A query on a workbook says how many formula cells it read hold no stored
// result (they read as empty), in its caption and in an export's message;
// the export writes them empty, never as the formula's text.
TEST_F(SqlPane, AQueryOnAWorkbookSaysHowManyFormulaCellsItReadHoldNoResult)
{
    const QString file = dir.filePath("formulas.xlsx");
    {
        wb::Workbook book;
        wb::Worksheet& s = book.addSheet("Orders");
        s.appendRow({QString("Title"), QString("Total"), QString("Twice")});
        // Both formulas of this row lack a result. In the next row Total has a stored 4 and only
        // Twice lacks one, so the sheet has three in all.
        s.appendRow({QString("a"), wb::formulaWithoutResult("1+1"), wb::formulaWithoutResult("B2*2")});
        s.appendRow({QString("b"), wb::Formula{"2+2", 4.0}, wb::formulaWithoutResult("B3*2")});
        book.write(file);
    }
    SQLEditorMiniForm pane;
    pane.show();
    pane.setConnectionString(workbookCn(file));
    // What counts is the columns a statement reads, not those it shows. The third query shows
    // Total, with one such cell, and only filters by Twice, with two, which makes three; the last
    // reads Title alone and finds none.
    const struct {
        const char* query;
        qint64 withoutResult;
    } cases[] = {
        {"SELECT * FROM Orders", 3},
        {"SELECT * FROM [Orders$]", 3},
        {"SELECT Title, Total FROM Orders WHERE Twice IS NULL", 3},
        {"SELECT Title FROM Orders", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        pane.setQuery(c.query);
        pane.Run();
        // The note is empty when there is nothing to say, and the caption is then the bare number
        // of rows.
        const QString note = SQLEditorMiniForm::formulasWithoutResultNote(c.withoutResult);
        EXPECT_EQ(pane.caption(), note.isEmpty() ? QString("2 rows") : "2 rows. " + note) << pane.caption().toStdString();
    }
    EXPECT_TRUE(SQLEditorMiniForm::formulasWithoutResultNote(3).startsWith("3 formula cells of what was read hold no "
                                                                           "stored result"));
    EXPECT_TRUE(SQLEditorMiniForm::formulasWithoutResultNote(1).startsWith("1 formula cell of what was read holds no "
                                                                           "stored result"));
    pane.setQuery("SELECT * FROM Orders");
    const QString out = dir.filePath("out.xlsx");
    pane.RunToExcel(out, false);
    // The export's message is the usual one with the note after a blank.
    EXPECT_EQ(messageOf(pane), SQLEditorMiniForm::exportMessage(2, out) + ' ' + SQLEditorMiniForm::formulasWithoutResultNote(3));
    wb::Workbook back;
    back.read(out);
    const wb::Worksheet* sheet = back.sheetCount() > 0 ? &back.sheet(0) : nullptr;
    ASSERT_NE(sheet, nullptr);
    // Row 1 has no result for Total and stays empty, row 2 keeps its stored 4, and its Twice is
    // empty again.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(sheet->cell(1, 1)));
    EXPECT_EQ(sheet->cell(2, 1), wb::CellValue(4.0));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(sheet->cell(2, 2)));
}

// A workbook saved by openpyxl holds its formulas without results: opened in
// the SQL Editor window at the size it opens with, its sheet double-clicked
// in the object browser reads the formulas as empty and the caption says how many. The whole
// sentence is on screen, and the object browser keeps its width.
TEST_F(SqlPane, AScriptsFormulasWithoutResultAreSaidWholeInTheWindow)
{
    const QString file = dir.filePath("script.xlsx");
    // Writes five rows below the header, each with one formula. The row for i lands in sheet row i
    // + 1, so the first formula is =B2*C2.
    openpyxl_script::run("import sys, openpyxl\n"
                         "wb = openpyxl.Workbook()\n"
                         "ws = wb.active\n"
                         "ws.title = 'Items'\n"
                         "ws.append(['Name', 'Price', 'Qty', 'Total'])\n"
                         "for i in range(1, 6):\n"
                         "    ws.append(['k%d' % i, 10 * i, i, '=B%d*C%d' % (i + 1, i + 1)])\n"
                         "wb.save(sys.argv[1])\n",
                         {file});
    TestRunWindows windows;
    // The last argument is false, so the window opens connected but runs nothing; the double click
    // below is the first query.
    SQLEditor::LoadDefaults(workbookCn(file), QString(), false);
    windows.showSqlEditor(nullptr);
    // Cleared as soon as the window has taken them, before a check can end the test early and
    // leave them to others.
    SQLEditor::LoadDefaults(QString(), QString(), false);
    QPointer<SQLEditor> w = SQLEditor::shared();
    ASSERT_TRUE(w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    SQLEditorMiniForm* pane = w->CurrentMiniForm();
    QTreeWidget* tree = pane->objectBrowser();
    QTreeWidgetItem* sheet = findNode(tree, "script.xlsx", "Items");
    ASSERT_TRUE(sheet) << treeText(tree).join(' ').toStdString();
    // Lets the layout finish, so the width noted below is the one the user sees.
    QApplication::processEvents();
    const int browserWidth = tree->width();
    pane->treeDoubleClicked(sheet);
    EXPECT_EQ(gridRows(*pane), 5);
    EXPECT_EQ(pane->caption(), "5 rows. " + SQLEditorMiniForm::formulasWithoutResultNote(5));
    auto* caption = pane->findChild<QLabel*>("grdResultsCaption");
    ASSERT_TRUE(caption);
    // Gives the longer caption time to be laid out before it is measured.
    QTest::qWait(50);
    const QRect room = caption->contentsRect();
    // Measures the space the caption's text takes when wrapped to the label's width. If it were
    // higher than the label, the end of the sentence would be cut off.
    const QRect needed = caption->fontMetrics().boundingRect(room, Qt::TextWordWrap, caption->text());
    EXPECT_LE(needed.width(), room.width());
    EXPECT_LE(needed.height(), room.height());
    // A long caption must wrap and not push the browser aside.
    EXPECT_EQ(tree->width(), browserWidth);
    w->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A statement that leaves values as text under the user's column of numbers
// says how many in its message, in the run outcome's sentence; one that
// leaves none says only its rows.
TEST_F(SqlPane, ARunSaysHowManyValuesWentInAsTextUnderAColumnOfNumbers)
{
    const QString file = dir.filePath("qty.xlsx");
    {
        wb::Workbook book;
        wb::Worksheet& s = book.addSheet("Orders");
        s.appendRow({QString("Title"), QString("Qty")});
        // The two numbers make Qty a column of numbers, which is what the inserted texts are held
        // against.
        s.appendRow({QString("a"), 1.0});
        s.appendRow({QString("b"), 2.0});
        book.write(file);
    }
    SQLEditorMiniForm pane;
    pane.show();
    pane.setConnectionString(workbookCn(file));
    // The first case puts one text under Qty, the second two through a SELECT; the third inserts a
    // number and so gets no second sentence.
    const struct {
        const char* query;
        QString said;
    } cases[] = {
        {"INSERT INTO Orders (Title, Qty) VALUES ('c', 'n/a')",
         "1 rows affected. 1 of the values written went in as text under a column of numbers or dates."},
        {"INSERT INTO Orders (Title, Qty) SELECT 'd', 'none' UNION ALL SELECT 'e', 'lots'",
         "2 rows affected. 2 of the values written went in as text under a column of numbers or dates."},
        {"INSERT INTO Orders (Title, Qty) VALUES ('f', 7)", "1 rows affected."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        pane.setQuery(c.query);
        pane.Run();
        EXPECT_EQ(messageOf(pane).toStdString(), c.said.toStdString());
    }
}

// An export onto a workbook another run is writing waits with the window
// live: its events run, a window says what is awaited after a moment, and a
// click on its Cancel ends the wait; the export says so and writes nothing.
TEST_F(SqlPane, AnExportWaitingForAWorkbookAnotherRunWritesKeepsTheWindowLiveAndCanBeCancelled)
{
    const QString file = ordersBook();
    const QString out = dir.filePath("busy.xlsx");
    {
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // This is no workbook at all, only text that shows at the end whether the export wrote
        // anything.
        f.write("before");
    }
    // Kept in a variable to the end of the test, so the export cannot get the file by waiting.
    const auto otherRun = wb::WorkbookFileLock::hold(out, 1000);
    SQLEditorMiniForm pane;
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    pane.setConnectionString(workbookCn(file));
    pane.setQuery("SELECT * FROM [Orders$]");
    int ticks = 0;
    QTimer tick;
    // The ticks are counted to prove that events are handled while RunToExcel has not yet
    // returned.
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(20);
    bool clicked = false;
    qint64 shownAt = -1;
    QElapsedTimer clock;
    QTimer watch;
    // The wait happens inside RunToExcel, so only a timer served by that wait can find the dialog
    // and click on it.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* wait = pane.findChild<QProgressDialog*>("dlgWorkbookWait");
        // Does nothing until the dialog is visible and nothing more after the click, so the time
        // noted is that of the first sight.
        if (clicked || !wait || !wait->isVisible())
            return;
        shownAt = clock.elapsed();
        EXPECT_TRUE(wait->labelText().contains(out)) << wait->labelText().toStdString();
        QPushButton* cancel = wait->findChild<QPushButton*>();
        ASSERT_TRUE(cancel);
        clicked = true;
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    watch.start(50);
    // The limit is far above the 30 seconds allowed below, so a Cancel without effect fails the
    // test and cannot pass as a wait that ran out. The old value is put back right after the
    // export.
    const qint64 previous = wb::WorkbookFileLock::setWaitMs(60000);
    clock.start();
    pane.RunToExcel(out, false);
    wb::WorkbookFileLock::setWaitMs(previous);
    EXPECT_TRUE(clicked);
    // Shown after 300 ms, not at a progress dialog's default 4 s.
    EXPECT_GE(shownAt, 300);
    EXPECT_LT(shownAt, 3000);
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_GT(ticks, 5);  // the window's timers ran during the wait
    EXPECT_TRUE(messageOf(pane).contains("was cancelled")) << messageOf(pane).toStdString();
    EXPECT_EQ(fileBytes(out), QByteArray("before"));
}

// After a message (one wide column, one tall row) a result gets every column
// and row at its default size, its last column in view.
TEST_F(SqlPane, EveryResultLaysOutItsColumnsAfresh)
{
    SQLEditorMiniForm pane;
    pane.resize(900, 600);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    pane.setConnectionString(ownCn("Shop"));
    QTableView* grid = pane.grid();
    // The header's own default is the measure, so the test does not depend on a width in pixels.
    const int standard = grid->horizontalHeader()->defaultSectionSize();
    // Three ways to a message: an error, a count of changed rows and an empty query.
    for (const QString& before : {QString("selec 1"), QString("UPDATE Orders SET price = price"), QString()}) {
        pane.setQuery(before);
        pane.Run();
        EXPECT_FALSE(messageOf(pane).isEmpty()) << before.toStdString();
        EXPECT_GT(grid->columnWidth(0), 2 * standard) << "the message fills the grid";
        pane.setQuery("SELECT id, title, price FROM Orders");
        pane.Run();
        ASSERT_EQ(grid->model()->columnCount(), 3);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(grid->columnWidth(c), standard) << before.toStdString() << " column " << c;
        EXPECT_LT(grid->rowHeight(0), 3 * grid->verticalHeader()->defaultSectionSize());
        // The right edge of the last column lies inside the visible part of the grid, so no
        // scrolling is needed to see it.
        EXPECT_LT(grid->columnViewportPosition(2) + grid->columnWidth(2), grid->viewport()->width());
    }
}

TEST(MariaDbSqlPane, ExportsRunReadOnlyAndRunStillChanges)
{
    GM_REQUIRE_MARIADB(ep);
    RulesDbFixture rules;
    ScriptedPrompter prompter;
    QTemporaryDir dir;
    const QString database = MariaDbServer::uniqueName("gm_ro");
    db::Connection admin(MariaDbServer::msdasqlCnStr(*ep, QString()));
    const QString d = admin.quoteIdentifier(database);
    admin.executeNonQuery("CREATE DATABASE " + d);
    // The price is text, so each change that appends a letter leaves a trace that can be counted.
    admin.executeNonQuery("CREATE TABLE " + d + ".Orders (id INT PRIMARY KEY, price VARCHAR(20))");
    admin.executeNonQuery("INSERT INTO " + d + ".Orders VALUES (1, '12.50'), (2, '3'), (3, '4')");
    // A function that changes rows when it is selected: a statement beginning with SELECT is not
    // proof that it only reads.
    admin.executeNonQuery("CREATE FUNCTION " + d + ".bump() RETURNS INT MODIFIES SQL DATA BEGIN UPDATE " + d +
                          ".Orders SET price = CONCAT(price, 'f'); RETURN 1; END");
    // Asks the server apart from the pane. The list of tables is part of the text, so a created,
    // dropped or renamed table shows as well.
    const auto contents = [&] {
        return MariaDbServer::clientQuery(*ep, database, "SELECT id, price FROM Orders ORDER BY id").join(';') + "/" +
               MariaDbServer::clientQuery(*ep, database, "SHOW TABLES").join(',');
    };
    const QString before = contents();
    ASSERT_EQ(before, "1\t12.50;2\t3;3\t4/Orders");
    {
        SQLEditorMiniForm pane;
        pane.show();
        pane.setConnectionString(MariaDbServer::msdasqlCnStr(*ep, database));
        // Besides changes to rows and tables the list has things that outlast a statement
        // elsewhere: a server setting, a named lock and a file written by the server.
        const QStringList changing{"UPDATE Orders SET price = CONCAT(price, 'x') WHERE id = 1",
                                   "DELETE FROM Orders LIMIT 2",
                                   "INSERT INTO Orders VALUES (9, '9')",
                                   "REPLACE INTO Orders VALUES (1, 'r')",
                                   "SELECT bump()",
                                   "CREATE TABLE Other (a INT)",
                                   "DROP TABLE Orders",
                                   "TRUNCATE TABLE Orders",
                                   "ALTER TABLE Orders ADD COLUMN extra INT",
                                   "RENAME TABLE Orders TO Gone",
                                   "CREATE TEMPORARY TABLE t (a INT)",
                                   "SET GLOBAL max_connections = @@GLOBAL.max_connections + 1",
                                   "SELECT GET_LOCK('gm_ro_pane', 0)",
                                   "SELECT id FROM Orders INTO OUTFILE '" + dir.filePath("outfile.txt") + "'"};
        for (const QString& sql : changing) {
            const QString path = dir.filePath("m.tsv");
            pane.setQuery(sql);
            pane.RunToExcel(path, true);
            const QString said = messageOf(pane);
            // The wording is left open here, since the refusal may come from the server; what
            // counts is that there is a message and that it does not claim success.
            EXPECT_FALSE(said.contains("successfully")) << sql.toStdString() << ": " << said.toStdString();
            EXPECT_FALSE(said.isEmpty()) << sql.toStdString();
            EXPECT_FALSE(QFileInfo::exists(path)) << sql.toStdString();
            EXPECT_EQ(contents(), before) << sql.toStdString() << ": " << said.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("outfile.txt")));
        // The named lock must be free again, or the pane's session would go on holding it.
        EXPECT_EQ(MariaDbServer::clientQuery(*ep, database, "SELECT IS_FREE_LOCK('gm_ro_pane')"), QStringList{"1"});
        pane.setQuery("UPDATE Orders SET price = CONCAT(price, 'x') WHERE id = 1");
        pane.RunToExcel(dir.filePath("m.tsv"), true);
        // For a plain update the pane's own refusal is expected, word for word.
        EXPECT_EQ(messageOf(pane), SQLEditorMiniForm::exportRefusedMessage());

        // A read exports, and the session is out of its read-only transaction: Run changes.
        pane.setQuery("SELECT id, price FROM Orders ORDER BY id");
        pane.RunToExcel(dir.filePath("m.tsv"), true);
        EXPECT_EQ(messageOf(pane), "3 rows successfully written to " + dir.filePath("m.tsv") + ".");
        pane.setQuery("UPDATE Orders SET price = CONCAT(price, 'x') WHERE id = 1");
        pane.Run();
        EXPECT_EQ(messageOf(pane), "1 rows affected.");
        pane.RunToExcel(dir.filePath("m.xlsx"), false);
        // One x and not two: Run changed the price once, and the export that followed with the
        // same statement did not.
        EXPECT_EQ(MariaDbServer::clientQuery(*ep, database, "SELECT price FROM Orders WHERE id = 1"),
                  QStringList{"12.50x"});
    }
    // The pane's block has ended by now, so the database is dropped after its last user here.
    admin.executeNonQuery("DROP DATABASE " + d);
}
