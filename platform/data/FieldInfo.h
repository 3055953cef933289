// The description of one recordset column: name, type code, size and, for a
// column read from a table, where it came from (used to bind editable
// results). Value type.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

namespace db {

// Type codes of fields, numbered as the data-access layer always numbered them.
enum class FieldType : qint32 {
    SmallInt = 2,       // Int16
    Integer = 3,        // Int32
    Double = 5,
    Date = 7,
    Boolean = 11,
    Chapter = 136,      // child rows of a hierarchical recordset
    VarChar = 200,      // text with a defined size
    LongVarChar = 201,  // long text
};

struct GM_EXPORT FieldInfo {
    QString name;             // the result's column name (alias when given)
    qint32 type = qint32(FieldType::VarChar);
    qint32 definedSize = 0;   // characters for text; 0 when unknown
    QString baseTable;        // origin table, "" for expressions
    QString baseColumn;       // origin column, "" for expressions

    static FieldInfo make(const QString& name, FieldType type, qint32 definedSize = 0)
    {
        FieldInfo f;
        f.name = name;
        f.type = qint32(type);
        f.definedSize = definedSize;
        return f;
    }
};

}  // namespace db
