// Drives LibreOffice through its Python bridge (python3-uno, with
// libreoffice-calc-nogui), as a person's edits would: opens workbooks
// headless, each run with a profile of its own in a temporary folder,
// removes rows or columns with the sheet's own Rows/Columns.removeByIndex,
// recalculates, and reports what it then sees in every sheet: each cell's
// formula, shown text, error, number format, array flag, conditional
// rules and validation formula, and the defined names' contents. A test
// compares LibreOffice's own edit with ours, read back the same way. One
// soffice process serves every workbook of a call (each start costs
// seconds); one that cannot run fails the calling test.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace libreoffice_uno {

struct Job {
    QString path;
    // "rows:<sheet>:<0-based indices, comma-separated>" or
    // "columns:<sheet>:<indices>", done in order (the indices of one from
    // the last to the first); "type:<sheet>:<row>,<column>:<text>" enters
    // the text into that cell (0-based) as a person types it.
    QStringList edits;
};

// One report per job, in order: {"sheets": {name: {"r,c": cell}}, "names":
// {name: content}}; a cell's "kind" is EMPTY, VALUE, TEXT or FORMULA and its
// "value" the number it holds. Empty after a failure.
std::vector<QJsonObject> report(const std::vector<Job>& jobs);

}  // namespace libreoffice_uno
