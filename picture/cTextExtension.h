// One plain-text extension of a loaded GIF picture: its grid, cells, colour
// indices and the text of its first sub-block.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

// The grid fields are signed although GIF stores them unsigned, so 65535 reads as -1.
class GM_EXPORT cTextExtension {
public:
    qint16 TextGridLeft() const { return gridLeft_; }
    void setTextGridLeft(qint16 v) { gridLeft_ = v; }
    qint16 TextGridTop() const { return gridTop_; }
    void setTextGridTop(qint16 v) { gridTop_ = v; }
    qint16 TextGridWidth() const { return gridWidth_; }
    void setTextGridWidth(qint16 v) { gridWidth_ = v; }
    qint16 TextGridHeight() const { return gridHeight_; }
    void setTextGridHeight(qint16 v) { gridHeight_ = v; }
    // Cell sizes divide the grid into characters: a grid 80 wide with cells 8 wide has 10 columns.
    // Zero is the initial value and is not refused, so test for it before dividing.
    quint8 CharCellWidth() const { return cellWidth_; }
    void setCharCellWidth(quint8 v) { cellWidth_ = v; }
    quint8 CharCellHeight() const { return cellHeight_; }
    void setCharCellHeight(quint8 v) { cellHeight_ = v; }
    // Both indices refer to the global colour table, as GIF gives plain text no table of its own.
    quint8 TextForeColorIndex() const { return foreIndex_; }
    void setTextForeColorIndex(quint8 v) { foreIndex_ = v; }
    quint8 TextBackColorIndex() const { return backIndex_; }
    void setTextBackColorIndex(quint8 v) { backIndex_ = v; }
    // The reference points into this record: it changes with setPlainText and must not outlive the
    // record.
    const QString& PlainText() const { return text_; }
    void setPlainText(const QString& v) { text_ = v; }

private:
    qint16 gridLeft_ = 0;
    qint16 gridTop_ = 0;
    qint16 gridWidth_ = 0;
    qint16 gridHeight_ = 0;
    quint8 cellWidth_ = 0;
    quint8 cellHeight_ = 0;
    quint8 foreIndex_ = 0;
    quint8 backIndex_ = 0;
    QString text_;
};
