/*
 * Guards the datapage being edited and makes copies of datapages. The prompt asks about the active
 * datapage and reports through flgCancel whether the caller should stay. CopyStored loads a stored
 * datapage, picks a name and hands both to SaveAs, which does the copying for either road. SaveAs
 * changes the object it is given, so the caller's pointer refers to the copy afterwards.
 */
#include "editor/shell/SaveUIFunctions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "editor/shell/EditorGlobals.h"
#include "errors/ExceptionHandler.h"
#include "platform/prompt/Prompter.h"
#include "shared/design/IDocPlugin.h"
#include "shared/design/UI_DataPage.h"
#include "shared/rulesdb/D_DataPage.h"
#include "shared/rulesdb/Settings.h"
#include "shared/text/U_DefaultName.h"

namespace SaveUIFunctions {

void PromptDPageSave(bool& flgCancel)
{
    try {
        auto plugin = EditorGlobals::CurrentDocPlugin();
        if (!plugin)
            return;
        auto dpage = plugin->ActiveDPage();
        // Both ways out here leave flgCancel untouched, so the caller's starting value decides
        // what happens when no question is asked.
        if (!dpage || !dpage->IsAnythingDirty())
            return;
        const auto answer = prompt::Prompter::current().messageBox(
            kPromptText + dpage->DisplayName() + QStringLiteral("?"), prompt::Buttons::YesNoCancel, prompt::Icon::None);
        if (answer == prompt::Answer::Yes) {
            // Saving comes before the flag is written: if SaveAll throws, flgCancel still holds
            // the caller's value.
            dpage->SaveAll();
            flgCancel = false;
        } else if (answer == prompt::Answer::No) {
            flgCancel = false;
        } else {
            // Any answer other than Yes or No lands here and counts as Cancel.
            flgCancel = true;
        }
    } catch (const Failure& f) {
        // Failure 91 ends the prompt quietly with flgCancel as it stands; other failures go on to
        // the caller.
        if (f.number() == 91)
            return;
        errors::rethrowWithFrame("SaveUIFunctions.PromptDPageSave(flgCancel)", errors::argValues(flgCancel));
    } catch (...) {
        errors::rethrowWithFrame("SaveUIFunctions.PromptDPageSave(flgCancel)", errors::argValues(flgCancel));
    }
}

QString SaveAs(const QString& DatapageName, const QString& Description, const std::shared_ptr<UI_DataPage>& DPage)
{
    // The old template path is read before Copy(), and the file name is built from the id after
    // it. The source is checked before an existing destination is removed, so a missing template
    // costs no file. The removal is needed because QFile::copy does not overwrite. SaveAll runs
    // last, once the datapage points at its own template file.
    GM_TRY {
        DPage->setDisplayName(DatapageName);
        DPage->setDescription(Description);
        const QString oldTemplate = DPage->TemplatePath();
        DPage->Copy();
        const QString fileName = DPage->DatapageId() + QStringLiteral(".htm");
        Settings settings;
        const QString folder = settings.GetOption(QStringLiteral("TemplatePath")).toString();
        // The option names a folder; the copy goes inside it.
        const QString destination = QDir::cleanPath(QDir(folder).filePath(fileName));
        if (!QFileInfo::exists(oldTemplate))
            throw Failure(53, QStringLiteral("SaveUIFunctions.SaveAs"), QStringLiteral("File not found: ") + oldTemplate);
        if (QFileInfo::exists(destination) && !QFile::remove(destination))
            throw Failure(70, QStringLiteral("SaveUIFunctions.SaveAs"), QStringLiteral("Permission denied: ") + destination);
        if (!QFile::copy(oldTemplate, destination))
            throw Failure(75, QStringLiteral("SaveUIFunctions.SaveAs"),
                          QStringLiteral("Path/File access error: ") + destination);
        DPage->setTemplateFileName(fileName);
        DPage->setTemplatePath(destination);
        DPage->SaveAll();
        return DPage->DatapageId();
    }
    GM_CATCH("SaveUIFunctions.SaveAs(DatapageName,Description,DPage)", DatapageName, Description,
             QStringLiteral("UI_DataPage"))
}

QString CopyStored(const QString& DatapageId)
{
    // The datapage is loaded into an object of this function's own, because SaveAs renames the
    // object it gets.
    GM_TRY {
        auto dpage = UI_DataPage::create();
        dpage->Load(DatapageId);
        QStringList names;
        D_DataPage dp;
        db::Recordset all = dp.GetAllDataPages();
        while (!all.eof()) {
            names << all.value(QStringLiteral("Name")).toString();
            // Without this step eof() would not be reached and the loop would not end.
            all.moveNext();
        }
        const QString name = U_DefaultName().GetDefaultName(names, dpage->DisplayName(), 1);
        return SaveAs(name, dpage->Description(), dpage);
    }
    GM_CATCH("SaveUIFunctions.CopyStored(DatapageId)", DatapageId)
}

}  // namespace SaveUIFunctions
