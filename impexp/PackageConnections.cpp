/*
 * Describes connections without opening them: each function fills a ConnectionDef, and the id
 * given by the caller also makes its name, so 2 becomes "Connection 2".
 */
#include "impexp/PackageConnections.h"

namespace PackageConnections {

// The password goes only into its own field and stays out of the property list.
transform::ConnectionDef rules(int id, const Login& login, const QString& applicationName)
{
    return {id,
            QStringLiteral("Connection %1").arg(id),
            QStringLiteral("SQLOLEDB"),
            {{"Persist Security Info", Variant(true)},
             {"User ID", Variant(login.user)},
             {"Initial Catalog", Variant(login.catalog)},
             {"Data Source", Variant(login.dataSource)},
             {"Connect Timeout", Variant(qint16(60))},
             {"Application Name", Variant(applicationName)}},
            login.dataSource,
            login.user,
            login.password,
            login.catalog};
}

transform::ConnectionDef workbook(int id, const QString& path)
{
    // HDR=YES turns a sheet's first row into column names, which the staging queries need to
    // select by name.
    return {id,
            QStringLiteral("Connection %1").arg(id),
            QStringLiteral("Microsoft.Jet.OLEDB.4.0"),
            {{"User ID", Variant("Admin")}, {"Data Source", Variant(path)}, {"Extended Properties", Variant("Excel 8.0;HDR=YES;")}},
            path,
            QStringLiteral("Admin"),
            {},
            {}};
}

}  // namespace PackageConnections
