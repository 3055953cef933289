/*
 * Gives property dialogs their common frame: a tab widget, three buttons and a changed flag that
 * enables Apply. User edits on the pages set the flag through handlers connected once at the end
 * of the layout. Apply and OK both ask refused first, then write and refresh the editor's tree;
 * Apply stays open and clears the flag, while OK closes. Cancel and reject share one path.
 */
#include "editor/wizards/PropsDialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "editor/shell/IEditorHost.h"
#include "editor/testrun/FormWidgets.h"
#include "editor/wizards/WizardWidgets.h"
#include "errors/ExceptionHandler.h"

PropsDialog::PropsDialog(IEditorHost& host, const char* name, const QString& title, QWidget* owner)
    : QDialog(owner), host_(host), name_(name)
{
    setObjectName(QLatin1String(name));
    setWindowTitle(title);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("SSActiveTabs1"));
}

PropsDialog::~PropsDialog() = default;

// Call once the pages are filled: the edit handlers are attached only to widgets that exist under
// the tabs at that moment, so a box added later would not enable Apply.
void PropsDialog::finishLayout(ButtonOrder order, int width, int height)
{
    // Made after the pages, in the order they stand, so that Tab reaches them last.
    const bool okFirst = order == ButtonOrder::OkCancelApply;
    // These are references to the member pointers, so assigning first and last also sets cmdOK_
    // and cmdApply_. With OkCancelApply the row reads OK, Cancel, Apply; otherwise Apply, Cancel,
    // OK.
    QPushButton*& first = okFirst ? cmdOK_ : cmdApply_;
    QPushButton*& last = okFirst ? cmdApply_ : cmdOK_;
    first = okFirst ? FormWidgets::button("cmdOK", QStringLiteral("OK"), this)
                    : FormWidgets::button("cmdApply", QStringLiteral("Apply"), this);
    cmdCancel_ = FormWidgets::button("cmdCancel", QStringLiteral("Cancel"), this);
    last = okFirst ? FormWidgets::button("cmdApply", QStringLiteral("Apply"), this)
                   : FormWidgets::button("cmdOK", QStringLiteral("OK"), this);
    auto* v = new QVBoxLayout(this);
    v->addWidget(tabs_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(first);
    row->addWidget(cmdCancel_);
    row->addWidget(last);
    v->addLayout(row);
    resize(width, height);
    connect(cmdApply_, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
    connect(cmdOK_, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel_, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    // No button is the default, so Enter never closes the dialog.
    WizardWidgets::noDefaultButtons(this);
    watchEdits();
}

void PropsDialog::watchEdits()
{
    // Only what a person does counts: a box filled by the load or by the
    // dialog's own rules says nothing here (textEdited, clicked and
    // activated come from input alone; a multi-line box is filled while it
    // is shut, and its own edits come while it is open to typing).
    const auto mark = markDirty("PropsDialog.Edit");
    for (QLineEdit* e : tabs_->findChildren<QLineEdit*>())
        connect(e, &QLineEdit::textEdited, this, mark);
    for (QPlainTextEdit* e : tabs_->findChildren<QPlainTextEdit*>())
        connect(e, &QPlainTextEdit::textChanged, this, [e, mark] {
            if (e->isEnabled() && !e->isReadOnly())
                mark();
        });
    for (QAbstractButton* b : tabs_->findChildren<QAbstractButton*>())
        if (b->isCheckable())
            connect(b, &QAbstractButton::clicked, this, mark);
    for (QComboBox* c : tabs_->findChildren<QComboBox*>())
        connect(c, &QComboBox::activated, this, mark);
}

// The returned function keeps only the label's pointer, so the text must outlive the connections,
// as a string literal does.
std::function<void()> PropsDialog::markDirty(const char* label)
{
    return [this, label] { errors::guard(label, errors::argValues(), [this] { setIsDirty(true); }); };
}

QByteArray PropsDialog::label(const char* handler) const { return name_ + '.' + handler; }

// Needs cmdApply_, so it may run only after finishLayout has made the buttons.
void PropsDialog::setIsDirty(bool v)
{
    isDirty_ = v;
    cmdApply_->setEnabled(v);
}

// The flag is cleared last: if writing or refreshing throws, the dialog still counts as changed
// and Apply stays enabled.
void PropsDialog::cmdApply_Click()
{
    errors::guard(label("cmdApply_Click").constData(), errors::argValues(), [this] {
        if (refused())
            return;
        writeAll();
        applied();
        host_.refreshTree();
        setIsDirty(false);
    });
}

// Unlike Apply, this neither calls applied nor clears the flag, since the dialog closes. A refusal
// leaves it open with nothing written.
void PropsDialog::cmdOK_Click()
{
    errors::guard(label("cmdOK_Click").constData(), errors::argValues(), [this] {
        if (refused())
            return;
        writeAll();
        host_.refreshTree();
        QDialog::done(QDialog::Accepted);
    });
}

void PropsDialog::cmdCancel_Click()
{
    errors::guard(label("cmdCancel_Click").constData(), errors::argValues(), [this] {
        cancelled();
        QDialog::done(QDialog::Rejected);
    });
}

// Qt calls this for Escape and for the window's close button, so those also run cancelled. The
// handler ends in done, not reject, which keeps it from calling itself.
void PropsDialog::reject() { cmdCancel_Click(); }
