// The system's own database server: a folder of SQLite files, one per
// catalog (<dataRoot()>/databases/<catalog>.sqlite). Catalogs come into being
// only through create() (output-database management, the script runner's
// callers); opening a missing catalog raises. Stateless.
#pragma once

#include <QString>
#include <QStringList>

#include "platform/runtime/Export.h"

namespace db {

class GM_EXPORT OwnServer {
public:
    // The instance name that local SQLOLEDB Data Sources end in.
    static QString instanceName();  // "TallowindStd"
    // <dataRoot()>/databases, created when missing.
    static QString databasesDir();
    // The file of a catalog. Raises 3001, source "OwnServer", with a
    // description naming the catalog when it is empty, holds '/', '\', NUL or
    // "..", or is ".".
    static QString catalogPath(const QString& catalog);
    static bool exists(const QString& catalog);
    // Creates an empty catalog file; false (and nothing changes) when it exists.
    static bool create(const QString& catalog);
    // Closes every cached handle of the catalog and deletes its file with
    // -wal/-shm; false when it did not exist. A symlink or a file that is no
    // SQLite database is refused with an error.
    static bool drop(const QString& catalog);
    // The catalogs: the *.sqlite names of databasesDir() without extension,
    // sorted without regard to case.
    static QStringList catalogs();
};

}  // namespace db
