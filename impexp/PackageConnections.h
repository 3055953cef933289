// The two kinds of connection every package of this library opens: the
// rules database ("SQLOLEDB", from the four connection values) and a
// workbook file (the Jet provider with a header row).
#pragma once

#include <QString>

#include "platform/transform/PackageModel.h"

namespace PackageConnections {

struct Login {
    QString user, password, catalog, dataSource;
};

transform::ConnectionDef rules(int id, const Login& login, const QString& applicationName);
transform::ConnectionDef workbook(int id, const QString& path);

}  // namespace PackageConnections
