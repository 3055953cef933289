/*
 * Asks for a name and description and stores the active datapage under them. The constructor fills
 * both boxes from that datapage, and clickOK passes their text to SaveUIFunctions::SaveAs and then
 * refreshes the tree. OK and Cancel both hide the window and pump events once before they finish
 * the dialog. closing_ marks that last step, so that reject() does not start a second cancel.
 */
#include "editor/shell/frmSaveAs.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "editor/shell/EditorGlobals.h"
#include "editor/shell/SaveUIFunctions.h"
#include "editor/shell/Tree.h"
#include "errors/ExceptionHandler.h"
#include "platform/prompt/Prompter.h"
#include "platform/pump/EventPump.h"
#include "shared/design/IDocPlugin.h"
#include "shared/design/ITreeCtrl.h"
#include "shared/design/UI_DataPage.h"

const QString frmSaveAs::kEmptyName = QStringLiteral("Please enter a valid Datapage Name.");

frmSaveAs::frmSaveAs(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmSaveAs"));
    setWindowTitle(QStringLiteral("Save As"));
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("txtDPageName"));
    description_ = new QLineEdit(this);
    description_->setObjectName(QStringLiteral("txtDescription"));
    auto* lblName = new QLabel(QStringLiteral("DataPage Name:"), this);
    lblName->setObjectName(QStringLiteral("lblName"));
    auto* lblDesc = new QLabel(QStringLiteral("Description:"), this);
    lblDesc->setObjectName(QStringLiteral("lblDesc"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    // As the default button, OK is pressed by Enter from either text box.
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, [this] { clickOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { clickCancel(); });
    auto* form = new QFormLayout;
    form->addRow(lblName, name_);
    form->addRow(lblDesc, description_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // The boxes are filled last, after the whole window exists. With no plugin or no active
    // datapage, 91 is raised before either box is set, so both stay empty.
    GM_TRY {
        auto plugin = EditorGlobals::CurrentDocPlugin();
        auto dpage = plugin ? plugin->ActiveDPage() : nullptr;
        if (!dpage)
            throw Failure::runtime(91, QStringLiteral("frmSaveAs"));
        name_->setText(dpage->DisplayName());
        description_->setText(dpage->Description());
    }
    GM_TOP_CATCH("frmSaveAs.Form_Load")
}

// An empty name gives a message and leaves the dialog open for another try. The active datapage is
// looked up again here, not kept from the constructor. SaveAs runs before hide(), so if it raises,
// the window is still there with the typed text. The tree is refreshed only after a successful
// save, and skipped when the plugin has none.
void frmSaveAs::clickOK()
{
    GM_TRY {
        if (name_->text().isEmpty()) {
            prompt::Prompter::current().messageBox(kEmptyName, prompt::Buttons::OK, prompt::Icon::None);
            return;
        }
        auto plugin = EditorGlobals::CurrentDocPlugin();
        auto dpage = plugin ? plugin->ActiveDPage() : nullptr;
        if (!dpage)
            throw Failure::runtime(91, QStringLiteral("frmSaveAs"));
        SaveUIFunctions::SaveAs(name_->text(), description_->text(), dpage);
        hide();
        pump::EventPump::instance().pumpOnce();
        if (ITreeCtrl* tree = plugin->TreeCtrl())
            Tree().Refresh(*tree);
        closing_ = true;
        accept();
    }
    GM_TOP_CATCH("frmSaveAs.OKButton_Click")
}

// QDialog::reject() is named in full to bypass the override below: with closing_ already set, that
// override does nothing and the dialog would not be finished.
void frmSaveAs::clickCancel()
{
    GM_TRY {
        hide();
        pump::EventPump::instance().pumpOnce();
        closing_ = true;
        QDialog::reject();
    }
    GM_TOP_CATCH("frmSaveAs.CancelButton_Click")
}

// QDialog's own handler turns Esc into reject(), which would cancel, so Esc is stopped before it
// gets there. Other keys go on to it, among them Enter for the default button.
void frmSaveAs::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        e->accept();  // Esc does nothing here
        return;
    }
    QDialog::keyPressEvent(e);
}

// Reached when the window is closed, through QDialog's close handling. Once closing_ is set the
// dialog is already finishing, and a further call is ignored.
void frmSaveAs::reject()
{
    // The close box acts as Cancel.
    if (!closing_)
        clickCancel();
}
