// A document's dataset statistics, keyed by dataset id, in insertion order.
// Owns its members (shared with the datasets that fill them). One thread.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Export.h"
#include "platform/runtime/KeyedCollection.h"
#include "platform/runtime/Variant.h"

class MetaDoc;
class MetaEntity;

class GM_EXPORT MetaEntities {
public:
    using Members = KeyedCollection<std::shared_ptr<MetaEntity>>;

    MetaEntities() = default;

    // Saves the members in order; stops at the first failure.
    void SaveAll();
    // Sets MetaEnt's document first, then adds it under its EntityId (457
    // when present: the collection is unchanged, the document stays set).
    std::shared_ptr<MetaEntity> Add(const std::shared_ptr<MetaEntity>& MetaEnt,
                                    const std::shared_ptr<::MetaDoc>& MetaDoc);
    std::shared_ptr<MetaEntity> Item(const Variant& vntIndexKey) const;
    qint32 Count() const;
    void Remove(const Variant& vntIndexKey);
    Members::const_iterator begin() const { return members_.begin(); }
    Members::const_iterator end() const { return members_.end(); }

private:
    Members members_;
};
