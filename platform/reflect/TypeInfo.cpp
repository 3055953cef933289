/*
 * Searches a class's table linearly, so the first of several equal names wins. A missing property
 * yields nullptr, while a missing method or enumerator raises 438 with the type name.
 */
#include "platform/reflect/TypeInfo.h"

#include "platform/runtime/Failure.h"

namespace {

// Folds only a to z, by UTF-16 unit; accented letters must match exactly.
bool sameIgnoringAsciiCase(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x >= u'a' && x <= u'z')
            x = char16_t(x - 32);
        if (y >= u'a' && y <= u'z')
            y = char16_t(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace

const PropertyInfo* TypeInfo::property(QStringView name) const
{
    for (const Member& m : members_) {
        // The enumerator slot has an empty property name, which a search for an empty name would
        // otherwise match.
        if (!m.isEnumerator() && sameIgnoringAsciiCase(m.property.name, name))
            return &m.property;
    }
    return nullptr;
}

std::vector<std::shared_ptr<IReflectable>> TypeInfo::enumerate(IReflectable& object) const
{
    if (!enumerator_)
        raiseRuntime(438, typeName_);
    return enumerator_(object);
}

std::shared_ptr<IReflectable> TypeInfo::invoke(IReflectable& object, QStringView method) const
{
    for (const auto& [name, fn] : methods_) {
        if (sameIgnoringAsciiCase(name, method))
            return fn(object);
    }
    raiseRuntime(438, typeName_);
}
