// One sheet of the in-memory workbook model: its name and its rows of cells,
// row 0 being the header row where a sheet is used as a table. Rows may be
// ragged; a cell beyond a row's end is empty. Owned by its Workbook, which
// fixes the name when it adds the sheet.
#pragma once

#include <QString>
#include <map>
#include <vector>

#include "platform/runtime/Export.h"
#include "platform/workbook/CellValue.h"

namespace wb {

class GM_EXPORT Worksheet {
public:
    using Row = std::vector<CellValue>;

    const QString& name() const { return name_; }

    qsizetype rowCount() const { return qsizetype(rows_.size()); }
    // The widest row's cell count.
    qsizetype columnCount() const;
    const std::vector<Row>& rows() const { return rows_; }
    // Any change through here marks the sheet changed (see keptAsRead).
    std::vector<Row>& rows()
    {
        keptAsRead_ = false;
        return rows_;
    }
    // Empty for a cell outside the rows.
    const CellValue& cell(qsizetype row, qsizetype column) const;
    // Grows the rows as needed; marks the sheet changed.
    void setCell(qsizetype row, qsizetype column, CellValue value);
    void appendRow(Row row)
    {
        keptAsRead_ = false;
        rows_.push_back(std::move(row));
    }

    // True while the sheet holds what the file its workbook was read from
    // holds: writing that workbook back over the same, unchanged file then
    // carries the sheet's part over as the file has it (formulas, formats,
    // merged cells, comments, drawings), and only changed sheets are written
    // from their cells. Reading sets it, every change through rows(),
    // setCell or appendRow clears it; a caller that copies a read sheet's
    // rows into another workbook may set it to say they are unchanged.
    bool keptAsRead() const { return keptAsRead_; }
    void setKeptAsRead(bool kept) { keptAsRead_ = kept; }

    // Column widths in characters, written to the file; readers ignore them.
    // A width <= 0 restores the default.
    void setColumnWidth(qsizetype column, double characters);
    const std::map<qsizetype, double>& columnWidths() const { return widths_; }

private:
    friend class Workbook;
    explicit Worksheet(QString name) : name_(std::move(name)) {}

    QString name_;
    std::vector<Row> rows_;  // rows_[r][c] is the cell at 0-based row r, column c
    std::map<qsizetype, double> widths_;
    bool keptAsRead_ = false;  // 0-based column -> width in characters; absent: default
};

}  // namespace wb
