/*
 * Edits one field through a tabbed dialog that works on widget copies of its values. The
 * constructor builds the tabs, connects the change handlers and then runs Form_Load, which copies
 * the field into the widgets; writeAll converts the boxes and copies them back. Tags and position
 * exist twice, in the tuning widget with its position label and in the manual boxes.
 * SetEditModeManual and SetEditModeAuto carry the values across whenever the override box is
 * toggled, and that box decides which set writeAll stores. The point that cancelling returns the
 * tags to is taken on loading and moved forward by applied.
 */
#include "editor/wizards/frmFldProps.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

#include "editor/shell/IUiAttrib.h"
#include "editor/shell/IUiDataPage.h"
#include "editor/shell/IUiEntity.h"
#include "editor/testrun/FormWidgets.h"
#include "editor/wizards/TagTuningWidget.h"
#include "editor/wizards/WizardWidgets.h"
#include "errors/ExceptionHandler.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/Variant.h"
#include "shared/rulesdb/Database.h"

namespace {
// Greys the background as well as disabling the box, by giving the palette's Base role the Button
// colour. Enabling must therefore set white again, or the box would accept typing while still
// looking locked.
void setBoxEnabled(QLineEdit* e, bool on)
{
    e->setEnabled(on);
    QPalette p = e->palette();
    p.setColor(QPalette::Base, on ? QColor(Qt::white) : e->palette().color(QPalette::Button));
    e->setPalette(p);
}
}  // namespace

// The keyword travels as the combo item's data and is what the field stores, so display texts can
// be reworded freely, while a changed keyword no longer matches fields that already hold it. URL,
// RXMATCH and TEXTTOHTMLEXCEPT are also spelled out in ConfigColTypeParam and must be changed in
// both places. The list is built on the first call and handed out by reference.
const QList<QPair<QString, QString>>& frmFldProps::filterRows()
{
    static const QList<QPair<QString, QString>> rows{
        {"Raw - Default", "RAW"},
        {"Text Only (HTML Tags Removed)", "TEXTONLY"},
        {"Html to Text (<BR>, <P>, <LI> tags preserved as CrLf)", "FORMATTEDTEXT"},
        {"Url (Relative paths become full urls)", "URL"},
        {"Email (No href or mailto: required)", "EMAIL"},
        {"US Phone Number (Tries to include extension, too)", "USPHONE"},
        {"Number (Any sequence of numbers and decimal points)", "NUMBER"},
        {"Remove things like &nbsp; and &amp;", "NOLITERALS"},
        {"Custom Match (Regular Expression)", "RXMATCH"},
        {"Remove HTML Comments and All HTML", "NOHTMLCOMMENTS"},
        {"Better HTML Tag Remover", "BETTERTEXTONLY"},
        {"Html to Text, but keep some tags (Comma Separated Exclusions)", "TEXTTOHTMLEXCEPT"},
    };
    return rows;
}

