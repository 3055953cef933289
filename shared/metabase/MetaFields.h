// The ordered metadata columns a dataset carries, keyed by column id written
// as decimal text. The order is the order of the extra output columns and of
// the stored assignment rows. Held by std::shared_ptr; members are shared with
// callers that keep them. One thread.
#pragma once

#include <QString>
#include <memory>

#include "platform/data/Recordset.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/KeyedCollection.h"
#include "platform/runtime/Variant.h"

class MetaField;

class GM_EXPORT MetaFields {
public:
    using Members = KeyedCollection<std::shared_ptr<MetaField>>;

    MetaFields() = default;

    // Starts a new empty collection; members held elsewhere stay valid.
    void Clear();
    // Appends MetaFld under its Id; 457 when that id is present, 91 for null.
    std::shared_ptr<MetaField> Add(const std::shared_ptr<MetaField>& MetaFld);
    // A number is a 1-based position (9 out of range), a text a key (5 unknown).
    std::shared_ptr<MetaField> Item(const Variant& vntIndexKey) const;
    qint32 Count() const;
    void Remove(const Variant& vntIndexKey);
    Members::const_iterator begin() const { return members_.begin(); }
    Members::const_iterator end() const { return members_.end(); }

    // Library-internal: an unbound recordset with one text field (type 200,
    // size ColumnLength) per member, in order; duplicate names raise 3367.
    db::Recordset GetCustomColsRecordset() const;
    // Library-internal: replaces the assignments of EntityId with the members,
    // in order, all or nothing.
    bool SaveAll(const QString& EntityId) const;

private:
    Members members_;
};
