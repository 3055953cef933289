#include "editor/wizards/HoverWindow.h"

#include <QWidget>

qint32 HoverWindow::SetTopMost(QWidget* window, bool onTop)
{
    if (!window || !window->isWindow())
        return 0;
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != onTop) {
        // Changing the flags hides the window; show it again where it was.
        const QRect geometry = window->geometry();
        const bool visible = window->isVisible();
        window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        window->setGeometry(geometry);
        if (visible)
            window->show();
    }
    return onTop ? 1 : 0;
}
