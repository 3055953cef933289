/*
 * Turns an error code into a thrown Failure. raise() finds the code's row in a constant table,
 * converts the number to the signed form that Failure takes and appends the caller's detail to the
 * fixed text. A code without a row ends in a general runtime error.
 */
#include "shared/rulesdb/DefinitionDaoErrors.h"

#include "platform/runtime/Failure.h"

namespace DefinitionDaoErrors {

namespace {

struct Entry {
    DefinitionDaoError error;
    // Unsigned so that hex values above the signed range can be written; raise() casts 0x80040442
    // to -2147220414.
    quint32 number;
    const char* source;  // differs from the raising class in places; callers match on it
    const char* text;
};

// Rows are found by their error member, so their order is free. The number alone does not identify
// a row: the two running-package errors share 0x8612533D and differ in source and text.
constexpr Entry kEntries[] = {
    {DefinitionDaoError::DataPageId, 0x99871899u, "D_DataPage.Save", "The specified Datapage Id is not valid."},
    {DefinitionDaoError::EntityId, 0x9987189Bu, "D_Entity.Update", "The specified Entity Id is not valid."},
    {DefinitionDaoError::EntityDatapage, 0x058808BEu, "D_Entity.Insert",
     "Invalid Datapage reference.  Make sure that this is assigned to a valid DatapageId."},
    {DefinitionDaoError::AttribId, 0x80040442u, "D_Attrib.Update", "The specified Attribute Id is not valid."},
    {DefinitionDaoError::DataPageInUse, 0xB68E1CDBu, "D_DataPage.Delete",
     "The datapage could not be deleted because it is currently referenced by one or more packages.  "
     "You must remove these references before deleting this datapage.  "
     "The following packages reference this datapage: "},
    {DefinitionDaoError::UiDataPageId, 0x998718A4u, "D_UI_Datapage.Save", "The specified Datapage Id is not valid."},
    {DefinitionDaoError::UiEntityId, 0x8014A3FDu, "D_UI_Entity.Update", "The specified Entity Id is not valid."},
    {DefinitionDaoError::UiAttribId, 0x8014A3F9u, "D_UI_Attrib.Update", "The specified Attribute Id is not valid."},
    {DefinitionDaoError::PackageRunning, 0x8612533Du, "DJob.Delete",
     "One or more instances of this package is currently executing.  Deletion of the package is not allowed "
     "during execution.  Delete cancelled.  This may be because a package terminated abnormally.  You can force "
     "all running packages to complete from the Console Tool menu."},
    {DefinitionDaoError::PackageTasksRunning, 0x8612533Du, "DJob.DeleteAllTasks",
     "One or more instances of this package is currently executing.  Deletion of the package is not allowed "
     "during execution.  Delete cancelled."},
};

}  // namespace

void raise(DefinitionDaoError error, const QString& detail)
{
    for (const Entry& e : kEntries) {
        if (e.error == error)
            throw Failure(qint32(e.number), QString::fromLatin1(e.source), QString::fromLatin1(e.text) + detail);
    }
    // Reached when a value has no row, such as an enumerator added without one; raise() is
    // declared noreturn and so must throw here too.
    throw Failure::runtime(5, QStringLiteral("DefinitionDaoErrors"));
}

}  // namespace DefinitionDaoErrors
