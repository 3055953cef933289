// One field of a recordset's current row as the caller sees it: the column's
// description and a copy of its value (Null distinct from Empty). Value type;
// a snapshot, not a live view. Taken where there is no current row (an empty
// result, EOF) it describes the column, and value() raises 3021.
#pragma once

#include "platform/data/DataErrors.h"
#include "platform/data/FieldInfo.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/Variant.h"

namespace db {

class GM_EXPORT Field {
public:
    Field() = default;
    Field(FieldInfo info, Variant value) : info_(std::move(info)), value_(std::move(value)) {}
    // A field without a current row.
    explicit Field(FieldInfo info) : info_(std::move(info)), hasValue_(false) {}

    const QString& name() const { return info_.name; }
    qint32 type() const { return info_.type; }
    qint32 definedSize() const { return info_.definedSize; }
    const Variant& value() const
    {
        if (!hasValue_)
            raiseDataError(err::kNoCurrentRecord, QStringLiteral("Recordset"));
        return value_;
    }
    const FieldInfo& info() const { return info_; }

private:
    FieldInfo info_;
    Variant value_;  // Empty for a chapter field: see Recordset::chapter
    bool hasValue_ = true;
};

}  // namespace db
