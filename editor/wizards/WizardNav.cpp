/*
 * Answers the navigation questions of the step wizards from numbers, texts and fixed tables,
 * without touching a widget. A move that would leave the range is refused whole, and the caller
 * gets its own index back. The Enter tables are built once, on first use, and handed out by
 * reference, so steps() and enterTarget() work from the same rows.
 */
#include "editor/wizards/WizardNav.h"

// The move is not shortened to fit: next(7, 2, 8) stays 7, while next(6, 2, 8) gives 8.
int WizardNav::next(int i, int n, int count) { return i + n <= count ? i + n : i; }

// prev(2, 2) would land on 0, before the first step, so it stays 2; prev(3, 2) gives 1.
int WizardNav::prev(int i, int n) { return i - n >= 1 ? i - n : i; }

WizardNav::RequiredState WizardNav::requiredState(const QStringList& texts)
{
    // Starts true, so an empty list counts as filled and leaves Next enabled.
    bool filled = true;
    for (const QString& t : texts)
        filled = filled && !t.isEmpty();
    return RequiredState{filled, filled, !filled};
}

const QVector<WizardNav::EnterRow>& WizardNav::table(Table t)
{
    static const QVector<EnterRow> dpage{
        {"Welcome", "lnkNext1", {}},
        {"General", "lnkNext2", "lnkBack2"},
        {"Finish", "lnkFinish", {}},
    };
    static const QVector<EnterRow> field{
        {"Welcome", "lnkNext1", {}},
        {"General", "lnkNext2", "lnkBack2"},
        {"Database", "lnkNext3", "lnkBack3"},
        {"Tags", "lnkNext4", "lnkBack4"},
        {"Finish", "lnkFinish5", {}},
    };
    static const QVector<EnterRow> dset{
        {"Welcome", "lnkNext1", {}},
        {"General", "lnkNext2", "lnkBack2"},
        {"Database", "lnkNext3", "lnkBack3"},
        {"Metadata", "lnkNext4", "lnkBack4"},
        {"Finish", "lnkFinish5", {}},
    };
    static const QVector<EnterRow> pane{
        {"Welcome", "lnkNext1", {}},
        {"Step1", "lnkNext2", "lnkPrev2"},
        {"Step2", "lnkNext3", "lnkPrev3"},
        {"Step3", "lnkNext4", "lnkPrev4"},
        {"Step4", "lnkNext5", "lnkPrev5"},
        {"Step5", "lnkAddNewField", {}},
        {"Finish", "lnkFinish", {}},
        {"AddField", "lnkNext8", "lnkPrev8"},
    };
    switch (t) {
    case Table::DPageWizard:
        return dpage;
    case Table::FieldWizard:
        return field;
    case Table::DSetWizard:
        return dset;
    case Table::WizardPane:
        break;
    }
    return pane;
}

QStringList WizardNav::steps(Table t)
{
    QStringList out;
    for (const EnterRow& r : table(t))
        out << r.step;
    return out;
}

QString WizardNav::enterTarget(Table t, const QString& key, const QSet<QString>& enabledLinks)
{
    for (const EnterRow& r : table(t)) {
        if (r.step != key)
            continue;
        // A row without a fallback names its link even when that link is disabled. For Step2 with
        // lnkNext3 disabled the answer is lnkPrev3.
        if (r.fallback.isEmpty() || enabledLinks.contains(r.link))
            return r.link;
        return r.fallback;
    }
    return {};
}
