// A run's statistics count the rows their store holds: rows a store refuses
// and rows undone because the store could not commit them (a workbook whose
// file cannot be written) are the run's rows not stored, and the dataset's
// rows written leave them out. Real stores: a workbook whose folder turns
// into a file during the run, an SQLite table whose trigger refuses rows.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

#include "platform/data/Connection.h"
#include "platform/data/Recordset.h"
#include "platform/workbook/Workbook.h"
#include "platform/data/SqliteHandle.h"
#include "shared/metabase/MetaEntity.h"
#include "shared/model/DataPage.h"
#include "shared/model/Entities.h"
#include "shared/model/Entity.h"
#include "shared/model/tests/ModelTestSupport.h"
#include "tests/support/FakeDoc.h"
#include "tests/support/WorkbookCnStr.h"

using namespace model_test;

namespace {

class RowsNotStored : public ModelDbTest {
protected:
    QTemporaryDir scratch;

    std::shared_ptr<DataPage> page(const QString& cnStr)
    {
        auto stored = savedPage();
        auto entity = savedEntity(stored, QStringLiteral("Orders"));
        entity->setDBConnStr(cnStr);
        entity->Save();
        savedField(entity, QStringLiteral("first"), 1, QStringLiteral("<a>"), QStringLiteral("</a>"));
        auto loaded = DataPage::create();
        loaded->Load(stored->Id());
        loaded->CreateDB(false);
        return loaded;
    }
    static void extract(DataPage& p, qint32 rows)
    {
        p.setDoc(std::make_shared<FakeDoc>(FakeDoc::Fields{QStringLiteral("http://shop.test/list")}));
        QString text;
        for (qint32 i = 0; i < rows; ++i)
            text += QStringLiteral("<tr><a>%1</a>").arg(i);
        p.Extract(text, false);
    }
};

TEST_F(RowsNotStored, TheRowsWrittenAreTheRowsTheStoreHolds)
{
    ASSERT_TRUE(scratch.isValid());
    const QString folder = scratch.filePath(QStringLiteral("books"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString book = folder + QStringLiteral("/out.xlsx");
    const QString sqlite = scratch.filePath(QStringLiteral("out.sqlite"));
    struct Case {
        const char* name;
        QString cnStr;
        // Done to the store after a first run of 4 rows; the second run
        // starts with connect(page) armed.
        std::function<void(DataPage&, QObject&)> arm;
        qint32 written, notStored, errors;
    } cases[] = {
        {"the workbook's folder becomes a file after the first row",
         workbookCnStr(book),
         [&](DataPage& p, QObject& context) {
             auto swapped = std::make_shared<bool>(false);
             QObject::connect(&p, &DataPage::OnProgressChange, &context, [=](qint32, qint32) {
                 if (*swapped)
                     return;
                 *swapped = true;
                 ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".moved")));
                 QFile blocker(folder);
                 ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
             });
         },
         0, 4, 1},
        {"an SQLite trigger refuses every row past the fifth", QStringLiteral("Provider=SQLite;Data Source=") + sqlite,
         [&](DataPage&, QObject&) {
             db::Connection out(QStringLiteral("Provider=SQLite;Data Source=") + sqlite);
             out.executeNonQuery(QStringLiteral("CREATE TRIGGER fifth BEFORE INSERT ON Orders WHEN (SELECT COUNT(*) "
                                                "FROM Orders) >= 5 BEGIN SELECT RAISE(ABORT, 'full'); END"));
             out.close();
         },
         1, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = page(c.cnStr);
        const auto orders = p->RootEntities()->Item(Variant(qint32(1)));
        extract(*p, 4);
        EXPECT_EQ(orders->Metadata()->ExtractCount(), 4);
        EXPECT_EQ(p->RowsNotStored(), 0);
        QObject context;
        c.arm(*p, context);
        extract(*p, 4);
        EXPECT_EQ(orders->Metadata()->ExtractCount(), c.written);
        EXPECT_EQ(orders->Metadata()->TotalErrorCount(), c.notStored);
        EXPECT_EQ(p->RowsNotStored(), c.notStored);
        EXPECT_EQ(p->RunErrorCount(), c.errors);
    }
    QFile::remove(folder);
}

// Two runs into the user's own sheet, whose column holds a number of the
// user's: each stores its plain numbers as numbers and says how many of its
// values went in as text (a word, and a code of 20 digits kept whole).
TEST_F(RowsNotStored, EachRunIntoTheUsersSheetSaysHowManyValuesWentInAsText)
{
    ASSERT_TRUE(scratch.isValid());
    const QString book = scratch.filePath(QStringLiteral("own.xlsx"));
    auto p = page(workbookCnStr(book));
    {
        // The user's own number under the column, as the user types it.
        wb::Workbook own;
        own.read(book);
        wb::Worksheet* orders = own.findSheet(QStringLiteral("Orders"));
        ASSERT_TRUE(orders);
        qsizetype column = -1;
        for (qsizetype c = 0; c < orders->columnCount(); ++c)
            if (const auto* name = std::get_if<QString>(&orders->cell(0, c)); name && *name == u"first")
                column = c;
        ASSERT_GE(column, 0);
        orders->setCell(1, column, 7.0);
        own.write(book);
    }
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        QString text = QStringLiteral("<tr><a>1%1</a><tr><a>none %1</a><tr><a>1234567890123456789%1</a><tr><a>8.%1</a>")
                           .arg(run + 2);
        p->setDoc(std::make_shared<FakeDoc>(FakeDoc::Fields{QStringLiteral("http://shop.test/list?page=%1").arg(run)}));
        p->Extract(text, false);
        EXPECT_EQ(p->RowsNotStored(), 0);
        EXPECT_EQ(p->RunErrorCount(), 0) << p->FirstRunError().description().toStdString();
        EXPECT_EQ(p->ValuesAddedAsText(), 2);
    }
    db::Connection read(workbookCnStr(book));
    QStringList kinds;
    for (db::Recordset rs = read.execute(QStringLiteral("SELECT typeof(\"first\") FROM \"Orders\"")); !rs.eof();
         rs.moveNext())
        kinds << rs.value(0).toString();
    EXPECT_EQ(kinds, (QStringList{"real", "real", "text", "text", "real", "real", "text", "text", "real"}))
        << kinds.join(u',').toStdString();
}

