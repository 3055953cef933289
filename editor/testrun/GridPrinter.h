// Prints a table model as pages: a header line centred in 10-point Arial,
// the column names, the rows in the given column widths (scaled to the page
// when wider), and "- k -" centred in 8-point Arial at each page's foot. The
// margins and orientation come from the device's page layout; PrintInfo keeps
// them in the settings table.
#pragma once

#include <QFont>
#include <QMarginsF>
#include <QPageLayout>
#include <QString>
#include <QVector>

class QAbstractItemModel;
class QPainter;
class QPagedPaintDevice;
class Settings;

struct PrintInfo {
    QMarginsF marginsMm{10, 10, 10, 10};
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
};

// Margins are millimetres held as C-locale text ("12.7"); a missing or bad
// value keeps the default, a negative one becomes 0. Orientation is a Dword:
// 1 portrait, 2 landscape.
PrintInfo printInfoFromSettings(Settings& settings);
void printInfoToSettings(Settings& settings, const PrintInfo& info);
// The leading number of a margin text: "12.7mm" 12.7, "abc" 0, negatives 0.
double marginFromText(const QString& text);

class GridPrinter {
public:
    GridPrinter(const QAbstractItemModel& model, QVector<int> columnWidthsPx, QString headerText);
    // Prints every row; returns the number of pages.
    int print(QPagedPaintDevice& device);
    // Pages needed for rows of rowHeight below tableTop on a body of bodyHeight
    // (same units); at least one page, at least one row per page.
    static int pageCount(int rows, int rowHeight, int tableTop, int bodyHeight);
    // Paints page (0-based) on the painter's device; returns the number of
    // pages the rows take there.
    int paintPage(QPainter& painter, int page) const;
    static QFont headerFont();
    static QFont footerFont();

private:
    const QAbstractItemModel& model_;
    QVector<int> widths_;
    QString header_;
};
