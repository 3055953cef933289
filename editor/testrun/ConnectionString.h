// Two plain-text routines over connection strings: read or replace the value
// of the first occurrence of a name, up to a caller-given delimiter. They know
// nothing of quoting; they only write into strings built from the system's
// own string. Reads of user-supplied strings go through db::ConnectionString.
#pragma once

#include <QString>

namespace testrun::ConnectionString {

// The value after the first "=" following the first occurrence of Name, up to
// Delimiter (or the end), without outer blanks; "" when anything is empty,
// the name is absent or no "=" follows it.
QString GetParameter(const QString& Name, const QString& CnStr, const QString& Delimiter);

// CnStr with everything between that "=" and the next Delimiter replaced by
// NewValue; a value at the end gets Delimiter after it. Empty Name, CnStr or
// Delimiter give ""; an absent name leaves CnStr unchanged; a name with no
// "=" after it raises runtime error 5.
QString SetParameter(const QString& Name, const QString& CnStr, const QString& Delimiter,
                     const QString& NewValue);

}  // namespace testrun::ConnectionString
