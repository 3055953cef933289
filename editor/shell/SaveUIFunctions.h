// The editor's save question before it leaves the datapage being edited, and
// Save As: the datapage stored as a new one under a new name, with its own
// copy of the template page inside the "TemplatePath" folder.
#pragma once

#include <QString>
#include <memory>

class UI_DataPage;

namespace SaveUIFunctions {

inline const QString kPromptText = QStringLiteral("Do you want to save the changes made to the datapage ");

// Asks only when the current plug-in's active datapage has changes: Yes saves
// (flgCancel false), No keeps them unsaved (false), Cancel sets true. Asked
// nothing, flgCancel stays as it was.
void PromptDPageSave(bool& flgCancel);
// Stores DPage as a new datapage; DPage becomes it. Returns the new id.
QString SaveAs(const QString& DatapageName, const QString& Description, const std::shared_ptr<UI_DataPage>& DPage);
// Stores a copy of a stored datapage under a free default name (its own
// template copy included); returns the copy's id.
QString CopyStored(const QString& DatapageId);

}  // namespace SaveUIFunctions
