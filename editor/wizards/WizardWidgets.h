// Small helpers the property windows share: no default or auto-default
// buttons anywhere in a window (so Enter never closes a dialog), centring on
// the screen, letting pending events run, and widget makers that set the
// design object names.
#pragma once

#include <QString>

class QCheckBox;
class QLabel;
class QWidget;

namespace WizardWidgets {

void noDefaultButtons(QWidget* root);
void centreOnScreen(QWidget* window);
void pump();
QLabel* label(const QString& text, QWidget* parent, const QString& name = {});
QLabel* title(const QString& text, QWidget* parent);
QCheckBox* checkBox(const QString& name, const QString& caption, QWidget* parent);

}  // namespace WizardWidgets
