// Builds small ZIP files from named byte strings with libzip, for hand-made
// .xlsx fixtures and hostile archives (raw names, symlink entries, encrypted
// entries).
#pragma once

#include <zip.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <sys/stat.h>
#include <utility>
#include <vector>

using ZipEntries = std::vector<std::pair<QString, QByteArray>>;

// Opens path with libzip's flags and adds the entries (deflated; flags for
// each, ZIP_FL_OVERWRITE to replace one of its name); false when libzip
// fails, the file then left as it was.
inline bool addToZip(const QString& path, int openFlags, const ZipEntries& entries, zip_flags_t entryFlags)
{
    int code = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), openFlags, &code);
    if (!z)
        return false;
    for (const auto& [name, data] : entries) {
        // libzip reads the buffer at close time; the entries outlive the call.
        zip_source_t* src = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        const zip_int64_t index = src ? zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | entryFlags) : -1;
        if (index < 0) {
            zip_source_free(src);
            zip_discard(z);
            return false;
        }
        zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
    }
    return zip_close(z) == 0;
}

// Writes the entries (deflated) to path; false when libzip fails.
inline bool writeZip(const QString& path, const ZipEntries& entries)
{
    return addToZip(path, ZIP_CREATE | ZIP_TRUNCATE, entries, 0);
}

// Rewrites the ZIP file at path with each entry given in place of the one
// of its name, or added where there is none; false when libzip fails.
inline bool replaceZipEntries(const QString& path, const ZipEntries& entries)
{
    return addToZip(path, 0, entries, ZIP_FL_OVERWRITE);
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

// One entry of a hand-made archive. rawName, when set, is written byte for
// byte instead of name.
struct ZipEntrySpec {
    QString name;
    QByteArray data;
    QByteArray rawName = {};
    bool symlink = false;    // Unix symlink mode in the external attributes
    bool encrypted = false;  // AES-256 with the password "secret"
    bool stored = false;     // no compression
};

inline bool writeZipEntries(const QString& path, const std::vector<ZipEntrySpec>& entries)
{
    int code = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z)
        return false;
    for (const ZipEntrySpec& e : entries) {
        zip_source_t* src = zip_source_buffer(z, e.data.constData(), zip_uint64_t(e.data.size()), 0);
        const QByteArray name = e.rawName.isEmpty() ? e.name.toUtf8() : e.rawName;
        const zip_int64_t index =
            src ? zip_file_add(z, name.constData(), src, e.rawName.isEmpty() ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_RAW) : -1;
        if (index < 0) {
            zip_source_free(src);
            zip_discard(z);
            return false;
        }
        zip_set_file_compression(z, zip_uint64_t(index), e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
        if (e.symlink)
            zip_file_set_external_attributes(z, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFLNK | 0777) << 16);
        if (e.encrypted && zip_file_set_encryption(z, zip_uint64_t(index), ZIP_EM_AES_256, "secret") != 0) {
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

// The entry names of a ZIP file, in central-directory order (raw bytes as UTF-8).
inline std::vector<QString> zipEntryNames(const QString& path)
{
    std::vector<QString> out;
    int code = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!z)
        return out;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i)
        out.push_back(QString::fromUtf8(zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_RAW)));
    zip_discard(z);
    return out;
}
