// Error numbers and texts of the data layer, numbered as the data-access layer
// numbered them, so callers and reports see the numbers they expect.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

namespace db {

namespace err {
inline constexpr qint32 kDriver = qint32(0x80004005u);            // -2147467259: driver failure
inline constexpr qint32 kErrorsInCommand = qint32(0x80040E14u);   // -2147217900: statement/procedure call refused
inline constexpr qint32 kRowNotLocated = qint32(0x80040E38u);     // -2147217864
inline constexpr qint32 kTableNotFound = qint32(0x80040E37u);     // -2147217865: no such table
inline constexpr qint32 kWrongArguments = 3001;
inline constexpr qint32 kNoCurrentRecord = 3021;
inline constexpr qint32 kNotUpdatable = 3251;
inline constexpr qint32 kItemNotFound = 3265;
inline constexpr qint32 kNotAllowedWhenOpen = 3705;
inline constexpr qint32 kDuplicateName = 3367;
inline constexpr qint32 kRowDeleted = 3167;
inline constexpr qint32 kObjectClosed = 3704;
inline constexpr qint32 kProviderNotFound = 3706;
inline constexpr qint32 kNotAllowedInContext = 3219;
inline constexpr qint32 kUnsupportedStore = qint32(0xBCD0239Au);  // -1127210086
}  // namespace err

// The standard description of one of the numbers above ("" for others).
GM_EXPORT QString dataErrorText(qint32 number);
// Throws Failure(number, source, dataErrorText(number)).
[[noreturn]] GM_EXPORT void raiseDataError(qint32 number, const QString& source);

}  // namespace db
