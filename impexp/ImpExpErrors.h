// The numbers the import/export facade raises. Defined here only; the two
// newest mean nothing else anywhere in the system.
#pragma once

#include <QString>
#include <QtGlobal>

namespace impexp::err {

inline constexpr qint32 kFileMissing = qint32(0x80040001u);   // -2147221503
inline constexpr qint32 kCorrupt = qint32(0x87B4D996u);       // -2018190954
inline constexpr qint32 kExportFailed = qint32(0x87B4D997u);  // -2018190953
inline constexpr qint32 kNotOwnServer = qint32(0x87B4D998u);  // -2018190952

inline const QString kImportSource = QStringLiteral("Import/Export: Import");
inline const QString kImportPkgSource = QStringLiteral("Import/Export: ImportPkg");
inline const QString kMissingText = QStringLiteral("Attempted to import a file which does not exist.");
inline const QString kCorruptDatapage = QStringLiteral("Could not import the datapage file.  The file may be corrupt or empty.");
inline const QString kCorruptPackage = QStringLiteral("Could not import the Package file.  The file may be corrupt or empty.");

}  // namespace impexp::err
