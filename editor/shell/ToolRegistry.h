// The editor's commands by tool id: one QAction per id (objectName = the id,
// dots included), shared by the menu bar, the tool bars and the popup menus,
// so one enabled state holds wherever the tool is shown. Every trigger, and
// the opening of a menu, emits toolClick(id). An unknown id raises a Failure
// that names it. Owned by the editor window; lives on the GUI thread.
#pragma once

#include <QHash>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include "editor/shell/ToolTable.h"

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;
class QWidget;

class ToolRegistry : public QObject {
    Q_OBJECT
public:
    explicit ToolRegistry(QObject* parent = nullptr);
    ~ToolRegistry() override;

    // Registers every tool and menu of ToolTable.
    void addStandardTools();
    // Registers every tool and menu of another table (the web form explorer's).
    void addTools(const std::vector<ToolDef>& tools, const std::vector<MenuDef>& menus);

    QAction* add(const QString& id, const QString& caption, const QString& description, ToolKind kind);
    bool contains(const QString& id) const { return actions_.contains(id); }
    QAction* action(const QString& id) const;
    ToolKind kind(const QString& id) const;
    void setEnabled(const QString& id, bool enabled);
    bool isEnabled(const QString& id) const;
    // A two-state tool: 1 when down, 0 when up; other kinds 0.
    qint32 state(const QString& id) const;
    void setState(const QString& id, qint32 state);
    // The menu of a Menu tool, built from its children on first use.
    QMenu* menu(const QString& menuId);
    void popup(const QString& menuId, const QPoint& globalPos);
    QStringList ids() const { return order_; }

    // Fills a menu bar with the "MenuBar" menus.
    void fillMenuBar(QMenuBar* bar);
    // A tool bar named after its BarDef; buttons take no focus. The address
    // bar's tools are left out: the window puts its address band there.
    QToolBar* makeToolBar(const QString& name, QWidget* parent);

    // Emits toolClick(id) as a click would (also for disabled tools: callers
    // that want the enabled check use trigger()).
    void click(const QString& id);
    // Triggers the tool's action when it is enabled.
    void trigger(const QString& id);

signals:
    void toolClick(const QString& id);

private:
    void requireKnown(const QString& id) const;

    QHash<QString, QAction*> actions_;
    QHash<QString, ToolKind> kinds_;
    QHash<QString, QStringList> menuChildren_;
    QHash<QString, QMenu*> menus_;  // owned; built lazily
    QStringList order_;
};
