// Reads .xlsx files into a Workbook: the workbook part and its
// relationships, shared strings (rich-text runs joined, phonetic runs left
// out), cell styles as far as they mark dates, and the worksheets. Bounded
// against hostile files: each archive entry is capped, rows and columns stay
// within Excel's limits, the cells of a workbook are capped, and any part with
// a DTD is refused. A shared string is held once: every cell that uses it
// shares that one text, so what a read holds is bounded by the file's parts
// (each within the entry cap), however many cells repeat a string. A formula
// without a cached result is held as formulaWithoutResult (its value for a
// reader is empty, see resolved); one with a result as that result. A row or
// cell element outside its cell data's namespace (a prefixed part whose rows
// lost the prefix) is refused: other readers see no such cell. Used by
// Workbook::read only.
#pragma once

#include <QString>

#include "platform/workbook/Workbook.h"

namespace wb {

class XlsxReader {
public:
    static Workbook read(const QString& path);

    // Decodes the _xHHHH_ escapes of cell text (_x005F_ stands for "_").
    static QString decodeEscapes(const QString& text);
    // A formula as a cell rows and columns away holds it: relative
    // references move, $-anchored parts, quoted texts and names stay; a
    // reference moved off the sheet becomes #REF!.
    static QString movedFormula(const QString& text, qsizetype rows, qsizetype columns);
};

}  // namespace wb
