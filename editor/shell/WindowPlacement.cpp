#include "editor/shell/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace windowplacement {

void centreOnOwner(QWidget* window, const QWidget* owner)
{
    const QScreen* screen = owner ? owner->screen() : window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Before the first show the window manager's frame is unknown: leave room
    // for a title bar and borders. move() places the frame's corner.
    const int border = 8;
    const QSize frame(2 * border, window->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * border);
    const QSize size = window->size().boundedTo(area.size() - frame).expandedTo(window->minimumSize());
    window->resize(size);
    const QSize outer = size + frame;
    const QRect over = owner ? owner->frameGeometry() : area;
    const QPoint centred = over.center() - QPoint(outer.width() / 2, outer.height() / 2);
    const QPoint topLeft(std::clamp(centred.x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width())),
                         std::clamp(centred.y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height())));
    window->move(topLeft);
}

}  // namespace windowplacement
