#include "platform/process/InterruptWatcher.h"

#include <QPointer>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace process {

namespace {

// The write end of the newest watcher's pipe; -1 when none is installed.
std::atomic<int> g_writeFd{-1};

extern "C" void onInterrupt(int signalNumber)
{
    const int saved = errno;
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds a pending interrupt; dropping this one
        // loses nothing the reader would act on.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

InterruptWatcher::InterruptWatcher()
{
    if (::pipe2(fds_, O_NONBLOCK | O_CLOEXEC) != 0) {
        fds_[0] = fds_[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &InterruptWatcher::readPipe);
    previousWriteFd_ = g_writeFd.exchange(fds_[1]);

    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &oldInt_);
    ::sigaction(SIGTERM, &action, &oldTerm_);
}

InterruptWatcher::~InterruptWatcher()
{
    if (fds_[0] < 0)
        return;
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    g_writeFd.store(previousWriteFd_);
    delete notifier_;
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void InterruptWatcher::readPipe()
{
    // A receiver may destroy the watcher while it is told.
    QPointer<InterruptWatcher> alive(this);
    unsigned char buffer[64];
    for (;;) {
        const ssize_t n = ::read(fds_[0], buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i) {
            emit interrupted(int(buffer[i]));
            if (!alive)
                return;
        }
    }
}

}  // namespace process
