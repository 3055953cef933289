// A collection of datasets keyed by id (or a given key), in insertion order,
// with weak links to the datapage and parent dataset its members belong to;
// adding a member sets those links on it. Also the search and statistics
// steps of the extraction run over the root datasets. One thread.
#pragma once

#include <QString>
#include <QStringView>
#include <memory>
#include <vector>

#include "platform/runtime/Export.h"
#include "platform/runtime/KeyedCollection.h"
#include "platform/runtime/Variant.h"

class DataPage;
class Entity;
class MetaDoc;

class GM_EXPORT Entities {
public:
    using Members = KeyedCollection<std::shared_ptr<Entity>>;

    // The sum of the members' occurrence counts in SrcText; stores each count
    // in the member's statistics.
    qint32 GetOccurCounts(const QString& SrcText);
    qint32 GetOccurCounts(QStringView SrcText);
    std::shared_ptr<Entity> Add(const std::shared_ptr<Entity>& entity, const QString& sKey = {});
    std::shared_ptr<Entity> ParentEntity() const { return parent_.lock(); }
    std::shared_ptr<::DataPage> DataPage() const { return dataPage_.lock(); }
    // A text selects by key, a number by position; 5 or 9 when absent.
    std::shared_ptr<Entity> Item(const Variant& vntIndexKey) const;
    qint32 Count() const { return qint32(members_.count()); }
    // Never raises; an absent key changes nothing.
    void Remove(const Variant& vntIndexKey);
    Members::const_iterator begin() const { return members_.begin(); }
    Members::const_iterator end() const { return members_.end(); }

    // Library-internal.
    void setParentEntity(const std::shared_ptr<Entity>& ParentEnt) { parent_ = ParentEnt; }
    void setDataPage(const std::shared_ptr<::DataPage>& DPage) { dataPage_ = DPage; }
    // The member whose initialization string occurs first in the text (ties:
    // the earlier member); null when none occurs.
    std::shared_ptr<Entity> FirstInStr(QStringView SrcHTML) const;
    bool InitMetadata(const std::shared_ptr<MetaDoc>& prmMetaDoc);
    bool ResetMetadata();

private:
    Members members_;
    std::weak_ptr<Entity> parent_;
    std::weak_ptr<::DataPage> dataPage_;
};
