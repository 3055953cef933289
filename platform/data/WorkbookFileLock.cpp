/*
 * Makes one holder at a time the writer of a workbook, through kernel byte locks on a side file
 * named after the workbook's canonical path. take() locks the queue byte, checks that the file
 * still has its name, waits for the writer byte and then frees the queue byte. The destructor
 * removes the file if the queue byte is free, and closing the descriptor ends the lock.
 */
#include "platform/data/WorkbookFileLock.h"

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace db {

// One key per file: its canonical path, or, before it exists, its
// folder's canonical path and its name (the same key once it is made).
QString keyPath(const QString& path)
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
    // Resolving the path first gives a symlink and its target one lock file: /d/a.xlsx yields
    // /d/.~lock.a.xlsx#.
    const QFileInfo fi(keyPath(workbook));
    return fi.absolutePath() + QStringLiteral("/.~lock.") + fi.fileName() + u'#';
}

std::unique_ptr<WorkbookFileLock> WorkbookFileLock::take(const QString& workbook, qint64 waitMs, bool* unavailable)
{
    *unavailable = false;
    const QByteArray name = QFile::encodeName(pathFor(workbook));
    QElapsedTimer waited;
    waited.start();
    // One timer serves all the waits below, so waitMs bounds their sum; with 0 each lock gets a
    // single try.
    const auto pause = [&] {
        if (waited.elapsed() >= waitMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
    };
    for (;;) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            *unavailable = true;
            return nullptr;
        }
        bool queued = false;
        while (!(queued = setByteLock(fd, 0, F_WRLCK)) && pause()) {
        }
        if (!queued) {
            ::close(fd);
            return nullptr;
        }
        struct stat held {}, named {};
        if (!(::fstat(fd, &held) == 0 && ::stat(name.constData(), &named) == 0 && held.st_dev == named.st_dev
              && held.st_ino == named.st_ino)) {
            ::close(fd);  // removed by the writer before: the name gives another file now
            if (!pause())
                return nullptr;
            continue;
        }
        bool writer = false;
        while (!(writer = setByteLock(fd, 1, F_WRLCK)) && pause()) {
        }
        setByteLock(fd, 0, F_UNLCK);
        if (!writer) {
            ::close(fd);
            return nullptr;
        }
        return std::unique_ptr<WorkbookFileLock>(new WorkbookFileLock(name, fd));
    }
}

WorkbookFileLock::~WorkbookFileLock()
{
    // The unlink comes while both bytes are held: a taker that already opened this file then fails
    // the inode check in take() and opens a new one.
    if (setByteLock(fd_, 0, F_WRLCK))
        ::unlink(name_.constData());  // no one queues: the file goes
    ::close(fd_);  // drops every lock of this description
}

bool WorkbookFileLock::setByteLock(int fd, off_t at, short type)
{
    // Zeroed because open-file-description locks require l_pid to be 0.
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

}  // namespace db
