// Writes a Workbook as an .xlsx file through libxlsxwriter. Checks the whole
// model first, writes a temporary file next to the target, checks every
// library result (the close included), and only then renames the temporary
// file over the target; every failure removes the temporary file. Used by
// Workbook::write only.
#pragma once

#include <QString>

#include "platform/workbook/Workbook.h"

namespace wb {

class XlsxWriter {
public:
    static void write(const Workbook& book, const QString& path, const Workbook::ReplaceHook& beforeReplace);

    // Cell text as libxlsxwriter must be given it: a literal _xHHHH_ gets
    // the escaped underscore _x005F in front (the library escapes control
    // characters itself but leaves such literals alone, and readers would
    // decode them), and NUL, which cannot pass as a C string, is escaped.
    static QString escapeCellText(const QString& text);
};

}  // namespace wb
