// The name of a dataset's output table, built in one place for table
// creation, row writing, clearing and the result window, so all of them name
// the same table: on the own server and on SQL Server "[##][prefix]TableName"
// ("##" only for temporary tables), elsewhere the plain TableName.
#pragma once

#include <QString>

#include "platform/data/StoreKind.h"
#include "platform/runtime/Export.h"

class Entity;

GM_EXPORT QString OutputTableName(const QString& tableName, bool useTmpTbls, const QString& prefix,
                                  db::StoreKind store);
GM_EXPORT QString OutputTableName(const Entity& entity, bool useTmpTbls, const QString& prefix,
                                  db::StoreKind store);
