// Error numbers of the datapage model and the extraction engine, in one
// place so that the classes raising them and the tests checking them agree.
// Numbers are signed 32-bit, as Failure carries them.
#pragma once

#include <QtGlobal>

namespace model::err {

// Field extraction: a tag was not found (a status, not a failure).
inline constexpr qint32 kStartTagMissing = qint32(0x800403FCu);
inline constexpr qint32 kEndTagMissing = qint32(0x80040406u);

// Loading stored definitions.
inline constexpr qint32 kAttribNotFound = qint32(0x8004041Fu);
inline constexpr qint32 kAttribDuplicate = qint32(0x80040420u);
inline constexpr qint32 kEntityNotFound = qint32(0x80040412u);
inline constexpr qint32 kEntityDuplicate = qint32(0x80040413u);
inline constexpr qint32 kDataPageNotFound = qint32(0x8004285Cu);
inline constexpr qint32 kDataPageDuplicate = qint32(0x8004285Du);

// Row extraction.
inline constexpr qint32 kNoConnectionString = qint32(0xB7268F58u);
inline constexpr qint32 kColumnNameMismatch = qint32(0xAADF6878u);
inline constexpr qint32 kFieldWriteFailed = qint32(0x80058345u);
inline constexpr qint32 kRowWriteFailed = qint32(0x86249EDDu);

// Output database set-up and validation.
inline constexpr qint32 kNoDatasets = qint32(0x8088D1B1u);
inline constexpr qint32 kEmptyDatapageId = qint32(0x808BDEF1u);
inline constexpr qint32 kDatasetIncomplete = qint32(0x8524E4F5u);
inline constexpr qint32 kNoFields = qint32(0x8524E4F6u);
inline constexpr qint32 kNoOutputConnection = qint32(0x8524E4F7u);
inline constexpr qint32 kTableCreationFailed = qint32(0x8524E4F8u);
inline constexpr qint32 kConnectionFailed = qint32(0x8524E4F9u);
inline constexpr qint32 kSelectFailed = qint32(0x8524E4FAu);
inline constexpr qint32 kNotAutoCreatable = qint32(0xBCD023A1u);

// An extraction is already running on this datapage or dataset.
inline constexpr qint32 kExtractionRunning = qint32(0x8524E4FBu);
// The rules catalog was named as the output database.
inline constexpr qint32 kRulesCatalogRefused = qint32(0x8524E4FCu);
// A table name that cannot name a worksheet.
inline constexpr qint32 kBadWorksheetName = qint32(0x8524E4FDu);

}  // namespace model::err
