/*
 * Computes tool states as a list of writes and touches no widget itself. Later steps deliberately
 * overrule earlier ones, so the order of the blocks is part of the result. A tool that gets no
 * write is not mentioned in the list at all, which is how editMenu leaves some states alone.
 */
#include "editor/shell/ToolStates.h"

#include <initializer_list>

namespace ToolStates {

namespace {

// Appends without looking for earlier writes to the same id; the later entry is meant to win.
void set(std::vector<Write>& out, std::initializer_list<const char*> ids, bool value)
{
    for (const char* id : ids)
        out.push_back(Write{QString::fromLatin1(id), value, false});
}

}  // namespace

std::vector<Write> apply(bool hasField, bool hasDSet, bool hasDPage, bool browseLock, bool wizLock)
{
    std::vector<Write> out;
    set(out, {"ID_FieldDelete", "ID_FieldProperties"}, hasField);
    set(out, {"ID_TableDelete", "ID_TableProperties", "ID_TableTestExtraction", "ID_AddField",
              "ID_AddAsNewField", "ID_mnuField"},
        hasDSet);
    set(out, {"ID_DPageClose", "ID_DpageProperties", "ID_DPageTestExtraction", "ID_ExtractToDatabase",
              "ID_DPageSave", "ID_DPageSaveAs...", "ID_AddTable", "ID_AddAsNewTable", "ID_mnuTable"},
        hasDPage);
    // These two are controls and not tools, so they are written with the control mark that set()
    // leaves false.
    out.push_back(Write{QStringLiteral("UrlCombo"), !browseLock, true});
    out.push_back(Write{QStringLiteral("cmdGo"), !browseLock, true});
    set(out, {"ID_Back", "ID_Forward", "ID_Refresh", "ID_Home", "ID_Search", "ID_FileOpen", "ID_mnuGoto",
              "ID_OpenDataPage", "ID_Stop"},
        !browseLock);
    // With hasField and wizLock both true, "ID_FieldDelete" is written true by the field step and
    // false here, so it ends disabled. With wizLock false, only the two creating commands are
    // written, and the rest keep the values of the steps above.
    if (!wizLock) {
        set(out, {"ID_NewDatapage", "ID_CreateDPageWiz"}, true);
    } else {
        set(out, {"ID_NewDatapage", "ID_DpageProperties", "ID_DPageTestExtraction", "ID_ExtractToDatabase",
                  "ID_DPageSave", "ID_DPageSaveAs...", "ID_AddTable", "ID_AddAsNewTable", "ID_TableDelete",
                  "ID_TableProperties", "ID_TableTestExtraction", "ID_mnuTable", "ID_AddField",
                  "ID_AddAsNewField", "ID_FieldDelete", "ID_FieldProperties", "ID_mnuField",
                  "ID_CreateDPageWiz", "ID_OpenDataPage"},
            false);
    }
    // Under the browse lock nothing may start another datapage or a run: the
    // lock holds a selection or a template load that such a command would
    // overrun. Released, the commands that only this step touches come back;
    // "ID_NewDatapage" and "ID_CreateDPageWiz" stay with the wizard step.
    if (browseLock) {
        set(out, {"ID_NewDatapage", "ID_NewDatapagefromOpenDocument", "ID_CreateDPageWiz", "ID_Import",
                  "ID_AutomationWizard"},
            false);
    } else {
        set(out, {"ID_NewDatapagefromOpenDocument", "ID_Import", "ID_AutomationWizard"}, true);
    }
    // The list may name an id more than once: with browseLock alone, "ID_NewDatapage" appears as
    // true and then as false.
    return out;
}

std::vector<Write> editMenu(EditFocus focus, const QString& browserSelText, const QString& paneText,
                            const QString& paneSelText, bool browserVisible)
{
    std::vector<Write> out;
    // In the browser Cut and Paste are disabled either way, and only Copy follows the selection.
    if (focus == EditFocus::Browser) {
        if (!browserSelText.isEmpty()) {
            set(out, {"ID_EditCut", "ID_EditPaste"}, false);
            set(out, {"ID_EditCopy"}, true);
        } else {
            set(out, {"ID_EditCut", "ID_EditPaste", "ID_EditCopy"}, false);
        }
        set(out, {"ID_EditSelectAll"}, true);
    } else if (focus == EditFocus::SelectionPane && !paneText.isEmpty()) {
        // With text in the pane but none selected, only Select All is written, and Cut, Copy and
        // Paste get no entry.
        if (!paneSelText.isEmpty()) {
            set(out, {"ID_EditCut", "ID_EditPaste"}, false);
            set(out, {"ID_EditCopy"}, true);
        }
        set(out, {"ID_EditSelectAll"}, true);
    }
    // Find depends on the browser being visible and not on the focus; it is only ever enabled
    // here.
    if (browserVisible)
        set(out, {"ID_EditFind"}, true);
    return out;
}

}  // namespace ToolStates
