/*
 * Adjusts whole windows and builds labels and check boxes that belong to the parent passed in, so
 * callers do not delete what they get back.
 */
#include "editor/wizards/WizardWidgets.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "platform/pump/EventPump.h"

namespace WizardWidgets {

void noDefaultButtons(QWidget* root)
{
    // Reaches the buttons that exist now, at any depth; one added later keeps its default
    // behaviour, so call this when the window is complete.
    for (QPushButton* b : root->findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
}

void centreOnScreen(QWidget* window)
{
    QScreen* s = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect area = s->availableGeometry();
    const QSize size = window->size();
    // Adds the area's origin, which need not be zero on a desktop of several screens. An area 1920
    // wide at x 0 and a window 420 wide give a left edge of 750.
    window->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

void pump() { pump::EventPump::instance().pumpOnce(); }

QLabel* label(const QString& text, QWidget* parent, const QString& name)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}

QLabel* title(const QString& text, QWidget* parent)
{
    QLabel* l = label(text, parent);
    QFont f = l->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    l->setFont(f);
    return l;
}

QCheckBox* checkBox(const QString& name, const QString& caption, QWidget* parent)
{
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    return c;
}

}  // namespace WizardWidgets
