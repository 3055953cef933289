/*
 * Lays out the two tabs of the datapage dialog, fills their boxes from the datapage and copies
 * them back in writeAll(). The constructor builds the widgets, finishes the layout, connects the
 * change signals and only then loads. Between loading and writing the boxes alone hold the user's
 * edits, so the datapage keeps its old values until writeAll() runs.
 */
#include "editor/wizards/frmDPageProps.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTabWidget>

#include "editor/shell/IUiDataPage.h"
#include "editor/testrun/FormWidgets.h"
#include "editor/wizards/WizardWidgets.h"
#include "errors/ExceptionHandler.h"

namespace {
QFrame* separator(QWidget* parent)
{
    auto* f = new QFrame(parent);
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}
}  // namespace

// The datapage must not be null: Form_Load() reads it at the end of this constructor without a
// check. The dialog shares ownership, so the datapage lives at least as long as the dialog.
frmDPageProps::frmDPageProps(IEditorHost& host, std::shared_ptr<IUiDataPage> dpage, QWidget* owner)
    : PropsDialog(host, "frmDPageProps", QStringLiteral("Options"), owner), dpage_(std::move(dpage))
{
    auto* general = new QWidget(tabs_);
    general->setObjectName(QStringLiteral("General"));
    auto* g = new QFormLayout(general);
    txtDPageName_ = FormWidgets::lineEdit("txtDPageName", general);
    g->addRow(txtDPageName_);
    g->addRow(separator(general));
    txtDescription_ = new QPlainTextEdit(general);
    txtDescription_->setObjectName(QStringLiteral("txtDescription"));
    g->addRow(QStringLiteral("Description:"), txtDescription_);
    // Identity and dates are labels rather than boxes, because they are shown but not edited.
    lblIDVal_ = WizardWidgets::label({}, general, QStringLiteral("lblIDVal"));
    g->addRow(QStringLiteral("ID:"), lblIDVal_);
    g->addRow(separator(general));
    txtURLVal_ = new QPlainTextEdit(general);
    txtURLVal_->setObjectName(QStringLiteral("txtURLVal"));
    txtURLVal_->setBackgroundRole(QPalette::Window);
    txtURLVal_->setMaximumHeight(60);
    g->addRow(QStringLiteral("URL:"), txtURLVal_);
    g->addRow(separator(general));
    lblCreatedVal_ = WizardWidgets::label({}, general, QStringLiteral("lblCreatedVal"));
    lblModifiedVal_ = WizardWidgets::label({}, general, QStringLiteral("lblModifiedVal"));
    g->addRow(QStringLiteral("Created:"), lblCreatedVal_);
    g->addRow(QStringLiteral("Modified:"), lblModifiedVal_);
    tabs_->addTab(general, QStringLiteral("General"));

    auto* database = new QWidget(tabs_);
    database->setObjectName(QStringLiteral("Database"));
    auto* d = new QFormLayout(database);
    txtDBName_ = FormWidgets::lineEdit("txtDBName", database);
    d->addRow(QStringLiteral("Database Name:"), txtDBName_);
    chkCalcObjNames_ = WizardWidgets::checkBox(QStringLiteral("chkCalcObjNames"),
                                               QStringLiteral("Auto-Check Data Object Names:"), database);
    d->addRow(chkCalcObjNames_);
    d->addRow(WizardWidgets::label(
        QStringLiteral("Use this option when putting data into an existing database or if you want explicit control "
                       "over the table and column names being used."),
        database));
    tabs_->addTab(database, QStringLiteral("Database"));

    finishLayout(ButtonOrder::OkCancelApply, 420, 400);

    connect(txtDPageName_, &QLineEdit::textChanged, this, markDirty("frmDPageProps.txtDpageName_Change"));
    connect(txtDescription_, &QPlainTextEdit::textChanged, this, markDirty("frmDPageProps.txtDescription_Change"));
    connect(txtDBName_, &QLineEdit::textChanged, this, markDirty("frmDPageProps.txtDBName_Change"));
    connect(chkCalcObjNames_, &QCheckBox::toggled, this, markDirty("frmDPageProps.chkCalcObjNames_Click"));
    // The change signals are already connected, so the filling fires them; Form_Load() deals with
    // that at its end.
    Form_Load();
}

frmDPageProps::~frmDPageProps() = default;

void frmDPageProps::Form_Load()
{
    errors::guard("frmDPageProps.Form_Load", errors::argValues(), [this] {
        // Centring measures the size the window has at this moment, so a resize after this would
        // leave it off centre.
        WizardWidgets::centreOnScreen(this);
        txtDPageName_->setText(dpage_->DisplayName());
        txtDescription_->setPlainText(dpage_->Description());
        lblIDVal_->setText(dpage_->DatapageId());
        txtURLVal_->setPlainText(dpage_->TemplateURL());
        // The dates are formatted for the user's locale for display only; nothing parses these
        // texts back.
        lblCreatedVal_->setText(QLocale().toString(dpage_->DateCreated(), QLocale::ShortFormat));
        lblModifiedVal_->setText(QLocale().toString(dpage_->DateModified(), QLocale::ShortFormat));
        txtDBName_->setText(dpage_->DBName());
        chkCalcObjNames_->setChecked(dpage_->CalcObjNames());
        // Has to stay last: setText() and setChecked() above emit change signals whenever a value
        // differs from the fresh widget's, and an untouched dialog would otherwise open marked as
        // changed.
        setIsDirty(false);
    });
}

void frmDPageProps::writeAll()
{
    // The texts go over as typed, without trimming or checks, so an emptied box writes an empty
    // string. A new editable box needs a line here and its counterpart in Form_Load().
    dpage_->setDisplayName(txtDPageName_->text());
    dpage_->setDescription(txtDescription_->toPlainText());
    dpage_->setTemplateURL(txtURLVal_->toPlainText());
    dpage_->setDBName(txtDBName_->text());
    dpage_->setCalcObjNames(chkCalcObjNames_->isChecked());
}
