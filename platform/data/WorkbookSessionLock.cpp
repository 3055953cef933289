// The file's one writer: a session writes only while it holds the file's
// lock (WorkbookFileLock, shared by processes and threads), taken before a
// transaction reads the file and held until its rows are written, deferred
// ones included. A lock that stays taken past the wait fails the write with
// the lock's own reason; after such a wait the session tries once only for
// a while. What an interrupted write left beside the file is removed only
// while no writer holds the lock.
#include "platform/data/WorkbookSession.h"

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "platform/data/WorkbookSessionParts.h"

namespace db {

using namespace session;

void WorkbookSession::lockForWrite()
{
    if (lock_)
        return;
    // After a wait in vain, the session's writes for a while (five waits'
    // time) try once only, so a run the file stays busy for is told at each
    // write, not slowed by each; a later run waits again.
    const bool missedLately = lockMissedAtMs_ >= 0 && nowMs() - lockMissedAtMs_ < 5 * lockWaitMs();
    const qint64 wait = missedLately ? 0 : lockWaitMs();
    WorkbookFileLock::Refusal why = WorkbookFileLock::Refusal::None;
    QString text;
    lock_ = WorkbookFileLock::take(path_, wait, &why, &text);
    if (lock_) {
        lockMissedAtMs_ = -1;
        return;
    }
    if (why == WorkbookFileLock::Refusal::Busy && !missedLately)
        lockMissedAtMs_ = nowMs();
    raise(text);
}

void WorkbookSession::unlockIfIdle()
{
    // Called where no transaction of the session remains open (the
    // connection drops its savepoint after the backend's release).
    if (lock_ && !deferred_)
        lock_.reset();
}

void WorkbookSession::removeLeftovers()
{
    WorkbookFileLock::Refusal why = WorkbookFileLock::Refusal::None;
    QString text;
    const std::unique_ptr<WorkbookFileLock> held = lock_ ? nullptr : WorkbookFileLock::take(path_, 0, &why, &text);
    if (!lock_ && !held)
        return;  // a writer is at work (its temporary files are its own), or no write can be made there
    const QFileInfo fi(keyPath(path_));
    const QDir folder(fi.absolutePath());
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        if (!wb::Workbook::isWritersTemporary(name, fi.fileName()))
            continue;
        struct stat st {};
        const QByteArray full = QFile::encodeName(folder.filePath(name));
        if (::lstat(full.constData(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(full.constData());
    }
}

qint64 WorkbookSession::setLockWaitMs(qint64 ms)
{
    return std::exchange(lockWaitMs(), ms);
}

}  // namespace db
