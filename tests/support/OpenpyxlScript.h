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

// Writes to path the sheet "Items" holding the Table "Table1": Name, Qty
// (2, 4, 6, 8, 10), Price (in the format "0.00") and the calculated column
// Total (Qty*Price, structured references) over A1:D6, and with totalsRow a
// totals row in row 7 summing Qty and Total by SUBTOTAL (A1:D7). "Summary"
// sums Table1[Qty] in A1 and reads the Qty total's cell Items!B7 in A2.
// `more` (lines of python with `ws`, Items, and `s`, Summary, at hand) adds
// to it before it is saved.
void makeTableBook(const QString& path, bool totalsRow, const char* more = "");
// That book as openpyxl reads it, as JSON: the Table's "ref" and "filter",
// the "rows" of Items (values, formulas as "=…"), their "types", the
// "formats" of Price from row 2 on, and the "summary" cells' formulas.
QByteArray describeTableBook(const QString& path);

// Writes to path the sheet of that name holding a user's prices: keyHeader
// over the texts "001" to "003" in A, priceHeader over 1.5, 3 and 4.5 in B,
// and beside them "sum" over =SUM(B:B) in D2 and =COUNT(B:B) in D3.
void makePricesBook(const QString& path, const QString& sheet, const QString& keyHeader, const QString& priceHeader);
// The cells A and B of the rows added below those prices (row 5 on), as
// JSON: [value, openpyxl data type] for each, row by row.
QByteArray addedPrices(const QString& path, const QString& sheet);

}  // namespace openpyxl_script
