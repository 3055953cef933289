/*
 * Tests the window that shows the rows a test extraction left in its scratch store, from loading
 * over closing to printing. The fixture makes an entity and a store, makeTable fills the table the
 * window looks for, and open() builds, loads and shows a window on both. Windows share the store
 * through a shared_ptr, and the closing tests watch when its catalog disappears from the own
 * server. The printing tests write PDF files and read them back with the programs pdfinfo and
 * pdftotext, and the last test paints a page into an image and measures the ink.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPdfWriter>
#include <QPointer>
#include <QProcess>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>

#include "editor/shell/RecordsetModel.h"
#include "tests/support/editor/FakeEditorHost.h"
#include "editor/testrun/GridPrinter.h"
#include "editor/testrun/HotLink.h"
#include "editor/testrun/frmDisplayTbl.h"
#include "platform/data/Connection.h"
#include "platform/data/OwnServer.h"
#include "shared/design/TestRunStore.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entity.h"
#include "shared/model/OutputTableName.h"
#include "shared/rulesdb/Settings.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/editor/TopLevelRecorder.h"

namespace {

// The fixture does not own the windows: a test closes or deletes those it opens.
class ResultWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dp = UI_DataPage::create();
        ent = UI_Entity::create();
        ent->setEntityName("Orders");
        ent->setTableName("Orders");
        ent->setDataPage(dp);
        store = TestRunStore::create();
    }
    // Goes through the class and not through the member, because several tests have reset store by
    // then.
    void TearDown() override { TestRunStore::dropAllLeft(); }

    // Builds the name from the store's prefix and quotes it, so a table name with quotation marks
    // in it works too. The rows are Item 1 at 1.5, Item 2 at 2.5 and so on; 0 rows leave an empty
    // table.
    void makeTable(const QString& tableName, int rows)
    {
        db::Connection c(store->cnStr());
        const QString t = db::Connection::quoteIdentifier(
            OutputTableName(tableName, true, store->prefix(), db::StoreKind::OwnServer), db::Dialect::Sqlite);
        c.executeNonQuery("CREATE TABLE " + t + " (Title TEXT, Price REAL)");
        for (int i = 0; i < rows; ++i)
            c.executeNonQuery("INSERT INTO " + t + " VALUES (?, ?)", {Variant(QString("Item %1").arg(i + 1)), Variant(1.5 + i)});
    }

    // Without an argument the window shows the fixture's Orders entity. A window deletes itself
    // after a close that succeeds, so callers hold the result in a QPointer.
    frmDisplayTbl* open(std::shared_ptr<UI_Entity> e = nullptr)
    {
        auto* w = new frmDisplayTbl(e ? e : ent, "<html/>", nullptr, store, &host, host.editorWindow());
        w->load();
        w->show();
        return w;
    }

    // Members are destroyed from last to first, so this one outlives the store, the host and the
    // recorder.
    RulesDbFixture db;
    TopLevelRecorder top;
    FakeEditorHost host;
    std::shared_ptr<UI_DataPage> dp;
    std::shared_ptr<UI_Entity> ent;
    std::shared_ptr<TestRunStore> store;
};

TEST_F(ResultWindowTest, LoadsTheScratchTableWithItsCount)
{
    makeTable("Orders", 3);
    QPointer<frmDisplayTbl> w = open();
    EXPECT_EQ(w->gridCaption(), QStringLiteral("    3 Items Extracted"));
    EXPECT_EQ(w->grid()->model()->rowCount(), 3);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Extracted"));
    delete w;

    auto quoted = UI_Entity::create();
    quoted->setEntityName("Lines");
    quoted->setTableName("Order \"Lines\"");
    quoted->setDataPage(dp);
    // An empty table still gives a caption and a model with 0 rows, unlike a missing table, which
    // leaves the grid without a model.
    makeTable("Order \"Lines\"", 0);
    QPointer<frmDisplayTbl> q = open(quoted);
    EXPECT_EQ(q->gridCaption(), QStringLiteral("    0 Items Extracted"));
    EXPECT_EQ(q->grid()->model()->rowCount(), 0);
    delete q;
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

TEST_F(ResultWindowTest, AMissingTableIsReportedOnceAndLeavesTheGridEmpty)
{
    // No table was made, so loading fails inside the window: it is reported under Form_Load and
    // not thrown to the caller.
    QPointer<frmDisplayTbl> w = open();
    EXPECT_EQ(top.count("frmDisplayTbl.Form_Load"), 1);
    EXPECT_EQ(w->gridCaption(), QString());
    EXPECT_EQ(w->grid()->model(), nullptr);
    EXPECT_FALSE(w->loaded());
    delete w;
}

TEST_F(ResultWindowTest, CloseDropsTheRunOnceAndTheOtherWindowKeepsItsRows)
{
    makeTable("Orders", 3);
    const QString catalog = store->catalog();
    QPointer<frmDisplayTbl> a = open();
    QPointer<frmDisplayTbl> b = open();
    store.reset();  // the windows hold the run's store now
    // The Close button drops the catalog at once, although the other window still shares the
    // store.
    a->cmdClose_Click();
    EXPECT_FALSE(a->isVisible());
    // The window is deleted by a deferred event, and no event loop runs here, so the test sends
    // these events itself before it looks.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(a.isNull());
    EXPECT_FALSE(db::OwnServer::exists(catalog));
    ASSERT_FALSE(b.isNull());
    EXPECT_EQ(b->grid()->model()->rowCount(), 3);
    // Scrolling and fitting a column ask for cells. The catalog is gone, so they must come from
    // what the window already holds.
    b->grid()->scrollToBottom();
    emit b->grid()->horizontalHeader()->sectionHandleDoubleClicked(0);
    // The second close finds the catalog already dropped and must not report that.
    b->cmdClose_Click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(b.isNull());
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

TEST_F(ResultWindowTest, ACatalogNamedMasterSurvivesEveryWayOut)
{
    // This catalog is not the run's own, so leaving by Automate or by Close must not touch it.
    ASSERT_TRUE(db::OwnServer::create("Master"));
    makeTable("Orders", 1);
    QPointer<frmDisplayTbl> a = open();
    QPointer<frmDisplayTbl> b = open();
    store.reset();
    a->cmdAutomate_Click();
    b->cmdClose_Click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(b.isNull());
    EXPECT_TRUE(db::OwnServer::exists("Master"));
    EXPECT_EQ(host.count("LaunchAutomationWizard"), 1);
    db::OwnServer::drop("Master");
}

TEST_F(ResultWindowTest, AFailingDropIsReportedAndLeavesTheWindowHidden)
{
    makeTable("Orders", 1);
    QPointer<frmDisplayTbl> w = open();
    const QString path = db::OwnServer::catalogPath(store->catalog());
    // The catalog's file is replaced by 4096 letters x: something is there under its name, but it
    // is no database, so the drop on closing fails.
    db::OwnServer::drop(store->catalog());
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    w->cmdClose_Click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // After a failed drop the window is hidden but not deleted, so the test has to delete it, and
    // the file as well.
    ASSERT_FALSE(w.isNull());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(top.count("frmDisplayTbl.cmdClose_Click"), 1) << top.reports().join("\n").toStdString();
    delete w;
    QFile::remove(path);
}

TEST_F(ResultWindowTest, TheLastCloseBoxEndsTheStore)
{
    makeTable("Orders", 3);
    const QString catalog = store->catalog();
    QPointer<frmDisplayTbl> a = open();
    QPointer<frmDisplayTbl> b = open();
    // The fixture's own pointer would otherwise keep the store alive after the last window.
    store.reset();
    a->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(a.isNull());
    // The close box only gives up this window's share, unlike the Close button: the catalog stays
    // as long as the other window holds the store.
    EXPECT_TRUE(db::OwnServer::exists(catalog));
    b->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(b.isNull());
    EXPECT_FALSE(db::OwnServer::exists(catalog));
}

TEST_F(ResultWindowTest, SaveAutomateLinkAndMinimumSize)
{
    makeTable("Orders", 2);
    QPointer<frmDisplayTbl> w = open();
    w->cmdSave_Click();
    EXPECT_EQ(host.count("ExtractDirectlyToDataStore"), 1);
    // Saving leaves the window open with its rows, whereas Automate below ends it.
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->grid()->model()->rowCount(), 2);

    auto* link = w->findChild<HotLink*>("lnkStepByStep");
    ASSERT_TRUE(link);
    link->click();
    EXPECT_EQ(w->findChild<QTabWidget*>("SSActiveTabs1")->currentIndex(), 1);

    // The request is far below the minimum size, which has to win.
    w->resize(100, 100);
    EXPECT_GE(w->width(), 733);
    EXPECT_GE(w->height(), 200);

    // The wizard fails after it was launched; the window must still go away, and nothing is
    // reported.
    host.onAutomation = [] { throw Failure(5, "x", "wizard failed"); };
    w->cmdAutomate_Click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(host.count("LaunchAutomationWizard"), 1);
    EXPECT_TRUE(top.reports().isEmpty()) << top.reports().join("\n").toStdString();
}

TEST_F(ResultWindowTest, PrintSettingsKeepTheirSize)
{
    PrintInfo info;
    info.marginsMm = QMarginsF(15, 12.7, 20, 10);  // left, top, right, bottom
    info.orientation = QPageLayout::Landscape;
    // Two rounds through the settings show that the values do not drift: a lossy conversion would
    // move 12.7 a little each time.
    for (int round = 0; round < 2; ++round) {
        Settings s;
        printInfoToSettings(s, info);
        info = printInfoFromSettings(s);
    }
    EXPECT_DOUBLE_EQ(info.marginsMm.top(), 12.7);
    EXPECT_DOUBLE_EQ(info.marginsMm.bottom(), 10);
    EXPECT_DOUBLE_EQ(info.marginsMm.left(), 15);
    EXPECT_DOUBLE_EQ(info.marginsMm.right(), 20);
    EXPECT_EQ(info.orientation, QPageLayout::Landscape);
    EXPECT_EQ(db.scalar("SELECT val FROM settings WHERE name = 'PrintPreview_MarginTop'").toString(), "12.7");
    // Landscape is stored as the number 2 and marked as a dword, while the margin is stored as
    // plain text without a unit.
    EXPECT_EQ(db.scalar("SELECT val FROM settings WHERE name = 'PrintPreview_Orientation'").toString(), "2");
    EXPECT_EQ(db.scalar("SELECT datatype FROM settings WHERE name = 'PrintPreview_Orientation'").toString(), "dword");

    // A unit after the number is ignored; text without a number and a negative number both give 0.
    const struct {
        const char* text;
        double mm;
    } cases[] = {{"12.7mm", 12.7}, {"abc", 0}, {"-3", 0}, {"8", 8}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(marginFromText(c.text), c.mm) << c.text;
}

// Hands back what pdfinfo prints through info and returns the text of the document. The lone dash
// sends the text to standard output, and -layout keeps the columns side by side. If a program does
// not start, its output is simply empty.
QString pdfText(const QString& path, QString* info)
{
    QProcess p;
    p.start("pdfinfo", {path});
    p.waitForFinished(30000);
    *info = QString::fromUtf8(p.readAllStandardOutput());
    QProcess t;
    t.start("pdftotext", {"-layout", path, "-"});
    t.waitForFinished(30000);
    return QString::fromUtf8(t.readAllStandardOutput());
}

// Returns -1 without a line of pages, so a failed pdfinfo cannot match a printed count. The label
// has six characters, hence mid(6).
int pdfPages(const QString& info)
{
    for (const QString& line : info.split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    return -1;
}

TEST_F(ResultWindowTest, PrintsPagesWithHeaderColumnsAndPageNumbers)
{
    QTemporaryDir dir;
    makeTable("Orders", 3);
    QPointer<frmDisplayTbl> w = open();
    // The writer is gone when this returns, so the file is complete before pdfText opens it.
    auto pdf = [&](const QString& name, QPageLayout::Orientation o, int* printed) {
        const QString path = dir.filePath(name);
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(o);
        writer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
        *printed = w->printTo(writer);
        return path;
    };
    int printed = 0;
    QString info;
    QString text = pdfText(pdf("three.pdf", QPageLayout::Portrait, &printed), &info);
    EXPECT_EQ(printed, 1);
    EXPECT_EQ(pdfPages(info), 1) << info.toStdString();
    EXPECT_TRUE(text.contains("Test Extraction - Orders")) << text.toStdString();
    EXPECT_TRUE(text.contains("Title") && text.contains("Price"));
    // pdftotext closes up the blanks of a short centred line.
    EXPECT_TRUE(QString(text).remove(' ').contains("-1-")) << text.toStdString();
    delete w;

    db::Connection c(store->cnStr());
    const QString t = db::Connection::quoteIdentifier(
        OutputTableName("Orders", true, store->prefix(), db::StoreKind::OwnServer), db::Dialect::Sqlite);
    // 3 + 197 gives the 200 rows checked below. They are added with no window open, and the next
    // window loads them afresh.
    for (int i = 0; i < 197; ++i)
        c.executeNonQuery("INSERT INTO " + t + " VALUES ('more', 2)");
    w = open();
    ASSERT_EQ(w->grid()->model()->rowCount(), 200);
    text = pdfText(pdf("many.pdf", QPageLayout::Portrait, &printed), &info);
    const int portrait = pdfPages(info);
    EXPECT_GE(portrait, 3);
    EXPECT_EQ(portrait, printed);
    // Pages are separated by form feeds, so pages[k - 1] is page k; the empty piece after the last
    // feed is dropped.
    const QStringList pages = text.split('\f', Qt::SkipEmptyParts);
    for (int k = 1; k <= portrait && k <= pages.size(); ++k) {
        EXPECT_TRUE(pages[k - 1].contains("Test Extraction - Orders")) << k;
        EXPECT_TRUE(pages[k - 1].contains("Title")) << k;
        EXPECT_TRUE(QString(pages[k - 1]).remove(' ').contains(QString("-%1-").arg(k))) << k;
    }
    // A landscape page holds fewer rows: more pages, as pageCount says.
    pdfText(pdf("landscape.pdf", QPageLayout::Landscape, &printed), &info);
    EXPECT_GT(pdfPages(info), portrait);
    EXPECT_EQ(pdfPages(info), printed);
    delete w;
    // No rows still make one page. Read as 17 rows of height 10 on a page of 100 with 20 taken up,
    // the next line has 8 rows to a page, and 8 + 8 + 1 need three pages.
    EXPECT_EQ(GridPrinter::pageCount(0, 10, 20, 100), 1);
    EXPECT_EQ(GridPrinter::pageCount(17, 10, 20, 100), 3);
}

// The box of the first band of ink met walking rows from the given edge:
// rows with any dark pixel, up to the first row without one.
QRect inkBand(const QImage& img, bool fromTop)
{
    QRect box;
    bool inBand = false;
    for (int i = 0; i < img.height(); ++i) {
        const int y = fromTop ? i : img.height() - 1 - i;
        int left = -1, right = -1;
        for (int x = 0; x < img.width(); ++x) {
            // Only grey below 160 of 255 counts as ink, so the pale edges of smoothed letters do
            // not widen the box.
            if (qGray(img.pixel(x, y)) < 160) {
                if (left < 0)
                    left = x;
                right = x;
            }
        }
        // Blank rows before the band are skipped, and the first one after it ends the walk. A page
        // without ink returns a null rectangle.
        if (left < 0) {
            if (inBand)
                break;
            continue;
        }
        inBand = true;
        // The first union is with a null rectangle and gives just this row's own.
        box = box.united(QRect(left, y, right - left + 1, 1));
    }
    return box;
}

TEST(GridPrinterPage, HeaderIsTenPointCentredAndFooterEightPointCentred)
{
    QStandardItemModel model(1, 1);
    model.setItem(0, 0, new QStandardItem("Apple"));
    const QString header = "Test Extraction - Orders";
    GridPrinter printer(model, {100}, header);
    // 11811 dots per metre are 300 per inch, so the page is 8 by 10 inches. Point sizes turn into
    // pixels by this density, which is why the metrics below are given the same image.
    QImage page(2400, 3000, QImage::Format_RGB32);  // 300 dots per inch
    page.setDotsPerMeterX(11811);
    page.setDotsPerMeterY(11811);
    page.fill(Qt::white);
    QPainter painter(&page);
    EXPECT_EQ(printer.paintPage(painter, 0), 1);
    painter.end();

    const struct {
        bool top;
        QFont font;
        QString text;
    } bands[] = {{true, GridPrinter::headerFont(), header}, {false, GridPrinter::footerFont(), "- 1 -"}};
    for (const auto& b : bands) {
        const QRect ink = inkBand(page, b.top);
        const QRect want = QFontMetrics(b.font, &page).tightBoundingRect(b.text);
        EXPECT_NEAR(ink.width(), want.width(), 4) << b.text.toStdString();
        // Columns count from 0, so the space to the right of the ink is the width less 1 less its
        // last column; centred text has the same space on both sides.
        EXPECT_NEAR(ink.left(), page.width() - 1 - ink.right(), 4) << b.text.toStdString();  // centred
    }
    EXPECT_EQ(GridPrinter::headerFont().pointSizeF(), 10);
    EXPECT_EQ(GridPrinter::footerFont().pointSizeF(), 8);
    EXPECT_EQ(GridPrinter::headerFont().family(), "Arial");
}

}  // namespace
