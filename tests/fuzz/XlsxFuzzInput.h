// The input shapes the workbook fuzz targets share: an input that starts
// like a ZIP file is taken as it is; any other is the reader's parts
// separated by NUL bytes (workbook, its relationships, first sheet, shared
// strings, styles, second sheet, the first sheet's relationships, a Table
// part), put into an archive here so that mutations reach the XML rather
// than the container. A part whose first byte is 0x01 (0x02) is the rest,
// taken as UTF-8, stored as UTF-16 little-endian (big-endian) without a
// byte-order mark: parts in UTF-16 hold the zero bytes the separator cannot
// carry (a mark is a U+FEFF the rest starts with).
#pragma once

#include <zip.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringEncoder>
#include <iterator>

#include "tests/fuzz/FuzzEnvironment.h"

namespace xlsxfuzz {

inline const char* const kPartNames[] = {"xl/workbook.xml",     "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml",
                                  "xl/sharedStrings.xml", "xl/styles.xml",              "xl/worksheets/sheet2.xml",
                                  "xl/worksheets/_rels/sheet1.xml.rels", "xl/tables/table1.xml"};

inline const QByteArray kDefaultRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet2.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
    "Target=\"sharedStrings.xml\"/>"
    "<Relationship Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/></Relationships>";

// A part as the archive stores it: the rest re-encoded after a leading
// 0x01 or 0x02, any other part as it is.
inline QByteArray storedPart(const QByteArray& part)
{
    if (part.isEmpty() || (part.front() != '\x01' && part.front() != '\x02'))
        return part;
    QStringEncoder encode(part.front() == '\x01' ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    return encode(QString::fromUtf8(part.sliced(1)));
}

// Writes the parts as an archive at path; false when libzip fails.
inline bool writeParts(const QString& path, const QList<QByteArray>& parts)
{
    QList<QByteArray> stored;
    for (const QByteArray& part : parts)
        stored.push_back(storedPart(part));
    int code = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z)
        return false;
    for (qsizetype i = 0; i < parts.size() && i < qsizetype(std::size(kPartNames)); ++i) {
        const QByteArray& data = i == 1 && stored[i].isEmpty() ? kDefaultRels : stored[i];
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


// The scratch workbook the input stands for; empty when libzip cannot make it.
inline QString workbookOf(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    if (bytes.startsWith("PK"))
        return FuzzEnvironment::scratchFile(data, size, QStringLiteral(".xlsx"));
    const QString path = FuzzEnvironment::scratchFile(nullptr, 0, QStringLiteral(".xlsx"));
    return writeParts(path, bytes.split('\0')) ? path : QString();
}

}  // namespace xlsxfuzz
