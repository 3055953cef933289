// Reads .xlsx files back with openpyxl (python3-openpyxl), a reader this
// project did not write, so store tests check what another program sees in
// the files the stores write. Each call runs one python3 process, bounded in
// time; a reader that cannot run fails the calling test.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace openpyxl_reader {

// One sheet as openpyxl reads it: every row from the first, each cell as its
// text (a number as Python's str of it), Null cells as an absent value.
struct Cell {
    bool present = false;
    QString text;
};
struct Sheet {
    bool ok = false;
    QString error;  // what python3 said when ok is false
    std::vector<std::vector<Cell>> rows;
};

// sheet empty: the first sheet. Reads in openpyxl's read-only mode, which
// streams rows (a million rows read in seconds, not minutes).
Sheet read(const QString& path, const QString& sheet = QString(), int timeoutMs = 300000);

// The text of every cell of column (0-based) in the rows from `from` on.
QStringList column(const Sheet& sheet, int column, int from = 0);

}  // namespace openpyxl_reader
