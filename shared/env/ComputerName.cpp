/*
 * Reads the host name through Qt and runs command lines, with a new ProcessRunner for each call.
 */
#include "shared/env/ComputerName.h"

#include <QSysInfo>

#include "errors/ExceptionHandler.h"
#include "platform/process/ProcessRunner.h"

namespace ComputerName {

QString Get_ComputerName()
{
    GM_TRY { return QSysInfo::machineHostName(); }
    GM_CATCH("ComputerName.Get_ComputerName")
}

int ShellAndWait(const QString& CommandLine, const Variant& /*WindowStyle*/)
{
    try {
        process::ProcessRunner runner;
        // The result is dropped here, so an exit code does not reach the caller; RunAndWait is the
        // call that hands it on.
        runner.run(CommandLine, {});
    } catch (...) {
    }
    return 1;
}

process::ProcessResult RunAndWait(const QString& commandLine, const std::function<bool()>& stopRequested)
{
    process::ProcessRunner runner;
    return runner.run(commandLine, stopRequested);
}

}  // namespace ComputerName
