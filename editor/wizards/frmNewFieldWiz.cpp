/*
 * Leads the user through five steps that set up a new field. The constructor builds the pages,
 * creates the helper that handles most navigation and the final writing, and then loads the field
 * into the boxes. Edits to the name and column boxes re-evaluate the required-entry rule of their
 * step. The field is held in attrib_ throughout: finishing leaves it there after the helper has
 * applied the changes, cancelling empties it.
 */
#include "editor/wizards/frmNewFieldWiz.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "editor/shell/IUiAttrib.h"
#include "editor/shell/IUiDataPage.h"
#include "editor/shell/IUiEntity.h"
#include "editor/testrun/FormWidgets.h"
#include "editor/testrun/HotLink.h"
#include "editor/wizards/CFrmNewFieldWizHelper.h"
#include "editor/wizards/StepStack.h"
#include "editor/wizards/TagTuningWidget.h"
#include "editor/wizards/WizardWidgets.h"
#include "errors/ExceptionHandler.h"
#include "shared/rulesdb/Database.h"

namespace {
// Collects the settings before the base class is constructed, since they are passed to it in the
// initializer list.
StepWizardBase::Config wizardConfig()
{
    StepWizardBase::Config c;
    c.windowName = QStringLiteral("frmNewFieldWiz");
    c.table = WizardNav::Table::FieldWizard;
    c.refocusAfterMove = true;
    c.enterFromWindow = true;
    c.dontShowCaption =
        QStringLiteral("(Advanced) From now on, show me the standard Field Properties page instead of this wizard");
    return c;
}
}  // namespace

frmNewFieldWiz::frmNewFieldWiz(IEditorHost& host, std::shared_ptr<IUiAttrib> attrib, QWidget* owner)
    : StepWizardBase(wizardConfig(), owner), host_(host), attrib_(std::move(attrib))
{
    setWindowTitle(QStringLiteral("Field Configuration Wizard"));
    using WizardWidgets::label;

    QWidget* welcome = addStep(
        QStringLiteral("Welcome"), QStringLiteral("Field Configuration Wizard"),
        {QStringLiteral("The Field Properties Wizard guides you through setting up the properties of a new Field.")});
    // This step goes through welcomeNext instead of the helper, which does not exist yet while the
    // pages are being built. The later links do capture this and use helper_, but follow it only
    // when activated, by which time the constructor has set it.
    HotLink* next1 = addLink(welcome, QStringLiteral("lnkNext1"), QStringLiteral("Next>"), [this] { welcomeNext(); });
    next1->setBold(true);
    addLinkRow(welcome, {next1});

    QWidget* general = addStep(QStringLiteral("General"), QStringLiteral("Field Basics"),
                               {QStringLiteral("Enter a display name and choose whether the field is optional.")});
    auto* gf = new QFormLayout;
    txtName_ = FormWidgets::lineEdit("txtName", general);
    gf->addRow(QStringLiteral("Display Name:"), txtName_);
    // The cast is unchecked, so the page that addStep returns must have a QVBoxLayout as its
    // layout. The Database step below relies on the same thing.
    static_cast<QVBoxLayout*>(general->layout())->addLayout(gf);
    addToStep(general, label(QStringLiteral(
                             "Does this Field appear in every Data Item (Row) or is it sometimes absent?  Datapage "
                             "extractions can dynamically adapt to 'optional' Fields using a proprietary predictive "
                             "algorithm, but the only fields that are not present in every row of every Dataset of every "
                             "Datapage should be set as optional.  Check the box below if you are sure that this Field is "
                             "optional. "),
                         general));
    chkIsOptional_ = WizardWidgets::checkBox(QStringLiteral("chkIsOptional"), QStringLiteral("Optional Field"), general);
    addToStep(general, chkIsOptional_);
    // The step number has to agree with the link names in requiredGeneral, lnkNext2 and lnkBack2;
    // the Database step pairs 3 with lnkNext3 and lnkBack3 in the same way. Inserting a step means
    // renumbering both sides.
    addBackNextRow(general, 2, [this] { helper_->PrevTab(1); }, [this] { helper_->GeneralNext(); });

    QWidget* database =
        addStep(QStringLiteral("Database"), QStringLiteral("Database Column"),
                {QStringLiteral("Specify the column name and size."),
                 QStringLiteral("Specify the column name that this Field maps to in the Dataset table.  This column will "
                                "be automatically created (as varchar or similar) in supported data providers.")});
    auto* df = new QFormLayout;
    txtColName_ = FormWidgets::lineEdit("txtColName", database);
    txtColSize_ = FormWidgets::lineEdit("txtColSize", database);
    df->addRow(QStringLiteral("Column Name:"), txtColName_);
    df->addRow(label(QStringLiteral("Specify the column size. "), database));
    df->addRow(QStringLiteral("Column Size:"), txtColSize_);
    static_cast<QVBoxLayout*>(database->layout())->addLayout(df);
    addToStep(database, label(QStringLiteral("Note: If you chose to Auto-Calculate column sizes in the Dataset configuration, "
                                         "you will not be able to edit the column size of individual columns unless you "
                                         "unselect that option on the Dataset Properties page. "),
                          database));
    addToStep(database, label(QStringLiteral("Click 'Next' to continue."), database));
    addBackNextRow(database, 3, [this] { helper_->PrevTab(1); }, [this] { helper_->DatabaseNext(); });

    QWidget* tagsPage = addStep(QStringLiteral("Tags"), QStringLiteral("Extraction Tag Optimization"),
                                {QStringLiteral("Adjusting the Field extraction tags is one of the most effective ways "
                                                "of optimizing the precision of the overall datapage extraction routine.")});
    tags_ = new TagTuningWidget(TagTuningWidget::Mode::Wizard, QStringLiteral("frmNewFieldWiz"), host_, tagsPage);
    tags_->setAttrib(attrib_);
    addToStep(tagsPage, tags_);
    // Tags have no required entries, so Next simply moves one step on, where the two steps before
    // it go through GeneralNext and DatabaseNext.
    addBackNextRow(tagsPage, 4, [this] { helper_->PrevTab(1); }, [this] { helper_->NextTab(1); })->setBold(true);

    QWidget* finish = addStep(QStringLiteral("Finish"), QStringLiteral("Completing the Field Configuration Wizard"),
                              {QStringLiteral("You have successfully set up the Field properties.  Click 'Finish' to "
                                              "complete the wizard and commit your changes to the Field.")});
    HotLink* back5 = addLink(finish, QStringLiteral("lnkBack5"), QStringLiteral("<Back"), [this] { helper_->PrevTab(1); });
    // The changes are applied before the window closes, so the field is already up to date when
    // the caller reads ActiveAttrib.
    HotLink* fin = addLink(finish, QStringLiteral("lnkFinish5"), QStringLiteral("Finish"), [this] {
        helper_->ApplyChanges();
        WizardWidgets::pump();
        closeWizard(QDialog::Accepted);
    });
    fin->setBold(true);
    addLinkRow(finish, {back5, fin});

    forwardEnter(txtName_);
    forwardEnter(txtColName_);
    connect(txtName_, &QLineEdit::textChanged, this, [this] {
        errors::guard("frmNewFieldWiz.txtName_Change", errors::argValues(), [this] { requiredGeneral(); });
    });
    connect(txtColName_, &QLineEdit::textChanged, this, [this] {
        errors::guard("frmNewFieldWiz.txtColName_Change", errors::argValues(), [this] { txtColName_Change(); });
    });
    connect(txtColSize_, &QLineEdit::textChanged, this, [this] {
        errors::guard("frmNewFieldWiz.txtColSize_Change", errors::argValues(), [this] { requiredDatabase(); });
    });

    // Has to exist before Form_Load, whose first line uses it.
    helper_ = std::make_unique<CFrmNewFieldWizHelper>(*this);
    errors::guard("frmNewFieldWiz.Form_Load", errors::argValues(), [this] { Form_Load(); });
    // Repeated after the guarded load, because a load that failed partway would have left the
    // tuning widget in its loading state.
    tags_->setLoading(false);
}

