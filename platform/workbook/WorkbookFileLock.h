// The writer's lock of a workbook file: one writer per file at a time, across
// threads and processes, on every road that writes a workbook (Workbook's
// writes take it or require it held), and no write without it. Another
// program's lock file, or a file in its place, is never opened for writing,
// changed or removed.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <sys/types.h>

#include "platform/runtime/Export.h"

namespace wb {

// The lock file is ".~lock.<name>#" beside the workbook, the file office
// programs keep beside a document they have open, in their one-line form
// (",who,host,date,profile;"). A file there that is not ours means the
// workbook is open in such a program: nothing is written. Ours names this
// program and host, so such a program opening the workbook learns it is in
// use, and is held by a byte-range lock (open-file-description locks, so two
// sessions of one process, one per thread, exclude each other as two
// processes do). Byte 1 is the writer's; byte 0 is the queue's: a taker holds
// byte 0 while it waits for byte 1, so a writer that lets go and wants the
// file again queues behind it instead of taking it back at once. The writer
// removes the file when it lets go and no one waits (byte 0 free); a taker
// checks that the file it locked is still the one the name gives, so a lock
// on a removed file is never taken for the lock. A killed holder's byte locks
// end with it: its file, ours by its content and held by no one, is taken
// over by the next taker. A line of ours naming another host is a run on
// another machine (byte locks may not reach across a share): refused, never
// taken over. A file empty or holding a line in part is read again after a
// moment (an office program may be writing its line) before it is taken.
// Every refusal of a lock file names it, and says that removing it lets the
// run write when no program has the workbook open.
class GM_EXPORT WorkbookFileLock {
public:
    enum class Refusal {
        None,
        Busy,           // another writer of ours held it for the whole wait
        OpenElsewhere,  // another program's lock file is there
        OtherHost,      // a line of ours naming another machine: a run there writes the workbook
        Unusable,       // no lock can be had there (a folder, a link, a file not ours to write, no byte locks)
    };

    // One key per file: its canonical path, or, before it exists, its
    // folder's canonical path and its name (the same key once it is made).
    static QString fileKey(const QString& path);
    static QString pathFor(const QString& workbook);

    // The lock, waiting up to waitMs while another writer of ours holds it
    // (a try every 20 ms: no spin). Null when refused, with *why and *text
    // (a sentence naming the workbook and what to do) set. waiting, when
    // given, is called between two tries (a window pumps its events there
    // and shows the wait); false from it ends the wait as Busy, said as
    // cancelled.
    static std::unique_ptr<WorkbookFileLock> take(const QString& workbook, qint64 waitMs, Refusal* why, QString* text,
                                                  const std::function<bool()>& waiting = {});
    // As take, raising Workbook::kFileError with the text when refused.
    static std::unique_ptr<WorkbookFileLock> hold(const QString& workbook, qint64 waitMs);

    // The wait of a write that takes the lock for itself (60 s unless set);
    // returns the previous one.
    static qint64 setWaitMs(qint64 ms);
    static qint64 waitMs();
    // What a window waiting for the lock of the workbook says meanwhile.
    static QString waitingText(const QString& workbook);

    // The content of our lock file, and whether a lock file's content is
    // (or, written only in part, may become) one of ours.
    static QByteArray ownLine();
    static bool isOwnLine(const QByteArray& content);
    // An own line not yet whole (empty included): another program's line
    // being written may read so for a moment.
    static bool isPartialLine(const QByteArray& content);
    // A whole line of ours naming another host than this one's.
    static bool isOtherHostLine(const QByteArray& content);

    // True when this lock is the one of the workbook at path.
    bool covers(const QString& workbook) const;
    const QString& key() const { return key_; }

    ~WorkbookFileLock();
    WorkbookFileLock(const WorkbookFileLock&) = delete;
    WorkbookFileLock& operator=(const WorkbookFileLock&) = delete;

private:
    WorkbookFileLock(QString key, QByteArray name, int fd) : key_(std::move(key)), name_(std::move(name)), fd_(fd) {}

    QString key_;      // fileKey of the workbook
    QByteArray name_;  // the lock file's path, encoded
    int fd_;           // open on the lock file, holding byte 1
};

}  // namespace wb
