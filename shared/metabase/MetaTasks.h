// A package run's task statistics in insertion order, keyed by task id. An
// unknown key raises 5, which the package runner uses to tell whether a task
// already has its statistics. Owns its members. One thread.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Export.h"
#include "platform/runtime/KeyedCollection.h"
#include "platform/runtime/Variant.h"

class MetaJob;
class MetaTask;

class GM_EXPORT MetaTasks {
public:
    using Members = KeyedCollection<std::shared_ptr<MetaTask>>;

    MetaTasks() = default;

    // Sets the task's package run first, then adds it under its TaskId (457
    // when present: the collection is unchanged, the parent stays set).
    std::shared_ptr<MetaTask> Add(const std::shared_ptr<MetaTask>& NewMetaTask,
                                  const std::shared_ptr<MetaJob>& ParentMetaJob);
    std::shared_ptr<MetaTask> Item(const Variant& vntIndexKey) const;
    // Saves each task run's row and then its documents; stops at the first failure.
    void SaveAll();
    qint32 Count() const;
    void Remove(const Variant& vntIndexKey);
    Members::const_iterator begin() const { return members_.begin(); }
    Members::const_iterator end() const { return members_.end(); }

private:
    Members members_;
};
