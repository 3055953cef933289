// Error numbers of the design-time model and the document plug-in, in one
// place so that the classes raising them and the tests checking them agree.
// Numbers are signed 32-bit, as Failure carries them.
#pragma once

#include <QtGlobal>

namespace design::err {

// Selections that cannot be used at their present extent; the plug-in widens
// the browser selection and tries again.
inline constexpr qint32 kSelectionNotFound = qint32(0x86BEBEDDu);   // -2034319651
inline constexpr qint32 kSelectionNotUnique = qint32(0xC7A93BAEu);  // -945210450
// A new field overlaps another field's tag.
inline constexpr qint32 kFieldOverlap = qint32(0x814F29BCu);        // -2125518404
// Adding a field after an automatic resize.
inline constexpr qint32 kResizeLostSubSelection = qint32(0x872FA62Cu);  // -2026920404
inline constexpr qint32 kResizeFailed = qint32(0xC7F58743u);            // -940210365
// Tag growth without an acceptable tag.
inline constexpr qint32 kNoTag = qint32(0x800406B8u);               // -2147219784
inline constexpr qint32 kBadAttributeStart = qint32(0x800429A0u);
inline constexpr qint32 kBadAttributeLength = qint32(0x800429A2u);

// Dataset measurements.
inline constexpr qint32 kBadStartPos = qint32(0x800406D1u);
inline constexpr qint32 kBadOccurCount = qint32(0x800406D2u);
inline constexpr qint32 kNoInitString = qint32(0x8004072Bu);
inline constexpr qint32 kNoColumnSizes = qint32(0x873AA1F6u);

// Design-time datapage.
inline constexpr qint32 kUiDatapageNotFound = qint32(0x86B289C8u);
inline constexpr qint32 kUiDatapageDuplicate = qint32(0x86B289C9u);
inline constexpr qint32 kNotATestRunCatalog = qint32(0x86B289CAu);

// Documents.
inline constexpr qint32 kOpenTimeout = 218041759;            // 0x0CFF0D9F
inline constexpr qint32 kOpenFailed = qint32(0x0CFF0DA0u);   // 218041760

}  // namespace design::err
