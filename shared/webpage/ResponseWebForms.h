// The ordered forms of a page: 1-based positions, optional unique keys
// compared without case.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Export.h"
#include "platform/runtime/KeyedCollection.h"
#include "platform/runtime/Variant.h"
#include "shared/webpage/ResponseWebForm.h"

class GM_EXPORT ResponseWebForms {
public:
    std::shared_ptr<ResponseWebForm> Add(const QString& sKey = {});
    std::shared_ptr<ResponseWebForm> Item(const Variant& vntIndexKey) const;
    qint32 Count() const { return qint32(items_.count()); }
    void Remove(const Variant& vntIndexKey);
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    KeyedCollection<std::shared_ptr<ResponseWebForm>> items_;
};
