// An object whose settings have a text form (the design-time field, the link
// ruleset, the HTTP client, ...). Implementations usually build the text with
// XmlSerializer and an ignore list of their own.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

class GM_EXPORT ISerializable {
public:
    virtual ~ISerializable();
    virtual QString Serialize(const QString& ignoreList) = 0;
    virtual void Deserialize(const QString& xml) = 0;
};
