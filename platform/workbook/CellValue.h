// The value of one worksheet cell as the workbook model holds it: empty, text,
// number, boolean or date-time. Dates are wall-clock values (no time zone
// meaning) carried in UTC-spec QDateTimes so that no daylight-saving gap can
// shift them.
#pragma once

#include <QDateTime>
#include <QString>
#include <variant>

namespace wb {

using CellValue = std::variant<std::monostate, QString, double, bool, QDateTime>;

}  // namespace wb
