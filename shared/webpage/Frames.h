// The child pages of a page, one per frame, in the order of adding:
// 1-based positions, optional unique keys compared without case.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Export.h"
#include "platform/runtime/KeyedCollection.h"
#include "platform/runtime/Variant.h"

class WebPage;

class GM_EXPORT Frames {
public:
    Frames();
    ~Frames();
    // A new child page, appended under sKey when it is not empty; a key
    // already present raises 457.
    std::shared_ptr<WebPage> Add(const QString& sKey = {});
    std::shared_ptr<WebPage> Item(const Variant& vntIndexKey) const;
    qint32 Count() const { return qint32(items_.count()); }
    void Remove(const Variant& vntIndexKey);
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    KeyedCollection<std::shared_ptr<WebPage>> items_;
};
