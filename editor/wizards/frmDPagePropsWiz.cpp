/*
 * Builds the three steps of the datapage wizard and leaves their logic to CfrmDPagePropsWizHelper.
 * Leaving the General step forwards fills the review before moving, and Finish applies the changes
 * before it closes the wizard as accepted. The links reach the helper through helper_ when they
 * are clicked, so they can be wired before the helper exists. The helper is created after the
 * widgets, and its InitForm() runs last.
 */
#include "editor/wizards/frmDPagePropsWiz.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "editor/testrun/FormWidgets.h"
#include "editor/testrun/HotLink.h"
#include "editor/wizards/CfrmDPagePropsWizHelper.h"
#include "editor/wizards/StepStack.h"
#include "editor/wizards/WizardWidgets.h"
#include "errors/ExceptionHandler.h"

namespace {
// A function, because the base class takes the finished configuration in the initialiser list,
// before the constructor's body can run.
StepWizardBase::Config wizardConfig()
{
    StepWizardBase::Config c;
    c.windowName = QStringLiteral("frmDPagePropsWiz");
    // The step keys and link names used in the constructor have to agree with the rows of this
    // table, such as General with lnkNext2 and lnkBack2, since Enter is looked up by them.
    c.table = WizardNav::Table::DPageWizard;
    c.refocusAfterMove = false;
    c.dontShowCaption = QStringLiteral(
        "(Advanced) From now on, show me the standard Datapage Properties page instead of this wizard");
    return c;
}
}  // namespace

frmDPagePropsWiz::frmDPagePropsWiz(IEditorHost& host, std::shared_ptr<IUiDataPage> dpage, QWidget* owner)
    : StepWizardBase(wizardConfig(), owner), host_(host), dpage_(std::move(dpage))
{
    setWindowTitle(QStringLiteral("Datapage Properties Wizard"));
    using WizardWidgets::label;

    QWidget* welcome = addStep(
        QStringLiteral("Welcome"), QStringLiteral("Datapage Properties Wizard"),
        {QStringLiteral("The Datapage Properties Wizard guides you through setting up the basic  properties of a datapage.")});
    HotLink* next1 = addLink(welcome, QStringLiteral("lnkNext1"), QStringLiteral("Next>"), [this] { welcomeNext(); });
    next1->setBold(true);
    addLinkRow(welcome, {next1});

    QWidget* general = addStep(QStringLiteral("General"), QStringLiteral("Datapage Properties"),
                               {QStringLiteral("Enter a name and description of the datapage below.  These are how you "
                                               "can identify the datapage from the console.")});
    auto* form = new QFormLayout;
    txtDPageName_ = FormWidgets::lineEdit("txtDPageName", general);
    txtDescription_ = new QPlainTextEdit(general);
    txtDescription_->setObjectName(QStringLiteral("txtDescription"));
    txtDBName_ = FormWidgets::lineEdit("txtDBName", general);
    form->addRow(QStringLiteral("Datapage Name:"), txtDPageName_);
    form->addRow(QStringLiteral("Description (Opt.):"), txtDescription_);
    form->addRow(QStringLiteral("Database Name (Opt.):"), txtDBName_);
    form->addRow(label(QStringLiteral(
                           "Enter the name of the database that data extracted by this Datapage will go into.  Although "
                           "this value is optional, before a Datapage can run, you must specify a database name either "
                           "here or in in the Dataset connection string property.  If both are specified, this value "
                           "overrides."),
                       general));
    // The cast is unchecked and relies on addStep() giving the page a vertical box layout; the
    // same holds for the Finish step.
    static_cast<QVBoxLayout*>(general->layout())->addLayout(form);
    // The summary is filled before the move, so that the review step does not come up with the
    // texts of an earlier visit.
    addBackNextRow(general, 2, [this] { helper_->PrevTab(1); }, [this] {
        helper_->ShowSummary();
        helper_->NextTab(1);
    });

    QWidget* finish = addStep(QStringLiteral("Finish"), QStringLiteral("Completing the Datapage Properties Wizard"),
                              {QStringLiteral("You have successfully set up the basic Datapage properties.  Please review "
                                              "your settings below and click 'Finish' to complete the wizard.")});
    auto* summary = new QFormLayout;
    lblFinalizeDPageName_ = label({}, finish, QStringLiteral("lblFinalizeDPageName"));
    lblFinalizeDesc_ = label({}, finish, QStringLiteral("lblFinalizeDesc"));
    lblDBNameFinalize_ = label({}, finish, QStringLiteral("lblDBNameFinalize"));
    summary->addRow(QStringLiteral("Datapage Name:"), lblFinalizeDPageName_);
    summary->addRow(QStringLiteral("Description:"), lblFinalizeDesc_);
    summary->addRow(QStringLiteral("Database Name:"), lblDBNameFinalize_);
    static_cast<QVBoxLayout*>(finish->layout())->addLayout(summary);
    HotLink* back3 = addLink(finish, QStringLiteral("lnkBack3"), QStringLiteral("<Back"), [this] { helper_->PrevTab(1); });
    HotLink* fin = addLink(finish, QStringLiteral("lnkFinish"), QStringLiteral("Finish"), [this] {
        helper_->ApplyChanges();
        closeWizard(QDialog::Accepted);
    });
    fin->setBold(true);
    addLinkRow(finish, {back3, fin});

    // The description box is left out: it holds several lines, and Enter there is a line break.
    forwardEnter(txtDPageName_);
    forwardEnter(txtDBName_);
    connect(txtDPageName_, &QLineEdit::textChanged, this, [this] {
        errors::guard("frmDPagePropsWiz.txtDpageName_Change", errors::argValues(), [this] { txtDpageName_Change(); });
    });

    // The helper is a friend that works on this wizard's private widgets, so they must all exist
    // by now. The name box is connected already, so a name set by InitForm() updates the links
    // just as typing does.
    helper_ = std::make_unique<CfrmDPagePropsWizHelper>(*this);
    errors::guard("frmDPagePropsWiz.Form_Load", errors::argValues(), [this] { helper_->InitForm(); });
}

// Defined here because the header only declares the helper's class, and unique_ptr needs the
// complete type to delete it.
frmDPagePropsWiz::~frmDPagePropsWiz() = default;

void frmDPagePropsWiz::txtDpageName_Change()
{
    // The name is the only text passed as required, so an empty description or database name does
    // not hold up the step.
    applyRequired(QStringLiteral("lnkNext2"), QStringLiteral("lnkBack2"), {txtDPageName_->text()});
}

void frmDPagePropsWiz::DontShowWizAgain(QWidget* owner) { helper_->DontShowWizAgain(owner); }
