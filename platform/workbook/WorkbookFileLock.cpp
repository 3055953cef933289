#include "platform/workbook/WorkbookFileLock.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <atomic>

#include "platform/runtime/Failure.h"
#include "platform/workbook/Workbook.h"

namespace wb {

namespace {

// The first two fields of our line, and the start of its fifth: the program
// and a tag no office profile address has.
const QByteArray kOwnStart = QByteArrayLiteral(",Glenmarrow,");
const QByteArray kOwnTag = QByteArrayLiteral("glenmarrow:");
// A lock file's line is short; more is never read.
constexpr qsizetype kMaxLineBytes = 4096;
// What a field of another program's line may add to a message.
constexpr qsizetype kMaxShownField = 120;

std::atomic<qint64> gWaitMs{60'000};
// How long a lock file empty or holding a line in part is given to become
// another program's whole line before it is taken for ours.
constexpr int kSettleMs = 250;

enum class ByteLock { Taken, Held, Unsupported };

// Takes (F_WRLCK) or lets go of (F_UNLCK) the one byte at `at`, without
// waiting.
ByteLock setByteLock(int fd, off_t at, short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0)
        return ByteLock::Taken;
    return errno == EAGAIN || errno == EACCES ? ByteLock::Held : ByteLock::Unsupported;
}

// Up to kMaxLineBytes from the start of the file.
QByteArray readHead(int fd)
{
    QByteArray out(kMaxLineBytes, '\0');
    qsizetype got = 0;
    while (got < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + got, size_t(out.size() - got), off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    out.truncate(got);
    return out;
}

// The fields of a lock file's line: separated by ',', ended by ';', with '\'
// taking the next character as it is. One pass.
std::vector<QByteArray> fieldsOf(const QByteArray& line)
{
    std::vector<QByteArray> fields(1);
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (c == '\\' && i + 1 < line.size())
            fields.back() += line.at(++i);
        else if (c == ',')
            fields.emplace_back();
        else if (c == ';' || c == '\n' || c == '\r')
            break;
        else
            fields.back() += c;
    }
    return fields;
}

QByteArray escapedField(const QString& text)
{
    QByteArray out;
    for (const char c : text.toUtf8()) {
        if (c == ',' || c == ';' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// A field of another program's line as a message may show it: no control
// characters, at most kMaxShownField characters.
QString shown(const QByteArray& field)
{
    QString text = QString::fromUtf8(field).simplified();
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = u' ';
    if (text.size() > kMaxShownField)
        text = text.left(kMaxShownField) + QStringLiteral("…");
    return text.trimmed();
}

bool inGroup(gid_t gid)
{
    if (gid == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[size_t(i)] == gid)
            return true;
    return false;
}

// Whether the file's mode lets this user write it. Asked of the mode itself,
// not of access(): a privileged user may write anything, and still must not
// take over another user's lock file.
bool writableByMode(const struct stat& st)
{
    if (st.st_uid == ::geteuid())
        return (st.st_mode & S_IWUSR) != 0;
    if (inGroup(st.st_gid))
        return (st.st_mode & S_IWGRP) != 0;
    return (st.st_mode & S_IWOTH) != 0;
}

bool sameFile(int fd, const QByteArray& name)
{
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::stat(name.constData(), &named) == 0 && held.st_dev == named.st_dev
           && held.st_ino == named.st_ino;
}

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

}  // namespace

QString WorkbookFileLock::fileKey(const QString& path)
{
    const QFileInfo fi(path);
    const QString canonical = fi.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(fi.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(fi.absoluteFilePath()) : folder + u'/' + fi.fileName();
}

QString WorkbookFileLock::pathFor(const QString& workbook)
{
    const QFileInfo fi(fileKey(workbook));
    return fi.absolutePath() + QStringLiteral("/.~lock.") + fi.fileName() + u'#';
}

qint64 WorkbookFileLock::setWaitMs(qint64 ms)
{
    return gWaitMs.exchange(ms);
}

qint64 WorkbookFileLock::waitMs()
{
    return gWaitMs.load();
}

QString WorkbookFileLock::waitingText(const QString& workbook)
{
    return QStringLiteral("Waiting for the workbook %1, which another run is writing...").arg(workbook);
}

QByteArray WorkbookFileLock::ownLine()
{
    return kOwnStart + escapedField(QSysInfo::machineHostName()) + ','
           + QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")).toLatin1() + ',' + kOwnTag
           + QByteArray::number(qint64(::getpid())) + ';';
}

bool WorkbookFileLock::isOwnLine(const QByteArray& content)
{
    if (content.size() < kOwnStart.size())
        return kOwnStart.startsWith(content);  // empty, or ours written in part
    if (!content.startsWith(kOwnStart))
        return false;
    if (!content.contains(';'))
        return true;  // ours, written in part
    const std::vector<QByteArray> fields = fieldsOf(content);
    return fields.size() >= 5 && fields[4].startsWith(kOwnTag);
}

bool WorkbookFileLock::isPartialLine(const QByteArray& content)
{
    return isOwnLine(content) && !content.contains(';');
}

bool WorkbookFileLock::isOtherHostLine(const QByteArray& content)
{
    if (!isOwnLine(content) || !content.contains(';'))
        return false;
    const std::vector<QByteArray> fields = fieldsOf(content);
    return fields.size() > 2 && fields[2] != QSysInfo::machineHostName().toUtf8();
}

std::unique_ptr<WorkbookFileLock> WorkbookFileLock::take(const QString& workbook, qint64 waitMs, Refusal* why,
                                                         QString* text, const std::function<bool()>& waiting)
{
    *why = Refusal::None;
    text->clear();
    const QString key = fileKey(workbook);
    const QString lockPath = pathFor(workbook);
    const QByteArray name = QFile::encodeName(lockPath);
    QElapsedTimer waited;
    waited.start();
    bool cancelled = false;
    const auto pause = [&] {
        if (waited.elapsed() >= waitMs)
            return false;
        if (waiting && !waiting()) {
            cancelled = true;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
    };
    const auto unusable = [&](const QString& reason) {
        *why = Refusal::Unusable;
        *text = QStringLiteral("The workbook \"%1\" cannot be locked for writing: %2; these changes are not written.")
                    .arg(workbook, reason);
        return nullptr;
    };
    const auto busy = [&] {
        *why = Refusal::Busy;
        if (cancelled) {
            *text = QStringLiteral("The wait for the workbook \"%1\", which another run was writing, was cancelled; "
                                   "these changes are not written.")
                        .arg(workbook);
            return nullptr;
        }
        *text = QStringLiteral("The workbook \"%1\" is being written by another run (it stayed locked for %2 "
                               "seconds); these changes are not written. Run again when the other run has ended.")
                    .arg(workbook)
                    .arg(double(waitMs) / 1000.0, 0, 'f', 1);
        return nullptr;
    };
    // What a person may do when the holder is gone: the lock file is named.
    const QString removable = QStringLiteral(" If no program has the workbook open (a program that crashed leaves its "
                                             "lock file behind), removing the lock file \"%1\" lets the run write.")
                                  .arg(lockPath);
    const auto otherHost = [&](const QByteArray& content) {
        const std::vector<QByteArray> fields = fieldsOf(content);
        *why = Refusal::OtherHost;
        *text = QStringLiteral("The workbook \"%1\" is being written by a run on another computer, %2; these changes "
                               "are not written. Run again when that run has ended.")
                    .arg(workbook, shown(fields.size() > 2 ? fields[2] : QByteArray()))
                + removable;
        return nullptr;
    };
    const auto elsewhere = [&](const QByteArray& content) {
        const std::vector<QByteArray> fields = fieldsOf(content);
        QString who = shown(fields[0]);
        if (who.isEmpty() && fields.size() > 1)
            who = shown(fields[1]);
        const QString host = fields.size() > 2 ? shown(fields[2]) : QString();
        *why = Refusal::OpenElsewhere;
        *text = QStringLiteral("The workbook \"%1\" is open in another program").arg(workbook)
                + (who.isEmpty() ? QString() : QStringLiteral(" by ") + who)
                + (host.isEmpty() ? QString() : QStringLiteral(" on ") + host)
                + QStringLiteral("; close it there and run again. These changes are not written.") + removable;
        return nullptr;
    };
    const auto what = [&](const QString& is) { return QStringLiteral("its lock file \"%1\" %2").arg(lockPath, is); };

    for (;;) {
        // Looked at before anything opens it for writing: another program's
        // lock file, or anything but a file of ours, is left as it is.
        struct stat st {};
        if (::lstat(name.constData(), &st) == 0) {
            if (S_ISLNK(st.st_mode))
                return unusable(what(QStringLiteral("is a symbolic link")));
            if (S_ISDIR(st.st_mode))
                return unusable(what(QStringLiteral("is a folder")));
            if (!S_ISREG(st.st_mode))
                return unusable(what(QStringLiteral("is not a regular file")));
            const int look = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (look < 0) {
                const int err = errno;
                if (err == ENOENT) {  // removed by its holder meanwhile
                    if (!pause())
                        return busy();
                    continue;
                }
                return unusable(what(QStringLiteral("cannot be read (%1)").arg(errnoText(err))));
            }
            const QByteArray content = readHead(look);
            ::close(look);
            if (!isOwnLine(content))
                return elsewhere(content);
            if (!writableByMode(st))
                return unusable(what(st.st_uid == ::geteuid()
                                         ? QStringLiteral("is read-only")
                                         : QStringLiteral("belongs to another user and this user may not write it")));
            if (isOtherHostLine(content))
                return otherHost(content);
        } else if (errno != ENOENT) {
            return unusable(what(QStringLiteral("cannot be reached (%1)").arg(errnoText(errno))));
        }

        constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        int fd = ::open(name.constData(), kFlags | O_CREAT | O_EXCL, 0666);
        const bool created = fd >= 0;
        if (fd < 0 && errno == EEXIST)
            fd = ::open(name.constData(), kFlags);
        if (fd < 0) {
            const int err = errno;
            if (err == ENOENT) {  // removed by its holder meanwhile
                if (!pause())
                    return busy();
                continue;
            }
            if (err == ELOOP)
                return unusable(what(QStringLiteral("is a symbolic link")));
            if (err == EISDIR)
                return unusable(what(QStringLiteral("is a folder")));
            return unusable(what(QStringLiteral("cannot be made or opened for writing (%1)").arg(errnoText(err))));
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            return unusable(what(QStringLiteral("is not a regular file")));
        }
        ByteLock queued;
        while ((queued = setByteLock(fd, 0, F_WRLCK)) == ByteLock::Held && pause()) {
        }
        if (queued != ByteLock::Taken) {
            const int err = errno;
            if (queued == ByteLock::Unsupported && created && sameFile(fd, name))
                ::unlink(name.constData());  // made here for nothing
            ::close(fd);
            if (queued == ByteLock::Unsupported)
                return unusable(QStringLiteral("the file system of its folder keeps no byte-range locks (%1)")
                                    .arg(errnoText(err)));
            return busy();
        }
        if (!sameFile(fd, name)) {
            ::close(fd);  // removed by the writer before: the name gives another file now
            if (!pause())
                return busy();
            continue;
        }
        if (const QByteArray content = readHead(fd); !isOwnLine(content) || isOtherHostLine(content)) {
            ::close(fd);  // made by another program or machine meanwhile; nothing was written to it
            return isOwnLine(content) ? otherHost(content) : elsewhere(content);
        }
        ByteLock writer;
        while ((writer = setByteLock(fd, 1, F_WRLCK)) == ByteLock::Held && pause()) {
        }
        setByteLock(fd, 0, F_UNLCK);
        if (writer != ByteLock::Taken) {
            ::close(fd);
            return busy();
        }
        // The writer now. A line left by a killed holder of ours is replaced
        // by this one's. No writer of ours writes the file now, so a file
        // not made here that is empty or holds a line in part may be another
        // program's being written: it is read again after a moment, and only
        // a file that stays so is ours.
        QByteArray content = readHead(fd);
        if (!created && isPartialLine(content)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
            content = readHead(fd);
        }
        if (!isOwnLine(content)) {
            ::close(fd);
            return elsewhere(content);
        }
        if (isOtherHostLine(content)) {
            ::close(fd);
            return otherHost(content);
        }
        const QByteArray line = ownLine();
        if (content != line
            && (::ftruncate(fd, 0) != 0 || ::pwrite(fd, line.constData(), size_t(line.size()), 0) != line.size())) {
            const int err = errno;
            ::close(fd);
            return unusable(what(QStringLiteral("cannot be written (%1)").arg(errnoText(err))));
        }
        return std::unique_ptr<WorkbookFileLock>(new WorkbookFileLock(key, name, fd));
    }
}

std::unique_ptr<WorkbookFileLock> WorkbookFileLock::hold(const QString& workbook, qint64 waitMs)
{
    Refusal why = Refusal::None;
    QString text;
    auto lock = take(workbook, waitMs, &why, &text);
    if (!lock)
        throw Failure(Workbook::kFileError, QStringLiteral("Workbook.Write"), text);
    return lock;
}

bool WorkbookFileLock::covers(const QString& workbook) const
{
    return fileKey(workbook) == key_;
}

WorkbookFileLock::~WorkbookFileLock()
{
    // No one queues: the file goes, if the name still gives it and it is
    // still ours.
    if (setByteLock(fd_, 0, F_WRLCK) == ByteLock::Taken && sameFile(fd_, name_) && isOwnLine(readHead(fd_)))
        ::unlink(name_.constData());
    ::close(fd_);  // drops every lock of this description
}

}  // namespace wb