// A run over many documents keeps its connection between them; a document
// whose commit fails (its file replaced from outside meanwhile) loses only
// its own rows, and the next document opens the file the path names now,
// with tallies of its own. Letting the stores go closes the file.
TEST_F(RowsNotStored, KeptStoresReopenAfterADocumentsFailedCommit)
{
    ASSERT_TRUE(scratch.isValid());
    const QString sqlite = scratch.filePath(QStringLiteral("kept.sqlite"));
    const QString cnStr = QStringLiteral("Provider=SQLite;Data Source=") + sqlite;
    auto p = page(cnStr);
    const auto rows = [&] {
        db::Connection out(cnStr);
        return out.execute(QStringLiteral("SELECT COUNT(*) FROM Orders")).value(qint32(0)).toInt32();
    };
    p->keepStoresOpen(true);
    extract(*p, 4);
    EXPECT_EQ(p->RunErrorCount(), 0);
    EXPECT_EQ(db::SqliteHandle::liveCount(sqlite), 1);
    ASSERT_TRUE(QFile::copy(sqlite, sqlite + QStringLiteral(".new")));
    ASSERT_EQ(::rename(QFile::encodeName(sqlite + QStringLiteral(".new")).constData(),
                       QFile::encodeName(sqlite).constData()),
              0);
    extract(*p, 4);
    EXPECT_EQ(p->RowsNotStored(), 4);
    EXPECT_EQ(p->RunErrorCount(), 1);
    extract(*p, 4);
    EXPECT_EQ(p->RowsNotStored(), 0);
    EXPECT_EQ(p->RunErrorCount(), 0);
    p->keepStoresOpen(false);
    EXPECT_EQ(db::SqliteHandle::liveCount(sqlite), 0);
    EXPECT_EQ(rows(), 8);  // the first document's, copied, and the third's
}

}  // namespace
