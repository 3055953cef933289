// The application's top-level windows of one class, each held by QPointer,
// for tests that close, delete or reparent them one after the other. Ending
// one window can end others that stand later in the list (the windows it
// owns); those then read as null here, never as freed memory.
#pragma once

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QWidget>

template <class W = QWidget>
QList<QPointer<W>> topLevelWindows()
{
    QList<QPointer<W>> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<W*>(w))
            found << t;
    return found;
}