// Defined here, where CFrmNewFieldWizHelper is a complete type; the header only declares it, and
// unique_ptr cannot delete an incomplete type.
frmNewFieldWiz::~frmNewFieldWiz() = default;

// Copies the field into the boxes while the tuning widget is marked as loading. The text handlers
// are already connected, so filling the column name runs txtColName_Change, which may reshape the
// name and checks the Database step while the size box is still empty. The two checks at the end
// settle the final state.
void frmNewFieldWiz::Form_Load()
{
    helper_->setField(attrib_);
    tags_->setLoading(true);
    WizardWidgets::centreOnScreen(this);
    // Taken before the tag boxes are filled and the user can tune anything, so that cancelWizard
    // has the starting values to return to.
    tags_->captureRestoreValues();
    txtName_->setText(attrib_->DisplayName());
    tags_->setStartTag(attrib_->StartTag());
    tags_->setEndTag(attrib_->EndTag());
    txtColName_->setText(attrib_->ColumnName());
    txtColSize_->setText(QString::number(attrib_->ColumnSize()));
    tags_->setStartLength(attrib_->StartTagMinLength());
    tags_->setEndLength(attrib_->EndTagMinLength());
    tags_->followTagLengths();
    chkIsOptional_->setChecked(attrib_->IsOptional());
    // A disabled box still shows the stored size. Since a number is never blank text (a size of 0
    // shows as "0"), a size the user cannot edit does not leave the required entry empty.
    txtColSize_->setEnabled(!attrib_->UIEntity()->AutoCalcColumnSize());
    tags_->setLoading(false);
    // Empty boxes are no change: evaluate both rules once.
    requiredGeneral();
    requiredDatabase();
}

// Passes the step's Next and Back links by name together with the texts that must be filled in.
// The optional box is not among them, because both of its states are valid answers.
void frmNewFieldWiz::requiredGeneral()
{
    applyRequired(QStringLiteral("lnkNext2"), QStringLiteral("lnkBack2"), {txtName_->text()});
}

void frmNewFieldWiz::requiredDatabase()
{
    applyRequired(QStringLiteral("lnkNext3"), QStringLiteral("lnkBack3"), {txtColName_->text(), txtColSize_->text()});
}

// Replaces the typed name with MakeName's version when the data page calculates object names. The
// setText call re-enters this method through textChanged, and the comparison stops the recursion
// when the name comes back unchanged. The required check comes last so that it sees the final
// text.
void frmNewFieldWiz::txtColName_Change()
{
    if (attrib_->UIEntity()->DataPage()->CalcObjNames()) {
        const QString made = Database().MakeName(txtColName_->text(), attrib_->UIEntity()->DBConnStr());
        if (made != txtColName_->text()) {
            txtColName_->setText(made);
            txtColName_->setCursorPosition(int(made.size()));
        }
    }
    requiredDatabase();
}

void frmNewFieldWiz::DontShowWizAgain(QWidget* owner) { helper_->DontShowWizAgain(owner); }

// The tags are put back before attrib_ is released, and the null pointer is what tells the caller
// of ActiveAttrib that the wizard was cancelled. Nothing may change the column name box after the
// reset, since txtColName_Change follows attrib_ without a check.
void frmNewFieldWiz::cancelWizard()
{
    tags_->restore();
    attrib_.reset();
    closeWizard(QDialog::Rejected);
}
