/*
 * Reads ZIP archives through libzip and writes new ones. An Archive opens its file in the
 * constructor and charges the entry count to a budget; list() and extract() then walk the same
 * handle by entry index. Both put a name through the same two tests, isPlainBaseName on the
 * decoded text and plainRaw on the stored bytes, so they agree on which entries exist. Errors
 * leave through fail(), which throws, so code that holds an open file first gathers the message in
 * a local string, cleans up and raises last.
 */
#include "platform/zip/Archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/runtime/Failure.h"

namespace zipfile {

namespace {

const QString kSource = QStringLiteral("zipfile");

[[noreturn]] void fail(const QString& text)
{
    throw Failure(Archive::kError, kSource, text);
}

// Glob match of "*" and "?" over the whole (case-folded) name.
bool globMatch(const QString& name, const QString& mask)
{
    // Greedy match that backtracks only to the latest star: starM is that star's place in the
    // mask, starN the place in the name where the text after the star is tried. For "abcb" against
    // "*b", the b at 1 matches first, the mask is used up at c, the search resumes at 2, and the b
    // at 3 completes the match.
    qsizetype n = 0, m = 0, starM = -1, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == QLatin1Char('?') || mask[m] == name[n])) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == QLatin1Char('*')) {
            starM = m++;
            starN = n;
        } else if (starM >= 0) {
            // Lets the star take one more character and retries the mask right behind it.
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left at the end match nothing more, so "a*" accepts "a".
    while (m < mask.size() && mask[m] == QLatin1Char('*'))
        ++m;
    return m == mask.size();
}

// The stored bytes of a name must be plain too: a legacy code page maps
// control bytes to printable characters.
bool plainRaw(zip_t* z, zip_int64_t index)
{
    const char* raw = zip_get_name(z, zip_uint64_t(index), ZIP_FL_ENC_RAW);
    if (!raw)
        return false;
    // Without the unsigned type, bytes from 0x80 up could turn negative and fall under the 0x20
    // test, which would reject UTF-8 names.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(raw); *p; ++p)
        if (*p < 0x20 || *p == 0x7F || *p == '/' || *p == '\\' || *p == ':')
            return false;
    return true;
}

// Reads the error last stored in the handle, so call it before the handle is discarded or used
// again.
QString zipText(zip_t* z)
{
    return QString::fromUtf8(zip_strerror(z));
}

}  // namespace

bool isPlainBaseName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Counted in bytes, since common Linux file systems limit a file name to 255 bytes, not
    // characters.
    if (name.toUtf8().size() > 255)
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || u == u'/' || u == u'\\' || u == u':')
            return false;
    }
    return true;
}

bool matchesMasks(const QString& name, const QString& masks)
{
    const QString folded = name.toCaseFolded();
    // Empty parts are skipped, so an empty masks string matches no name; it does not mean
    // "everything".
    for (const QString& part : masks.split(QLatin1Char('|'))) {
        const QString mask = part.trimmed().toCaseFolded();
        if (!mask.isEmpty() && globMatch(folded, mask))
            return true;
    }
    return false;
}

// budget_ points into this same object, so a copied Archive would go on charging the original's
// own_.
Archive::Archive(const QString& path, Limits limits) : path_(path), own_(limits), budget_(&own_)
{
    open();
}

Archive::Archive(const QString& path, Budget& budget) : path_(path), budget_(&budget)
{
    open();
}

