// Lets the close button of the editor window work while a modal window is
// up. Qt drops the window manager's close request (the title bar's close
// button, Alt+F4) for a window a modal one blocks, so a dialog, a progress
// window or a message box would keep the program from ending. On X11 that
// request is a WM_PROTOCOLS client message naming WM_DELETE_WINDOW; for the
// editor window, while a modal window is up, this filter takes it and closes
// the editor window from the event loop, the road every other close takes
// (its close handling ends any run, closes the other windows and ends the
// program). Other requests, other windows and other platforms pass through
// untouched. One per editor window, GUI thread; it removes itself when
// destroyed.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

class BlockedCloseFilter : public QAbstractNativeEventFilter {
public:
    explicit BlockedCloseFilter(QWidget* window);
    ~BlockedCloseFilter() override;
    BlockedCloseFilter(const BlockedCloseFilter&) = delete;
    BlockedCloseFilter& operator=(const BlockedCloseFilter&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QPointer<QWidget> window_;
    // The atoms of the close request on this display; both 0 when the
    // application does not run on X11 (the filter then takes nothing).
    quint32 protocols_ = 0;
    quint32 deleteWindow_ = 0;
};
