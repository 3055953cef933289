/*
 * Runs a modal dialog of steps in which the links and the Enter key end in the same guarded
 * handlers. Enter is caught by the event filter or by keyPressEvent and goes to DoEnter, which
 * asks the Enter table for a link name and clicks that link. Links are found by object name in
 * links_, which addLink fills. Esc becomes a click on the Cancel link, whose default handler ends
 * in closeWizard. The first show measures the steps and grows the window once, so a step added
 * later is not measured.
 */
#include "editor/wizards/StepWizardBase.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "editor/testrun/HotLink.h"
#include "editor/wizards/StepStack.h"
#include "editor/wizards/WizardWidgets.h"
#include "errors/ExceptionHandler.h"

namespace {
bool isEnter(QEvent* e)
{
    if (e->type() != QEvent::KeyPress)
        return false;
    const int k = static_cast<QKeyEvent*>(e)->key();
    return k == Qt::Key_Return || k == Qt::Key_Enter;
}
}  // namespace

StepWizardBase::StepWizardBase(Config cfg, QWidget* owner)
    : QDialog(owner), cfg_(std::move(cfg)), tbsWizard_(new StepStack(this)), lnkCancel_(new HotLink(QStringLiteral("Cancel"), this))
{
    setObjectName(cfg_.windowName);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // Tracking delivers move events with no button down, so mouseMoveEvent can hand the focus to
    // the stack when the mouse merely passes over the dialog.
    setMouseTracking(true);
    tbsWizard_->setRefocusAfterMove(cfg_.refocusAfterMove);
    lnkCancel_->setObjectName(QStringLiteral("lnkCancel"));
    links_.insert(QStringLiteral("lnkCancel"), lnkCancel_);
    // cancelWizard is virtual, so a subclass's override runs here for the link, Esc and the close
    // box alike.
    connect(lnkCancel_, &HotLink::linkActivated, this, [this] {
        errors::guard(label(QStringLiteral("lnkCancel_BeforeLink(Cancel)")).constData(), errors::argValues(false),
                      [this] { cancelWizard(); });
    });
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(tbsWizard_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(lnkCancel_);
    outer->addLayout(bottom);
    forwardEnter(tbsWizard_);
    resize(413, 323);
}

void StepWizardBase::DoEnter()
{
    errors::guard(label(QStringLiteral("DoEnter")).constData(), errors::argValues(), [this] {
        // The table is given the enabled links only, so its choice can depend on which links can
        // act at this moment.
        QSet<QString> enabled;
        for (auto it = links_.cbegin(); it != links_.cend(); ++it)
            if (it.value()->isEnabled())
                enabled.insert(it.key());
        const QString target = WizardNav::enterTarget(cfg_.table, tbsWizard_->currentKey(), enabled);
        // An unknown or empty name gives a null pointer here, and Enter then does nothing.
        if (HotLink* l = links_.value(target))
            l->click();
    });
}

QWidget* StepWizardBase::addStep(const QString& key)
{
    auto* page = new QWidget(tbsWizard_);
    new QVBoxLayout(page);
    tbsWizard_->addStep(key, page);
    // The count is 1 only right after the first page went in, so the box is made once, and only
    // with a caption configured. It gets its place in the layout later, in addLinkRow.
    if (tbsWizard_->count() == 1 && !cfg_.dontShowCaption.isEmpty()) {
        chkDontShow_ = WizardWidgets::checkBox(QStringLiteral("chkDontShow"), cfg_.dontShowCaption, page);
        chkDontShow_->setChecked(false);
    }
    return page;
}

QWidget* StepWizardBase::addStep(const QString& key, const QString& heading, const QStringList& paragraphs)
{
    QWidget* page = addStep(key);
    addToStep(page, WizardWidgets::title(heading, page));
    for (const QString& text : paragraphs)
        addToStep(page, WizardWidgets::label(text, page));
    return page;
}

void StepWizardBase::addToStep(QWidget* page, QWidget* w) { page->layout()->addWidget(w); }

HotLink* StepWizardBase::addBackNextRow(QWidget* page, int n, std::function<void()> back, std::function<void()> next)
{
    HotLink* b = addLink(page, QStringLiteral("lnkBack%1").arg(n), QStringLiteral("<Back"), std::move(back));
    HotLink* f = addLink(page, QStringLiteral("lnkNext%1").arg(n), QStringLiteral("Next>"), std::move(next));
    addLinkRow(page, {b, f});
    return f;
}

HotLink* StepWizardBase::addLink(QWidget* page, const QString& name, const QString& caption, std::function<void()> action)
{
    auto* l = new HotLink(caption, page);
    l->setObjectName(name);
    // An entry of the same name would be replaced, so link names must be unique across all steps
    // and not just within a page.
    links_.insert(name, l);
    connect(l, &HotLink::linkActivated, this, [this, name, action = std::move(action)] {
        errors::guard(label(name + QStringLiteral("_BeforeLink(Cancel)")).constData(), errors::argValues(false), action);
    });
    return l;
}

void StepWizardBase::addLinkRow(QWidget* page, const QList<HotLink*>& links)
{
    // The page must come from addStep, which gives it the QVBoxLayout this cast relies on.
    auto* v = static_cast<QVBoxLayout*>(page->layout());
    if (chkDontShow_ && chkDontShow_->parentWidget() == page)
        v->addWidget(chkDontShow_);
    // The stretch takes the spare height, which keeps the row at the bottom; call this after the
    // step's other widgets are added, or they land below the links.
    v->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (HotLink* l : links)
        row->addWidget(l);
    // room for the Cancel link below the stack
    v->addLayout(row);
}

void StepWizardBase::applyRequired(const QString& nextName, const QString& backName, const QStringList& texts)
{
    const WizardNav::RequiredState s = WizardNav::requiredState(texts);
    // A step without one of the two links is fine: link gives null for a name that was never
    // added, and that part is skipped.
    if (HotLink* n = link(nextName)) {
        n->setEnabled(s.nextEnabled);
        n->setBold(s.nextBold);
    }
    if (HotLink* b = link(backName))
        b->setBold(s.backBold);
}

void StepWizardBase::forwardEnter(QWidget* w)
{
    enterSources_ << w;
    w->installEventFilter(this);
}

void StepWizardBase::swallowEnter(QWidget* w)
{
    enterSinks_ << w;
    w->installEventFilter(this);
}

void StepWizardBase::welcomeNext()
{
    if (chkDontShow_ && chkDontShow_->isChecked()) {
        // The wizard disappears before the plain dialog comes up over the same owner.
        // DontShowWizAgain returns nothing, so the result is Accepted whatever was done in that
        // dialog.
        hide();
        DontShowWizAgain(parentWidget());
        WizardWidgets::pump();
        closeWizard(QDialog::Accepted);
        return;
    }
    tbsWizard_->NextTab(1);
}

void StepWizardBase::cancelWizard() { closeWizard(QDialog::Rejected); }

void StepWizardBase::closeWizard(int result)
{
    // done closes the dialog without calling reject, so reject can click the Cancel link without
    // coming back to itself.
    QDialog::done(result);
    WizardWidgets::pump();
}

QByteArray StepWizardBase::label(const QString& procedure) const
{
    return (cfg_.windowName + QLatin1Char('.') + procedure).toUtf8();
}

// QDialog::reject is not called, so the dialog stays open when the link's handler does not reach
// closeWizard.
void StepWizardBase::reject()
{
    // Esc and the close box take the Cancel link's road.
    lnkCancel_->click();
}

bool StepWizardBase::eventFilter(QObject* watched, QEvent* event)
{
    if (isEnter(event)) {
        auto* w = qobject_cast<QWidget*>(watched);
        // Sinks are asked first, so a widget registered both ways swallows Enter.
        if (enterSinks_.contains(w))
            return true;
        if (enterSources_.contains(w)) {
            errors::guard(label(w->objectName() + QStringLiteral("_KeyDown(KeyCode,Shift)")).constData(),
                          errors::argValues(13, 0), [this] { DoEnter(); });
            // The key stops here; passed on, it could reach keyPressEvent through the parents and
            // run DoEnter a second time when enterFromWindow is set.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void StepWizardBase::keyPressEvent(QKeyEvent* e)
{
    if (cfg_.enterFromWindow && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        errors::guard(label(QStringLiteral("Form_KeyDown(KeyCode,Shift)")).constData(), errors::argValues(13, 0),
                      [this] { DoEnter(); });
        return;
    }
    QDialog::keyPressEvent(e);
}

void StepWizardBase::mouseMoveEvent(QMouseEvent* e)
{
    tbsWizard_->setFocus();
    QDialog::mouseMoveEvent(e);
}

void StepWizardBase::mousePressEvent(QMouseEvent* e)
{
    if (cfg_.refocusAfterMove)
        tbsWizard_->setFocus();
    QDialog::mousePressEvent(e);
}

void StepWizardBase::showEvent(QShowEvent* e)
{
    WizardWidgets::noDefaultButtons(this);
    QDialog::showEvent(e);
    // Show events come again after a hide, so the flag keeps a size chosen by the user from being
    // grown anew.
    if (!fitted_) {
        fitted_ = true;
        fitStepsToContent();
    }
}

void StepWizardBase::fitStepsToContent()
{
    const int stepWidth = tbsWizard_->contentsRect().width();
    int needed = 0;
    for (int i = 0; i < tbsWizard_->count(); ++i) {
        const QLayout* l = tbsWizard_->widget(i)->layout();
        if (!l)
            continue;
        // A layout with wrapped text is asked for its height at the stack's present width; the
        // others give their least height.
        needed = std::max(needed, l->hasHeightForWidth() ? l->totalHeightForWidth(stepWidth)
                                                          : l->totalMinimumSize().height());
    }
    // With steps needing 250, 340 and 300 pixels and a stack 290 high, extra is 50 and the window
    // grows by 50. A negative value changes nothing, so the window is not shrunk.
    const int extra = needed - tbsWizard_->contentsRect().height();
    if (extra > 0)
        resize(width(), height() + extra);
}
