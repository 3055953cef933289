/*
 * Loads and saves page margins and orientation as settings, and paints a table model page by page.
 * print() opens one painter on the device and calls paintPage() for each page; the first call also
 * tells how many pages follow. paintPage() measures fonts and columns afresh in device pixels each
 * time, so a page depends only on its index, the model, the widths and the device. The model is
 * held by reference and must outlive the printer.
 */
#include "editor/testrun/GridPrinter.h"

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>
#include <algorithm>

#include "shared/rulesdb/Settings.h"

namespace {

const QString kMarginTop = QStringLiteral("PrintPreview_MarginTop");
const QString kMarginBottom = QStringLiteral("PrintPreview_MarginBottom");
const QString kMarginLeft = QStringLiteral("PrintPreview_MarginLeft");
const QString kMarginRight = QStringLiteral("PrintPreview_MarginRight");
const QString kOrientation = QStringLiteral("PrintPreview_Orientation");

// The fallback is used when the option is null, empty or blank. Other text goes to
// marginFromText(), so text without a leading number gives 0 here, not the fallback.
double readMargin(Settings& s, const QString& name, double fallback)
{
    const Variant v = s.GetOption(name);
    if (v.isNull() || v.isEmpty())
        return fallback;
    const QString text = v.toString().trimmed();
    if (text.isEmpty())
        return fallback;
    return marginFromText(text);
}

QString marginText(double mm)
{
    return QString::number(mm, 'g', 15);
}

}  // namespace

double marginFromText(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype end = 0;
    if (end < t.size() && (t.at(end) == QLatin1Char('-') || t.at(end) == QLatin1Char('+')))
        ++end;
    bool dot = false;
    while (end < t.size() && (t.at(end).isDigit() || (!dot && t.at(end) == QLatin1Char('.')))) {
        if (t.at(end) == QLatin1Char('.'))
            dot = true;
        ++end;
    }
    bool ok = false;
    const double v = t.left(end).toDouble(&ok);
    // A lone sign or dot, or no number at all, fails the conversion and ends as 0, as does a
    // negative such as "-3".
    if (!ok || v < 0)
        return 0;
    return v;
}

PrintInfo printInfoFromSettings(Settings& settings)
{
    PrintInfo info;
    info.marginsMm.setTop(readMargin(settings, kMarginTop, info.marginsMm.top()));
    info.marginsMm.setBottom(readMargin(settings, kMarginBottom, info.marginsMm.bottom()));
    info.marginsMm.setLeft(readMargin(settings, kMarginLeft, info.marginsMm.left()));
    info.marginsMm.setRight(readMargin(settings, kMarginRight, info.marginsMm.right()));
    const Variant o = settings.GetOption(kOrientation);
    // A missing, unreadable or different number leaves the default orientation of PrintInfo in
    // place.
    if (!o.isNull() && !o.isEmpty()) {
        bool ok = false;
        const int n = o.toString().toInt(&ok);
        if (ok && n == 2)
            info.orientation = QPageLayout::Landscape;
        else if (ok && n == 1)
            info.orientation = QPageLayout::Portrait;
    }
    return info;
}

void printInfoToSettings(Settings& settings, const PrintInfo& info)
{
    settings.PutOption(kMarginTop, Variant(marginText(info.marginsMm.top())), Settings::DataType::Str);
    settings.PutOption(kMarginBottom, Variant(marginText(info.marginsMm.bottom())), Settings::DataType::Str);
    settings.PutOption(kMarginLeft, Variant(marginText(info.marginsMm.left())), Settings::DataType::Str);
    settings.PutOption(kMarginRight, Variant(marginText(info.marginsMm.right())), Settings::DataType::Str);
    settings.PutOption(kOrientation, Variant(qint32(info.orientation == QPageLayout::Landscape ? 2 : 1)),
                       Settings::DataType::Dword);
}

GridPrinter::GridPrinter(const QAbstractItemModel& model, QVector<int> columnWidthsPx, QString headerText)
    : model_(model), widths_(std::move(columnWidthsPx)), header_(std::move(headerText))
{
}

int GridPrinter::pageCount(int rows, int rowHeight, int tableTop, int bodyHeight)
{
    // A row height of zero or less would break the division, and a body too short for one row
    // would give none per page; both count as one row per page.
    const int perPage = std::max(1, rowHeight > 0 ? (bodyHeight - tableTop) / rowHeight : 1);
    if (rows <= 0)
        return 1;
    // Rounds up. With 45 rows of height 20, a table top of 60 and a body of 460, 20 rows fit a
    // page and (45 + 19) / 20 gives 3 pages.
    return (rows + perPage - 1) / perPage;
}

