// The steps of a step wizard: a stacked widget whose pages carry step keys,
// moved by whole steps (1-based, as WizardNav counts) and optionally taking
// the focus after every move, refused or not, so that Enter keeps reaching
// the wizard.
#pragma once

#include <QStackedWidget>
#include <QStringList>

class StepStack : public QStackedWidget {
    Q_OBJECT
public:
    explicit StepStack(QWidget* parent = nullptr);

    void addStep(const QString& key, QWidget* page);
    void setRefocusAfterMove(bool on) { refocus_ = on; }
    bool refocusAfterMove() const { return refocus_; }

    void NextTab(int numberOfTabsToMove);
    void PrevTab(int numberOfTabsToMove);
    // The selected step's key; "" when there is none.
    QString currentKey() const;
    QStringList keys() const { return keys_; }
    void setCurrentKey(const QString& key);

private:
    QStringList keys_;
    bool refocus_ = false;
};
