// The library's module for the rules connection string and for taking
// connection strings apart: one cached clear copy of the rules string for the
// whole library (filled by the first GetCnStr that finds a value, replaced by
// SetCnStr; "" is never cached), the parameter helpers used by the
// output-database management and the extraction engine, and the rewrite of
// MySQL strings for the ODBC provider. One thread; the cache has no lock.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"
#include "platform/runtime/Variant.h"

namespace modConnectionString {

// Where the rules connection string is stored (HKEY_LOCAL_MACHINE).
GM_EXPORT QString productKey();      // "SOFTWARE\Quillmoor\Tallowind"
GM_EXPORT QString cnStrValueName();  // "CnStr"

// The rules connection string in clear: the cached copy, else the stored
// value (plain when it contains "rovider" in any case, else deciphered; a
// value that does not decipher is used as stored). Never raises: a missing
// key or value gives "".
GM_EXPORT QString GetCnStr();
// Enciphers CnStr into the registry and caches it; "" does nothing. A failed
// write raises and leaves the cached copy as it was.
GM_EXPORT void SetCnStr(const QString& CnStr);

// The value of the first entry whose name contains sParam (letter case
// counts, so "Option" finds "Options"), blanks around it removed; "" when
// any argument is empty or no entry matches. Quoted values are read whole,
// whatever sEndDelimiter is; an unquoted value ends at sEndDelimiter.
GM_EXPORT QString GetParameter(const QString& sParam, const QString& sConnectString,
                               const QString& sEndDelimiter);
// sConnectString with that entry's value replaced by Value (a quoted value
// stays quoted). Never adds an entry; an entry whose value is empty is left
// alone, and so is the whole string when an argument other than Value is empty.
GM_EXPORT QString SetParameter(const QString& sParam, const QString& Value,
                               const QString& sConnectString, const QString& sEndDelimiter);
// For an MSDASQL string: moves "Initial Catalog" into the ODBC attributes of
// "Extended Properties" as "Database" (or removes it when RemoveDatabase) and
// makes sure the attribute "Option" is 18475. CnStr receives the result too;
// other providers come back unchanged.
GM_EXPORT QString ReformatMySQLCnStr(QString& CnStr, bool RemoveDatabase);

// True for a value that is no array or an array without elements.
GM_EXPORT bool IsArrayEmpty(const Variant& arr) noexcept;
// Empties an array (other values are left alone); returns Empty.
GM_EXPORT Variant EraseArray(Variant& arr) noexcept;

// The two halves of both holders' GetCnStr/SetCnStr, without any cache: the
// stored string in clear ("" when missing; never raises), and enciphering
// and storing a string (raises unreported on failure).
GM_EXPORT QString readStoredCnStr() noexcept;
GM_EXPORT void writeStoredCnStr(const QString& CnStr);

// Forgets the module's cached copy (tests).
GM_EXPORT void resetCacheForTests();

}  // namespace modConnectionString
