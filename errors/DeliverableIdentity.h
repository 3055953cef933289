// Who a copy of the error module reports for. Each deliverable (the shared
// library, the import/export library, the editor) links its own hidden copy
// of the module and sets its identity once at start-up; the report header
// names that deliverable, its version and its additional information.
// A plain value type: it keeps default visibility so that code of any
// visibility can hold one (the module's state stays hidden).
#pragma once

#include <QString>
#include <functional>

#include "platform/runtime/Export.h"

namespace errors {

struct GM_EXPORT DeliverableIdentity {
    QString appName;  // program or library file name without extension, e.g. "Orlenkit"
    int major = 0;
    int minor = 0;
    int revision = 0;
    // The "Additional Info" hook; may be empty. It must not report through the
    // error module: it runs while a report is being built.
    std::function<QString()> moduleSpecificInfo;
    bool wordWrap = false;  // WrapText wraps only in the editor's copy
};

}  // namespace errors
