/*
 * Builds the five pages of the wizard in one constructor and wires their links, while the work
 * behind the links is done by a helper object that reads this window's boxes as a friend. Control
 * runs from a link's lambda to the helper, which moves between the tabs or writes the dataset on
 * the last page. Edits take another path: a changed name or destination calls requiredGeneral or
 * requiredDatabase, which set the Next and Back links of that page again. The helper is created
 * after the pages and connections, so nothing that runs earlier in the constructor may use it.
 */
#include "editor/wizards/frmiTblPropsWiz.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "editor/shell/IUiDataPage.h"
#include "editor/shell/IUiEntity.h"
#include "editor/testrun/FormWidgets.h"
#include "editor/testrun/HotLink.h"
#include "editor/wizards/CfrmiTblPropsWizHelper.h"
#include "editor/wizards/DestinationChooser.h"
#include "editor/wizards/MetadataColumnsWidget.h"
#include "editor/wizards/StepStack.h"
#include "editor/wizards/WizardWidgets.h"
#include "errors/ExceptionHandler.h"

namespace {
StepWizardBase::Config wizardConfig()
{
    StepWizardBase::Config c;
    c.windowName = QStringLiteral("frmiTblPropsWiz");
    c.table = WizardNav::Table::DSetWizard;
    c.refocusAfterMove = true;
    c.dontShowCaption =
        QStringLiteral("(Advanced) From now on, show me the standard Dataset Properties page instead of this wizard");
    return c;
}
}  // namespace

