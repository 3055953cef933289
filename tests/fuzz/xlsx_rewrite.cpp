// Writing back over an arbitrary workbook that the reader took: the write
// keeps the file's own parts and so parses its workbook part, relationships,
// content types, shared strings and styles itself. It ends in a file our
// reader reads again with the sheet written, or with the writer's error;
// never another error, a crash, or a file the reader then refuses. Inputs are
// shaped as for the reader target (a ZIP file as it is, or NUL-separated
// parts put into an archive here).
#include <zip.h>

#include <QByteArray>
#include <QFile>
#include <cstdlib>

#include "platform/runtime/Failure.h"
#include "platform/workbook/ColumnName.h"
#include "platform/workbook/Workbook.h"
#include "tests/fuzz/FuzzEnvironment.h"

namespace {

const char* const kPartNames[] = {"xl/workbook.xml",     "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml",
                                  "xl/sharedStrings.xml", "xl/styles.xml",              "xl/worksheets/sheet2.xml"};

const QByteArray kDefaultRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet2.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
    "Target=\"sharedStrings.xml\"/>"
    "<Relationship Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/></Relationships>";

// Writes the parts as an archive at path; false when libzip fails.
bool writeParts(const QString& path, const QList<QByteArray>& parts)
{
    int code = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z)
        return false;
    for (qsizetype i = 0; i < parts.size() && i < qsizetype(std::size(kPartNames)); ++i) {
        const QByteArray& data = i == 1 && parts[i].isEmpty() ? kDefaultRels : parts[i];
        zip_source_t* src = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        if (!src || zip_file_add(z, kPartNames[i], src, 0) < 0) {
            zip_source_free(src);
            zip_discard(z);
            return false;
        }
        zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_STORE, 0);
    }
    return zip_close(z) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString path;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    if (bytes.startsWith("PK")) {
        path = FuzzEnvironment::scratchFile(data, size, QStringLiteral(".xlsx"));
    } else {
        path = FuzzEnvironment::scratchFile(nullptr, 0, QStringLiteral(".xlsx"));
        if (!writeParts(path, bytes.split('\0')))
            return 0;
    }
    wb::Workbook book;
    try {
        book.read(path);
    } catch (const Failure&) {
        return 0;  // the reader's own target checks its refusals
    }
    if (book.sheetCount() == 0)
        return 0;
    // One sheet changed and one added; the others are carried over.
    const QString marker = QStringLiteral("written") + QChar(0xFFFF);
    book.sheet(0).setCell(0, 0, marker);
    QString added = QStringLiteral("Added");
    for (int n = 1; book.findSheet(added); ++n)
        added = QStringLiteral("Added%1").arg(n);
    book.addSheet(added).setCell(1, 1, QStringLiteral("new"));
    try {
        book.save(path);
    } catch (const Failure& f) {
        if (f.number() != wb::Workbook::kFileError)
            std::abort();
        return 0;
    }
    wb::Workbook back;
    try {
        back.read(path);
    } catch (const Failure&) {
        std::abort();  // the write left a file the reader refuses
    }
    const wb::Worksheet* first = back.findSheet(book.sheet(0).name());
    const wb::Worksheet* second = back.findSheet(added);
    if (!first || !second || first->cell(0, 0) != wb::CellValue(marker)
        || second->cell(1, 1) != wb::CellValue(QStringLiteral("new")))
        std::abort();
    return 0;
}
