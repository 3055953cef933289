// The step arithmetic of the four step wizards, free of widgets: moving by
// n steps within 1..count, the state of a step's Next and Back links from
// its required boxes, and which link the Enter key clicks on each step.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

class WizardNav {
public:
    enum class Table { DPageWizard, FieldWizard, DSetWizard, WizardPane };

    // One step of an Enter table: Enter clicks link when it is enabled (or
    // when no fallback is given), otherwise fallback.
    struct EnterRow {
        QString step;
        QString link;
        QString fallback;
    };

    struct RequiredState {
        bool nextEnabled = false;
        bool nextBold = false;
        bool backBold = false;
    };

    // i + n when that step exists (i + n <= count), else i. 1-based.
    static int next(int i, int n, int count);
    // i - n when that step exists (i - n >= 1), else i.
    static int prev(int i, int n);
    // Next enabled and bold while every box holds text (blanks count).
    static RequiredState requiredState(const QStringList& texts);
    // The steps of a wizard with their Enter links, in step order.
    static const QVector<EnterRow>& table(Table t);
    static QStringList steps(Table t);
    // The link Enter clicks on step key; "" for a key of no step.
    static QString enterTarget(Table t, const QString& key, const QSet<QString>& enabledLinks);
};
