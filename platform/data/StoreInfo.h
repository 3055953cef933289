// What a connection string names, as the resolver classifies it: the kind of
// store, the provider name a connection reports for it, and the parameters its
// backend needs. Value type.
#pragma once

#include <QString>

#include "platform/data/StoreKind.h"
#include "platform/runtime/Export.h"

namespace db {

struct GM_EXPORT StoreInfo {
    StoreKind kind = StoreKind::Unsupported;
    // "SQLOLEDB.1", "MSDASQL.1", "Microsoft.Jet.OLEDB.4.0", "MySQLProv",
    // "MSDataShape.1", "SQLite", or the provider as written.
    QString reportedProvider;
    // Own server, SQL Server: Initial Catalog. MySQL: the database selected
    // (MySQLProv: Data Source; MSDASQL: DATABASE, else Initial Catalog).
    QString catalog;
    // Own server: the catalog's file (empty without a catalog); SQLite,
    // workbook, Access: the Data Source path.
    QString filePath;
    // Server stores: host, port (0 = the driver's default), login.
    QString host;
    int port = 0;
    QString user;
    QString password;
    // ODBC and SQL Server: the text handed to the ODBC driver manager.
    // SQL Server: "DRIVER={FreeTDS};SERVER=<host>;PORT=<port>;DATABASE=<catalog>;
    // UID=<user>;PWD=<password>;TDS_Version=7.4;ClientCharset=UTF-8"
    // (empty parts left out). Odbc: the ODBC attributes as written.
    QString odbcText;
    // MySQL and ODBC: the driver named by DRIVER= (inner text), else "";
    // SQL Server: "FreeTDS".
    QString driver;
    // ODBC: the data source name given by DSN=, else "".
    QString dsn;
    // Workbook: whether row 1 names the columns (HDR=Yes|No of Extended
    // Properties, any case; Yes when absent).
    bool headerRow = true;
    // Server stores: seconds to wait for a new connection (0 = the driver's
    // default). Set by Connection::open(cnStr, OpenOptions), not by the resolver.
    int connectTimeoutSec = 0;
};

}  // namespace db
