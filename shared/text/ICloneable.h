// An object that makes deep copies of itself. Dictionary copies clone the
// items that implement it and share the others.
#pragma once

#include <memory>

#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"

class GM_EXPORT ICloneable {
public:
    virtual ~ICloneable();
    // A new object, independent of this one.
    virtual std::shared_ptr<IObject> Clone() const = 0;
};
