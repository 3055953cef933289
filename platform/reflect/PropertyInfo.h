// One readable, parameterless property of a reflectable class: its name, its
// declared kind and how to read and write it on an instance. Built by
// TypeInfo::Builder, which checks the instance's class before each call.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "platform/reflect/PropType.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/Variant.h"

class IReflectable;

struct GM_EXPORT PropertyInfo {
    QString name;
    PropType type = PropType::Text;
    // Plain kinds: the value (an object with a default value may be returned
    // for Text and Variant). May throw.
    std::function<Variant(IReflectable&)> get;
    // Object kind only: the nested object, nullptr for none. May throw.
    std::function<std::shared_ptr<IReflectable>(IReflectable&)> getObject;
    // Receives a value of the declared kind; empty = read-only. May throw
    // (a value the property refuses).
    std::function<void(IReflectable&, const Variant&)> set;
};
