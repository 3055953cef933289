/*
 * Builds the number, text and errno of one thrown Failure from a single errno, with raiseFileError
 * relying on fileErrorNumber for the number.
 */
#include "platform/runtime/FileErrors.h"

#include <cerrno>

#include "platform/runtime/Failure.h"

qint32 fileErrorNumber(int errnum, bool folderMissing)
{
    switch (errnum) {
    case ENOENT:
        return folderMissing ? 76 : 53;
    case EACCES:
    case EPERM:
    case EROFS:
        return 70;
    case EEXIST:
    case EISDIR:
        return 58;
    case ENOSPC:
        return 61;
    default:
        return 75;
    }
}

void raiseFileError(int errnum, const QString& path, const QString& source, bool folderMissing)
{
    const qint32 number = fileErrorNumber(errnum, folderMissing);
    Failure failure(number, source, runtimeErrorText(number) + QStringLiteral(": '") + path + u'\'');
    // Several errnos share a number (EACCES and EROFS both give 70); this keeps them
    // distinguishable.
    failure.setLastSystemError(errnum);
    throw failure;
}
