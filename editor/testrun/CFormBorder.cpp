/*
 * Runs the frame of one top-level widget, held in client_, together with a private system menu
 * that mirrors it. The property setters end in a window flag, in the enabled state of a menu
 * entry, or in both, and the getters read these back or use a remembered field where a flag alone
 * can't tell. client_ is a QPointer, so it turns null when the form is destroyed, and the code
 * tests it before each use. The menu exists from construction on, so entries can be switched
 * before a form is set. An event filter on the form adds dragging and the right-click menu.
 */
#include "editor/testrun/CFormBorder.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QWindow>

#include "platform/runtime/Failure.h"

namespace {

// Mask that drops bit 15 and keeps the rest: SC_MAXIMIZE is 61488 (0xF030) and becomes 28720
// (0x7030). The five command ids all have that bit set and stay distinct without it.
constexpr qint32 kClearedBit = static_cast<qint32>(0xFFFF7FFF);

}  // namespace

CFormBorder::CFormBorder(QObject* parent) : QObject(parent)
{
    buildMenu();
}

CFormBorder::~CFormBorder()
{
    // The menu has no parent, since a QMenu takes only a widget as parent, so it is deleted here
    // by hand.
    delete menu_;
}

void CFormBorder::buildMenu()
{
    menu_ = new QMenu();
    // The handler looks at client_ when the entry is chosen, not when it is built, so one menu
    // serves whichever form is current and does nothing without one.
    auto add = [this](const QString& text, qint32 id, std::function<void(QWidget*)> act) {
        QAction* a = menu_->addAction(text);
        a->setData(id);
        connect(a, &QAction::triggered, this, [this, act] {
            if (client_)
                act(client_);
        });
    };
    // windowHandle() is null until the form has a native window, and the move can't start before
    // that.
    add(tr("Move"), SC_MOVE, [](QWidget* w) {
        if (w->windowHandle())
            w->windowHandle()->startSystemMove();
    });
    add(tr("Size"), SC_SIZE, [](QWidget* w) {
        if (w->windowHandle())
            w->windowHandle()->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
    });
    add(tr("Minimize"), SC_MINIMIZE, [](QWidget* w) { w->showMinimized(); });
    add(tr("Maximize"), SC_MAXIMIZE, [](QWidget* w) { w->showMaximized(); });
    // Data 0 marks the separator; menuPosition skips that id.
    menu_->addSeparator()->setData(0);
    add(tr("Close"), SC_CLOSE, [](QWidget* w) { w->close(); });
}

void CFormBorder::setClient(QObject* form)
{
    auto* w = qobject_cast<QWidget*>(form);
    if (!w || !w->isWindow())
        return;
    // The filter must leave the old form first, or its mouse events would still reach this object.
    if (client_)
        client_->removeEventFilter(this);
    client_ = w;
    client_->installEventFilter(this);
}

bool CFormBorder::hasHint(Qt::WindowType hint) const
{
    return client_ && client_->windowFlags().testFlag(hint);
}

void CFormBorder::setHint(Qt::WindowType hint, bool on)
{
    if (!client_ || client_->windowFlags().testFlag(hint) == on)
        return;
    // Qt hides a widget when its window flags change, so visibility and geometry are read before
    // the change and put back after it. A hidden form stays hidden.
    const bool visible = client_->isVisible();
    const QRect geometry = client_->geometry();
    client_->setWindowFlag(hint, on);
    if (visible) {
        client_->setGeometry(geometry);
        client_->show();
    }
}

void CFormBorder::setControlBox(bool v) { setHint(Qt::WindowSystemMenuHint, v); }
bool CFormBorder::ControlBox() const { return hasHint(Qt::WindowSystemMenuHint); }

void CFormBorder::setMaxButton(bool v)
{
    setHint(Qt::WindowMaximizeButtonHint, v);
    EnableMenuItem(SC_MAXIMIZE, v);
}
bool CFormBorder::MaxButton() const { return hasHint(Qt::WindowMaximizeButtonHint); }

void CFormBorder::setMinButton(bool v)
{
    setHint(Qt::WindowMinimizeButtonHint, v);
    EnableMenuItem(SC_MINIMIZE, v);
}
bool CFormBorder::MinButton() const { return hasHint(Qt::WindowMinimizeButtonHint); }

void CFormBorder::setMoveable(bool v) { EnableMenuItem(SC_MOVE, v); }
bool CFormBorder::Moveable() const { return menuItemEnabled(SC_MOVE); }

void CFormBorder::setSizeable(bool v)
{
    // The menu entry changes even without a form, but sizeable_ changes only with one.
    EnableMenuItem(SC_SIZE, v);
    if (!client_)
        return;
    sizeable_ = v;
    if (v) {
        // Lifts the fixed size by resetting both limits to Qt's widest range; limits the form had
        // earlier are not brought back.
        client_->setMinimumSize(0, 0);
        client_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        client_->setFixedSize(client_->size());
    }
}
bool CFormBorder::Sizeable() const { return client_ && sizeable_; }

