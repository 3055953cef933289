// A task run's document statistics in insertion order, keyed by document id
// when it has one. Owns its members (shared with the documents). One thread.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Export.h"
#include "platform/runtime/KeyedCollection.h"
#include "platform/runtime/Variant.h"

class MetaDoc;
class MetaTask;

class GM_EXPORT MetaDocs {
public:
    using Members = KeyedCollection<std::shared_ptr<MetaDoc>>;

    MetaDocs() = default;

    // Saves each document's row and then its datasets' rows, letting waiting
    // events run after each document; stops at the first failure.
    void SaveAll();
    // Sets the document's task run first; a document without DocId is added
    // without a key.
    std::shared_ptr<MetaDoc> Add(const std::shared_ptr<MetaDoc>& NewMetaDoc,
                                 const std::shared_ptr<MetaTask>& ParentMetaTask);
    std::shared_ptr<MetaDoc> Item(const Variant& vntIndexKey) const;
    qint32 Count() const;
    void Remove(const Variant& vntIndexKey);
    Members::const_iterator begin() const { return members_.begin(); }
    Members::const_iterator end() const { return members_.end(); }

private:
    Members members_;
};
