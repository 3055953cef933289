/*
 * Both run() overloads meet in runProgram(), which starts a QProcess, pumps events until its
 * handlers record an end in a shared Watch, and turns that record into a ProcessResult. The wait
 * ends on the program's exit, a failed start, the limit or a stop request; a program still running
 * is then left alone or terminated and, if need be, killed. The exit is noticed only while events
 * run, so the waits go through the EventPump.
 */
#include "platform/process/ProcessRunner.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <memory>

#include "platform/pump/EventPump.h"

namespace process {

namespace {

// Shared between the runner and the QProcess's handlers: a left-running
// process outlives the call that started it.
struct Watch {
    // A program that fails to start never sets this, so a wait for the end has to look at
    // failedToStart as well.
    bool finished = false;
    bool failedToStart = false;
    int exitCode = 0;
    QProcess::ExitStatus status = QProcess::NormalExit;
    QString errorText;
};

// Bounds the wait for a killed program to be reported as ended, so that run() returns even if the
// report takes longer.
constexpr int kAfterKillMs = 5000;

}  // namespace

QStringList ProcessRunner::split(const QString& commandLine) { return QProcess::splitCommand(commandLine); }

QString ProcessRunner::findExecutable(const QString& name)
{
    if (name.isEmpty())
        return {};
    return QStandardPaths::findExecutable(name);
}

ProcessResult ProcessRunner::run(const QString& commandLine, const std::function<bool()>& stopRequested)
{
    QStringList words = split(commandLine);
    if (words.isEmpty()) {
        ProcessResult r;
        r.errorText = QStringLiteral("No program to start");
        return r;
    }
    const QString program = words.takeFirst();
    return runProgram(program, words, -1, OnLimit::Kill, stopRequested);
}

ProcessResult ProcessRunner::run(const QString& program, const QStringList& args, int limitMs, OnLimit onLimit)
{
    // Inside runProgram() a negative limit means no limit, so it is raised to 0 here: -5 gives one
    // check without blocking, not an endless wait.
    return runProgram(program, args, limitMs < 0 ? 0 : limitMs, onLimit, {});
}

ProcessResult ProcessRunner::runProgram(const QString& program, const QStringList& args, int limitMs,
                                        OnLimit onLimit, const std::function<bool()>& stopRequested)
{
    ProcessResult result;
    if (program.trimmed().isEmpty()) {
        result.errorText = QStringLiteral("No program to start");
        return result;
    }
    auto watch = std::make_shared<Watch>();
    // Parented to the application, so a program left running is not killed
    // when this call returns (destroying a running QProcess kills it).
    auto* proc = new QProcess(QCoreApplication::instance());
    proc->setProgram(program);
    proc->setArguments(args);
    proc->setStandardInputFile(QProcess::nullDevice());
    proc->setProcessChannelMode(QProcess::ForwardedChannels);
    // The handlers share ownership of watch and are connected before start(), so an early failure
    // is not missed.
    QObject::connect(proc, &QProcess::finished, proc, [watch](int code, QProcess::ExitStatus status) {
        watch->finished = true;
        watch->exitCode = code;
        watch->status = status;
    });
    QObject::connect(proc, &QProcess::errorOccurred, proc, [watch, proc](QProcess::ProcessError error) {
        // Other errors are passed over: a crash also raises finished, which carries the CrashExit
        // status.
        if (error == QProcess::FailedToStart) {
            watch->failedToStart = true;
            watch->errorText = proc->errorString();
        }
    });
    proc->start();

    auto& pump = pump::EventPump::instance();
    auto ended = [&] { return watch->finished || watch->failedToStart; };
    bool stopped = false;
    if (limitMs >= 0) {
        pump.waitFor(limitMs, ended);
    } else {
        // The end is tested before the stop request, so a program that has already ended keeps its
        // real outcome. stopRequested has to stay true once it is: the inner wait returns on it,
        // and the loop then asks again before setting stopped.
        while (!ended()) {
            if (stopRequested && stopRequested()) {
                stopped = true;
                break;
            }
            pump.waitFor(1000, [&] { return ended() || (stopRequested && stopRequested()); });
        }
    }

    if (watch->failedToStart) {
        result.outcome = ProcessResult::Outcome::FailedToStart;
        result.errorText = watch->errorText;
        delete proc;
        return result;
    }
    if (watch->finished) {
        result.exitCode = watch->exitCode;
        if (watch->status == QProcess::CrashExit) {
            result.outcome = ProcessResult::Outcome::Crashed;
            result.errorText = proc->errorString();
        } else {
            result.outcome = ProcessResult::Outcome::Exited;
        }
        delete proc;
        return result;
    }
    if (!stopped && onLimit == OnLimit::Leave) {
        result.outcome = ProcessResult::Outcome::LeftRunning;
        // Drops the handlers and their hold on watch. The release goes through deleteLater because
        // proc is still emitting when finished arrives.
        QObject::disconnect(proc, nullptr, proc, nullptr);
        QObject::connect(proc, &QProcess::finished, proc, &QObject::deleteLater);
        return result;
    }
    // Stop it: a polite request first, then the kill.
    proc->terminate();
    // With a grace period of 0 this checks once and goes straight on to the kill.
    pump.waitFor(graceMs_, [&] { return watch->finished; });
    if (!watch->finished) {
        proc->kill();
        pump.waitFor(kAfterKillMs, [&] { return watch->finished; });
    }
    result.outcome = ProcessResult::Outcome::Stopped;
    // Stays 0 when the end was not seen in time. The outcome is Stopped even if the program exited
    // by itself after terminate().
    result.exitCode = watch->exitCode;
    if (watch->finished) {
        delete proc;
    } else {
        // Still not reaped: release it once it is.
        QObject::disconnect(proc, nullptr, proc, nullptr);
        QObject::connect(proc, &QProcess::finished, proc, &QObject::deleteLater);
    }
    return result;
}

}  // namespace process
