/*
 * Moves through stacked pages by 1-based step numbers and keeps a list of keys whose positions
 * match the page indexes, because addStep appends to both.
 */
#include "editor/wizards/StepStack.h"

#include "editor/wizards/WizardNav.h"

StepStack::StepStack(QWidget* parent) : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("tbsWizard"));
    setFocusPolicy(Qt::StrongFocus);
}

void StepStack::addStep(const QString& key, QWidget* page)
{
    page->setObjectName(key);
    addWidget(page);
    keys_ << key;
}

void StepStack::NextTab(int numberOfTabsToMove)
{
    // An empty stack has index -1, so its step number is 0; the first page has index 0 and step
    // number 1.
    const int i = currentIndex() + 1;
    setCurrentIndex(WizardNav::next(i, numberOfTabsToMove, count()) - 1);
    if (refocus_)
        setFocus();
}

void StepStack::PrevTab(int numberOfTabsToMove)
{
    const int i = currentIndex() + 1;
    setCurrentIndex(WizardNav::prev(i, numberOfTabsToMove) - 1);
    if (refocus_)
        setFocus();
}

QString StepStack::currentKey() const
{
    const int i = currentIndex();
    return i >= 0 && i < keys_.size() ? keys_.at(i) : QString();
}

void StepStack::setCurrentKey(const QString& key)
{
    const int i = keys_.indexOf(key);
    if (i >= 0)
        setCurrentIndex(i);
}
