// An object whose class publishes a property table (TypeInfo): what the XML
// serializer walks and sets. The table is the class's, shared by all its
// instances and alive for the whole program.
#pragma once

#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"

class TypeInfo;

class GM_EXPORT IReflectable : public virtual IObject {
public:
    ~IReflectable() override;
    virtual const TypeInfo& typeInfo() const = 0;
};
