// The fields of one dataset in extraction order (1-based positions, optional
// unique keys: the dataset keys each field by its id), with a weak link to the
// owning dataset, which holds the collection. One thread.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Export.h"
#include "platform/runtime/KeyedCollection.h"
#include "platform/runtime/Variant.h"

class Attrib;
class Entity;

class GM_EXPORT Attributes {
public:
    using Members = KeyedCollection<std::shared_ptr<Attrib>>;

    // Links the field to the collection's dataset and inserts it so that it
    // becomes item index (first for index 1 or less, last beyond Count).
    std::shared_ptr<Attrib> Add(const std::shared_ptr<Attrib>& attrib, const QString& sKey = {}, qint32 index = 1);
    // A number selects by position, a text by key; null when absent.
    std::shared_ptr<Attrib> Item(const Variant& vntIndexKey) const;
    qint32 Count() const { return qint32(members_.count()); }
    // By position or key, else the first field whose Id equals the key; an
    // absent key changes nothing.
    void Remove(const Variant& vntIndexKey);
    Members::const_iterator begin() const { return members_.begin(); }
    Members::const_iterator end() const { return members_.end(); }

    std::shared_ptr<::Entity> Entity() const { return entity_.lock(); }
    // Library-internal.
    void setEntity(const std::shared_ptr<::Entity>& Ent) { entity_ = Ent; }

private:
    Members members_;
    std::weak_ptr<::Entity> entity_;  // the owner holds the collection
};
