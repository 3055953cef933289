// Chooses a name that is not taken yet: the base name when it is free, else
// the base name with the first free number from 2 upward in one of three
// styles ("New Dataset2", "New Dataset (2)", "New Dataset-2"). Names compare
// without regard to case. Stateless.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "platform/runtime/Export.h"

class GM_EXPORT U_DefaultName {
public:
    // NamesArray without a value stands for an array never dimensioned (no
    // names). Style 0, 1 or 2; for another style every numbered candidate is
    // "", so a taken "" raises 5.
    QString GetDefaultName(const std::optional<QStringList>& NamesArray, const QString& BaseName,
                           qint32 Style) const;
    // "" for a style other than 0, 1 and 2.
    QString ApplyStyleToName(const QString& BaseName, qint32 NameSuffix, qint32 Style) const;
    bool SearchArray(const std::optional<QStringList>& arr, const QString& val) const;
};
