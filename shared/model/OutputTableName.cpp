#include "shared/model/OutputTableName.h"

#include "shared/model/Entity.h"

QString OutputTableName(const QString& tableName, bool useTmpTbls, const QString& prefix, db::StoreKind store)
{
    // Only SQL Server dialects know "##" temporary tables and run-specific
    // prefixes; the other stores get the table that creation made there.
    if (store != db::StoreKind::OwnServer && store != db::StoreKind::SqlServer)
        return tableName;
    return (useTmpTbls ? QStringLiteral("##") : QString()) + prefix + tableName;
}

QString OutputTableName(const Entity& entity, bool useTmpTbls, const QString& prefix, db::StoreKind store)
{
    return OutputTableName(entity.TableName(), useTmpTbls, prefix, store);
}