frmFldProps::frmFldProps(IEditorHost& host, std::shared_ptr<IUiAttrib> attrib, QWidget* owner)
    : PropsDialog(host, "frmFldProps", QStringLiteral("Field Properties"), owner), attrib_(std::move(attrib))
{
    auto* general = new QWidget(tabs_);
    general->setObjectName(QStringLiteral("General"));
    auto* g = new QFormLayout(general);
    txtName_ = FormWidgets::lineEdit("txtName", general);
    txtAttribText_ = FormWidgets::lineEdit("txtAttribText", general);
    // Holds the position as text and serves as storage too: SetEditModeManual and writeAll read
    // the number back from this label.
    lblStepVal_ = WizardWidgets::label({}, general, QStringLiteral("lblStepVal"));
    chkIsOptional_ = WizardWidgets::checkBox(QStringLiteral("chkIsOptional"), QStringLiteral("Optional"), general);
    g->addRow(txtName_);
    g->addRow(QStringLiteral("Sample Value:"), txtAttribText_);
    g->addRow(QStringLiteral("Order of Appearance within Dataset:"), lblStepVal_);
    g->addRow(chkIsOptional_);
    g->addRow(WizardWidgets::label(
        QStringLiteral("Select 'Optional' if this field is in some entity instances and not in others."), general));
    tabs_->addTab(general, QStringLiteral("General"));

    auto* database = new QWidget(tabs_);
    database->setObjectName(QStringLiteral("Database"));
    auto* d = new QFormLayout(database);
    txtColName_ = FormWidgets::lineEdit("txtColName", database);
    txtColSize_ = FormWidgets::lineEdit("txtColSize", database);
    chkIsPK_ = WizardWidgets::checkBox(QStringLiteral("chkIsPK"), QStringLiteral("Primary Key"), database);
    cboColType_ = new QComboBox(database);
    cboColType_->setObjectName(QStringLiteral("cboColType"));
    lblColTypeParm_ = WizardWidgets::label(QStringLiteral("Column Filter Parameter: "), database,
                                           QStringLiteral("lblColTypeParm"));
    txtColTypeParm_ = FormWidgets::lineEdit("txtColTypeParm", database);
    d->addRow(QStringLiteral("Column Name:"), txtColName_);
    d->addRow(QStringLiteral("Column Length:"), txtColSize_);
    d->addRow(chkIsPK_);
    d->addRow(QStringLiteral("Column Filter:"), cboColType_);
    d->addRow(lblColTypeParm_, txtColTypeParm_);
    tabs_->addTab(database, QStringLiteral("Database"));

    tags_ = new TagTuningWidget(TagTuningWidget::Mode::Dialog, QStringLiteral("frmFldProps"), host_, tabs_);
    tags_->setObjectName(QStringLiteral("Tags"));
    tags_->setAttrib(attrib_);
    // Reads the box at the moment the tuning widget asks, so a sample that was edited but not yet
    // applied is the one it gets.
    tags_->setSampleSource([this] { return txtAttribText_->text(); });
    tabs_->addTab(tags_, QStringLiteral("Tags"));

    auto* manual = new QWidget(tabs_);
    manual->setObjectName(QStringLiteral("ManualEdit"));
    auto* m = new QFormLayout(manual);
    chkEnableManual_ = WizardWidgets::checkBox(QStringLiteral("chkEnableManual"), QStringLiteral("Enable Manual Override"),
                                               manual);
    txtManualStartTag_ = FormWidgets::lineEdit("txtManualStartTag", manual);
    txtManualEndTag_ = FormWidgets::lineEdit("txtManualEndTag", manual);
    txtManualStep_ = FormWidgets::lineEdit("txtManualStep", manual);
    m->addRow(WizardWidgets::label(
        QStringLiteral("Setting the value on this page allows you to manually override the settings automatically "
                       "calculated by the Wendrake.  You should not override these settings unless you have an "
                       "advanced understanding of how Glenmarrow uses them. "),
        manual));
    m->addRow(chkEnableManual_);
    m->addRow(QStringLiteral("Start Tag:"), txtManualStartTag_);
    m->addRow(QStringLiteral("End Tag:"), txtManualEndTag_);
    m->addRow(QStringLiteral("Position:"), txtManualStep_);
    tabs_->addTab(manual, QStringLiteral("Tags (Manual)"));

    finishLayout(ButtonOrder::ApplyCancelOk, 460, 430);

    connect(txtName_, &QLineEdit::textChanged, this, markDirty("frmFldProps.txtName_Change"));
    connect(txtColSize_, &QLineEdit::textChanged, this, markDirty("frmFldProps.txtColSize_Change"));
    connect(chkIsOptional_, &QCheckBox::toggled, this, markDirty("frmFldProps.chkIsOptional_Click"));
    connect(tags_, &TagTuningWidget::changed, this, [this] { setIsDirty(true); });
    connect(txtColName_, &QLineEdit::textChanged, this, [this] {
        errors::guard("frmFldProps.txtColName_Change", errors::argValues(), [this] { txtColName_Change(); });
    });
    connect(cboColType_, &QComboBox::currentIndexChanged, this, [this] {
        errors::guard("frmFldProps.cboColType_Change", errors::argValues(), [this] { ConfigColTypeParam(); });
    });
    connect(chkEnableManual_, &QCheckBox::toggled, this, [this](bool on) {
        errors::guard("frmFldProps.chkEnableManual_Click(Value)", errors::argValues(on ? 1 : 0), [this, on] {
            if (on)
                SetEditModeManual();
            else
                SetEditModeAuto();
        });
    });
    // Must come last: loading fills widgets whose handlers are already connected, so those
    // handlers run and may mark the dialog dirty. Form_Load clears that mark at its end.
    Form_Load();
}

frmFldProps::~frmFldProps() = default;

