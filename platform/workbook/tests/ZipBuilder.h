// Builds small ZIP files from named byte strings with libzip, for
// hand-made .xlsx fixtures.
#pragma once

#include <zip.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <utility>
#include <vector>

using ZipEntries = std::vector<std::pair<QString, QByteArray>>;

// Writes the entries (deflated) to path; false when libzip fails.
inline bool writeZip(const QString& path, const ZipEntries& entries)
{
    int code = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z)
        return false;
    for (const auto& [name, data] : entries) {
        // libzip reads the buffer at close time; the entries outlive the call.
        zip_source_t* src = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        const zip_int64_t index = src ? zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            zip_source_free(src);
            zip_discard(z);
            return false;
        }
        zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
    }
    return zip_close(z) == 0;
}

// The text of one entry of a ZIP file ("" when missing).
inline QByteArray readZipEntry(const QString& path, const QString& name)
{
    int code = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!z)
        return {};
    QByteArray out;
    if (zip_file_t* f = zip_fopen(z, name.toUtf8().constData(), 0)) {
        char buf[4096];
        zip_int64_t n;
        while ((n = zip_fread(f, buf, sizeof buf)) > 0)
            out.append(buf, qsizetype(n));
        zip_fclose(f);
    }
    zip_discard(z);
    return out;
}
