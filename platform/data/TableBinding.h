// How an editable result maps onto its one base table: the table and the
// columns that locate a row. Fields map to table columns through
// FieldInfo::baseColumn. Value type.
#pragma once

#include <QString>
#include <vector>

#include "platform/runtime/Export.h"

namespace db {

struct GM_EXPORT TableBinding {
    QString table;                    // as named in the database
    std::vector<QString> keyColumns;  // base column names; empty: a row is
                                      // located by all its bound columns' read values
};

}  // namespace db
