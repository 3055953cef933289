// A package's connection to a workbook file, standing in for the Jet
// provider with a header row: a worksheet is a table whose first row names
// its columns. It understands exactly three things: CREATE TABLE with
// backquoted names and the Jet types (a new sheet with its header row), a
// SELECT of named columns from "[sheet$]" or a bare sheet name, and
// appending rows to a sheet under its header. The file is read on first use
// (a missing file starts an empty workbook) and written by flush(). One thread.
#pragma once

#include <QString>
#include <vector>

#include "platform/runtime/Export.h"
#include "platform/runtime/Variant.h"
#include "platform/workbook/Workbook.h"

namespace transform {

class GM_EXPORT WorkbookConnection {
public:
    struct Table {
        std::vector<QString> columns;                 // header names as the sheet spells them
        std::vector<std::vector<Variant>> rows;       // cell values (NULL for no cell)
    };

    explicit WorkbookConnection(QString path) : path_(std::move(path)) {}

    const QString& path() const { return path_; }
    void setPath(const QString& path);

    // Runs a CREATE TABLE statement. kSheetExists when the sheet exists,
    // kStatementNotSupported for anything else.
    void execute(const QString& sql);

    // The rows of "select c1 , c2 from [sheet$]" or of a bare sheet name.
    // kMissingObject for a missing sheet or column.
    Table select(const QString& sqlOrSheet);

    // Appends cells under the header of sheet; columns are matched by name
    // without letter case (kMissingObject when absent).
    void append(const QString& sheet, const std::vector<QString>& columns,
                const std::vector<std::vector<wb::CellValue>>& rows);

    // True when the workbook read counts dates from 1904.
    bool date1904();

    // Writes the workbook when anything changed.
    void flush();

    // The loaded workbook (read on first use).
    wb::Workbook& workbook();

private:
    wb::Worksheet& sheet(const QString& name);

    QString path_;
    wb::Workbook book_;
    bool loaded_ = false;
    bool dirty_ = false;
};

}  // namespace transform
