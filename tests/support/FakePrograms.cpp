#include "tests/support/FakePrograms.h"

#include <QFile>
#include <stdexcept>

FakePrograms::FakePrograms(bool onlyThese)
{
    // Tells an unset PATH from an empty one, so the destructor can restore either.
    hadPath_ = qEnvironmentVariableIsSet("PATH");
    savedPath_ = qgetenv("PATH");
    QByteArray path = QFile::encodeName(dir_.path());
    if (!onlyThese && !savedPath_.isEmpty())
        path += ':' + savedPath_;
    qputenv("PATH", path);
}

FakePrograms::~FakePrograms()
{
    if (hadPath_)
        qputenv("PATH", savedPath_);
    else
        qunsetenv("PATH");
}

QString FakePrograms::add(const QString& name, const Spec& spec)
{
    const QString base = dir_.path() + u'/' + name;
    QString script = QStringLiteral("#!/bin/sh\n");
    // Ending each argument with NUL keeps spaces and newlines inside it intact.
    script += QStringLiteral("printf '%s\\0' \"$@\" > '") + base + QStringLiteral(".argv'\n");
    script += QStringLiteral("echo $$ > '") + base + QStringLiteral(".pid'\n");
    if (!spec.shell.isEmpty())
        script += spec.shell + u'\n';
    if (spec.sleepMs > 0) {
        // A shell runs a trap only after its foreground command ends, so the sleep goes to the
        // background and wait, which a signal interrupts, lets TERM act at once.
        script += QStringLiteral("trap 'kill $! 2>/dev/null; exit 143' TERM\n");
        script += QStringLiteral("/bin/sleep %1 </dev/null >/dev/null 2>&1 &\nwait $!\n").arg(spec.sleepMs / 1000.0, 0, 'f', 3);
    }
    script += QStringLiteral("exit %1\n").arg(spec.exitCode);
    QFile f(base);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the fake program " + name.toStdString());
    f.write(script.toUtf8());
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Adding a name again clears the records of its earlier runs.
    QFile::remove(base + QStringLiteral(".argv"));
    QFile::remove(base + QStringLiteral(".pid"));
    return base;
}

bool FakePrograms::ran(const QString& name) const { return QFile::exists(dir_.path() + u'/' + name + QStringLiteral(".argv")); }

QStringList FakePrograms::argv(const QString& name) const
{
    QFile f(dir_.path() + u'/' + name + QStringLiteral(".argv"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray all = f.readAll();
    QStringList out;
    for (const QByteArray& part : all.split('\0'))
        out << QString::fromUtf8(part);
    // "a", "b c" is stored as a, NUL, b c, NUL and splits into three parts, the last one empty.
    if (!out.isEmpty())
        out.removeLast();  // after the last NUL
    return out;
}

qint64 FakePrograms::pid(const QString& name) const
{
    QFile f(dir_.path() + u'/' + name + QStringLiteral(".pid"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().trimmed().toLongLong();
}
