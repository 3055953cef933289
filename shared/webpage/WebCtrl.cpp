#include "shared/webpage/WebCtrl.h"

#include "errors/ExceptionHandler.h"
#include "platform/html/HtmlDocument.h"
#include "shared/uri/HttpUtility.h"
#include "shared/webpage/ResponseWebForm.h"
#include "shared/webpage/WebPage.h"

WebCtrl::WebCtrl() = default;
WebCtrl::~WebCtrl() = default;

std::shared_ptr<Dictionary> WebCtrl::Options()
{
    if (!options_)
        options_ = std::make_shared<Dictionary>();
    return options_;
}

QString WebCtrl::GetCtrlTypeAsString() const
{
    switch (controlType_) {
    case CtrlType::Password: return QStringLiteral("Password");
    case CtrlType::File: return QStringLiteral("File");
    case CtrlType::Hidden: return QStringLiteral("Hidden");
    case CtrlType::TextBox: return QStringLiteral("Textbox");
    case CtrlType::TextArea: return QStringLiteral("Text Area");
    case CtrlType::RadioButton: return QStringLiteral("Option Button");
    case CtrlType::CheckBox: return QStringLiteral("Check Box");
    case CtrlType::ListBox: return QStringLiteral("List");
    case CtrlType::DropdownList: return QStringLiteral("Dropdown");
    case CtrlType::StdButton: return QStringLiteral("Button");
    case CtrlType::SubmitButton: return QStringLiteral("Submit");
    case CtrlType::ResetButton: return QStringLiteral("Reset");
    case CtrlType::ImageButton: return QStringLiteral("Image Button");
    }
    return {};
}

QString WebCtrl::GetSampleValue()
{
    if (!value_.isEmpty())
        return value_;
    switch (controlType_) {
    case CtrlType::Password: return QStringLiteral("MockCredential");
    case CtrlType::File: return QStringLiteral("C:\\Temp\\SampleFile.txt");
    case CtrlType::Hidden: return QStringLiteral("Sample_Hidden_Value");
    case CtrlType::TextBox:
    case CtrlType::TextArea: return QStringLiteral("Sample Text");
    case CtrlType::CheckBox: return QStringLiteral("on");
    case CtrlType::ListBox:
    case CtrlType::DropdownList: {
        const auto options = Options();
        if (options->count() == 0)
            return QStringLiteral("CA");
        return options->keyAt(0).toString();
    }
    case CtrlType::ImageButton: return QStringLiteral("2");
    case CtrlType::RadioButton:
    case CtrlType::StdButton:
    case CtrlType::SubmitButton:
    case CtrlType::ResetButton: break;
    }
    return {};
}

QString WebCtrl::BuildXMLNode(bool IncludeSampleData)
{
    const QString v = HttpUtility::EncodeXmlValue(IncludeSampleData ? GetSampleValue() : value_);
    const QString id = HttpUtility::EncodeXmlValue(id_);
    auto node = [&v](const QString& name) {
        return QStringLiteral("<ctrl id='") + name + QStringLiteral("' value='") + v + QStringLiteral("' />");
    };
    if (controlType_ == CtrlType::ImageButton)
        return node(id + QStringLiteral(".x")) + node(id + QStringLiteral(".y"));
    return node(id);
}

QString WebCtrl::BuildQuerystringParam(bool IncludeSampleData)
{
    const QString v = IncludeSampleData ? GetSampleValue() : value_;
    switch (controlType_) {
    case CtrlType::RadioButton:
        return id_;
    case CtrlType::ImageButton:
        return id_ + QStringLiteral(".x=") + v + QLatin1Char('&') + id_ + QStringLiteral(".y=") + v;
    default:
        return id_ + QLatin1Char('=') + v;
    }
}

void WebCtrl::LoadFromObject(const html::HtmlElement& htmlCtrl)
{
    GM_TRY {
        const auto form = parent_.lock();
        const auto page = form ? form->Parent() : nullptr;
        if (!page || htmlCtrl.isNull())
            raiseRuntime(91);
        elementPath_ = page->GetElementPath(htmlCtrl);
        const QString tag = html::asciiUpper(htmlCtrl.tagName());
        auto nameFirst = [&htmlCtrl] {
            const QString name = htmlCtrl.name();
            return name.isEmpty() ? htmlCtrl.id() : name;
        };
        if (tag == QLatin1String("INPUT")) {
            id_ = nameFirst();
            value_ = htmlCtrl.value();
            outerHtml_ = htmlCtrl.outerHTML();
            const QString type = html::asciiUpper(htmlCtrl.type());
            const struct {
                const char* type;
                CtrlType kind;
                bool hasMaxLength;
            } kinds[] = {
                {"TEXT", CtrlType::TextBox, true},         {"PASSWORD", CtrlType::Password, true},
                {"FILE", CtrlType::File, true},            {"HIDDEN", CtrlType::Hidden, true},
                {"RADIO", CtrlType::RadioButton, false},   {"CHECKBOX", CtrlType::CheckBox, false},
                {"SUBMIT", CtrlType::SubmitButton, false}, {"RESET", CtrlType::ResetButton, false},
                {"BUTTON", CtrlType::StdButton, false},    {"IMAGE", CtrlType::ImageButton, false},
            };
            for (const auto& k : kinds) {
                if (type == QLatin1String(k.type)) {
                    controlType_ = k.kind;
                    if (k.hasMaxLength)
                        maxLength_ = htmlCtrl.maxLength();
                    break;
                }
            }
        } else if (tag == QLatin1String("SELECT")) {
            id_ = nameFirst();
            outerHtml_ = htmlCtrl.outerHTML();
            controlType_ = htmlCtrl.multiple() ? CtrlType::ListBox : CtrlType::DropdownList;
            BuildOptions(htmlCtrl);
        } else if (tag == QLatin1String("BUTTON")) {
            id_ = nameFirst();
            value_ = htmlCtrl.value();
            outerHtml_ = htmlCtrl.outerHTML();
            const QString type = html::asciiUpper(htmlCtrl.type());
            if (type == QLatin1String("SUBMIT"))
                controlType_ = CtrlType::SubmitButton;
            else if (type == QLatin1String("RESET"))
                controlType_ = CtrlType::ResetButton;
            else if (type == QLatin1String("BUTTON"))
                controlType_ = CtrlType::StdButton;
        } else if (tag == QLatin1String("TEXTAREA")) {
            const QString id = htmlCtrl.id();
            id_ = id.isEmpty() ? htmlCtrl.name() : id;
            controlType_ = CtrlType::TextArea;
            value_ = htmlCtrl.value();
            maxLength_ = 0;
            outerHtml_ = htmlCtrl.outerHTML();
        }
    }
    GM_CATCH("WebCtrl.LoadFromObject(htmlCtrl)", QStringLiteral("{HTMLElement}"))
}

void WebCtrl::BuildOptions(const html::HtmlElement& selectCtrl)
{
    GM_TRY {
        value_.clear();
        const html::HtmlCollection options = selectCtrl.options();
        const qint32 length = options.length();
        if (length <= 0)
            return;
        const auto dict = Options();
        for (qint32 i = 0; i < length; ++i) {
            const html::HtmlElement option = options.item(i);
            const QString text = option.text();
            QString key = option.value();
            if (key.isEmpty())
                key = text;
            dict->setItem(key, text);
            if (option.selected()) {
                if (!value_.isEmpty())
                    value_ += QStringLiteral(", ");
                value_ += key;
            }
        }
    }
    GM_CATCH("WebCtrl.BuildOptions(selectCtrl)", QStringLiteral("{HTMLSelectElement}"))
}
