// The web form explorer's tools as data (ids, captions, tips, kinds, menus,
// bands) and its dispatcher as a pure function from a tool id to the
// command it runs. Ids compare exactly, trailing dots included; the first
// matching row wins; an id of no row, and every datapage tool, runs nothing.
#pragma once

#include <QString>
#include <vector>

#include "editor/shell/ToolTable.h"

struct ExplorerCommand {
    enum class Kind {
        Nothing,
        FileOpen,
        FileProperties,
        Exit,
        Forward,
        Back,
        Home,
        Search,
        Stop,
        Refresh,
        StatusBar,
        Source,
        BrowserAction,  // number = the browser command
        EnableDisableEditMenu,
        EditCut,
        EditCopy,
        EditPaste,
        EditSelectAll,
        EditFind,
        Help,
        LaunchSettingUrl,  // option, withAffiliate
        About,
        ShowFrames,
        ShowLinks,
        ShowEmailLinks,
        ShowHeaders,
        ShowCookies,
        ShowBrowserLog,
        ClearBrowserLog,
    };
    Kind kind = Kind::Nothing;
    qint32 number = 0;
    QString option;
    bool withAffiliate = false;

    bool operator==(const ExplorerCommand&) const = default;
};

namespace ExplorerTools {

inline constexpr const char* kWizardBand = "Select a Web Form to Automate";

const std::vector<ToolDef>& tools();
const std::vector<MenuDef>& menus();
// "MenuBar" lists the menus of the menu bar; the wizard band is empty.
const std::vector<BarDef>& bars();

ExplorerCommand dispatch(const QString& id);

}  // namespace ExplorerTools