// The order here matters: pages first, then the signal connections, then a first check of the
// required boxes, and the helper last. The link lambdas hold this and look up helper_ when
// clicked, so they can be created while helper_ is still null.
frmiTblPropsWiz::frmiTblPropsWiz(IEditorHost& host, std::shared_ptr<IUiEntity> ent, QWidget* owner)
    : StepWizardBase(wizardConfig(), owner), host_(host), ent_(std::move(ent))
{
    setWindowTitle(QStringLiteral("Dataset Configuration Wizard"));
    // With CustomizeWindowHint Qt shows just the title bar parts that are asked for, so the title
    // and close hints have to be named as well.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) &
                   ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    QWidget* welcome = addStep(
        QStringLiteral("Welcome"), QStringLiteral("Dataset Configuration Wizard"),
        {QStringLiteral("The Dataset Properties Wizard guides you through setting up the properties of a Dataset.")});
    HotLink* next1 = addLink(welcome, QStringLiteral("lnkNext1"), QStringLiteral("Next>"), [this] { welcomeNext(); });
    next1->setBold(true);
    addLinkRow(welcome, {next1});

    QWidget* general = addStep(QStringLiteral("General"), QStringLiteral("Dataset Name"),
                               {QStringLiteral("Enter a display name and description of the Dataset.")});
    auto* gf = new QFormLayout;
    txtName_ = FormWidgets::lineEdit("txtName", general);
    txtDescription_ = FormWidgets::lineEdit("txtDescription", general);
    gf->addRow(QStringLiteral("Dataset Name:"), txtName_);
    gf->addRow(QStringLiteral("Description:"), txtDescription_);
    // The cast is unchecked and relies on addStep giving the page a QVBoxLayout. With another
    // layout type there the behaviour is undefined.
    static_cast<QVBoxLayout*>(general->layout())->addLayout(gf);
    addBackNextRow(general, 2, [this] { helper_->PrevTab(1); }, [this] { helper_->GeneralNext(); });

    QWidget* database = addStep(QStringLiteral("Database"), QStringLiteral("Destination Datastore"),
                                {QStringLiteral("Where do you wish to extract the Dataset to?  Specify a data connection "
                                                "and the name of the Table that you wish to extract to.")});
    chooser_ = new DestinationChooser(DestinationChooser::Mode::Wizard, QStringLiteral("frmiTblPropsWiz"), database);
    // Passed as a lambda, so CalcObjNames is asked each time the chooser applies the rule and not
    // once while the wizard is built.
    chooser_->setNameRule([this] { return ent_->DataPage()->CalcObjNames(); });
    addToStep(database, chooser_);
    chkAutoCalcColSize_ = WizardWidgets::checkBox(QStringLiteral("chkAutoCalcColSize"),
                                                  QStringLiteral("Automatically Calculate Column Sizes (default)"), database);
    chkAutoCalcColSize_->setToolTip(QStringLiteral("Uncheck this option if you are loading data into an existing database "
                                                   "or if you want explicit control over column length."));
    addToStep(database, chkAutoCalcColSize_);
    addBackNextRow(database, 3, [this] { helper_->PrevTab(1); }, [this] { helper_->DatabaseNext(); });

    QWidget* meta = addStep(QStringLiteral("Metadata"), QStringLiteral("Metadata Columns"),
                            {QStringLiteral("Do you need data quality, source, or version information?  Select Metadata "
                                            "to include the destination table."),
                             QStringLiteral("Select columns to include from the Metabase.  You may wish to include IDs so "
                                            "that you can reference back to the Metabase's additional metatdata.")});
    metadata_ = new MetadataColumnsWidget(QStringLiteral("CfrmiTblPropsWizHelper"), meta);
    addToStep(meta, metadata_);
    // No required check covers this page, so its Next is set bold here, while the Next links of
    // the name and destination pages go through applyRequired.
    addBackNextRow(meta, 4, [this] { helper_->PrevTab(1); }, [this] { helper_->NextTab(1); })->setBold(true);

    QWidget* finish = addStep(QStringLiteral("Finish"), QStringLiteral("Completing the Dataset Configuration Wizard"),
                              {QStringLiteral("You have successfully configured the Dataset.  Click 'Finish' to "
                                              "complete the wizard and commit your changes to the Dataset.")});
    HotLink* back5 = addLink(finish, QStringLiteral("lnkBack5"), QStringLiteral("<Back"), [this] { helper_->PrevTab(1); });
    // Changes are written before the window closes. An exception that leaves ApplyChanges skips
    // closeWizard, so the wizard is not accepted with the dataset half written.
    HotLink* fin = addLink(finish, QStringLiteral("lnkFinish5"), QStringLiteral("Finish"), [this] {
        helper_->ApplyChanges();
        closeWizard(QDialog::Accepted);
    });
    fin->setBold(true);
    addLinkRow(finish, {back5, fin});

    forwardEnter(txtName_);
    forwardEnter(chooser_->txtTblName());
    forwardEnter(chooser_->txtCnStr());
    forwardEnter(chooser_->txtExcelFileName());
    swallowEnter(txtDescription_);
    connect(txtName_, &QLineEdit::textChanged, this, [this] {
        errors::guard("frmiTblPropsWiz.txtName_Change", errors::argValues(), [this] { requiredGeneral(); });
    });
    // requiredDatabase reads the connection string, the table name and the kind of store, so a
    // change in any of the three has to run it again.
    connect(chooser_, &DestinationChooser::cnStrChanged, this, [this] { requiredDatabase(); });
    connect(chooser_, &DestinationChooser::tableChanged, this, [this] { requiredDatabase(); });
    connect(chooser_, &DestinationChooser::kindChanged, this, [this] { requiredDatabase(); });
    // Sets the links for the boxes as they stand now. Both checks use widgets alone, which is why
    // they can run before helper_ exists.
    requiredGeneral();
    requiredDatabase();

    // The helper gets the finished window. Text that InitForm puts into the name box passes
    // through the textChanged connection above, so the links follow the loaded values.
    helper_ = std::make_unique<CfrmiTblPropsWizHelper>(*this);
    errors::guard("frmiTblPropsWiz.Form_Load", errors::argValues(), [this] { helper_->InitForm(); });
}

// Defined here because the header just declares CfrmiTblPropsWizHelper, and unique_ptr needs the
// complete type to delete it.
frmiTblPropsWiz::~frmiTblPropsWiz() = default;

void frmiTblPropsWiz::requiredGeneral()
{
    applyRequired(QStringLiteral("lnkNext2"), QStringLiteral("lnkBack2"), {txtName_->text()});
}

void frmiTblPropsWiz::requiredDatabase()
{
    // A file store's empty box leaves Next enabled: Next itself says that a
    // file is needed, where a disabled link would say nothing.
    const QString store = chooser_->fileStoreChosen() ? QStringLiteral("file") : chooser_->connectionString();
    // For table Orders a file store passes Orders and file, so both entries are filled even when
    // no file is chosen. A database without a connection string passes Orders and an empty text.
    applyRequired(QStringLiteral("lnkNext3"), QStringLiteral("lnkBack3"), {chooser_->tableName(), store});
}

void frmiTblPropsWiz::DontShowWizAgain(QWidget* owner) { helper_->DontShowWizAgain(owner); }
