// Base of every object that a Variant can hold by reference. Objects are
// owned by std::shared_ptr; a Variant of type Object holding nullptr is the
// null reference ("Nothing").
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

class Variant;

class GM_EXPORT IObject {
public:
    virtual ~IObject();
    // Type name shown in reports ("{ClassName}"); defaults to the unqualified
    // C++ class name.
    virtual QString typeName() const;
};

// An object with a default value (the value used when the object itself is
// converted to text or a number).
class GM_EXPORT IDefaultValue {
public:
    virtual ~IDefaultValue();
    virtual Variant defaultValue() const = 0;
};
