/*
 * Turns the tables of ToolTable into live Qt actions, menus and bars. Registration comes first and
 * fills the lookup tables by id; menus are built from the stored child lists when first asked for,
 * and bars look their tools up by id. Commands leave through the one signal toolClick, whether
 * they come from an action, an opening menu or a direct click().
 */
#include "editor/shell/ToolRegistry.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include "platform/runtime/Failure.h"

ToolRegistry::ToolRegistry(QObject* parent) : QObject(parent) {}

ToolRegistry::~ToolRegistry()
{
    // The menus are created without a parent, and neither a menu bar nor a parent menu takes
    // ownership of them, so they are deleted here. The actions are children of this object and go
    // with it.
    for (QMenu* m : std::as_const(menus_))
        delete m;
}

void ToolRegistry::addStandardTools() { addTools(ToolTable::tools(), ToolTable::menus()); }

void ToolRegistry::addTools(const std::vector<ToolDef>& tools, const std::vector<MenuDef>& menus)
{
    for (const ToolDef& t : tools)
        add(t.id, t.caption, t.description, t.kind);
    for (const MenuDef& m : menus)
        menuChildren_.insert(m.id, m.children);
}

QAction* ToolRegistry::add(const QString& id, const QString& caption, const QString& description, ToolKind kind)
{
    // The first registration of an id wins: a second one gets the existing action back, and its
    // caption, description and kind are ignored.
    if (actions_.contains(id))
        return actions_.value(id);
    auto* a = new QAction(caption, this);
    a->setObjectName(id);
    if (!description.isEmpty()) {
        a->setToolTip(description);
        a->setStatusTip(description);
    }
    if (kind == ToolKind::TwoState)
        a->setCheckable(true);
    // A Menu tool is not connected here, since menu() reports its opening instead.
    if (kind != ToolKind::Menu)
        connect(a, &QAction::triggered, this, [this, id] { emit toolClick(id); });
    actions_.insert(id, a);
    kinds_.insert(id, kind);
    order_ << id;
    return a;
}

void ToolRegistry::requireKnown(const QString& id) const
{
    // QHash::value would give a null action for an unknown id, so the lookups check first.
    if (!actions_.contains(id))
        throw Failure(5, QStringLiteral("ToolRegistry"), QStringLiteral("Unknown tool: ") + id);
}

QAction* ToolRegistry::action(const QString& id) const
{
    requireKnown(id);
    return actions_.value(id);
}

ToolKind ToolRegistry::kind(const QString& id) const
{
    requireKnown(id);
    return kinds_.value(id);
}

void ToolRegistry::setEnabled(const QString& id, bool enabled)
{
    action(id)->setEnabled(enabled);
    if (QMenu* m = menus_.value(id))
        m->setEnabled(enabled);
}

bool ToolRegistry::isEnabled(const QString& id) const { return action(id)->isEnabled(); }

qint32 ToolRegistry::state(const QString& id) const
{
    QAction* a = action(id);
    return a->isCheckable() && a->isChecked() ? 1 : 0;
}

void ToolRegistry::setState(const QString& id, qint32 state)
{
    QAction* a = action(id);
    // setChecked does not emit triggered, so setting the state from code sends no toolClick. Any
    // state but 1 releases the tool.
    if (a->isCheckable())
        a->setChecked(state == 1);
}

QMenu* ToolRegistry::menu(const QString& menuId)
{
    QAction* owner = action(menuId);
    if (QMenu* m = menus_.value(menuId))
        return m;
    if (kinds_.value(menuId) != ToolKind::Menu)
        throw Failure(5, QStringLiteral("ToolRegistry"), QStringLiteral("Not a menu tool: ") + menuId);
    auto* m = new QMenu(owner->text());
    m->setObjectName(menuId);
    // enabledChanged reports later changes only, so the present state is copied first.
    m->setEnabled(owner->isEnabled());
    // The menu is stored before its children are added, so a child list that leads back to this id
    // finds it instead of recursing without end.
    menus_.insert(menuId, m);
    owner->setMenu(m);
    for (const QString& child : menuChildren_.value(menuId)) {
        if (child == QLatin1String("-")) {
            m->addSeparator();
        } else if (kinds_.value(child) == ToolKind::Menu) {
            // A submenu is built together with its parent, and an unknown child id throws here or
            // in action().
            m->addMenu(menu(child));
        } else {
            m->addAction(action(child));
        }
    }
    // Opening a menu is a command of its own: the Edit menu sets its tools then.
    connect(m, &QMenu::aboutToShow, this, [this, menuId] { emit toolClick(menuId); });
    connect(owner, &QAction::enabledChanged, m, &QMenu::setEnabled);
    return m;
}

void ToolRegistry::popup(const QString& menuId, const QPoint& globalPos) { menu(menuId)->popup(globalPos); }

void ToolRegistry::fillMenuBar(QMenuBar* bar)
{
    for (const BarDef& b : ToolTable::bars()) {
        if (b.name != QLatin1String("MenuBar"))
            continue;
        for (const QString& id : b.tools)
            bar->addMenu(menu(id));
    }
}

QToolBar* ToolRegistry::makeToolBar(const QString& name, QWidget* parent)
{
    auto* bar = new QToolBar(name, parent);
    bar->setObjectName(name);
    for (const BarDef& b : ToolTable::bars()) {
        // A name without a matching entry gives an empty bar, not a failure.
        if (b.name != name || name == QLatin1String("AddressBar"))
            continue;
        for (const QString& id : b.tools) {
            bar->addAction(action(id));
            if (QWidget* w = bar->widgetForAction(action(id)))
                w->setFocusPolicy(Qt::NoFocus);
        }
    }
    return bar;
}

void ToolRegistry::click(const QString& id)
{
    requireKnown(id);
    // This goes past the action, so a two-state tool does not change its state.
    emit toolClick(id);
}

void ToolRegistry::trigger(const QString& id)
{
    QAction* a = action(id);
    if (a->isEnabled())
        a->trigger();
}
