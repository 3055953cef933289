// What a person sees of a shown window's layout: the texts of labels and
// buttons that their geometry cuts off, and whether the window fits a screen
// of a given size. Works offscreen: it compares each widget's geometry with
// its own size hint, never with pixels.
#pragma once

#include <QSize>
#include <QStringList>

class QWidget;

namespace layoutprobe {

// Visible labels, buttons and check boxes of window (itself included) whose
// text is cut off, as "objectName: text". A word-wrapped label is cut off when
// it is lower than its height for its width.
QStringList clippedTexts(QWidget* window);

// clippedTexts with each page of each tab widget and stacked widget of the
// window shown in turn (layouts settled after each change); no duplicates.
// Every page is left as it was.
QStringList clippedOnAnyPage(QWidget* window);

// Whether the window's frame, at its present size and at its smallest,
// fits within screen.
bool fits(QWidget* window, QSize screen);

}  // namespace layoutprobe
