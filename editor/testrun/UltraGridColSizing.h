// Fits a grid column to its widest content when the user double-clicks the
// sizing handle of its header. Every row is measured in its own font; the
// margins follow the grid's fixed rules (fitWidth keeps every term so that a
// grid with buttons or header glyphs could pass them).
#pragma once

#include <QtGlobal>

class QObject;
class QTableView;

namespace UltraGridColSizing {

// Scale-mode numbers: 1 twips, 3 pixels, 8 HIMETRIC.
constexpr qint32 kTwips = 1;
constexpr qint32 kPixels = 3;
constexpr qint32 kHimetric = 8;

struct FitInput {
    double widestCell = 0;      // widest cell need (text advance + picture), pixels
    double buttonWidth = 0;     // scroll-bar extent + 2 for a column with a button, else 0
    double cellPadding = 0;     // the band's padding; a negative "default" counts by its size
    double cellSpacing = 0;
    bool includeColHeader = false;
    double captionWidth = 0;
    int headerGlyphs = 0;       // shown sort indicator and swap button, 11 px each
    double currentWidth = 0;
    bool allowSizeDecrease = true;
};

// The column's new width in pixels (the current width when it must not shrink).
double fitWidth(const FitInput& in);

qint16 LoWord(qint32 dword);
qint16 HiWord(qint32 dword);
double Max(double first, double second);
// Converts between scale modes; pixels and twips use the screen's twips per
// pixel; any other pair goes through obj's own scale (none here: 0 without obj).
double ScaleXCoor(const QObject* obj, double value, qint32 scaleFrom, qint32 scaleTo);
double ScaleYCoor(const QObject* obj, double value, qint32 scaleFrom, qint32 scaleTo);

// Replaces the view's own double-click fit on its header handles by ours.
void attach(QTableView* view, bool includeColHeader, bool allowSizeDecrease);
// Fits one column of the view now.
void AutoSizeColumn(QTableView* view, int column, bool includeColHeader, bool allowSizeDecrease);

}  // namespace UltraGridColSizing
