// The pumps' value conversions: a source value into the data type of its
// destination column, and values to and from workbook cells. Every pump and
// the import validation use exactly these, so what validation accepts is what
// the packages store.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"
#include "platform/runtime/Variant.h"
#include "platform/transform/PackageModel.h"
#include "platform/workbook/CellValue.h"

namespace transform {

// NULL, Empty and no cell give NULL. Text is never cut. Raises kConversion
// ("the value cannot be converted to <type>.") for anything the destination
// type cannot take; serials read from a 1904 workbook pass date1904.
GM_EXPORT Variant convertValue(const Variant& value, const ColumnDef& destination, bool date1904 = false);

// A cell as a value: text, Double, Boolean, or a Date rounded to the nearest
// second; a formula as its stored result; an empty cell, and a formula
// without a stored result, is Null (never the formula's text).
GM_EXPORT Variant cellToValue(const wb::CellValue& cell);

// A value as a cell. Raises kCellLimit for a text over 32,767 UTF-16 units or
// holding a lone surrogate, and kConversion for a date a workbook cannot hold.
GM_EXPORT wb::CellValue valueToCell(const Variant& value);

// "text", "a 2-byte integer", ... for messages.
GM_EXPORT QString dataTypeName(int dataType);

}  // namespace transform
