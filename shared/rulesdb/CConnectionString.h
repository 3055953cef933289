// The rules connection string for the other deliverables: each object keeps
// its own clear copy, read from the registry by the first GetCnStr that finds
// a value. The copy is independent of the library module's copy and of other
// objects: SetCnStr changes the registry and this object's copy only.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

class GM_EXPORT CConnectionString {
public:
    // The rules connection string in clear; "" when none is stored. Never raises.
    QString GetCnStr();
    // Enciphers and stores CnStr, then keeps it as this object's copy; ""
    // does nothing. On failure raises and keeps the previous copy.
    void SetCnStr(const QString& CnStr);

private:
    QString cnStr_;  // clear text; "" = nothing loaded yet
};
