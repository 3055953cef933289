// File-level operations on SQLite database files (own-server catalogs and
// Provider=SQLite stores): recognise, create empty, and drop exactly one file
// after closing the handles this process caches for it. Stateless.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

namespace db {

class GM_EXPORT SqliteFile {
public:
    // A regular file (not a symlink) starting with the SQLite header.
    static bool isSqliteFile(const QString& path);
    // Whose a new file is: the program's own (its server's catalogs, the
    // rules database among them) is narrowed to its owner, whatever the
    // umask; a store a user asks for is made as the user's umask makes it.
    enum class Access { User, OwnerOnly };
    // Creates an empty SQLite database (WAL journal); false when a file is
    // already there (it is left untouched). Raises when it cannot be created.
    static bool create(const QString& path, Access access = Access::User);
    // Closes cached handles of the file, then deletes it and its -wal/-shm
    // files. Raises -2147467259 when the file is missing, is a symlink or is
    // no SQLite database, or cannot be deleted; the source is given by caller.
    static void drop(const QString& path, const QString& source = QStringLiteral("SQLite"));
    // Closes every handle this process caches for the file (all threads'
    // handles are marked closed; their later use raises 3704).
    static void closeCachedHandles(const QString& path);
    // Number of live cached handles for the file (tests).
    static int cachedHandleCount(const QString& path);
};

}  // namespace db
