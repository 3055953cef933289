/*
 * Finds cut-off text by comparing each widget's actual size with the size its content asks for.
 * The basic check covers only what is visible at the moment; the page-by-page check repeats it
 * after turning every stacked widget through its pages, and so depends on events being processed
 * between a page change and the measuring. The screen check is separate and looks only at the
 * window's own sizes.
 */
#include "tests/support/editor/LayoutProbe.h"

#include <QAbstractButton>
#include <QApplication>
#include <QStackedWidget>
#include <QTabWidget>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace layoutprobe {

namespace {

QString described(const QWidget* w, const QString& text)
{
    return w->objectName() + QStringLiteral(": ") + text;
}

}  // namespace

QStringList clippedTexts(QWidget* window)
{
    QStringList out;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    // findChildren returns descendants only, so the window is put in by hand; it may itself be a
    // label or a button.
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        // Visibility is asked relative to the window, so widgets on a stack's hidden pages are
        // skipped until their page is current.
        if (w != window && !w->isVisibleTo(window))
            continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty())
                continue;
            // A wrapped label may be narrower than its hint and still show everything on more
            // lines, so only its height for the present width counts.
            if (label->wordWrap()) {
                if (label->height() < label->heightForWidth(label->width()))
                    out << described(label, label->text());
            } else if (label->width() < label->sizeHint().width() || label->height() < label->sizeHint().height()) {
                out << described(label, label->text());
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->text().isEmpty())
                continue;
            // A push button's hint includes the style's least width; its text
            // needs only its own width and the frame.
            const int needed = qobject_cast<QPushButton*>(button)
                                   ? button->fontMetrics().horizontalAdvance(button->text()) + 4
                                   : button->sizeHint().width();
            // A push button whose text is 60 pixels wide needs 64 here, so one 70 wide passes even
            // if its size hint is 80.
            if (button->width() < needed)
                out << described(button, button->text());
        }
    }
    return out;
}

QStringList clippedOnAnyPage(QWidget* window)
{
    // Geometry is only meaningful once pending layout events have run, so they are handled before
    // each measuring.
    QApplication::processEvents();
    QStringList out = clippedTexts(window);
    auto add = [&out](const QStringList& more) {
        for (const QString& s : more)
            if (!out.contains(s))
                out << s;
    };
    // A tab widget's pages sit in a stacked widget of its own.
    for (QStackedWidget* stack : window->findChildren<QStackedWidget*>()) {
        const int was = stack->currentIndex();
        for (int i = 0; i < stack->count(); ++i) {
            stack->setCurrentIndex(i);
            QApplication::processEvents();
            // The whole window is measured again for each page, so a cut-off text outside the
            // stack turns up each time; add() keeps one entry of it.
            add(clippedTexts(window));
        }
        stack->setCurrentIndex(was);
    }
    QApplication::processEvents();
    return out;
}

bool fits(QWidget* window, QSize screen)
{
    // The frame adds the title bar and borders to the client size.
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    // expandedTo takes the larger value per dimension, so an invalid hint of -1 gives way to the
    // minimum size.
    const QSize smallest = window->minimumSizeHint().expandedTo(window->minimumSize());
    // A 1024x768 screen with a frame of 2x30 leaves 1022x738 for the client area.
    const QSize bound = screen - frame;
    return window->width() <= bound.width() && window->height() <= bound.height() &&
           smallest.width() <= bound.width() && smallest.height() <= bound.height();
}

}  // namespace layoutprobe