int GridPrinter::print(QPagedPaintDevice& device)
{
    QPainter painter(&device);
    if (!painter.isActive())
        return 0;
    // The page count is known only after the first page is measured and painted. An empty model
    // still yields one page with its headings.
    const int pages = paintPage(painter, 0);
    for (int page = 1; page < pages; ++page) {
        // A new page is begun before painting, not after, so no blank page trails the last one.
        device.newPage();
        paintPage(painter, page);
    }
    painter.end();
    return pages;
}

QFont GridPrinter::headerFont()
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(10);
    return f;
}

QFont GridPrinter::footerFont()
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(8);
    return f;
}

int GridPrinter::paintPage(QPainter& painter, int page) const
{
    // Work in the device's pixels inside the margins (the painter's origin is
    // the paint rectangle of the page layout).
    const QPaintDevice& device = *painter.device();
    const int w = device.width();
    const int h = device.height();
    // Column widths are screen pixels at 96 per inch; on a 1200 dpi device the factor is 12.5, so
    // 100 pixels become 1250.
    const double screenToDevice = device.logicalDpiX() / 96.0;
    const int columns = model_.columnCount();
    QVector<double> cols(columns);
    double total = 0;
    for (int c = 0; c < columns; ++c) {
        // Widths below 20 are raised to 20 and a column without a given width gets 100, both
        // before scaling.
        cols[c] = (c < widths_.size() ? std::max(widths_[c], 20) : 100) * screenToDevice;
        total += cols[c];
    }
    // Columns shrink in proportion when too wide but are never stretched: 300 and 100 on a page
    // 200 wide become 150 and 50.
    if (total > w && total > 0)
        for (double& x : cols)
            x = x * w / total;

    QFont font = painter.font();
    font.setPointSizeF(9);
    QFont bold = font;
    bold.setBold(true);
    const QFont title = headerFont();
    const QFont foot = footerFont();
    // Measured against the device, since point sizes take a different number of pixels there than
    // on screen. The added pixels are spacing and also keep the height above zero for the division
    // below.
    const int rowHeight = QFontMetrics(font, &device).height() + 4;
    const int titleHeight = QFontMetrics(title, &device).height() + 8;
    const int footHeight = QFontMetrics(foot, &device).height() + 8;
    const int tableTop = titleHeight + rowHeight;
    const int bodyHeight = h - footHeight;
    const int rows = model_.rowCount();
    const int pages = pageCount(rows, rowHeight, tableTop, bodyHeight);
    // Must agree with the figure inside pageCount(), or the last rows would be lost or blank pages
    // added.
    const int perPage = std::max(1, (bodyHeight - tableTop) / rowHeight);

    // Draws one line of cells with the painter's current font, so the font must be set before the
    // call. The text comes from a callable by column, which lets headings and data rows share the
    // code.
    auto cellRow = [&](int y, auto text) {
        double x = 0;
        for (int c = 0; c < columns; ++c) {
            const QRectF r(x + 2, y, cols[c] - 4, rowHeight);
            painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(painter.font()).elidedText(text(c), Qt::ElideRight, int(r.width())));
            x += cols[c];
        }
    };
    painter.setFont(title);
    painter.drawText(QRect(0, 0, w, titleHeight), Qt::AlignHCenter | Qt::AlignVCenter, header_);
    painter.setFont(bold);
    cellRow(titleHeight, [&](int c) { return model_.headerData(c, Qt::Horizontal).toString(); });
    painter.drawLine(0, tableTop, w, tableTop);
    painter.setFont(font);
    const int first = page * perPage;
    // The final page may be short: with 45 rows and 20 per page, page index 2 covers rows 40 to
    // 44.
    const int last = std::min(rows, first + perPage);
    for (int r = first; r < last; ++r)
        cellRow(tableTop + (r - first) * rowHeight, [&](int c) { return model_.data(model_.index(r, c)).toString(); });
    painter.setFont(foot);
    painter.drawText(QRect(0, h - footHeight, w, footHeight), Qt::AlignHCenter | Qt::AlignVCenter,
                     QStringLiteral("- %1 -").arg(page + 1));
    return pages;
}