void Archive::open()
{
    const QFileInfo info(path_);
    if (!info.exists() || !info.isFile())
        fail(QStringLiteral("The archive %1 does not exist.").arg(path_));
    int code = 0;
    // ZIP_CHECKCONS adds libzip's stricter consistency checks, so an archive whose headers
    // contradict each other fails here and not in the middle of an extraction.
    zip_ = zip_open(QFile::encodeName(path_).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    // There is no handle to ask for the reason, so the bare code is turned into text. The text is
    // copied before zip_error_fini releases it.
    if (!zip_) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        const QString text = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        fail(QStringLiteral("The file %1 is not a readable ZIP archive: %2.").arg(path_, text));
    }
    const zip_int64_t count = zip_get_num_entries(zip_, 0);
    // What earlier archives on this budget have left: with a limit of 3 and 2 entries used, room
    // is 1, and an archive of 2 entries is refused.
    const int room = budget_->limits_.entries - budget_->entries_;
    if (count < 0 || count > room) {
        // A constructor that throws does not run the destructor, so the handle has to be released
        // here.
        zip_discard(zip_);
        zip_ = nullptr;
        budget_->spent_ = true;
        fail(QStringLiteral("The archive %1 holds more than the %2 entries left of %3.")
                 .arg(path_)
                 .arg(std::max(room, 0))
                 .arg(budget_->limits_.entries));
    }
    // Charged only once the archive is accepted, and not given back when it closes. The cast
    // cannot overflow, because count is at most room, an int.
    budget_->entries_ += int(count);
}

Archive::~Archive()
{
    if (zip_)
        zip_discard(zip_);
}

std::vector<EntryInfo> Archive::list(const QString& masks) const
{
    std::vector<EntryInfo> out;
    rejected_.clear();
    QSet<QString> seen;
    const zip_int64_t count = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        // ZIP_FL_ENC_GUESS yields UTF-8 whatever encoding the name was stored in, which is why
        // fromUtf8 fits here.
        const char* raw = zip_get_name(zip_, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!raw)
            continue;
        const QString name = QString::fromUtf8(raw);
        // Tested before the masks, so rejected() also names entries that no mask asked for.
        if (!isPlainBaseName(name) || !plainRaw(zip_, i)) {
            rejected_.append(name);
            continue;
        }
        if (!matchesMasks(name, masks))
            continue;
        const QString key = name.toCaseFolded();
        // The first of several equal names wins. extract() also takes the first, so the details
        // listed here belong to the entry it would write.
        if (seen.contains(key))
            continue;
        seen.insert(key);
        EntryInfo e;
        e.name = name;
        zip_uint32_t len = 0;
        if (const char* c = zip_file_get_comment(zip_, zip_uint64_t(i), &len, ZIP_FL_ENC_GUESS))
            e.comment = QString::fromUtf8(c, qsizetype(len));
        zip_stat_t st;
        zip_stat_init(&st);
        // If the details cannot be read, the entry is still listed, with the zeros of EntryInfo.
        if (zip_stat_index(zip_, zip_uint64_t(i), 0, &st) == 0) {
            e.size = qint64(st.size);
            e.compressedSize = qint64(st.comp_size);
            // 1000 bytes packed into 250 give 100 - 25 = 75. An entry that grew gives a negative
            // value: 10 bytes stored as 12 give -20. The test for zero guards the division.
            e.ratio = st.size > 0 ? int(100 - (100 * st.comp_size) / st.size) : 0;
            e.crc32 = st.crc;
            e.lastModified = QDateTime::fromSecsSinceEpoch(qint64(st.mtime));
            e.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        }
        out.push_back(std::move(e));
    }
    return out;
}

