// The one message the interim stand-ins show for a window that is not built yet.
#pragma once

#include <QString>

namespace InterimNotice {

inline const QString kNotAvailable = QStringLiteral("This window is not available yet.");
// An information box with kNotAvailable.
void show();

}  // namespace InterimNotice
