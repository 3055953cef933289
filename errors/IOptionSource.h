// Where a copy of the error module reads and writes its options
// ("LogOnlyErrors", "EnableWebErrorReporting"). The option store of the rules
// database is installed here at start-up, so the module itself depends on no
// database code. Implementations may throw; the module swallows every failure.
// A stateless interface, so unlike the module's functions and state it keeps
// default visibility: implementations in default-visibility code derive from
// it, and its type information is the same in every copy.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"
#include "platform/runtime/Variant.h"

namespace errors {

// The data type an option is written with (the option store's DataType).
enum class OptionType { Str = 0, Dword = 1, Bool = 2 };

class GM_EXPORT IOptionSource {
public:
    virtual ~IOptionSource() = default;
    // The stored value (text, 32-bit integer or Boolean), or Empty when the
    // option is missing or empty.
    virtual Variant getOption(const QString& name) = 0;
    virtual void putOption(const QString& name, const Variant& value, OptionType type) = 0;
};

}  // namespace errors