// Refuses whatever it can before a file exists. Once the target is created, every error path runs
// through the common end, which closes the descriptor and removes the partial file before raising.
QString Archive::extract(const QString& name, const QString& privateDir)
{
    if (!isPlainBaseName(name))
        fail(QStringLiteral("The entry name %1 is not a plain file name.").arg(name));
    const QString wanted = name.toCaseFolded();
    zip_int64_t index = -1;
    const zip_int64_t count = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < count && index < 0; ++i) {
        const char* raw = zip_get_name(zip_, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (raw) {
            const QString entry = QString::fromUtf8(raw);
            if (isPlainBaseName(entry) && plainRaw(zip_, i) && entry.toCaseFolded() == wanted)
                index = i;
        }
    }
    if (index < 0)
        fail(QStringLiteral("The archive %1 holds no entry %2.").arg(path_, name));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_, zip_uint64_t(index), 0, &st) != 0)
        fail(QStringLiteral("The entry %1 cannot be read: %2.").arg(name, zipText(zip_)));
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        fail(QStringLiteral("The entry %1 is encrypted.").arg(name));

    // The file takes the caller's spelling, not the archive's: asking for A.XLS writes A.XLS even
    // if the entry is called a.xls.
    const QString target = QDir(privateDir).filePath(name);
    const QByteArray native = QFile::encodeName(target);
    // O_EXCL fails on anything that already has the name, a dangling link included. It also
    // guarantees that the file unlinked after an error is one this call created. Mode 0600 keeps
    // the content to its owner.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(QStringLiteral("The file %1 cannot be created: %2.").arg(target, QString::fromLocal8Bit(std::strerror(errno))));

    QString error;
    zip_file_t* file = zip_fopen_index(zip_, zip_uint64_t(index), 0);
    if (!file) {
        error = QStringLiteral("The entry %1 cannot be opened: %2.").arg(name, zipText(zip_));
    } else {
        qint64 written = 0;
        char buffer[65536];
        for (;;) {
            const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
            // libzip compares the CRC when the entry's data runs out, so damage may show only
            // after earlier chunks have been written.
            if (n < 0) {
                error = QStringLiteral("The entry %1 is damaged: %2.").arg(name, QString::fromUtf8(zip_file_strerror(file)));
                break;
            }
            if (n == 0)
                break;
            // Counts what really comes out of the decompressor, not the size the archive states.
            // The chunk is counted before it is written, so a chunk that passes a limit never
            // reaches the disk, yet stays charged to the budget.
            written += n;
            budget_->inflated_ += n;
            // Tested before the total, so a chunk that passes both limits reports the entry and
            // leaves spent_ unset.
            if (written > budget_->limits_.perEntry) {
                error = QStringLiteral("The entry %1 is larger than %2 bytes.").arg(name).arg(budget_->limits_.perEntry);
                break;
            }
            if (budget_->inflated_ > budget_->limits_.total) {
                budget_->spent_ = true;
                error = QStringLiteral("The archive %1 inflates to more than the %2 bytes allowed.")
                            .arg(path_)
                            .arg(budget_->limits_.total);
                break;
            }
            const char* p = buffer;
            zip_int64_t left = n;
            // write() may take only part of a chunk or be interrupted by a signal; the loop goes
            // on from where it stopped.
            while (left > 0 && error.isEmpty()) {
                const ssize_t w = ::write(fd, p, size_t(left));
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    error = QStringLiteral("The file %1 cannot be written: %2.").arg(target, QString::fromLocal8Bit(std::strerror(errno)));
                } else {
                    p += w;
                    left -= w;
                }
            }
            if (!error.isEmpty())
                break;
        }
        zip_fclose(file);
    }
    // Closing can report a write error that was held back until now. An earlier error keeps
    // precedence, as it is nearer the cause.
    if (::close(fd) != 0 && error.isEmpty())
        error = QStringLiteral("The file %1 cannot be written: %2.").arg(target, QString::fromLocal8Bit(std::strerror(errno)));
    if (!error.isEmpty()) {
        ::unlink(native.constData());
        fail(error);
    }
    return target;
}

