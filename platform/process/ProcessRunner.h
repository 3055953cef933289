// Starts a program without a shell and waits for it on the event loop, so
// windows stay responsive and nothing spins. Standard input is the null
// device and the output channels are forwarded, so a full pipe never blocks
// the child. The environment and working directory are inherited. One thread
// (the event loop's).
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "platform/process/ProcessResult.h"
#include "platform/runtime/Export.h"

namespace process {

class GM_EXPORT ProcessRunner {
public:
    // The words of a command line (QProcess::splitCommand): the first is the
    // program, the rest its arguments.
    static QStringList split(const QString& commandLine);
    // The absolute path of a program on the current PATH (read at each call),
    // or "" when there is none.
    static QString findExecutable(const QString& name);

    // Runs the command line until it ends; when stopRequested() holds, the
    // program is terminated, killed after the grace period, and the outcome is
    // Stopped. An empty or blank line is FailedToStart.
    ProcessResult run(const QString& commandLine, const std::function<bool()>& stopRequested);
    // Runs program with args, waiting at most limitMs (on the pump's clock).
    // A program still running then is killed (outcome Stopped) or left running
    // (outcome LeftRunning; it is released when it ends).
    ProcessResult run(const QString& program, const QStringList& args, int limitMs, OnLimit onLimit);

    // SIGTERM to SIGKILL, default 5000 ms.
    void setGraceMs(int ms) { graceMs_ = ms < 0 ? 0 : ms; }

private:
    ProcessResult runProgram(const QString& program, const QStringList& args, int limitMs, OnLimit onLimit,
                             const std::function<bool()>& stopRequested);

    int graceMs_ = 5000;
};

}  // namespace process
