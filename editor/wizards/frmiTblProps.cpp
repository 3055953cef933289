/*
 * Shows and edits one dataset on three tabs: its name, row count and initialization string, its
 * destination table, and its metadata columns. The constructor connects the widgets and then calls
 * Form_Load to fill them from the entity; writeAll copies them back. The destination chooser and
 * the metadata widget manage their own controls, and this class passes values in and out and
 * listens to their change signals. Recounting the rows is the exception to that flow, because it
 * updates the entity at once.
 */
#include "editor/wizards/frmiTblProps.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "editor/shell/IEditorHost.h"
#include "editor/shell/IUiDataPage.h"
#include "editor/shell/IUiEntity.h"
#include "editor/testrun/FormWidgets.h"
#include "editor/testrun/HotLink.h"
#include "editor/wizards/DestinationChooser.h"
#include "editor/wizards/MetadataColumnsWidget.h"
#include "editor/wizards/WizardWidgets.h"
#include "errors/ExceptionHandler.h"
#include "platform/prompt/Prompter.h"
#include "platform/runtime/Variant.h"

frmiTblProps::frmiTblProps(IEditorHost& host, std::shared_ptr<IUiEntity> ent, QWidget* owner)
    : PropsDialog(host, "frmiTblProps", QStringLiteral("Dataset Properties"), owner), ent_(std::move(ent))
{
    auto* general = new QWidget(tabs_);
    general->setObjectName(QStringLiteral("General"));
    auto* g = new QVBoxLayout(general);
    txtName_ = FormWidgets::lineEdit("txtName", general);
    g->addWidget(txtName_);
    auto* line = new QFrame(general);
    line->setFrameShape(QFrame::HLine);
    g->addWidget(line);
    auto* gf = new QFormLayout;
    txtDescription_ = FormWidgets::lineEdit("txtDescription", general);
    gf->addRow(WizardWidgets::label(QStringLiteral("Description:"), general, QStringLiteral("lblDescription")), txtDescription_);
    txtOccurCount_ = FormWidgets::lineEdit("txtOccurCount", general);
    // Locked because the number comes from the entity or from a recount, not from typing. Both put
    // it in with QString::number, which is the form writeAll converts back.
    txtOccurCount_->setEnabled(false);
    cmdRecalcOccurCt_ = FormWidgets::button("cmdRecalcOccurCt", QStringLiteral("Recalculate..."), general);
    auto* occur = new QHBoxLayout;
    occur->addWidget(txtOccurCount_);
    occur->addWidget(cmdRecalcOccurCt_);
    gf->addRow(WizardWidgets::label(QStringLiteral("Times this Dataset Appears in the Datapage:"), general,
                                    QStringLiteral("lblOccurCountLabel")),
               occur);
    txtInitStr_ = new QPlainTextEdit(general);
    txtInitStr_->setObjectName(QStringLiteral("txtInitStr"));
    txtInitStr_->setEnabled(false);
    gf->addRow(WizardWidgets::label(QStringLiteral("Initialization String:"), general, QStringLiteral("lblInitStrLabel")),
               txtInitStr_);
    lnkEditInitStr_ = new HotLink(QStringLiteral("Edit (Advanced)"), general);
    lnkEditInitStr_->setObjectName(QStringLiteral("lnkEditInitStr"));
    gf->addRow(QString(), lnkEditInitStr_);
    g->addLayout(gf);
    g->addStretch(1);
    tabs_->addTab(general, QStringLiteral("General"));

    auto* database = new QWidget(tabs_);
    database->setObjectName(QStringLiteral("Database"));
    auto* d = new QVBoxLayout(database);
    chooser_ = new DestinationChooser(DestinationChooser::Mode::Dialog, QStringLiteral("frmiTblProps"), database);
    // The rule is a callback, so the data page's setting is read each time the chooser asks and
    // not fixed when the dialog opens.
    chooser_->setNameRule([this] { return ent_->DataPage()->CalcObjNames(); });
    d->addWidget(chooser_);
    chkAutoCalcColSize_ = WizardWidgets::checkBox(QStringLiteral("chkAutoCalcColSize"),
                                                  QStringLiteral("Automatically Calculate Column Size"), database);
    chkAutoCalcColSize_->setToolTip(QStringLiteral("Uncheck this option if you are loading data into an existing database "
                                                   "or if you want explicit control over column length."));
    d->addWidget(chkAutoCalcColSize_);
    d->addStretch(1);
    tabs_->addTab(database, QStringLiteral("Database"));

    auto* meta = new QWidget(tabs_);
    meta->setObjectName(QStringLiteral("Metadata"));
    auto* m = new QVBoxLayout(meta);
    m->addWidget(WizardWidgets::label(QStringLiteral("Select Metadata columns to include in the destination table at extraction."),
                                      meta));
    metadata_ = new MetadataColumnsWidget(QStringLiteral("frmiTblProps"), meta);
    m->addWidget(metadata_, 1);
    tabs_->addTab(meta, QStringLiteral("Metadata"));

    finishLayout(ButtonOrder::OkCancelApply, 480, 460);

    connect(txtName_, &QLineEdit::textChanged, this, markDirty("frmiTblProps.txtName_Change"));
    connect(txtDescription_, &QLineEdit::textChanged, this, markDirty("frmiTblProps.txtDescription_Change"));
    connect(chkAutoCalcColSize_, &QCheckBox::toggled, this, markDirty("frmiTblProps.chkAutoCalcColSize_Click"));
    connect(chooser_, &DestinationChooser::cnStrChanged, this, [this] { setIsDirty(true); });
    connect(chooser_, &DestinationChooser::tableChanged, this, [this] { setIsDirty(true); });
    connect(metadata_, &MetadataColumnsWidget::boxClicked, this, [this] { setIsDirty(true); });
    // The one link works as a toggle. The first activation unlocks the box and changes the caption
    // to OK, the next locks it and restores the caption. OK stores nothing by itself: writeAll
    // reads the text whether the box is locked or not.
    connect(lnkEditInitStr_, &HotLink::linkActivated, this, [this] {
        errors::guard("frmiTblProps.lnkEditInitStr_BeforeLink(Cancel)", errors::argValues(false), [this] {
            txtInitStr_->setEnabled(!txtInitStr_->isEnabled());
            lnkEditInitStr_->setCaption(txtInitStr_->isEnabled() ? QStringLiteral("OK") : QStringLiteral("Edit (Advanced)"));
        });
    });
    connect(cmdRecalcOccurCt_, &QPushButton::clicked, this, [this] {
        errors::guard("frmiTblProps.cmdRecalcOccurCt_Click", errors::argValues(), [this] { RecalcOccurCt(); });
    });
    // Runs after the connections, so filling the boxes can mark the dialog dirty; Form_Load resets
    // the mark as its last step.
    Form_Load();
}

