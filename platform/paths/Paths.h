// Where the system keeps its files. dataRoot() is the writable program folder
// (rules database, LogFile.txt, TraceFile.txt, log.txt, Templates/,
// Download/, Temp/), resourceRoot() the read-only resources (data/*.sql,
// Samples/, help/, images/), configDir() the folder of the INI registry.
// Each is overridable by an environment variable read on every call, so a
// test can point them at temporary folders. Returned paths carry no trailing
// slash; dataRoot() and configDir() are created when missing.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "platform/runtime/Export.h"

namespace paths {

// $GLENMARROW_HOME, else $XDG_DATA_HOME/glenmarrow (~/.local/share/glenmarrow).
GM_EXPORT QString dataRoot();
// $GLENMARROW_RESOURCES, else <prefix>/share/glenmarrow when installed there,
// else the source tree's resources/ folder.
GM_EXPORT QString resourceRoot();
// $GLENMARROW_CONFIG_DIR, else $XDG_CONFIG_HOME/Quillmoor (~/.config/Quillmoor).
GM_EXPORT QString configDir();

// A new private folder (mode 0700) under dataRoot()/Temp/, created when
// missing, removed with the returned object. Files meant for Templates/ can
// reach it by a rename on the same file system.
GM_EXPORT std::unique_ptr<QTemporaryDir> privateTempDir();

}  // namespace paths