void CFormBorder::setShowInTaskbar(bool v)
{
    if (!client_)
        return;
    showInTaskbar_ = v;
    // Two properties share the Qt::Tool flag, so it is worked out from both fields. With
    // toolWindow_ true, asking for a taskbar entry still leaves the flag on.
    setHint(Qt::Tool, toolWindow_ || !showInTaskbar_);
    if (client_->isVisible())
        client_->showNormal();
}
bool CFormBorder::ShowInTaskbar() const { return client_ && showInTaskbar_; }

void CFormBorder::setTitlebar(bool v) { setHint(Qt::FramelessWindowHint, !v); }
// Without the client_ test a missing form would count as having a title bar, because hasHint is
// false then.
bool CFormBorder::Titlebar() const { return client_ && !hasHint(Qt::FramelessWindowHint); }

void CFormBorder::setToolWindow(bool v)
{
    if (!client_)
        return;
    toolWindow_ = v;
    setHint(Qt::Tool, toolWindow_ || !showInTaskbar_);
}
bool CFormBorder::ToolWindow() const { return client_ && toolWindow_; }

void CFormBorder::setTopMost(bool v) { setHint(Qt::WindowStaysOnTopHint, v); }
bool CFormBorder::TopMost() const { return hasHint(Qt::WindowStaysOnTopHint); }

void CFormBorder::setWhatsThisButton(bool v) { setHint(Qt::WindowContextHelpButtonHint, v); }
bool CFormBorder::WhatsThisButton() const { return hasHint(Qt::WindowContextHelpButtonHint); }

qint64 CFormBorder::hWnd() const
{
    // winId() creates the native window if the form has none yet.
    return client_ ? static_cast<qint64>(client_->winId()) : 0;
}

int CFormBorder::menuPosition(qint32 commandId) const
{
    const QList<QAction*> actions = menu_->actions();
    // A plain id finds its entry in either state: 61488 matches an enabled Maximize directly and a
    // greyed one through 28720.
    const qint32 cleared = commandId & kClearedBit;
    for (int i = 0; i < actions.size(); ++i) {
        const qint32 id = actions.at(i)->data().toInt();
        if (id != 0 && (id == commandId || id == cleared))
            return i;
    }
    return -1;
}

QList<qint32> CFormBorder::menuIds() const
{
    QList<qint32> ids;
    for (QAction* a : menu_->actions())
        ids << a->data().toInt();
    return ids;
}

bool CFormBorder::menuItemEnabled(qint32 commandId) const
{
    const int pos = menuPosition(commandId);
    return pos >= 0 && menu_->actions().at(pos)->isEnabled();
}

void CFormBorder::EnableMenuItem(qint32 commandId, bool enabled)
{
    const int pos = menuPosition(commandId);
    if (pos < 0)
        return;
    QAction* a = menu_->actions().at(pos);
    a->setEnabled(enabled);
    // The data must follow the enabled state, as menuIds reports it. An id that isn't in the menu
    // changes nothing.
    a->setData(enabled ? commandId : (commandId & kClearedBit));
}

void CFormBorder::Redraw()
{
    if (client_)
        client_->update();
}

void CFormBorder::RemoveMenuItem(qint32 commandId)
{
    // These two also take the button off the frame. That greys the entry and clears bit 15 of its
    // id, yet the lookup below still finds it by the plain id.
    if (commandId == SC_MINIMIZE)
        setMinButton(false);
    else if (commandId == SC_MAXIMIZE)
        setMaxButton(false);
    else if (commandId == SC_CLOSE) {
        const int pos = menuPosition(SC_CLOSE);
        // Takes the separator above Close as well. In the menu as built Close is at 5 and the
        // separator at 4; Close then moves to 4, which is why its position is looked up again
        // below.
        if (pos > 0)
            menu_->removeAction(menu_->actions().at(pos - 1));
    }
    const int pos = menuPosition(commandId);
    if (pos >= 0)
        menu_->removeAction(menu_->actions().at(pos));
}

void CFormBorder::ShowSysMenu(qint32 x, qint32 y)
{
    // The range is checked before the form, so bad coordinates raise even when no form is set.
    if (x < -32768 || x > 32767 || y < -32768 || y > 32767)
        raiseRuntime(6);
    if (client_)
        menu_->popup(QPoint(x, y));
}

bool CFormBorder::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == client_ && client_) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(event);
            if (autoDrag_ && me->button() == Qt::LeftButton && client_->windowHandle())
                client_->windowHandle()->startSystemMove();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(event);
            if (autoSysMenu_ && me->button() == Qt::RightButton) {
                // The event's own position is relative to the widget, while the popup needs a
                // screen point.
                const QPoint p = QCursor::pos();
                ShowSysMenu(p.x(), p.y());
            }
        }
    }
    // The base filter returns false, so the form still receives the clicks acted on above.
    return QObject::eventFilter(watched, event);
}