void frmFldProps::Form_Load()
{
    errors::guard("frmFldProps.Form_Load", errors::argValues(), [this] {
        loading_ = true;
        tags_->setLoading(true);
        WizardWidgets::centreOnScreen(this);
        // This has to precede the loading below. SetEditModeAuto copies the manual boxes, still
        // empty at this point, over the tags and the position label; run later, it would wipe the
        // field's loaded values. The signal is blocked so that the mode is set by the direct call
        // alone.
        if (!attrib_->EnableManualEdit()) {
            QSignalBlocker block(chkEnableManual_);
            chkEnableManual_->setChecked(false);
            SetEditModeAuto();
        }
        tags_->captureRestoreValues();
        txtName_->setText(attrib_->DisplayName());
        txtAttribText_->setText(attrib_->AttributeText());
        tags_->setStartTag(attrib_->StartTag());
        tags_->setEndTag(attrib_->EndTag());
        lblStepVal_->setText(QString::number(attrib_->Step()));
        txtColName_->setText(attrib_->ColumnName());
        txtColSize_->setText(QString::number(attrib_->ColumnSize()));
        chkIsPK_->setChecked(attrib_->IsPK());
        tags_->load();
        {
            // An added item would be selected at once; nothing is chosen until the keyword says so.
            QSignalBlocker block(cboColType_);
            cboColType_->clear();
            for (const auto& r : filterRows())
                cboColType_->addItem(r.first, r.second);
            cboColType_->setCurrentIndex(-1);
        }
        // The combo stands at -1 here, so a stored keyword without a matching row leaves no filter
        // chosen.
        SelectComboItem(attrib_->ColumnType());
        txtColTypeParm_->setText(attrib_->ColumnTypeParameter());
        // Called directly because SelectComboItem raises no index change when it finds no row, and
        // the caption and parameter box would then keep their initial state.
        ConfigColTypeParam();
        chkIsOptional_->setChecked(attrib_->IsOptional());
        // The manual case waits until the tags and the position label are filled, since
        // SetEditModeManual copies from them into the manual boxes.
        if (attrib_->EnableManualEdit()) {
            QSignalBlocker block(chkEnableManual_);
            chkEnableManual_->setChecked(true);
            SetEditModeManual();
        }
        loading_ = false;
        tags_->setLoading(false);
        setIsDirty(false);
    });
    // Repeated outside the guarded body, because a load that stopped partway would not have
    // reached the same two lines there.
    loading_ = false;
    tags_->setLoading(false);
}

// When the data page calculates object names, the typed text is replaced by what MakeName returns
// for the entity's connection string. Form_Load fills the box through the same signal, so a stored
// name can be reshaped as soon as the dialog opens.
void frmFldProps::txtColName_Change()
{
    if (attrib_->UIEntity()->DataPage()->CalcObjNames()) {
        const QString made = Database().MakeName(txtColName_->text(), attrib_->UIEntity()->DBConnStr());
        // Calling setText with a different name raises textChanged again and re-enters this
        // method. The comparison ends that recursion once MakeName gives back the text it was
        // handed; without it the cursor would also jump to the end on each keystroke.
        if (made != txtColName_->text()) {
            txtColName_->setText(made);
            txtColName_->setCursorPosition(int(made.size()));
        }
    }
    setIsDirty(true);
}

// The caption doubles as the switch: a filter that takes a parameter gets a caption and an enabled
// box, the others get an empty caption and a disabled box. RXMATCH, for example, enables the box,
// while RAW blanks the label and locks it. Text already in the box is kept, so switching back
// finds it again, and writeAll stores it whichever filter is chosen.
void frmFldProps::ConfigColTypeParam()
{
    GM_TRY {
        const QString v = GetComboSelectedValue().toUpper();
        QString caption;
        if (v == QLatin1String("URL"))
            caption = QStringLiteral("Static Relative Url (optional)");
        else if (v == QLatin1String("RXMATCH"))
            caption = QStringLiteral("Regular Expression to Match (required)");
        else if (v == QLatin1String("TEXTTOHTMLEXCEPT"))
            caption = QStringLiteral("Comma Separated List of Tags to Ignore (required)");
        lblColTypeParm_->setText(caption);
        txtColTypeParm_->setEnabled(!caption.isEmpty());
    }
    GM_CATCH("frmFldProps.ConfigColTypeParam")
}

