/*
 * Fills a tabbed dialog from one web control: its id, type, maximum length and value, its two
 * submit fragments and its HTML. The constructor builds the tabs with fixed captions and needs no
 * control. setWebCtrl then stores the control and runs load, which copies the properties into the
 * boxes and picks the type caption in a switch. For the two list kinds load swaps the plain value
 * for the lines PopulateOptions builds. Data flows from the control to the boxes only, so typing
 * in a box does not change the control.
 */
#include "editor/webtools/frmFormCtrlProps.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include "editor/webtools/FormPropsParts.h"
#include "errors/ExceptionHandler.h"
#include "platform/runtime/Dictionary.h"
#include "shared/webpage/CtrlType.h"
#include "shared/webpage/WebCtrl.h"

namespace {

QPlainTextEdit* textBox(const char* name, QWidget* parent)
{
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

}  // namespace

// Each widget is given a parent or goes into a layout, so Qt deletes it with the dialog and the
// raw member pointers need no cleanup. The header gives those pointers no initial value, so they
// must all be assigned here before load can use them.
frmFormCtrlProps::frmFormCtrlProps(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Control Properties"));
    auto* tabs = new QTabWidget(this);

    auto* general = new QWidget(tabs);
    txtName_ = new QLineEdit(general);
    txtName_->setObjectName(QStringLiteral("txtName"));
    lblCtrlType_ = new QLabel(QStringLiteral("Type:"), general);
    lblCtrlType_->setObjectName(QStringLiteral("lblCtrlType"));
    lblMaxLen_ = new QLabel(QStringLiteral("Max Length:"), general);
    lblMaxLen_->setObjectName(QStringLiteral("lblMaxLen"));
    txtValue_ = textBox("txtValue", general);
    auto* g = new QVBoxLayout(general);
    g->addWidget(txtName_);
    g->addWidget(lblCtrlType_);
    g->addWidget(lblMaxLen_);
    auto* lblValue = new QLabel(QStringLiteral("Value(s):"), general);
    lblValue->setObjectName(QStringLiteral("lblValue"));
    g->addWidget(lblValue);
    g->addWidget(txtValue_);
    tabs->addTab(general, QStringLiteral("General"));

    auto* param = new QWidget(tabs);
    rtbQueryParm_ = textBox("rtbQueryParm", param);
    rtbXMLParm_ = textBox("rtbXMLParm", param);
    auto* p = new QVBoxLayout(param);
    auto* intro = new QLabel(
        QStringLiteral("Tallowind can be used to automate form submission by representing form data with one of two formats: "),
        param);
    intro->setWordWrap(true);
    p->addWidget(intro);
    p->addWidget(new QLabel(QStringLiteral("Querystring Format:"), param));
    p->addWidget(rtbQueryParm_);
    p->addWidget(new QLabel(QStringLiteral("XML Format:"), param));
    p->addWidget(rtbXMLParm_);
    tabs->addTab(param, QStringLiteral("Package Parameter"));

    rtbSource_ = FormPropsParts::addSourceTab(tabs);
    FormPropsParts::addCloseButton(this, tabs, "frmFormCtrlProps.cmdOK_Click", QSize(480, 400));
}

// Shares ownership, so the control lives at least as long as the dialog holds it. A null control
// is stored as well, but load then returns at once and leaves the boxes as they are.
void frmFormCtrlProps::setWebCtrl(std::shared_ptr<WebCtrl> ctrl)
{
    ctrl_ = std::move(ctrl);
    load();
}

// The dictionary's key is the option's value and its item the visible text. With key "us", item
// "United States" and a control value of "us", the line is "United States: us (Selected)" plus CR
// LF; a key "ca" beside it gets no mark. The comparison is exact, so "US" would not match "us".
QString frmFormCtrlProps::PopulateOptions()
{
    GM_TRY {
        QString out;
        auto options = ctrl_ ? ctrl_->Options() : nullptr;
        if (!options || options->count() == 0)
            return out;
        for (qsizetype i = 0; i < options->count(); ++i) {
            const QString key = options->keyAt(i).toString();
            QString line = options->itemAt(i).toString() + QStringLiteral(": ") + key;
            if (key == ctrl_->Value())
                line += QStringLiteral(" (Selected)");
            out += line + QStringLiteral("\r\n");
        }
        return out;
    }
    GM_TOP_CATCH("frmFormCtrlProps.PopulateOptions")
    return QString();
}

// The order matters: the general value and length are written first, and the switch at the end
// overwrites them for the kinds that need something else.
void frmFormCtrlProps::load()
{
    if (!ctrl_)
        return;
    GM_TRY {
        txtValue_->setEnabled(true);
        txtName_->setText(ctrl_->Id());
        setWindowTitle(FormPropsParts::caption(ctrl_->Id(), QStringLiteral("Control Properties")));
        lblMaxLen_->setText(lblMaxLen_->text() + QLatin1Char(' ') + QString::number(ctrl_->MaxLength()));
        txtValue_->setPlainText(ctrl_->Value());
        rtbQueryParm_->setPlainText(ctrl_->BuildQuerystringParam(true));
        rtbXMLParm_->setPlainText(ctrl_->BuildXMLNode(true));
        rtbSource_->setPlainText(ctrl_->ToString());
        auto kind = [this](const char* text) { lblCtrlType_->setText(QString::fromLatin1(text)); };
        switch (ctrl_->ControlType()) {
        // The switch has no default, so a type without a case leaves the label alone, and a new
        // dialog then shows just "Type:".
        case CtrlType::Password: kind("Type: Password"); break;
        case CtrlType::File: kind("Type: File"); break;
        case CtrlType::Hidden: kind("Type: Hidden"); break;
        case CtrlType::TextBox: kind("Type: TextBox"); break;
        case CtrlType::TextArea: kind("Type: TextArea"); break;
        case CtrlType::RadioButton:
        case CtrlType::CheckBox:
            kind(ctrl_->ControlType() == CtrlType::RadioButton ? "Type: Radio Button" : "Type: Checkbox");
            // These have no maximum length: the label reads "NA", not "0".
            lblMaxLen_->setText(QStringLiteral("Max Length: NA"));
            break;
        case CtrlType::ListBox:
            // Replaces the plain value written before the switch, so that all options show and not
            // just the chosen one.
            txtValue_->setPlainText(PopulateOptions());
            kind("Type: Listbox");
            break;
        case CtrlType::DropdownList:
            kind("Type: Dropdown List");
            txtValue_->setPlainText(PopulateOptions());
            break;
        case CtrlType::StdButton: kind("Type: Button"); break;
        case CtrlType::SubmitButton: kind("Type: Submit Button"); break;
        case CtrlType::ResetButton: kind("Type: Reset Button"); break;
        case CtrlType::ImageButton: kind("Type: Image Button"); break;
        }
    }
    GM_TOP_CATCH("frmFormCtrlProps.Form_Load")
}
