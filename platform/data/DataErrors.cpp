/*
 * Turns the data layer's error numbers into fixed English sentences and throws them as Failure, so
 * that a caller supplies just a number and a source.
 */
#include "platform/data/DataErrors.h"

#include "platform/runtime/Failure.h"

namespace db {

// A null string means that the number has no fixed sentence here; it is not an error in itself.
QString dataErrorText(qint32 number)
{
    switch (number) {
    case err::kRowNotLocated:
        return QStringLiteral("Row cannot be located for updating. Some values may have been changed since it was last read.");
    case err::kTableNotFound:
        return QStringLiteral("The table does not exist.");
    case err::kWrongArguments:
        return QStringLiteral("Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.");
    case err::kNoCurrentRecord:
        return QStringLiteral("Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current record.");
    case err::kRowDeleted:
        return QStringLiteral("Record is deleted.");
    case err::kNotUpdatable:
        return QStringLiteral("Current Recordset does not support updating. This may be a limitation of the provider, or of the selected locktype.");
    case err::kItemNotFound:
        return QStringLiteral("Item cannot be found in the collection corresponding to the requested name or ordinal.");
    case err::kDuplicateName:
        return QStringLiteral("Cannot append. An object with that name is already in the collection.");
    case err::kObjectClosed:
        return QStringLiteral("Operation is not allowed when the object is closed.");
    case err::kNotAllowedWhenOpen:
        return QStringLiteral("Operation is not allowed when the object is open.");
    case err::kProviderNotFound:
        return QStringLiteral("Provider cannot be found. It may not be properly installed.");
    case err::kNotAllowedInContext:
        return QStringLiteral("Operation is not allowed in this context.");
    default:
        // kDriver, kErrorsInCommand and kUnsupportedStore end here as well. Raised through
        // raiseDataError() they would carry an empty description, which is why ExecParser and
        // ProcedureRegistry word their kErrorsInCommand failures themselves and throw Failure
        // directly.
        return {};
    }
}

void raiseDataError(qint32 number, const QString& source)
{
    // For example, Field::value() without a current row arrives with 3021 and "Recordset" and
    // leaves as a Failure with the BOF/EOF sentence.
    throw Failure(number, source, dataErrorText(number));
}

}  // namespace db
