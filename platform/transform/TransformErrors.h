// The package engine's own error numbers. They are defined here only, carry
// the source "Transform", and mean nothing else anywhere in the system.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"
#include "platform/runtime/Failure.h"

namespace transform::err {

inline constexpr qint32 kStatementNotSupported = qint32(0x8004B001u);  // -2147176447
inline constexpr qint32 kMissingObject = qint32(0x8004B002u);          // worksheet or column missing
inline constexpr qint32 kSheetExists = qint32(0x8004B003u);
inline constexpr qint32 kConversion = qint32(0x8004B004u);
inline constexpr qint32 kCellLimit = qint32(0x8004B005u);
inline constexpr qint32 kDefinition = qint32(0x8004B006u);  // connection id, global, object, property path, "?" count

inline const QString kSource = QStringLiteral("Transform");

[[noreturn]] GM_EXPORT void raise(qint32 number, const QString& description);

}  // namespace transform::err
