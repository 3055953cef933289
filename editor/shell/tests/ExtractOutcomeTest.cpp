// Extract To Database says in the status line what its stores hold: rows
// written as the store keeps them, and when a store refused rows or its write
// failed, how many rows were not stored and the datapage's end status with
// the first reason. Driven through the controller; the stores are real: a
// workbook whose folder turns into a file while the run goes on, and an
// SQLite table whose trigger refuses rows.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "editor/shell/CBrowserHelper.h"
#include "editor/shell/RichPane.h"
#include "platform/data/Connection.h"
#include "shared/design/IDocPlugin.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entity.h"
#include "shared/model/DataPage.h"
#include "tests/support/OpenpyxlReader.h"
#include "tests/support/FileBytes.h"
#include "tests/support/WorkbookCnStr.h"
#include "tests/support/editor/EditorBrowserFixture.h"
#include "tests/support/editor/FolderTurnsFile.h"
#include "tests/support/editor/RecordingWindows.h"

namespace {

class ExtractOutcomeTest : public EditorBrowserFixture<RecordingTestRunWindows> {
protected:
    QString status() { return browser->selPane().Text().section("\r\n", 0, 0); }

    // Extract To Database, the datapage saved first when it changed.
    void extractToDatabase()
    {
        if (plugin()->ActiveDPage()->IsDirty())
            prompter.queueAnswer(prompt::Answer::Yes);
        browser->toolClick("ID_ExtractToDatabase");
    }

    std::shared_ptr<DataPage> run() { return plugin()->ActiveDPage()->DataPage(); }
};

// Three runs into one workbook; the second loses its folder (a file takes its
// place) after its first row, so its write fails and its rows are undone.
TEST_F(ExtractOutcomeTest, AWorkbookWriteThatFailsSaysTheRowsNotStoredAndItsReason)
{
    ASSERT_NO_FATAL_FAILURE(buildFourRowDatapage());
    FolderTurnsFile books(templates.path());
    ASSERT_TRUE(books.made());
    const QString& book = books.book;
    auto ent = plugin()->ActiveEnt();
    ent->setDBConnStr(books.connectionString());
    const QString written = QStringLiteral("%1 rows written to %2 in %3.");

    extractToDatabase();
    EXPECT_EQ(status(), written.arg(4).arg(ent->TableName(), book));

    books.armOn(*run());
    extractToDatabase();
    ASSERT_TRUE(books.swapped());
    const QString said = status();
    EXPECT_TRUE(said.startsWith(written.arg(0).arg(ent->TableName(), book) +
                                " 4 rows were not stored. Extraction complete with 1 errors; the first: "))
        << said.toStdString();
    EXPECT_TRUE(said.contains("Cannot write the workbook")) << said.toStdString();
    EXPECT_EQ(run()->RowsNotStored(), 4);

    // The folder back: the next run writes after the hole it was told of.
    ASSERT_NO_FATAL_FAILURE(books.restore());
    extractToDatabase();
    EXPECT_EQ(status(), written.arg(4).arg(ent->TableName(), book));
    const auto sheet = openpyxl_reader::read(book, ent->TableName());
    ASSERT_TRUE(sheet.ok) << sheet.error.toStdString();
    EXPECT_EQ(openpyxl_reader::column(sheet, 0, 1),
              (QStringList{"Apple", "Pear", "Fig", "Plum", "Apple", "Pear", "Fig", "Plum"}));
}

// A workbook a person has open in an office program (its lock file beside
// it): the run writes nothing, says who has the workbook open, and leaves
// the program's lock file as it is.
TEST_F(ExtractOutcomeTest, AWorkbookOpenInAnotherProgramIsNotWrittenAndTheRunSaysWhoHasIt)
{
    ASSERT_NO_FATAL_FAILURE(buildFourRowDatapage());
    const QString book = QDir(templates.path()).filePath("open.xlsx");
    auto ent = plugin()->ActiveEnt();
    ent->setDBConnStr(workbookCnStr(book));
    extractToDatabase();
    ASSERT_EQ(status(), QStringLiteral("4 rows written to %1 in %2.").arg(ent->TableName(), book));
    const QString lock = QDir(templates.path()).filePath(".~lock.open.xlsx#");
    const QByteArray theirs = ",Jane Doe,janes-pc,14.12.2026 10:00,file:///home/jane/.config/office;";
    {
        QFile f(lock);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(theirs);
    }
    const QByteArray before = fileBytes(book);
    extractToDatabase();
    const QString said = status();
    EXPECT_TRUE(said.contains("is open in another program by Jane Doe on janes-pc; close it there and run again"))
        << said.toStdString();
    EXPECT_EQ(fileBytes(book), before);
    EXPECT_EQ(fileBytes(lock), theirs);
}

// An SQLite table whose trigger refuses every row past its fifth: a second
// run keeps one row and is refused three, each said with the count.
TEST_F(ExtractOutcomeTest, RowsAStoreRefusesAreCountedInTheStatusLine)
{
    ASSERT_NO_FATAL_FAILURE(buildFourRowDatapage());
    const QString file = QDir(templates.path()).filePath("prices.sqlite");
    auto ent = plugin()->ActiveEnt();
    const QString cn = "Provider=SQLite;Data Source=" + file;
    ent->setDBConnStr(cn);
    const QString written = QStringLiteral("%1 rows written to %2 in %3.");

    extractToDatabase();
    EXPECT_EQ(status(), written.arg(4).arg(ent->TableName(), file));
    {
        db::Connection out(cn);
        const QString table = out.quoteIdentifier(ent->TableName());
        out.executeNonQuery("CREATE TRIGGER fifth BEFORE INSERT ON " + table + " WHEN (SELECT COUNT(*) FROM " + table +
                            ") >= 5 BEGIN SELECT RAISE(ABORT, 'the table is full'); END");
        out.close();
    }
    extractToDatabase();
    const QString said = status();
    EXPECT_TRUE(said.startsWith(written.arg(1).arg(ent->TableName(), file) +
                                " 3 rows were not stored. Extraction complete with 3 errors; the first: "))
        << said.toStdString();
    db::Connection check(cn);
    EXPECT_EQ(check.execute("SELECT COUNT(*) FROM " + check.quoteIdentifier(ent->TableName())).value(0).toInt32(), 5);
    check.close();
}

}  // namespace
