#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include "editor/shell/EditorGlobals.h"
#include "editor/shell/RecordsetModel.h"
#include "editor/testrun/CFormBorder.h"
#include "editor/testrun/HotLink.h"
#include "editor/testrun/SavedConnections.h"
#include "editor/testrun/TestRunWindows.h"
#include "editor/testrun/UltraGridColSizing.h"
#include "shared/rulesdb/Settings.h"
#include "tests/support/FailureOf.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/editor/TopLevelRecorder.h"

namespace {

TEST(SavedConnectionsTest, SlotsSplitAtTheFirstBar)
{
    SavedConnection c;
    ASSERT_TRUE(SavedConnections::parseSlot("a|x|y", c));
    EXPECT_EQ(c.name, "a");
    EXPECT_EQ(c.cnStr, "x|y");
    EXPECT_FALSE(SavedConnections::parseSlot("no bar here", c));

    SavedConnections s;
    EXPECT_EQ(failureOf([&] { s.put("a|b", "x"); }).description(), SavedConnections::barMessage());
    s.put("A", "one");
    s.put("a", "two");  // names compare with case
    s.put("A", "three");
    ASSERT_EQ(s.items().size(), 2u);
    EXPECT_EQ(s.items()[0].cnStr, "three");
    EXPECT_EQ(s.indexOfCnStr("two"), 1);
    EXPECT_EQ(s.indexOfCnStr("TWO"), -1);
}

TEST(SavedConnectionsTest, AHundredSlotsRoundTripAndAreWrittenAllOrNothing)
{
    RulesDbFixture db;
    SavedConnections s;
    for (int i = 0; i < 100; ++i)
        s.put(QString("c%1").arg(i), QString("Provider=SQLite;Data Source=/d/%1.db").arg(i));
    EXPECT_EQ(failureOf([&] { s.put("c100", "x"); }).description(), SavedConnections::fullMessage());
    {
        Settings settings;
        s.store(settings);
        settings.PutOption("SavedConnection5", Variant("slot without a bar"), Settings::DataType::Str);
    }
    Settings settings;
    SavedConnections loaded = SavedConnections::load(settings);
    ASSERT_EQ(loaded.items().size(), 99u);
    EXPECT_EQ(loaded.items()[5].name, "c6");
    EXPECT_EQ(loaded.items()[98].cnStr, "Provider=SQLite;Data Source=/d/99.db");

    // A failure at slot 50 leaves every slot as it was.
    db.exec("CREATE TRIGGER refuse50 BEFORE UPDATE ON settings WHEN NEW.name = 'SavedConnection50' "
            "BEGIN SELECT RAISE(ABORT, 'slot 50 refused'); END");
    SavedConnections changed = loaded;
    changed.remove(0);
    EXPECT_NE(failureOf([&] { changed.store(settings); }).number(), 0);
    SavedConnections after = SavedConnections::load(settings);
    ASSERT_EQ(after.items().size(), 99u);
    EXPECT_EQ(after.items()[0].name, "c0");
}

TEST(RecordsetModelMessage, OneCellNamedMessage)
{
    std::unique_ptr<RecordsetModel> m(RecordsetModel::message("12 rows affected.", nullptr));
    EXPECT_EQ(m->columnCount(), 1);
    EXPECT_EQ(m->rowCount(), 1);
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), "Message");
    EXPECT_EQ(m->value(0, 0).toString(), "12 rows affected.");
}

TEST(GridColumnFitView, OnlyAHandleDoubleClickFitsAColumn)
{
    QStandardItemModel model(2, 2);
    model.setHorizontalHeaderLabels({"A", "A header caption far wider than any cell of it"});
    const QString wide = "a rather long cell text that needs room";
    model.setItem(0, 0, new QStandardItem(wide));
    model.setItem(1, 0, new QStandardItem("x"));
    model.setItem(0, 1, new QStandardItem("y"));
    QTableView view;
    view.setModel(&model);
    view.resize(900, 300);
    view.setColumnWidth(0, 40);
    view.setColumnWidth(1, 40);
    UltraGridColSizing::attach(&view, false, true);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    QHeaderView* header = view.horizontalHeader();
    const int mid = header->sectionViewportPosition(0) + 20;
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, QPoint(mid, header->height() / 2));
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(model.index(0, 0)).center());
    EXPECT_EQ(view.columnWidth(0), 40);

    const int edge = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, QPoint(edge, header->height() / 2));
    EXPECT_GE(view.columnWidth(0), QFontMetrics(view.font()).horizontalAdvance(wide) + 6);

    // Header text counts only when included.
    UltraGridColSizing::AutoSizeColumn(&view, 1, false, true);
    const int withoutHeader = view.columnWidth(1);
    UltraGridColSizing::AutoSizeColumn(&view, 1, true, true);
    EXPECT_GT(view.columnWidth(1), withoutHeader);
}

TEST(FormBorder, FlagsAndTheSystemMenu)
{
    QWidget form;
    form.resize(300, 200);
    form.show();
    CFormBorder border;
    QWidget child(&form);
    border.setClient(&child);  // no window: nothing changes
    EXPECT_EQ(border.Client(), nullptr);
    EXPECT_EQ(border.hWnd(), 0);
    EXPECT_FALSE(border.Titlebar());

    border.setClient(&form);
    EXPECT_TRUE(border.Titlebar());
    const QPoint place = form.pos();
    border.setTitlebar(false);
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(border.Titlebar());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.pos(), place);
    border.setTopMost(true);
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(border.TopMost());

    border.setMaxButton(false);
    EXPECT_TRUE(border.menuIds().contains(28720));
    EXPECT_FALSE(border.menuItemEnabled(CFormBorder::SC_MAXIMIZE));
    border.setMaxButton(true);
    EXPECT_TRUE(border.menuIds().contains(61488));
    EXPECT_TRUE(border.menuItemEnabled(CFormBorder::SC_MAXIMIZE));

    border.setMoveable(false);
    EXPECT_FALSE(border.Moveable());
    const int before = border.menuIds().size();
    border.RemoveMenuItem(CFormBorder::SC_CLOSE);
    EXPECT_EQ(border.menuIds().size(), before - 2);
    EXPECT_FALSE(border.menuIds().contains(0));  // the separator went with Close
    EXPECT_EQ(failureOf([&] { border.ShowSysMenu(40000, 0); }).number(), 6);
}

TEST(HotLinkTest, BeforeLinkCanCancel)
{
    HotLink link("Click here");
    int followed = 0;
    bool cancel = true;
    QObject::connect(&link, &HotLink::beforeLink, [&](bool& c) { c = cancel; });
    QObject::connect(&link, &HotLink::linkActivated, [&] { ++followed; });
    link.click();
    EXPECT_EQ(followed, 0);
    cancel = false;
    link.click();
    EXPECT_EQ(followed, 1);
    link.setEnabled(false);
    link.click();
    EXPECT_EQ(followed, 1);
    EXPECT_TRUE(link.isFlat());
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
}

TEST(ProgressWindow, WithoutAPluginItClosesAtOnceSilently)
{
    RulesDbFixture db;
    TopLevelRecorder top;
    EditorGlobals::reset();
    TestRunWindows windows;
    ProgressRequest request;  // no datapage, no plug-in
    request.StatusText = "Extracting Orders...";
    windows.runProgress(request, nullptr);
    EXPECT_TRUE(top.reports().isEmpty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
