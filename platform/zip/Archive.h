// Reading side of ZIP archives that come from outside (datapage archives and
// job packages): listing by wildcard masks and extraction of one entry at a
// time into a private folder. Only entries with a plain base name are ever
// seen, extraction never overwrites or follows a link, and every inflated byte
// counts against the limits (shared by every archive drawing from one
// Budget), so a hostile archive cannot write outside the folder or exhaust
// the disk, not even through archives nested in it. One thread; the archive stays open for the
// object's lifetime.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/runtime/Export.h"

struct zip;

namespace zipfile {

struct EntryInfo {
    QString name, comment;
    qint64 size = 0, compressedSize = 0;
    int ratio = 0;  // percent saved by compression
    quint32 crc32 = 0;
    QDateTime lastModified;
    bool encrypted = false;
};

// Bounds on what extraction may inflate; tests lower them.
struct Limits {
    qint64 perEntry = qint64(256) << 20;
    qint64 total = qint64(1) << 30;
    int entries = 4096;
};

// What every archive of one operation may inflate together: an archive
// extracted from another one (a datapage archive inside a job package) draws
// from the same budget, so nesting cannot multiply the limits. total bounds
// the bytes written by all of them, entries the entries of all archives
// opened, perEntry each entry. Outlives the archives that draw from it.
class GM_EXPORT Budget {
public:
    explicit Budget(Limits limits = {}) : limits_(limits) {}
    const Limits& limits() const { return limits_; }
    qint64 inflated() const { return inflated_; }
    int entries() const { return entries_; }
    // True once an archive was refused for passing the total or the
    // entries (not for one oversized entry).
    bool spent() const { return spent_; }

private:
    friend class Archive;
    Limits limits_;
    qint64 inflated_ = 0;  // bytes written by every extract() drawing from this budget
    int entries_ = 0;      // entries of every archive opened on this budget
    bool spent_ = false;
};

// Not empty, not "." or "..", at most 255 UTF-8 bytes, and free of "/", "\",
// ":" and control characters (NUL included).
GM_EXPORT bool isPlainBaseName(const QString& name);

// True when name matches one of the masks ("*.xls | *.dtp"): "*" and "?"
// only, over the whole name, without letter case.
GM_EXPORT bool matchesMasks(const QString& name, const QString& masks);

class GM_EXPORT Archive {
public:
    // Failures carry kError: a missing file, no readable ZIP archive, more
    // entries than the limits allow.
    static constexpr qint32 kError = qint32(0x80004005u);

    // An archive with a budget of its own.
    explicit Archive(const QString& path, Limits limits = {});
    // An archive that draws from budget, which must outlive it.
    Archive(const QString& path, Budget& budget);
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    const QString& path() const { return path_; }

    // The entries matching the masks, in central-directory order, each name
    // once (without letter case). Entries whose names are not plain are left
    // out and named in rejected().
    std::vector<EntryInfo> list(const QString& masks) const;
    // Names the last list() left out because they are not plain base names.
    const QStringList& rejected() const { return rejected_; }

    // Writes the entry called name (without letter case) as a new regular
    // file in privateDir and returns its path. Raises for a name that is not
    // plain or not in the archive, an encrypted entry, an existing file, a
    // limit or a CRC error; a partial file is removed first.
    QString extract(const QString& name, const QString& privateDir);

private:
    void open();

    QString path_;
    Budget own_;        // the budget of an archive given Limits
    Budget* budget_;    // own_ or the caller's
    zip* zip_ = nullptr;
    mutable QStringList rejected_;  // refreshed by each list()
};

// Writes an archive of the files (entries named by the files' base names, in
// order, UTF-8 names) to target. The archive is built as a temporary file in
// the target's folder and renamed over the target only when complete; on any
// failure the temporary file is removed and the target is untouched.
GM_EXPORT void create(const QString& target, const QStringList& files);

}  // namespace zipfile
