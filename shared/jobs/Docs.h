// The documents a task run extracts, in the order added (1-based, optional
// unique keys without letter case). One thread.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "platform/runtime/Date.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/KeyedCollection.h"
#include "platform/runtime/Variant.h"

class Doc;
class Task;

class GM_EXPORT Docs {
public:
    Docs();
    ~Docs();

    std::shared_ptr<Doc> Add(const std::shared_ptr<Task>& TaskInstance, const QString& LocalPath,
                             const QString& SourceUri, const Date& CopyCompleteTime, const QString& DocId,
                             const QString& sKey = QString());
    std::shared_ptr<Doc> Item(const Variant& vntIndexKey) const;
    qint32 Count() const;
    void Remove(const Variant& vntIndexKey);
    std::vector<std::shared_ptr<Doc>> members() const;

private:
    KeyedCollection<std::shared_ptr<Doc>> items_;
};
