/*
 * Derives an object's default type name from its run-time type information, and defines both
 * interfaces' virtual destructors.
 */
#include "platform/runtime/IObject.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

IObject::~IObject() = default;

// The demangled dynamic type without its namespaces and enclosing classes
// ("shared::model::CRule" gives "CRule"); template arguments are kept.
QString IObject::typeName() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so the deleter must be std::free.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    const QString full = QString::fromUtf8(status == 0 && demangled ? demangled.get() : mangled);

    // Only a "::" outside angle brackets moves start: "a::B<c::D>" sets it to 3 and yields
    // "B<c::D>".
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < full.size(); ++i) {
        const QChar c = full.at(i);
        if (c == u'<')
            ++depth;
        else if (c == u'>')
            --depth;
        else if (depth == 0 && c == u':' && i + 1 < full.size() && full.at(i + 1) == u':')
            start = i + 2;
    }
    return full.mid(start);
}

IDefaultValue::~IDefaultValue() = default;
