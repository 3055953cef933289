// The .xlsx reader over arbitrary files: a workbook is read whole or refused
// with the reader's error, never half-built, within its cell and work budgets.
// An input that starts like a ZIP file is read as it is; any other input is
// the reader's parts separated by NUL bytes (workbook, its relationships,
// first sheet, shared strings, styles, second sheet), put into an archive
// here (XlsxFuzzInput.h, which also stores a part in UTF-16 when asked) so
// that mutations reach the XML, not the container.
#include <QByteArray>
#include <QFile>
#include <cstdlib>

#include "platform/runtime/Failure.h"
#include "platform/workbook/Workbook.h"
#include "tests/fuzz/XlsxFuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = xlsxfuzz::workbookOf(data, size);
    if (path.isEmpty())
        return 0;
    wb::Workbook book;
    try {
        book.read(path);
    } catch (const Failure& f) {
        if (f.number() != wb::Workbook::kFileError || book.sheetCount() != 0)
            std::abort();  // another error, or a half-read workbook left behind
        return 0;
    }
    qint64 cells = 0;
    for (int i = 0; i < book.sheetCount(); ++i)
        for (const wb::Worksheet::Row& row : book.sheet(i).rows())
            cells += qint64(row.size());
    if (cells > wb::Workbook::kMaxCells)
        std::abort();
    return 0;
}
