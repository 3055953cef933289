// Makes the system's object identifiers: a new GUID as 36 upper-case hex
// characters grouped 8-4-4-4-12 with hyphens, no braces. Stateless.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

class GM_EXPORT CGUIDGen {
public:
    // A new identifier; "" when none could be made.
    QString NewGUID() const;
};
