// What extraction runs write into workbook stores, read back with openpyxl:
// long values cut and said with the row kept, a full sheet refusing every
// later row as counted errors, many pages of a held run written in time
// linear in their rows, and a run's numbers in the user's column of numbers
// as numbers (LibreOffice through uno sums them).
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/data/Connection.h"
#include "platform/data/HandleHold.h"
#include "platform/data/WorkbookSession.h"
#include "platform/workbook/Workbook.h"
#include "shared/metabase/MetaEntity.h"
#include "shared/model/DataPage.h"
#include "shared/model/Entities.h"
#include "shared/model/Entity.h"
#include "shared/model/ModelErrors.h"
#include "shared/model/tests/ModelTestSupport.h"
#include "tests/support/FakeDoc.h"
#include "tests/support/Growth.h"
#include "tests/support/LibreOfficeUno.h"
#include "tests/support/OpenpyxlScript.h"
#include "tests/support/OpenpyxlReader.h"
#include "tests/support/WorkbookCnStr.h"

using namespace model_test;

namespace {

// A stored datapage whose dataset Orders (rows "<tr>", fields first between
// <a> and </a>, second between <b> and </b>) writes into one workbook file.
class WorkbookOutput : public ModelDbTest {
protected:
    void SetUp() override
    {
        path = db.dataRoot() + QStringLiteral("/out.xlsx");
        cnStr = workbookCnStr(path);
    }
    void TearDown() override
    {
        db::WorkbookSession::setSheetRowLimit(wb::Workbook::kMaxRows);
        db::WorkbookSession::setDeferralIntervalMs(5000);
    }
    std::shared_ptr<DataPage> page(qint32 firstSize)
    {
        auto stored = savedPage();
        auto entity = savedEntity(stored, QStringLiteral("Orders"));
        entity->setDBConnStr(cnStr);
        entity->Save();
        auto first = savedField(entity, QStringLiteral("first"), 1, QStringLiteral("<a>"), QStringLiteral("</a>"));
        first->setColumnSize(firstSize);
        first->Save();
        savedField(entity, QStringLiteral("second"), 2, QStringLiteral("<b>"), QStringLiteral("</b>"));
        auto loaded = DataPage::create();
        loaded->Load(stored->Id());
        loaded->CreateDB(false);
        return loaded;
    }
    // One document of the page: a fresh document for every run, as a task
    // run gives each its own.
    static void extract(DataPage& p, QString text)
    {
        p.setDoc(std::make_shared<FakeDoc>(FakeDoc::Fields{QStringLiteral("http://shop.test/list")}));
        p.Extract(text, false);
    }
    static QString rows(qint32 from, qint32 count)
    {
        QString text;
        for (qint32 i = from; i < from + count; ++i)
            text += QStringLiteral("<tr><a>%1</a><b>s%1</b>").arg(i);
        return text;
    }
    QString trace() const
    {
        QFile f(db.dataRoot() + QStringLiteral("/TraceFile.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    openpyxl_reader::Sheet readBack() const
    {
        auto sheet = openpyxl_reader::read(path, QStringLiteral("Orders"));
        EXPECT_TRUE(sheet.ok) << sheet.error.toStdString();
        return sheet;
    }

    QString path;
    QString cnStr;
};

TEST_F(WorkbookOutput, LongValueIsCutToWhatACellHoldsAndTheRowKeepsItsOtherFields)
{
    const QString emoji = QStringLiteral("\U0001F600");
    struct Case {
        qint32 size;
        QString value;
        qsizetype kept;    // UTF-16 units read back
        qsizetype length;  // what the log names as the value's length
    } cases[] = {
        {40000, QString(40000, u'v'), 32767, 40000},
        {0, QString(40000, u'v'), 32767, 40000},
        {-1, QString(40000, u'v'), 32767, 40000},
        // 32,766 units and an emoji: the pair cannot be split, so it goes whole.
        {40000, QString(32766, u'x') + emoji, 32766, 32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        QFile::remove(path);
        QFile::remove(db.dataRoot() + QStringLiteral("/TraceFile.txt"));
        auto p = page(c.size);
        extract(*p, QStringLiteral("<tr><a>") + c.value + QStringLiteral("</a><b>second1</b>"));
        const auto sheet = readBack();
        ASSERT_EQ(sheet.rows.size(), 2u);
        EXPECT_EQ(openpyxl_reader::column(sheet, 0, 1).value(0), c.value.left(c.kept));
        EXPECT_EQ(openpyxl_reader::column(sheet, 1, 1).value(0), QStringLiteral("second1"));
        EXPECT_EQ(p->RunErrorCount(), 0);
        const QString said = QStringLiteral("The value for the column first of dataset Orders on page "
                                            "http://shop.test/list has %1 characters; the column holds 32767: it "
                                            "is cut to %2.")
                                 .arg(c.length)
                                 .arg(c.kept);
        EXPECT_TRUE(trace().contains(said)) << trace().left(2000).toStdString();
    }
}

// A sheet of 10 rows (header included) stands in for a worksheet's
// 1,048,576: pages of 7, 5 and 2 rows.
TEST_F(WorkbookOutput, FullSheetRefusesEveryLaterRowAsCountedErrorsSaidAtTheEnd)
{
    db::WorkbookSession::setSheetRowLimit(10);
    auto p = page(50);
    QStringList statuses;
    QObject::connect(p.get(), &DataPage::OnStatusChange,
                     [&](const QString& text, bool&) { statuses << text; });
    const auto orders = p->RootEntities()->Item(Variant(qint32(1)));
    struct Page {
        qint32 from, count, refused;
    } pages[] = {{1, 7, 0}, {8, 5, 3}, {13, 2, 2}};
    for (const Page& pg : pages) {
        SCOPED_TRACE(pg.from);
        statuses.clear();
        extract(*p, rows(pg.from, pg.count));
        EXPECT_EQ(p->RunErrorCount(), pg.refused);
        EXPECT_EQ(orders->Metadata()->TotalErrorCount(), pg.refused);
        if (pg.refused > 0) {
            EXPECT_EQ(p->FirstRunError().number(), model::err::kRowWriteFailed);
            ASSERT_FALSE(statuses.isEmpty());
            EXPECT_TRUE(statuses.back().startsWith(DataPage::rowsNotStoredSaid(pg.refused) +
                                                   QStringLiteral("Extraction complete with %1 errors").arg(pg.refused)))
                << statuses.back().toStdString();
        }
    }
    QStringList expected;
    for (qint32 i = 1; i <= 9; ++i)
        expected << QString::number(i);
    EXPECT_EQ(openpyxl_reader::column(readBack(), 0, 1), expected);
    EXPECT_TRUE(trace().contains(QStringLiteral("The sheet Orders is full")));
}

// Pages of 1,048,000, 1,000 and 100 rows into a new workbook, each
// written at its commit and the file read again before the next: the sheet
// takes the header and 1,048,575 rows; the 425 rows of the second page past
// them and the whole third page are refused as the run's counted errors,
// said with the sheet's limit, and the rows that fit are all in the file.
TEST_F(WorkbookOutput, ARunOverfillingASheetWritesWhatFitsAndSaysTheSheetsLimit)
{
    auto p = page(50);
    QStringList statuses;
    QObject::connect(p.get(), &DataPage::OnStatusChange, [&](const QString& text, bool&) { statuses << text; });
    // One short field a row keeps the page text and the sheet small.
    const auto shortRows = [](qint32 from, qint32 count) {
        QString text;
        text.reserve(qsizetype(count) * 24);
        for (qint32 i = from; i < from + count; ++i)
            text += QStringLiteral("<tr><a>%1</a><b></b>").arg(i);
        return text;
    };
    constexpr qint32 kFit = qint32(wb::Workbook::kMaxRows) - 1;  // under the header row
    const QString full =
        QStringLiteral("The sheet Orders is full: a worksheet holds at most 1,048,576 rows, its header row included.");
    const struct {
        qint32 from, count, refused;
    } pages[] = {{0, 1'048'000, 0}, {1'048'000, 1'000, 1'048'000 + 1'000 - kFit}, {1'049'000, 100, 100}};
    for (const auto& pg : pages) {
        SCOPED_TRACE(pg.count);
        statuses.clear();
        extract(*p, shortRows(pg.from, pg.count));
        EXPECT_EQ(p->RunErrorCount(), pg.refused);
        ASSERT_FALSE(statuses.isEmpty());
        if (pg.refused > 0) {
            EXPECT_EQ(p->FirstRunError().number(), model::err::kRowWriteFailed);
            EXPECT_TRUE(p->FirstRunError().description().contains(full)) << p->FirstRunError().description().toStdString();
            EXPECT_TRUE(statuses.back().startsWith(DataPage::rowsNotStoredSaid(pg.refused) +
                                                   QStringLiteral("Extraction complete with %1 errors").arg(pg.refused)))
                << statuses.back().toStdString();
        } else {
            EXPECT_FALSE(statuses.back().contains(QStringLiteral("error"))) << statuses.back().toStdString();
        }
    }
    EXPECT_TRUE(trace().contains(full)) << trace().right(2000).toStdString();
    // Another reader counts the rows and sees the last that fit.
    const QByteArray counted = openpyxl_script::run(QStringLiteral(R"PY(
import sys, json, openpyxl
ws = openpyxl.load_workbook(sys.argv[1], read_only=True)["Orders"]
count, first, last = 0, None, None
for row in ws.iter_rows(values_only=True):
    if count == 1:
        first = row[0]
    last = row[0]
    count += 1
print(json.dumps([count, first, last]))
)PY"),
                                                    {path});
    EXPECT_EQ(QJsonDocument::fromJson(counted).toJson(QJsonDocument::Compact).toStdString(),
              "[1048576,\"0\",\"" + std::to_string(kFit - 1) + "\"]");
}

// Pages extracted under a hold, as a task run holds its stores: the file is
// written when the hold ends (and at most every few seconds meanwhile), so
// the work grows with the rows, not with the rows times the pages.
TEST_F(WorkbookOutput, ManyPagesOfAHeldRunCostTimeLinearInTheirRows)
{
    constexpr qint32 kRowsPerPage = 500;
    // The writes meanwhile follow the clock, which a busy machine stretches:
    // held for the whole run here, so the processor time counted is the
    // rows' and the one write at the hold's end.
    db::WorkbookSession::setDeferralIntervalMs(3'600'000);
    const testsupport::BaselinedGrowth growth = testsupport::growthOverBaselineAt(
        50, "pages",
        [&](int scale) {
            QFile::remove(path);
            auto p = page(50);
            const qint32 pages = 50 * scale;
            std::vector<QString> texts;
            for (qint32 i = 0; i < pages; ++i)
                texts.push_back(rows(i * kRowsPerPage, kRowsPerPage));
            const qint64 start = testsupport::threadCpuNanos();
            {
                db::HandleHold run;
                for (const QString& text : texts)
                    extract(*p, text);
                run.release();
            }
            const qint64 spent = testsupport::threadCpuNanos() - start;
            EXPECT_EQ(p->RunErrorCount(), 0);
            return spent;
        },
        // The baseline: the same rows' values set into a sheet of a
        // workbook of our own and written once, which is the memory the
        // store's workbook holds and the file it writes at the hold's end.
        [&](int scale) {
            const QString file = path + QStringLiteral(".baseline.xlsx");
            QFile::remove(file);
            const qint32 count = 50 * scale * kRowsPerPage;
            const qint64 start = testsupport::threadCpuNanos();
            wb::Workbook book;
            wb::Worksheet& sheet = book.addSheet(QStringLiteral("Orders"));
            sheet.setCell(0, 0, QStringLiteral("first"));
            sheet.setCell(0, 1, QStringLiteral("second"));
            for (qint32 i = 0; i < count; ++i) {
                sheet.setCell(i + 1, 0, QString::number(i));
                sheet.setCell(i + 1, 1, QStringLiteral("s%1").arg(i));
            }
            book.write(file);
            return testsupport::threadCpuNanos() - start;
        },
        1);
    EXPECT_TRUE(testsupport::isLinearOverBaseline(growth));
    // 200 pages of 500 rows: every row read back.
    const QStringList firsts = openpyxl_reader::column(readBack(), 0, 1);
    ASSERT_EQ(firsts.size(), 200 * kRowsPerPage);
    EXPECT_EQ(firsts.front(), QStringLiteral("0"));
    EXPECT_EQ(firsts.back(), QString::number(200 * kRowsPerPage - 1));
}

// While a held run goes on, the file always holds the rows of some commit,
// whole: the one before the run until a write is due, then every commit's.
TEST_F(WorkbookOutput, HeldRunLeavesAReadableWorkbookAtEveryPoint)
{
    auto p = page(50);
    extract(*p, rows(0, 3));  // no hold: written at its commit
    db::WorkbookSession::setDeferralIntervalMs(3'600'000);
    db::HandleHold run;
    for (qint32 i = 1; i <= 3; ++i) {
        extract(*p, rows(i * 3, 3));
        // The commits wait for the hour: the file keeps the rows before the run.
        EXPECT_EQ(readBack().rows.size(), size_t(1 + 3)) << i;
    }
    run.release();
    EXPECT_EQ(readBack().rows.size(), size_t(1 + 12));
}

// A write that fails at the end of the hold is raised by release(), and the
// file keeps the workbook it held.
TEST_F(WorkbookOutput, FailedFinalWriteIsRaisedAndKeepsThePreviousWorkbook)
{
    auto p = page(50);
    extract(*p, rows(0, 2));
    db::WorkbookSession::setDeferralIntervalMs(3'600'000);
    db::HandleHold run;
    extract(*p, rows(2, 2));  // waits
    const auto previous = wb::Workbook::setBeforeReplaceHook([](const QString&) {
        throw Failure(75, QStringLiteral("test"), QStringLiteral("disk full"));
    });
    EXPECT_THROW(run.release(), Failure);
    wb::Workbook::setBeforeReplaceHook(previous);
    EXPECT_EQ(readBack().rows.size(), size_t(1 + 2));
}

}  // namespace

// A run into the user's own sheet whose column "second" holds prices: the
// run's texts that read as plain numbers land as numbers, which the user's
// =SUM(B:B) beside them counts; the other texts stay text and the run's
// trace says how many.
TEST_F(WorkbookOutput, ARunsPricesIntoTheUsersColumnOfNumbersAreNumbersTheUsersSumCounts)
{
    openpyxl_script::makePricesBook(path, QStringLiteral("Orders"), QStringLiteral("first"), QStringLiteral("second"));
    auto p = page(50);
    extract(*p, QStringLiteral("<tr><a>x</a><b>1.25</b><tr><a>y</a><b>2.25</b><tr><a>z</a><b>ask us</b>"));
    EXPECT_EQ(p->RunErrorCount(), 0);
    const QByteArray cells = openpyxl_script::addedPrices(path, QStringLiteral("Orders"));
    EXPECT_EQ(QJsonDocument::fromJson(cells).toJson(QJsonDocument::Compact).toStdString(),
              std::string(R"([["x","s"],[1.25,"n"],["y","s"],[2.25,"n"],["z","s"],["ask us","s"]])"));
    EXPECT_TRUE(trace().contains(QStringLiteral("Sheet \"Orders\", column B (\"second\"): 1 of the values added is no "
                                                "plain number and went in as text")))
        << trace().left(2000).toStdString();
    const std::vector<QJsonObject> seen = libreoffice_uno::report({{path, {}}});
    ASSERT_EQ(seen.size(), 1u);
    const QJsonObject orders = seen[0].value(QStringLiteral("sheets")).toObject().value(QStringLiteral("Orders")).toObject();
    EXPECT_EQ(orders.value(QStringLiteral("1,3")).toObject().value(QStringLiteral("shown")).toString(), QStringLiteral("12.5"));
    EXPECT_EQ(orders.value(QStringLiteral("2,3")).toObject().value(QStringLiteral("shown")).toString(), QStringLiteral("5"));
}
