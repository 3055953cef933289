// Changes a top-level window's frame at run time (title bar, buttons, sizing,
// taskbar entry, tool frame, stay-on-top, help button) and keeps the window's
// system menu. X11 offers no system menu to edit, so the menu is our own,
// keyed by the command ids; a greyed item carries its id with bit 15 cleared.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QAction;
class QMenu;

class CFormBorder : public QObject {
    Q_OBJECT
public:
    static constexpr qint32 SC_SIZE = 61440;
    static constexpr qint32 SC_MOVE = 61456;
    static constexpr qint32 SC_MINIMIZE = 61472;
    static constexpr qint32 SC_MAXIMIZE = 61488;
    static constexpr qint32 SC_CLOSE = 61536;

    explicit CFormBorder(QObject* parent = nullptr);
    ~CFormBorder() override;

    void setAutoDrag(bool v) { autoDrag_ = v; }
    bool AutoDrag() const { return autoDrag_; }
    void setAutoSysMenu(bool v) { autoSysMenu_ = v; }
    bool AutoSysMenu() const { return autoSysMenu_; }

    // Takes over a top-level widget; anything else changes nothing.
    void setClient(QObject* form);
    QWidget* Client() const { return client_; }

    void setControlBox(bool v);
    bool ControlBox() const;
    void setMaxButton(bool v);
    bool MaxButton() const;
    void setMinButton(bool v);
    bool MinButton() const;
    void setMoveable(bool v);
    bool Moveable() const;
    void setSizeable(bool v);
    bool Sizeable() const;
    void setShowInTaskbar(bool v);
    bool ShowInTaskbar() const;
    void setTitlebar(bool v);
    bool Titlebar() const;
    void setToolWindow(bool v);
    bool ToolWindow() const;
    void setTopMost(bool v);
    bool TopMost() const;
    void setWhatsThisButton(bool v);
    bool WhatsThisButton() const;
    qint64 hWnd() const;

    void EnableMenuItem(qint32 commandId, bool enabled);
    void Redraw();
    void RemoveMenuItem(qint32 commandId);
    // Pops the system menu up at a screen point; coordinates beyond 16 bits raise 6.
    void ShowSysMenu(qint32 x, qint32 y);

    // The system menu as it stands (ids in order, 0 for a separator).
    QMenu* systemMenu() const { return menu_; }
    QList<qint32> menuIds() const;
    bool menuItemEnabled(qint32 commandId) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHint(Qt::WindowType hint, bool on);
    bool hasHint(Qt::WindowType hint) const;
    int menuPosition(qint32 commandId) const;
    void buildMenu();

    QPointer<QWidget> client_;
    QMenu* menu_ = nullptr;
    bool autoDrag_ = false;
    bool autoSysMenu_ = false;
    bool sizeable_ = true;
    bool showInTaskbar_ = true;
    bool toolWindow_ = false;
};
