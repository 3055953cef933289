// One metadata column: an extra output column a dataset appends to every row
// it writes, loaded from its definition row by id, plus the value bound to it
// for the row being written. Held by std::shared_ptr (Load hands back the
// holder's pointer); one thread.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Export.h"
#include "platform/runtime/Variant.h"

class GM_EXPORT MetaField : public std::enable_shared_from_this<MetaField> {
public:
    MetaField() = default;
    ~MetaField();

    // Fills the properties from definition CustColId; a Null column leaves its
    // property as it was. No row raises 0xBC83FFCA, more than one 0xBC83FFCB,
    // both before any property changes. Returns this object (null when it is
    // not held by a shared_ptr).
    std::shared_ptr<MetaField> Load(qint32 CustColId);

    qint32 Id() const;
    QString DefaultValue() const;
    Variant DataType() const;  // the definition's datatype_id, as text
    QString ColumnName() const;
    qint32 ColumnLength() const;
    QString MetadataClassMember() const;  // binding key, e.g. "MetaDoc.SourceUri"
    QString GroupName() const;
    QString Description() const;
    QString DisplayName() const;
    // The value bound for the row being written; Empty until bound.
    Variant Value() const;

    // Empties every field (texts "", numbers 0, variants Empty).
    void Class_Terminate();

    // Library-internal: binds the row value (an object value keeps its reference).
    void setValue(const Variant& vData);

private:
    QString displayName_;
    QString description_;
    QString groupName_;
    QString metadataClassMember_;
    qint32 columnLength_ = 0;
    QString columnName_;
    Variant dataType_;  // Empty, or datatype_id converted to text
    QString defaultValue_;
    qint32 id_ = 0;
    Variant value_;
};
