#include "platform/workbook/Worksheet.h"

#include <algorithm>

namespace wb {

qsizetype Worksheet::columnCount() const
{
    size_t widest = 0;
    for (const Row& r : rows_)
        widest = std::max(widest, r.size());
    return qsizetype(widest);
}

const CellValue& Worksheet::cell(qsizetype row, qsizetype column) const
{
    static const CellValue empty;
    if (row < 0 || row >= qsizetype(rows_.size()) || column < 0)
        return empty;
    const Row& r = rows_[size_t(row)];
    return column < qsizetype(r.size()) ? r[size_t(column)] : empty;
}

void Worksheet::nameHeldRows()
{
    keptAsRead_ = false;
    if (!rowsAsRead_)
        return;
    rowsAsRead_ = false;
    sourceRows_.resize(rows_.size());
    for (size_t i = 0; i < sourceRows_.size(); ++i)
        sourceRows_[i] = qint32(i);
    // The rows after them name none (beyond the end of the list).
    if (sourceRows_.empty())
        sourceRows_.push_back(-1);  // never empty: the sheet still names its rows
}

void Worksheet::appendRow(Row row)
{
    nameHeldRows();  // the new row is not the file's
    rows_.push_back(std::move(row));
}

void Worksheet::setStreamedRows(std::shared_ptr<const RowSource> source)
{
    if (source)
        nameHeldRows();  // the rows given are not the file's
    streamed_ = std::move(source);
}

void Worksheet::holdStreamedRows() const
{
    if (!streamed_)
        return;
    // The sheet is its workbook's, never made const: what it gives stays the same.
    auto& self = const_cast<Worksheet&>(*this);
    const std::shared_ptr<const RowSource> source = std::move(self.streamed_);
    self.streamed_.reset();
    self.rows_.reserve(rows_.size() + size_t(source->count()));
    source->forEach([&](const Row& row) { self.rows_.push_back(row); });
    // The source rows named the streamed rows by the same index.
    if (!sourceRows_.empty() && sourceRows_.size() < rows_.size())
        self.sourceRows_.resize(rows_.size(), -1);
}

void Worksheet::forEachRow(const EachRow& each) const
{
    for (qsizetype i = 0; i < qsizetype(rows_.size()); ++i)
        each(i, rows_[size_t(i)], sourceRow(i));
    if (!streamed_)
        return;
    // Held for the pass: a source that leaves the sheet ends only after it.
    const std::shared_ptr<const RowSource> source = streamed_;
    qsizetype i = qsizetype(rows_.size());
    source->forEach([&](const Row& row) {
        each(i, row, sourceRow(i));
        ++i;
    });
}

void Worksheet::setCell(qsizetype row, qsizetype column, CellValue value)
{
    if (row < 0 || column < 0)
        return;
    keptAsRead_ = false;
    if (row >= qsizetype(rows_.size()))
        rows_.resize(size_t(row) + 1);
    Row& r = rows_[size_t(row)];
    if (column >= qsizetype(r.size()))
        r.resize(size_t(column) + 1);
    r[size_t(column)] = std::move(value);
}

void Worksheet::setColumnWidth(qsizetype column, double characters)
{
    keptAsRead_ = false;
    if (characters > 0)
        widths_[column] = characters;
    else
        widths_.erase(column);
}

void Worksheet::setAssigned(std::vector<std::pair<qsizetype, qsizetype>> cells)
{
    std::sort(cells.begin(), cells.end());
    assigned_ = std::move(cells);
}

bool Worksheet::assigned(qsizetype row, qsizetype column) const
{
    return std::binary_search(assigned_.begin(), assigned_.end(), std::pair(row, column));
}

}  // namespace wb
