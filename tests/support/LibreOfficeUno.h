// Drives LibreOffice through its Python bridge (python3-uno, with
// libreoffice-calc-nogui), as a person's edits would: opens workbooks
// headless with a profile of its own in a temporary folder,
// removes rows or columns with the sheet's own Rows/Columns.removeByIndex,
// recalculates, and reports what it then sees in every sheet: each cell's
// formula, shown text, error, number format, array flag, conditional
// rules and validation formula, and the defined names' contents. A test
// compares LibreOffice's own edit with ours, read back the same way. One
// soffice process serves every call of the test process (each start costs
// seconds), each workbook opened and closed again; it ends with the
// application, and after a call it could not serve a fresh one serves the
// next. One that cannot run fails the calling test.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace libreoffice_uno {

struct Job {
    QString path;
    // "rows:<sheet>:<0-based indices, comma-separated>" or
    // "columns:<sheet>:<indices>", done in order (the indices of one from
    // the last to the first); "save:<path>" stores the workbook as it then
    // stands at path as an .xlsx file of LibreOffice's own, with every
    // formula's result; "type:<sheet>:<row>,<column>:<text>" enters the text
    // into that cell (0-based) as a person types it, keeping the cell's
    // number format; "enter:<sheet>:<row>,<column>:<text>" enters it as the
    // keyboard does, so a cell of no format of its own also takes the one
    // LibreOffice reads from the text (a date's, a percentage's);
    // "insert:<sheet>:<row>"
    // inserts an empty row above that row (0-based), the rows below moving down;
    // "rename:<sheet>:<new name>" renames the sheet as a person renames its tab.
    QStringList edits;
};

// One report per job, in order: {"sheets": {name: {"r,c": cell}}, "names":
// {name: content}}; a cell's "kind" is EMPTY, VALUE, TEXT or FORMULA and its
// "value" the number it holds. Empty after a failure.
std::vector<QJsonObject> report(const std::vector<Job>& jobs);

// Each workbook (first) saved at its path (second) as LibreOffice saves a
// workbook of its own, every formula with its computed result: a test's
// book as a user's own workbook is; in one run. Fails when one was not.
::testing::AssertionResult savedAs(const std::vector<std::pair<QString, QString>>& copies);
// The workbook at from saved so at each path of to.
::testing::AssertionResult savedAs(const QString& from, const QStringList& to);

// Adds a test failure for each way ours differs from theirs (two reports):
// the names, the sheets, and each cell's formula, shown value, format,
// rules and validation. An error is compared as an error: LibreOffice's
// own lost reference (B#REF!) reads as #VALUE! in a sum where a file's
// #REF! reads as #REF!.
void expectSame(const QJsonObject& theirs, const QJsonObject& ours);

}  // namespace libreoffice_uno
