// The process's resident memory as /proc/self/status tells it, for tests and
// benchmarks that hold a step's memory to a bound: the peak (VmHWM) is reset
// just before the step, so the peak after it minus the resident size before
// it is what the step added at its highest. Linux only.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QtGlobal>
#include <cstring>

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

}  // namespace testsupport
