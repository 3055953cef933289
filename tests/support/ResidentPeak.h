// The process's resident memory as /proc/self/status tells it, for tests and
// benchmarks that hold a step's memory to a bound: the peak (VmHWM) is reset
// just before the step, so the peak after it minus the resident size before
// it is what the step added at its highest. Linux only.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QtGlobal>
#include <cstring>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <type_traits>
#include <unistd.h>

namespace testsupport {

// The number after key ("VmRSS:", "VmHWM:") in /proc/self/status, in kB; -1
// when it cannot be read.
inline qint64 statusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Sets the peak resident size back to the current one; false when the
// system does not let it.
inline bool resetPeakResident()
{
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    return reset.open(QIODevice::WriteOnly) && reset.write("5") == 1;
}

// Runs measure() in a child process, whose memory is then its own alone, and
// gives back what it returned; a default T when the child could not say.
// The child maps no transparent huge pages: its resident size then moves by
// the pages it touches, not by the 2 MB blocks the kernel may collapse in
// the background at any moment.
template <class Measure>
auto inChild(Measure&& measure) -> decltype(measure())
{
    using T = decltype(measure());
    static_assert(std::is_trivially_copyable_v<T>, "a child's result crosses a pipe as bytes");
    int fds[2];
    if (::pipe(fds) != 0)
        return T{};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
        const T m = measure();
        const bool sent = ::write(fds[1], &m, sizeof m) == ssize_t(sizeof m);
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    T m{};
    if (child < 0 || ::read(fds[0], &m, sizeof m) != ssize_t(sizeof m))
        m = T{};
    ::close(fds[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return m;
}

}  // namespace testsupport
