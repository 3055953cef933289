// Runs python3 scripts with openpyxl (python3-openpyxl) at hand, so tests can
// make workbooks as another program writes them and describe what that
// program sees in the files our writers leave.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace openpyxl_script {

// Runs script with args after it (sys.argv[1:]), bounded in time; its
// standard output. A script that fails or takes too long fails the calling
// test with what python3 said.
QByteArray run(const QString& script, const QStringList& args);

// Writes to path a workbook as a user makes it in a spreadsheet program: the
// sheet "Sheet1" with "Totals" in bold over the merged cells A1:C1, 3 and 2.5
// in A2 and B2, and the formula =A2*B2 on a yellow fill in C2. `more` (lines
// of python with `wb`, the workbook, and `ws`, its Sheet1, at hand) adds to
// it before it is saved.
void makeUserBook(const QString& path, const char* more = "");

}  // namespace openpyxl_script
