// Spreadsheet column letters by 0-based index: 0 "A", 25 "Z", 26 "AA" …
// 16383 "XFD", the last column a worksheet has.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

namespace wb {

// Raises 9 (subscript out of range) for an index outside 0…16383.
GM_EXPORT QString columnName(int index);

}  // namespace wb
