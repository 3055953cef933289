// The tasks of a package in step order: an ordered, 1-based list whose
// members may carry a unique key (without letter case); Sort rebuilds the
// list by ascending Step, stable, and drops every key. The parent job is a
// weak link (the job owns the collection). One thread.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "platform/runtime/Export.h"
#include "platform/runtime/KeyedCollection.h"
#include "platform/runtime/Variant.h"

class Job;
class Task;

class GM_EXPORT Tasks {
public:
    Tasks();
    ~Tasks();

    QString GetDefaultName() const;
    // Raises 9 for an empty collection.
    qint32 GetMaxStep() const;
    void Sort();
    bool SaveAll();
    qint32 Find(const QString& TaskId) const;
    // Links the task to the parent job (before a duplicate key is refused).
    std::shared_ptr<Task> Add(const std::shared_ptr<Task>& task, const QString& sKey = QString());
    std::shared_ptr<Task> Item(const Variant& vntIndexKey) const;
    qint32 Count() const;
    void Remove(const Variant& vntIndexKey);
    std::vector<std::shared_ptr<Task>> members() const;
    std::shared_ptr<::Job> Job() const { return job_.lock(); }

    // Library-internal.
    void setJob(const std::shared_ptr<::Job>& ParentJob) { job_ = ParentJob; }
    bool IsTaskNameInCol(const QString& TaskName) const;

private:
    KeyedCollection<std::shared_ptr<Task>> items_;
    std::weak_ptr<::Job> job_;
};
