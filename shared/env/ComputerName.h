// The machine's name (the own server's address) and starting a command line
// and waiting for it on the event loop (command-line tasks). Stateless.
#pragma once

#include <QString>
#include <functional>

#include "platform/process/ProcessResult.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/Variant.h"

namespace ComputerName {

// The host name, whole.
GM_EXPORT QString Get_ComputerName();
// Runs the command line without a shell and returns 1 once it has ended or
// failed to start. The window style is accepted and ignored. Never raises.
GM_EXPORT int ShellAndWait(const QString& CommandLine, const Variant& WindowStyle = Variant(qint32(1)));
// Runs the command line until it ends or stopRequested() holds.
GM_EXPORT process::ProcessResult RunAndWait(const QString& commandLine, const std::function<bool()>& stopRequested);

}  // namespace ComputerName
