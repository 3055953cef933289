// The errors that the data-access classes of datapage definitions, their
// design-time rows and packages raise themselves (an empty id, a dataset
// without datapage, a datapage still used by packages, a package that is
// running). Number, source and text live in one table so that every raise
// uses the same words; the two blanks after a full stop inside a text are
// part of it.
#pragma once

#include <QString>

enum class DefinitionDaoError {
    DataPageId,           // D_DataPage.Save, empty id
    EntityId,             // D_Entity.Save, empty id
    EntityDatapage,       // D_Entity.Save, new dataset without datapage
    AttribId,             // D_Attrib.Save, empty id
    DataPageInUse,        // D_DataPage.Delete, packages use the datapage
    UiDataPageId,         // D_UI_DataPage.Save, empty id
    UiEntityId,           // D_UI_Entity.Save, empty id
    UiAttribId,           // D_UI_Attrib.Save, empty id
    PackageRunning,       // DJob.Delete, the package has an open run
    PackageTasksRunning,  // DJob.DeleteAllTasks, the package has an open run
};

namespace DefinitionDaoErrors {

// Throws the error's Failure; detail is appended to its text (the package
// names of DataPageInUse).
[[noreturn]] void raise(DefinitionDaoError error, const QString& detail = {});

}  // namespace DefinitionDaoErrors
