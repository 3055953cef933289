// One column of a stored table as output stores describe it (see
// Connection::columns): its name, type code and defined size, and whether it
// holds numbers, so a writer can cut text to the column and refuse text a
// numeric column would not take. Long text (TEXT, LONGTEXT, VARCHAR(Max))
// reports the defined size INT32_MAX. Value type.
#pragma once

#include <QString>
#include <limits>

#include "platform/data/FieldInfo.h"
#include "platform/runtime/Export.h"

namespace db {

struct GM_EXPORT ColumnInfo {
    static constexpr qint32 kUnlimited = std::numeric_limits<qint32>::max();

    QString name;  // as the table spells it
    qint32 type = qint32(FieldType::VarChar);
    qint32 definedSize = 0;  // characters for text, kUnlimited for long text
    bool numeric = false;    // integer, decimal or floating-point
};

}  // namespace db
