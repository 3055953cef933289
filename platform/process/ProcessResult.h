// How a started program ended, as the process layer reports it.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

namespace process {

struct GM_EXPORT ProcessResult {
    // LeftRunning: the wait's limit passed and the caller asked to leave the
    // program running (it is then no longer watched).
    enum class Outcome { Exited, Crashed, FailedToStart, Stopped, LeftRunning };
    Outcome outcome = Outcome::FailedToStart;
    int exitCode = 0;
    QString errorText;  // QProcess::errorString() when the start failed or the program crashed
};

// What run() does with a program still running when its limit passes.
enum class OnLimit { Kill, Leave };

}  // namespace process
