// Puts a top-level window into the always-on-top layer or takes it out,
// keeping its position and size. A child window (such as a pane docked into
// the editor) is left alone. GUI thread only.
#pragma once

#include <QtGlobal>

class QWidget;

class HoverWindow {
public:
    // 1 when a top-level window was put on top; 0 otherwise (taking it out,
    // a child window or no window).
    static qint32 SetTopMost(QWidget* window, bool onTop);
};
