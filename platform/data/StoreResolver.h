// The one classifier of connection strings: which store a string names and
// how to reach it. Used by Connection::open, the output-database management
// and the user interface, so all of them agree on what a string is.
// Stateless; reads dataRoot() for own-server catalogs and, for
// isSameDatabase, the file system.
#pragma once

#include <QString>

#include "platform/data/StoreInfo.h"
#include "platform/runtime/Export.h"

namespace db {

class GM_EXPORT StoreResolver {
public:
    // Classifies cnStr. Raises (via OwnServer::catalogPath) when an
    // own-server Initial Catalog is no plain file name.
    static StoreInfo resolve(const QString& cnStr);
    // The provider name a connection reports for the Provider text as written
    // ("" = none given).
    static QString reportedProvider(const QString& providerAsWritten);
    // True when a SQLOLEDB Data Source names the system's own instance
    // (ends in "\TallowindStd", any case, any host part).
    static bool isLocalInstance(const QString& dataSource);
    // True when target reaches the database that other names, whatever the
    // spelling: both are own-server catalogs whose names differ at most in
    // letter case, or target's file (the Data Source of a file store, the
    // DATABASE of an ODBC string) is other's file or its -wal, -shm or
    // -journal companion, compared by canonical path (symlinks resolved,
    // "." and ".." removed, relative to the working folder as SQLite opens
    // it) and by device and inode.
    static bool isSameDatabase(const StoreInfo& target, const StoreInfo& other);
};

}  // namespace db
