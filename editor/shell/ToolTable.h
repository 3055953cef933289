// The editor's commands as one data table: every tool id with its caption,
// tip and kind, the menus with their children in order, and the toolbars.
// ToolRegistry builds its actions, menus and bars from it.
#pragma once

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <vector>

enum class ToolKind { Button, TwoState, Menu, Label, Combo };

struct ToolDef {
    QString id;
    QString caption;
    QString description;  // the tool tip; may be empty
    ToolKind kind = ToolKind::Button;
};

// A menu's children are tool ids in order; "-" is a separator.
struct MenuDef {
    QString id;
    QStringList children;
};

struct BarDef {
    QString name;  // "MenuBar", "NavBar", "ActionBar", "AddressBar"
    QStringList tools;
};

namespace ToolTable {

// Rows for a tool table written as Latin-1 literals; the web form explorer
// builds its own table with these too.
ToolDef tool(const char* id, const char* caption, const char* description = "", ToolKind kind = ToolKind::Button);
MenuDef menu(const char* id, std::initializer_list<const char*> children);

const std::vector<ToolDef>& tools();
const std::vector<MenuDef>& menus();
// The tool bars; "MenuBar" lists the menus shown in the window's menu bar.
const std::vector<BarDef>& bars();

}  // namespace ToolTable
