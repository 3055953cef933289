// Turns SIGINT and SIGTERM into a Qt signal delivered from the event loop,
// so a runner can cancel its work cleanly instead of dying mid-write. The
// signal handler only writes the signal number to a self-pipe; the pipe's
// read end is watched by the event loop. A runner installs one; the library
// never does. While one exists it replaces the process's handlers for both
// signals and restores the previous ones when destroyed (watchers nest:
// the newest one receives the signals; destroy them newest first). One
// thread (the event loop's).
#pragma once

#include <QObject>
#include <csignal>

#include "platform/runtime/Export.h"

class QSocketNotifier;

namespace process {

class GM_EXPORT InterruptWatcher : public QObject {
    Q_OBJECT
public:
    InterruptWatcher();
    ~InterruptWatcher() override;
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;

signals:
    void interrupted(int signalNumber);

private:
    void readPipe();

    int fds_[2] = {-1, -1};
    int previousWriteFd_ = -1;
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace process