frmiTblProps::~frmiTblProps() = default;

void frmiTblProps::Form_Load()
{
    errors::guard("frmiTblProps.Form_Load", errors::argValues(), [this] {
        WizardWidgets::centreOnScreen(this);
        txtName_->setText(ent_->EntityName());
        txtDescription_->setText(ent_->Description());
        // The stored name keeps its form until the store it belongs to is known.
        chooser_->setTableNameRaw(ent_->TableName());
        txtInitStr_->setPlainText(ent_->InitString());
        txtOccurCount_->setText(QString::number(ent_->OccurCount()));
        chkAutoCalcColSize_->setChecked(ent_->AutoCalcColumnSize());
        chooser_->loadDialog(ent_->DBConnStr());
        // Must follow loadDialog, which receives the connection string; the raw table name set
        // above is only now brought under the naming rule.
        chooser_->applyTableRule();
        metadata_->LoadMetaFields();
        // The list has to be loaded first, since ticking the entity's selected columns needs the
        // rows to be there.
        metadata_->CheckSelectedMetaFields(ent_->SelectedMetaFields());
        setIsDirty(false);
    });
}

// Counts the rows with a scratch entity that starts at the current selection, so the edited
// dataset is not used for the trial run. The position is read after ShowEntity, and the two calls
// should keep that order. If the host refuses because the page is unread, nothing changes. The
// same holds for a result of zero or less, which leaves the count, the initialization string and
// the dirty mark alone.
void frmiTblProps::RecalcOccurCt()
{
    GM_TRY {
        if (host_.refuseUnreadPage(QStringLiteral("No rows were counted.")))
            return;
        host_.ShowEntity();
        std::shared_ptr<IUiEntity> scratch = host_.newScratchEntity();
        scratch->setstartPos(host_.CurrSelectionPos());
        const qint32 count = host_.runRowCountDialog(this, scratch);
        WizardWidgets::pump();
        if (count > 0) {
            txtOccurCount_->setText(QString::number(count));
            // The entity needs the new count before CalcInitStr is called on it. With a result of
            // 12, the box shows 12, the entity holds 12 and the string is then worked out from the
            // page source. The count is thus in the entity before Apply, while the new string
            // waits in its box for writeAll and replaces text edited there by hand.
            ent_->setOccurCount(count);
            txtInitStr_->setPlainText(ent_->CalcInitStr(host_.SourceText()));
            setIsDirty(true);
        }
    }
    GM_CATCH("frmiTblProps.RecalcOccurCt")
}

// Copies the widgets into the entity. The row count is the one value that needs converting from
// text; the rest are taken as they stand, with table name and connection string both coming from
// the chooser so that they belong together.
void frmiTblProps::writeAll()
{
    // Every conversion first, so a refused value writes nothing at all.
    const qint32 occurCount = rt::CLng(Variant(txtOccurCount_->text()));
    ent_->setEntityName(txtName_->text());
    ent_->setDescription(txtDescription_->text());
    ent_->setTableName(chooser_->tableName());
    ent_->setInitString(txtInitStr_->toPlainText());
    ent_->setOccurCount(occurCount);
    ent_->setAutoCalcColumnSize(chkAutoCalcColSize_->isChecked());
    ent_->setDBConnStr(chooser_->connectionString());
    // There is no setter for the metadata columns: the entity's own collection is passed in, and
    // the widget fills it with the ticked ones.
    metadata_->GetCheckedMetaFields(ent_->SelectedMetaFields());
}

// An empty text from the chooser means that it has no objection to the chosen store. Otherwise the
// text is shown to the user here, so a true result tells the caller that the message has already
// been given.
bool frmiTblProps::refused() const
{
    const QString refusal = chooser_->storeRefusal();
    if (refusal.isEmpty())
        return false;
    prompt::Prompter::current().messageBox(refusal);
    return true;
}
