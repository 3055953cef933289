// Writing back over an arbitrary workbook that the reader took, a row of its
// first sheet removed: the write keeps the file's own parts and so parses its
// workbook part, relationships, content types, shared strings, styles, the
// references to the cut sheet in every part (links' places among them) and
// the first sheet's Tables (rows appended go into a Table the sheet's data
// is; texts under a column of numbers, or under an empty column the file
// formats as numbers or dates, may become numbers or dates) itself. It ends
// in a file our reader reads again with the sheet written, or with the
// writer's error; never another error, a crash, or a file the reader then
// refuses. That file is then written again with its first sheet renamed in
// place, after the decision of which stored results that write keeps is
// asked for alone: every reference to the sheet, a pivot cache's source, the
// Tables' column formulas and the document's list of sheets name the new
// name; the reader reads the sheet under it. Inputs are
// shaped as for the reader target (a ZIP file as it is, or NUL-separated
// parts put into an archive here).
#include <QByteArray>
#include <QFile>
#include <cstdlib>

#include "platform/runtime/Failure.h"
#include "platform/workbook/ColumnName.h"
#include "platform/workbook/Workbook.h"
#include "tests/fuzz/XlsxFuzzInput.h"

namespace {

// book saved over path and read back: false when the writer refused it with
// its own error; aborts on any other error, or a file the reader refuses.
bool savedAndReadBack(wb::Workbook& book, const QString& path, wb::Workbook& back)
{
    try {
        book.resultsKept(path);  // the write's decision alone, asked first
        book.save(path);
    } catch (const Failure& f) {
        if (f.number() != wb::Workbook::kFileError)
            std::abort();
        return false;
    }
    try {
        back.read(path);
    } catch (const Failure&) {
        std::abort();  // the write left a file the reader refuses
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = xlsxfuzz::workbookOf(data, size);
    if (path.isEmpty())
        return 0;
    wb::Workbook book;
    try {
        book.read(path);
    } catch (const Failure&) {
        return 0;  // the reader's own target checks its refusals
    }
    if (book.sheetCount() == 0)
        return 0;
    // One sheet changed (its second row removed, so every reference to it
    // moves: formulas, names, links, comments, Tables) and one added; the
    // others are carried over.
    const QString marker = QStringLiteral("written") + QChar(0xFFFF);
    wb::Worksheet& first = book.sheet(0);
    first.setCell(0, 0, marker);
    if (first.rowCount() >= 3) {
        std::vector<qint32> sources;
        for (qsizetype r = 0; r < first.rowCount(); ++r)
            if (r != 1)
                sources.push_back(qint32(r));
        first.rows().erase(first.rows().begin() + 1);
        first.setSourceRows(std::move(sources));
    }
    first.appendRow({QStringLiteral("1.25"), QStringLiteral("x"), 2.0});
    QString added = QStringLiteral("Added");
    for (int n = 1; book.findSheet(added); ++n)
        added = QStringLiteral("Added%1").arg(n);
    book.addSheet(added).setCell(1, 1, QStringLiteral("new"));
    wb::Workbook back;
    if (!savedAndReadBack(book, path, back))
        return 0;
    const wb::Worksheet* firstBack = back.findSheet(book.sheet(0).name());
    const wb::Worksheet* second = back.findSheet(added);
    if (!firstBack || !second || firstBack->cell(0, 0) != wb::CellValue(marker)
        || second->cell(1, 1) != wb::CellValue(QStringLiteral("new")))
        std::abort();

    // The first sheet renamed in place (as a session renames a table), the
    // others carried over as read.
    QString name = QStringLiteral("Renamed 'x");
    for (int n = 1; back.findSheet(name); ++n)
        name = QStringLiteral("Renamed 'x%1").arg(n);
    wb::Workbook renamed;
    renamed.keepSourceOf(back);
    for (int i = 0; i < back.sheetCount(); ++i) {
        const wb::Worksheet& sheet = back.sheet(i);
        wb::Worksheet& copy = renamed.addSheet(i == 0 ? name : sheet.name());
        copy.rows() = sheet.rows();
        copy.setRowsAsRead();
        copy.setKeptAsRead(i != 0);
        if (i == 0)
            copy.setSourceName(sheet.name());
    }
    wb::Workbook again;
    if (!savedAndReadBack(renamed, path, again))
        return 0;
    if (!again.findSheet(name) || again.findSheet(name)->cell(0, 0) != wb::CellValue(marker))
        std::abort();
    return 0;
}
