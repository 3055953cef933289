#include "editor/testrun/UltraGridColSizing.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QIcon>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <cmath>

#include "errors/ExceptionHandler.h"

namespace UltraGridColSizing {

namespace {

double twipsPerPixel(bool horizontal)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? (horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY()) : 96.0;
    return dpi > 0 ? 1440.0 / dpi : 15.0;
}

double scale(double value, qint32 from, qint32 to, bool horizontal, const QObject* obj)
{
    if (from == to)
        return value;
    if (from == kPixels && to == kTwips)
        return value * twipsPerPixel(horizontal);
    if (from == kTwips && to == kPixels)
        return value / twipsPerPixel(horizontal);
    // No scaling object of ours knows other modes: with or without one the
    // conversion has no answer.
    (void)obj;
    return 0;
}

}  // namespace

double fitWidth(const FitInput& in)
{
    double w = in.widestCell;
    double m = in.buttonWidth;
    m += 2 * std::fabs(in.cellPadding) + 2 * std::fabs(in.cellSpacing);
    m += 2 + 4;
    w += m;
    if (in.includeColHeader) {
        const double h = 4 + 11.0 * in.headerGlyphs;
        w = Max(w, h + in.captionWidth);
    }
    if (!in.allowSizeDecrease && w < in.currentWidth)
        return in.currentWidth;
    return w;
}

qint16 LoWord(qint32 dword)
{
    return static_cast<qint16>(static_cast<quint16>(static_cast<quint32>(dword) & 0xFFFFu));
}

qint16 HiWord(qint32 dword)
{
    return static_cast<qint16>(static_cast<quint16>(static_cast<quint32>(dword) >> 16));
}

double Max(double first, double second)
{
    return first > second ? first : second;
}

double ScaleXCoor(const QObject* obj, double value, qint32 scaleFrom, qint32 scaleTo)
{
    return scale(value, scaleFrom, scaleTo, true, obj);
}

double ScaleYCoor(const QObject* obj, double value, qint32 scaleFrom, qint32 scaleTo)
{
    return scale(value, scaleFrom, scaleTo, false, obj);
}

void AutoSizeColumn(QTableView* view, int column, bool includeColHeader, bool allowSizeDecrease)
{
    GM_TRY
    {
        if (!view || !view->model() || column < 0 || column >= view->model()->columnCount())
            return;
        const QAbstractItemModel* model = view->model();
        FitInput in;
        const int rows = model->rowCount();
        for (int r = 0; r < rows; ++r) {
            const QModelIndex idx = model->index(r, column);
            const QVariant f = model->data(idx, Qt::FontRole);
            const QFont font = f.canConvert<QFont>() && f.isValid() ? f.value<QFont>() : view->font();
            const QString text = model->data(idx, Qt::DisplayRole).toString();
            double need = QFontMetricsF(font).horizontalAdvance(text);
            const QVariant deco = model->data(idx, Qt::DecorationRole);
            if (deco.isValid() && !deco.value<QIcon>().isNull())
                need += view->iconSize().width();
            in.widestCell = Max(in.widestCell, need);
        }
        in.cellPadding = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        in.cellSpacing = 0;
        in.includeColHeader = includeColHeader;
        if (includeColHeader) {
            const QString caption = model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
            in.captionWidth = QFontMetricsF(view->horizontalHeader()->font()).horizontalAdvance(caption);
        }
        in.currentWidth = view->columnWidth(column);
        in.allowSizeDecrease = allowSizeDecrease;
        const int w = static_cast<int>(std::ceil(fitWidth(in)));
        if (w != view->columnWidth(column))
            view->setColumnWidth(column, w);
    }
    GM_CATCH("UltraGridColSizing.AutoSizeColumn(Grid,Column,IncludeColHeader,ScaleMode,ScalingObj,AllowSizeDecrease,RowInBand)",
             column, includeColHeader, kPixels, QString(), allowSizeDecrease, QString())
}

void attach(QTableView* view, bool includeColHeader, bool allowSizeDecrease)
{
    QHeaderView* header = view->horizontalHeader();
    QObject::disconnect(header, &QHeaderView::sectionHandleDoubleClicked, view, nullptr);
    QObject::connect(header, &QHeaderView::sectionHandleDoubleClicked, view,
                     [view, includeColHeader, allowSizeDecrease](int logical) {
                         // A double-click never shows an error.
                         try {
                             AutoSizeColumn(view, logical, includeColHeader, allowSizeDecrease);
                         } catch (...) {
                         }
                     });
}

}  // namespace UltraGridColSizing
