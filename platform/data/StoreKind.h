// The kinds of data store a connection string can name; the resolver assigns
// one to every string, and the connection, the output-database management and
// the user interface dispatch on it.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

namespace db {

enum class StoreKind {
    OwnServer,      // SQLOLEDB on the local instance: one SQLite file per catalog
    SqlServer,      // SQLOLEDB elsewhere: QODBC over FreeTDS
    SqliteFile,     // Provider=SQLite: one SQLite file
    ExcelWorkbook,  // Jet with "Excel" extended properties: the workbook layer
    Access,         // Jet otherwise: not available on Linux
    MySql,          // MySQLProv, or MSDASQL with a MySQL/MariaDB driver: QMYSQL
    Odbc,           // MSDASQL otherwise, Driver=, DSN=: QODBC
    Unsupported,    // any other provider: opening it raises
};

GM_EXPORT QString storeKindName(StoreKind kind);

}  // namespace db