// Works in stages: check all names and files, build the archive in memory, write it to a temporary
// file, then rename that over the target. The target is not touched before the rename.
void create(const QString& target, const QStringList& files)
{
    QSet<QString> names;
    for (const QString& f : files) {
        const QString base = QFileInfo(f).fileName();
        if (!isPlainBaseName(base))
            fail(QStringLiteral("The file name %1 cannot name an archive entry.").arg(base));
        // Compared without letter case, because Archive treats such names as one entry and could
        // never reach the second.
        if (names.contains(base.toCaseFolded()))
            fail(QStringLiteral("The archive %1 would hold %2 twice.").arg(target, base));
        names.insert(base.toCaseFolded());
        const QFileInfo info(f);
        if (!info.isFile() || !info.isReadable())
            fail(QStringLiteral("The file %1 does not exist.").arg(f));
    }
    // The archive is built in memory and written once, so no file but
    // <target>.tmp ever appears beside the target.
    QString error;
    QByteArray bytes;
    {
        zip_error_t zerr;
        zip_error_init(&zerr);
        zip_source_t* mem = zip_source_buffer_create(nullptr, 0, 0, &zerr);
        if (!mem)
            fail(QStringLiteral("The archive %1 cannot be built: %2.").arg(target, QString::fromUtf8(zip_error_strerror(&zerr))));
        // Closing or discarding the archive gives up one reference to the source; this extra one
        // keeps the finished bytes readable until they are copied out below.
        zip_source_keep(mem);
        zip_t* z = zip_open_from_source(mem, ZIP_TRUNCATE, &zerr);
        if (!z) {
            zip_source_free(mem);
            fail(QStringLiteral("The archive %1 cannot be built: %2.").arg(target, QString::fromUtf8(zip_error_strerror(&zerr))));
        }
        for (const QString& f : files) {
            // Only registers the file, with -1 meaning up to its end. The content is read in
            // zip_close, so a read error surfaces there.
            zip_source_t* src = zip_source_file(z, QFile::encodeName(f).constData(), 0, -1);
            const zip_int64_t index =
                src ? zip_file_add(z, QFileInfo(f).fileName().toUtf8().constData(), src, ZIP_FL_ENC_UTF_8) : -1;
            // A successful zip_file_add takes over the source; after a failure it still belongs to
            // the caller.
            if (index < 0) {
                if (src)
                    zip_source_free(src);
                error = QStringLiteral("The file %1 cannot be added: %2.").arg(f, zipText(z));
                break;
            }
        }
        if (error.isEmpty()) {
            // The compression happens here. A failed zip_close leaves the handle alive, so it must
            // be discarded, but only after its error text has been read.
            if (zip_close(z) != 0) {
                error = QStringLiteral("The archive %1 cannot be written: %2.").arg(target, zipText(z));
                zip_discard(z);
            }
        } else {
            zip_discard(z);
        }
        if (error.isEmpty() && zip_source_open(mem) == 0) {
            char buffer[65536];
            for (zip_int64_t n; (n = zip_source_read(mem, buffer, sizeof buffer)) > 0;)
                bytes.append(buffer, qsizetype(n));
            zip_source_close(mem);
        } else if (error.isEmpty()) {
            error = QStringLiteral("The archive %1 cannot be read back.").arg(target);
        }
        zip_source_free(mem);
    }
    if (!error.isEmpty())
        fail(error);

    QString temp = target + QStringLiteral(".tmp");
    int fd = ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // A file already called <target>.tmp may be someone else's, so it is left alone and one name
    // with eight random hex digits is tried, such as out.dtp.0a1b2c3d.tmp.
    if (fd < 0 && errno == EEXIST) {
        temp = QStringLiteral("%1.%2.tmp").arg(target).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        fd = ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd < 0)
        fail(QStringLiteral("The archive %1 cannot be created: %2.").arg(temp, QString::fromLocal8Bit(std::strerror(errno))));
    const QByteArray nativeTemp = QFile::encodeName(temp);
    qsizetype done = 0;
    while (error.isEmpty() && done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (w < 0 && errno == EINTR)
            continue;
        // Treating 0 as an error keeps a write without progress from looping forever.
        if (w <= 0)
            error = QStringLiteral("The archive %1 cannot be written: %2.").arg(temp, QString::fromLocal8Bit(std::strerror(errno)));
        else
            done += w;
    }
    // The data must be on disk before the rename; otherwise a crash could leave the target's name
    // on an incomplete file.
    if (error.isEmpty() && ::fsync(fd) != 0)
        error = QStringLiteral("The archive %1 cannot be written: %2.").arg(temp, QString::fromLocal8Bit(std::strerror(errno)));
    if (::close(fd) != 0 && error.isEmpty())
        error = QStringLiteral("The archive %1 cannot be written: %2.").arg(temp, QString::fromLocal8Bit(std::strerror(errno)));
    // The temporary file lies in the target's own folder, so the rename stays on one file system
    // and swaps the old archive for the new in one step.
    if (error.isEmpty() && ::rename(nativeTemp.constData(), QFile::encodeName(target).constData()) != 0)
        error = QStringLiteral("The archive %1 cannot be replaced: %2.").arg(target, QString::fromLocal8Bit(std::strerror(errno)));
    if (!error.isEmpty()) {
        ::unlink(nativeTemp.constData());
        fail(error);
    }
}

}  // namespace zipfile
