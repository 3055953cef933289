/*
 * Gives the enumerator's name of a StoreKind as text; the switch has no default, so a compiler can
 * warn when an enumerator is left out, and a value outside the enumeration yields a null string.
 */
#include "platform/data/StoreKind.h"

namespace db {

QString storeKindName(StoreKind kind)
{
    switch (kind) {
    case StoreKind::OwnServer: return QStringLiteral("OwnServer");
    case StoreKind::SqlServer: return QStringLiteral("SqlServer");
    case StoreKind::SqliteFile: return QStringLiteral("SqliteFile");
    case StoreKind::ExcelWorkbook: return QStringLiteral("ExcelWorkbook");
    case StoreKind::Access: return QStringLiteral("Access");
    case StoreKind::MySql: return QStringLiteral("MySql");
    case StoreKind::Odbc: return QStringLiteral("Odbc");
    case StoreKind::Unsupported: return QStringLiteral("Unsupported");
    }
    return {};
}

}  // namespace db
