// Where a window of the editor opens: centred on its owner (on the screen
// when it has none), and always wholly on the owner's screen, made smaller
// when it is larger than the screen's free area. Called before the first show.
#pragma once

class QWidget;

namespace windowplacement {

void centreOnOwner(QWidget* window, const QWidget* owner);

}  // namespace windowplacement
