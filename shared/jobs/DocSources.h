// The ordered document sources of a task (1-based, optional unique keys
// without letter case). The task link is weak. One thread.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "platform/runtime/Date.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/KeyedCollection.h"
#include "platform/runtime/Variant.h"

class DocSource;
class Task;

class GM_EXPORT DocSources {
public:
    DocSources();
    ~DocSources();

    // Queues every member's addresses, in member order.
    void CreateDocList(const QString& JobId, const QString& TaskId, const Date& JobStartTime);
    void DBClearAll();
    void MemoryClearAll();
    void ClearAll();
    // Replaces the task's stored sources with the members, in member order,
    // all or nothing.
    void SaveAll();
    std::shared_ptr<DocSource> Add(const std::shared_ptr<DocSource>& DocSrc, const QString& sKey = QString());
    std::shared_ptr<DocSource> Item(const Variant& vntIndexKey) const;
    qint32 Count() const;
    void Remove(const Variant& vntIndexKey);
    std::vector<std::shared_ptr<DocSource>> members() const;
    std::shared_ptr<::Task> Task() const { return task_.lock(); }
    void setTask(const std::shared_ptr<::Task>& vData) { task_ = vData; }

private:
    KeyedCollection<std::shared_ptr<DocSource>> items_;
    std::weak_ptr<::Task> task_;
};
