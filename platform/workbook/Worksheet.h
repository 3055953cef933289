// One sheet of the in-memory workbook model: its name and its rows of cells,
// row 0 being the header row where a sheet is used as a table. Rows may be
// ragged; a cell beyond a row's end is empty. Owned by its Workbook, which
// fixes the name when it adds the sheet.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/runtime/Export.h"
#include "platform/workbook/CellValue.h"

namespace wb {

class GM_EXPORT Worksheet {
public:
    using Row = std::vector<CellValue>;

    const QString& name() const { return name_; }
    // The name the file the workbook was read from gives the sheet, for a
    // sheet renamed since (empty: its own name). Written over that file,
    // the sheet keeps its part and place under its new name, and every
    // reference to it in the workbook is renamed with it.
    void setSourceName(QString name) { sourceName_ = std::move(name); }
    const QString& fileName() const { return sourceName_.isEmpty() ? name_ : sourceName_; }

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
    // A row appended is one the file the workbook was read from does not
    // hold (sourceRow -1).
    void appendRow(Row row);

    // True while the sheet holds what the file its workbook was read from
    // holds: writing that workbook back over the same, unchanged file then
    // carries the sheet's part over as the file has it (formulas, formats,
    // merged cells, comments, drawings), and only changed sheets are written
    // from their cells. Reading sets it, every change through rows(),
    // setCell or appendRow clears it; a caller that copies a read sheet's
    // rows into another workbook may set it to say they are unchanged.
    bool keptAsRead() const { return keptAsRead_; }
    void setKeptAsRead(bool kept) { keptAsRead_ = kept; }

    // The row of the file the workbook was read from that each row holds
    // (0-based), -1 for a row that file did not hold. Reading, and saving,
    // make every row the file's row of its own index; a caller that builds
    // a sheet from a read one (rows dropped, added or reordered) names them
    // with setSourceRows. A changed sheet that names its rows is written
    // over that file by editing its part: every row keeps the file row's
    // height and format and each cell its style, and a formula whose value
    // is unchanged stays a formula (XlsxWriter). A sheet that names none is
    // written from its cells.
    // The streamed rows (RowSource) are named too: their index follows the
    // rows held, and the list setSourceRows gives may cover them.
    qsizetype sourceRow(qsizetype row) const
    {
        if (row < 0 || row >= allRowCount())
            return -1;
        if (rowsAsRead_)
            return row;
        return row < qsizetype(sourceRows_.size()) ? sourceRows_[size_t(row)] : -1;
    }
    bool namesSourceRows() const { return rowsAsRead_ || !sourceRows_.empty(); }
    // rows[r] is the file row of row r (held or streamed); rows beyond its
    // end have none.
    void setSourceRows(std::vector<qint32> rows)
    {
        rowsAsRead_ = false;
        sourceRows_ = std::move(rows);
    }
    // Every row, held or streamed, is the file's row of its own index.
    void setRowsAsRead()
    {
        rowsAsRead_ = true;
        sourceRows_.clear();
    }

    // Where the columns of the file the workbook was read from went: file
    // column k is column map[k], -1 when it was removed; columns past the
    // map's end move left by the columns it removed. Empty: every column is
    // where it was. A sheet written by editing its part (see sourceRow)
    // writes each file cell, its column's format and every reference to it
    // in the workbook where its column went.
    void setColumnMap(std::vector<qint32> map) { columnMap_ = std::move(map); }
    const std::vector<qint32>& columnMap() const { return columnMap_; }

    // Cells a caller assigned a value (0-based row, column), in any order:
    // each holds the value it was given even where that equals the result
    // the file's formula there stored, which otherwise keeps the formula
    // (see sourceRow).
    void setAssigned(std::vector<std::pair<qsizetype, qsizetype>> cells);
    bool assigned(qsizetype row, qsizetype column) const;
    const std::vector<std::pair<qsizetype, qsizetype>>& assignedCells() const { return assigned_; }

    // Rows past those held that the sheet gives as a write writes them, one
    // at a time and in order (a table's rows read where they are kept, so
    // that a long sheet is never held whole). A streamed row is the file's
    // row its index names (sourceRow: the source rows set cover it), else
    // none; its cells may be assigned ones (setAssigned, by its index).
    // rows(), rowCount() and cell() are the rows held; a writer reads the
    // held rows and then the streamed ones in one pass (forEachRow), and
    // one that must hold them holds them first (holdStreamedRows).
    class RowSource {
    public:
        virtual ~RowSource() = default;
        virtual qsizetype count() const = 0;
        // Gives each row in order to each; a failure raises.
        virtual void forEach(const std::function<void(const Row&)>& each) const = 0;
    };
    // Rows given mark the sheet changed (keptAsRead). Given to a sheet
    // whose rows are the file's own (setRowsAsRead), they are rows added
    // after those held; once the sheet is saved they are the file's too.
    void setStreamedRows(std::shared_ptr<const RowSource> source);
    const RowSource* streamedRows() const { return streamed_.get(); }
    qsizetype streamedCount() const { return streamed_ ? streamed_->count() : 0; }
    // The rows held and the rows streamed after them.
    qsizetype allRowCount() const { return rowCount() + streamedCount(); }
    // Every row in order, those held and then those streamed: each with its
    // index, its values and its source row (sourceRow). A pass reads the
    // streamed rows anew; a failure of their source raises.
    using EachRow = std::function<void(qsizetype index, const Row& row, qsizetype source)>;
    void forEachRow(const EachRow& each) const;
    // Takes the streamed rows in after the rows held. The rows the sheet
    // gives stay what they were, so a writer may do it to a sheet it is given.
    void holdStreamedRows() const;

    // Column widths in characters, written to the file; readers ignore them.
    // A width <= 0 restores the default.
    void setColumnWidth(qsizetype column, double characters);
    const std::map<qsizetype, double>& columnWidths() const { return widths_; }

private:
    friend class Workbook;
    explicit Worksheet(QString name) : name_(std::move(name)) {}
    // Rows are about to follow the rows held that are not the file's: those
    // held, when they are the file's own, each name their own row now.
    void nameHeldRows();

    QString name_;
    QString sourceName_;
    std::vector<Row> rows_;  // rows_[r][c] is the cell at 0-based row r, column c
    std::map<qsizetype, double> widths_;  // 0-based column -> width in characters; absent: default
    bool keptAsRead_ = false;
    // Source rows: every row its own when rowsAsRead_, else sourceRows_[r]
    // for row r (-1, or beyond the end: none); neither: the sheet names none.
    bool rowsAsRead_ = false;
    std::vector<qint32> sourceRows_;
    std::vector<qint32> columnMap_;
    std::vector<std::pair<qsizetype, qsizetype>> assigned_;  // sorted
    std::shared_ptr<const RowSource> streamed_;  // rows after rows_; none: every row is held
};

}  // namespace wb
