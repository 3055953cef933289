// The ordered controls of one form: 1-based positions, optional unique keys
// compared without case.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Export.h"
#include "platform/runtime/KeyedCollection.h"
#include "platform/runtime/Variant.h"
#include "shared/webpage/WebCtrl.h"

class ResponseWebForm;

class GM_EXPORT WebCtrls {
public:
    // A new control whose Parent is the form, appended under sKey when it is
    // not empty; a key already present raises 457.
    std::shared_ptr<WebCtrl> Add(const std::shared_ptr<ResponseWebForm>& Parent, const QString& sKey = {});
    std::shared_ptr<WebCtrl> Item(const Variant& vntIndexKey) const;
    qint32 Count() const { return qint32(items_.count()); }
    void Remove(const Variant& vntIndexKey);
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    KeyedCollection<std::shared_ptr<WebCtrl>> items_;
};
