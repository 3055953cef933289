// The .xlsx reader over arbitrary files: a workbook is read whole or refused
// with the reader's error, never half-built, within its cell and work budgets.
// An input that starts like a ZIP file is read as it is; any other input is
// the reader's parts separated by NUL bytes (workbook, its relationships,
// first sheet, shared strings, styles, second sheet), put into an archive
// here so that mutations reach the XML rather than the container.
#include <zip.h>

#include <QByteArray>
#include <QFile>
#include <cstdlib>

#include "platform/runtime/Failure.h"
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
