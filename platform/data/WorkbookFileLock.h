// The writer's lock of a workbook file: one holder at a time across threads
// and processes, taken with a bounded wait, let go on destruction or when the
// holder dies. Held by WorkbookSession while it is the file's writer.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <sys/types.h>

namespace db {

// One key per file: its canonical path, or, before it exists, its
// folder's canonical path and its name (the same key once it is made).
QString keyPath(const QString& path);

// The lock that makes one session at a time the writer of a workbook: a
// byte-range lock (open-file-description locks, so two sessions of one
// process, one per thread, exclude each other as two processes do) on
// ".~lock.<name>#" beside it. Byte 1 is the writer's; byte 0 is the queue's:
// a taker holds byte 0 while it waits for byte 1, so a writer that lets go
// and wants the file again queues behind it instead of taking it back at
// once. The writer removes the file when it lets go and no one waits (byte 0
// free); a taker checks that the file it locked is still the one the name
// gives, so a lock on a removed file is never taken for the lock. A killed
// holder's locks end with it (the kernel drops them).
class WorkbookFileLock {
public:
    static QString pathFor(const QString& workbook);

    // The lock, waiting up to waitMs (a try every 20 ms: no spin); null
    // when it stayed taken. *unavailable: no lock can be made in the folder
    // (no write can get there either).
    static std::unique_ptr<WorkbookFileLock> take(const QString& workbook, qint64 waitMs, bool* unavailable);

    ~WorkbookFileLock();

private:
    WorkbookFileLock(QByteArray name, int fd) : name_(std::move(name)), fd_(fd) {}
    // Takes (F_WRLCK) or lets go of (F_UNLCK) the one byte at `at`, without
    // waiting; false when another description holds it.
    static bool setByteLock(int fd, off_t at, short type);
    QByteArray name_;
    int fd_;
};

}  // namespace db
