// Reads .xlsx files back with LibreOffice (soffice --headless --convert-to
// csv; libreoffice-calc-nogui), a reader this project did not write, so
// workbook tests check what a spreadsheet program sees in the files written.
// Each call runs one soffice process with a profile of its own (so parallel
// tests never share one), bounded in time; one that cannot run or convert
// fails the calling test.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace libreoffice_csv {

// The first sheet of the workbook at path as LibreOffice exports it to
// UTF-8 CSV: its rows, each cell's text as shown (formula cells their
// results). Empty after a failure.
std::vector<QStringList> read(const QString& path);

}  // namespace libreoffice_csv