// With no row chosen the result is a null string, which ConfigColTypeParam treats as a filter
// without a parameter and writeAll stores as the column type.
QString frmFldProps::GetComboSelectedValue() const
{
    const int i = cboColType_->currentIndex();
    return i < 0 ? QString() : cboColType_->itemData(i).toString();
}

// Looks for the keyword in the item data, not in the visible text, and respects case: "RXMATCH"
// finds its row, "rxmatch" does not. A miss leaves the current choice as it was.
void frmFldProps::SelectComboItem(const QString& value)
{
    GM_TRY {
        const int i = cboColType_->findData(value, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (i >= 0)
            cboColType_->setCurrentIndex(i);
    }
    GM_CATCH("frmFldProps.SelectComboItem(cmb,value)", QStringLiteral("cboColType"), value)
}

// Hands the tags over to the manual page. The Tags tab is locked so that only one set can be
// edited, and the manual boxes start from the tuned tags and the current position, replacing what
// they held before.
void frmFldProps::SetEditModeManual()
{
    GM_TRY {
        tabs_->setTabEnabled(tabs_->indexOf(tags_), false);
        for (QLineEdit* e : {txtManualStartTag_, txtManualEndTag_, txtManualStep_})
            setBoxEnabled(e, true);
        txtManualStartTag_->setText(tags_->startTag());
        txtManualEndTag_->setText(tags_->endTag());
        txtManualStep_->setText(lblStepVal_->text());
    }
    GM_CATCH("frmFldProps.SetEditModeManual")
}

// The reverse copy: text typed by hand becomes the tuning widget's tags, so unticking the override
// keeps the typed values. Both lengths are set to the full size of the text; a start tag of "<td>"
// gives a start length of 4. The position goes back to the label unchecked, and writeAll converts
// it later.
void frmFldProps::SetEditModeAuto()
{
    GM_TRY {
        tabs_->setTabEnabled(tabs_->indexOf(tags_), true);
        for (QLineEdit* e : {txtManualStartTag_, txtManualEndTag_, txtManualStep_})
            setBoxEnabled(e, false);
        tags_->setStartTag(txtManualStartTag_->text());
        tags_->setEndTag(txtManualEndTag_->text());
        tags_->setStartLength(qint32(txtManualStartTag_->text().size()));
        tags_->setEndLength(qint32(txtManualEndTag_->text().size()));
        lblStepVal_->setText(txtManualStep_->text());
    }
    GM_CATCH("frmFldProps.SetEditModeAuto")
}

void frmFldProps::writeAll()
{
    // Every conversion first, so a refused value writes nothing at all.
    const qint16 step = rt::CInt(Variant(lblStepVal_->text()));
    const qint32 columnSize = rt::CLng(Variant(txtColSize_->text()));
    const bool manual = chkEnableManual_->isChecked();
    // The manual position is converted only while the override is on, so leftover text in a locked
    // box cannot block an Apply.
    const qint16 manualStep = manual ? rt::CInt(Variant(txtManualStep_->text())) : qint16(0);

    attrib_->setDisplayName(txtName_->text());
    attrib_->setAttributeText(txtAttribText_->text());
    attrib_->setStep(step);
    attrib_->setColumnName(txtColName_->text());
    attrib_->setColumnSize(columnSize);
    attrib_->setIsPK(chkIsPK_->isChecked());
    attrib_->setColumnType(GetComboSelectedValue());
    attrib_->setColumnTypeParameter(txtColTypeParm_->text());
    attrib_->setIsOptional(chkIsOptional_->isChecked());
    attrib_->setEnableManualEdit(manual);
    // The manual position is written after the general one and wins. If the label shows 3 and the
    // manual box 5, the step is set to 3 above and ends as 5. The minimum lengths equal the whole
    // typed tags here.
    if (attrib_->EnableManualEdit()) {
        attrib_->setStartTag(txtManualStartTag_->text());
        attrib_->setEndTag(txtManualEndTag_->text());
        attrib_->setStartTagMinLength(qint32(txtManualStartTag_->text().size()));
        attrib_->setEndTagMinLength(qint32(txtManualEndTag_->text().size()));
        attrib_->setStep(manualStep);
    } else {
        tags_->writeTags();
        // Set again after writeTags, so the label's position is the last one written in this
        // branch.
        attrib_->setStep(step);
    }
}

void frmFldProps::applied() { tags_->captureRestoreValues(); }

// Only the tags need undoing here, because the dialog's other boxes reach the field through
// writeAll alone.
void frmFldProps::cancelled() { tags_->restore(); }
