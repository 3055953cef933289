// The one mapping from the errno of a failed file-system call to the
// runtime's file errors, as every file operation of the system reports them:
// ENOENT 53 (76 when a folder is missing), EACCES/EPERM/EROFS 70,
// EEXIST/EISDIR 58, ENOSPC 61, anything else 75. The raised Failure names
// the path in its description and keeps the errno as its last system error.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

// The runtime error number for errnum; folderMissing picks 76 over 53 for ENOENT.
GM_EXPORT qint32 fileErrorNumber(int errnum, bool folderMissing = false);

// Throws the Failure for errnum: the runtime text, then ": '" path "'".
[[noreturn]] GM_EXPORT void raiseFileError(int errnum, const QString& path, const QString& source,
                                           bool folderMissing = false);
