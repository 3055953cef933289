// Which editor commands are enabled: the ordered writes of the controller's
// tool-state recomputation and of the Edit menu's update, as data. Pure; the
// controller performs the writes on the tool registry in the given order, so
// a tool named twice ends with its later value.
#pragma once

#include <QString>
#include <vector>

namespace ToolStates {

struct Write {
    QString id;       // tool id, or "UrlCombo"/"cmdGo" for the two controls
    bool enabled = false;
    bool control = false;  // true for UrlCombo and cmdGo, which are no tools

    bool operator==(const Write&) const = default;
};

// The writes of the five steps (field, dataset, datapage, browse, wizard),
// then the browse lock's own step for the commands that would start another
// datapage or run.
std::vector<Write> apply(bool hasField, bool hasDSet, bool hasDPage, bool browseLock, bool wizLock);

// Where the focus is when the Edit menu opens.
enum class EditFocus { Browser, SelectionPane, Other };

// The writes when the Edit menu opens. browserSelText is the browser's
// selected text (asked only with the focus in the browser); paneText and
// paneSelText are the Selection Pane's.
std::vector<Write> editMenu(EditFocus focus, const QString& browserSelText, const QString& paneText,
                            const QString& paneSelText, bool browserVisible);

}  // namespace ToolStates
