// The frame the three modal step wizards share: a step stack without tab
// headers, hot links that act only while enabled, the bold default link of a
// step with required boxes, the Enter key clicking the step's link, the
// Cancel link (also behind Esc and the close box), and the first-step box
// that switches the wizard off for good in favour of the plain dialog.
#pragma once

#include <QDialog>
#include <QHash>
#include <functional>

#include "editor/wizards/WizardNav.h"

class HotLink;
class QCheckBox;
class QLineEdit;
class QVBoxLayout;
class StepStack;

class StepWizardBase : public QDialog {
    Q_OBJECT
public:
    struct Config {
        QString windowName;               // prefix of every report label
        WizardNav::Table table = WizardNav::Table::DPageWizard;
        bool refocusAfterMove = false;    // the stack takes the focus after every move
        bool enterFromWindow = false;     // the window's own key-down forwards Enter
        QString dontShowCaption;
    };

    // Clicks the link the Enter table gives for the selected step (a
    // disabled link does nothing).
    void DoEnter();
    StepStack* tbsWizard() const { return tbsWizard_; }
    HotLink* link(const QString& name) const { return links_.value(name); }
    QCheckBox* chkDontShow() const { return chkDontShow_; }

protected:
    StepWizardBase(Config cfg, QWidget* owner);

    // A new step page (its key is its object name) with a vertical layout.
    QWidget* addStep(const QString& key);
    // The same, headed by a bold title and the given paragraphs.
    QWidget* addStep(const QString& key, const QString& heading, const QStringList& paragraphs);
    // Adds w below what page already holds.
    static void addToStep(QWidget* page, QWidget* w);
    // A hot link on page; action runs, reported under
    // "<window>.<name>_BeforeLink(Cancel)", when the enabled link is clicked.
    HotLink* addLink(QWidget* page, const QString& name, const QString& caption, std::function<void()> action);
    // Puts the page's links on one row at its bottom, right-aligned.
    void addLinkRow(QWidget* page, const QList<HotLink*>& links);
    // The "<Back" and "Next>" links of the n-th step (lnkBack<n>, lnkNext<n>)
    // on the page's link row; gives the Next link.
    HotLink* addBackNextRow(QWidget* page, int n, std::function<void()> back, std::function<void()> next);
    // The required-input rule for one step.
    void applyRequired(const QString& nextName, const QString& backName, const QStringList& texts);
    // Enter in w runs DoEnter; swallowEnter makes Enter do nothing in w.
    void forwardEnter(QWidget* w);
    void swallowEnter(QWidget* w);
    // lnkNext1: the switch-off road when chkDontShow is checked, else the next step.
    void welcomeNext();
    // Stores the option and shows the plain dialog over owner.
    virtual void DontShowWizAgain(QWidget* owner) = 0;
    // What lnkCancel does; the default closes without writing.
    virtual void cancelWizard();
    // Ends the modal show and lets pending events run.
    void closeWizard(int result);
    QByteArray label(const QString& procedure) const;
    const Config& config() const { return cfg_; }

    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    // Grows the window, once, until every step's content fits its width:
    // word-wrapped text needs more height than the steps' least sizes say.
    void fitStepsToContent();

private:
    Config cfg_;
    StepStack* tbsWizard_;
    HotLink* lnkCancel_;
    QCheckBox* chkDontShow_ = nullptr;
    QHash<QString, HotLink*> links_;
    QList<QWidget*> enterSources_;
    QList<QWidget*> enterSinks_;
    bool fitted_ = false;  // the window has grown to its steps' content once
};
