/*
 * Turns the facts of one form element into a control's stored state, then renders that state as
 * text for a submission. LoadFromObject gathers the facts from an element and hands them to
 * LoadFromFacts, which picks the kind by tag and type and leaves a selection list to BuildOptions.
 * BuildXMLNode and BuildQuerystringParam work from the stored kind, name and value, turning to
 * GetSampleValue when sample data is wanted and passing names and values through statementText.
 * The parent must be set before loading: both load methods raise 91 when the form or its page is
 * gone.
 */
#include "shared/webpage/WebCtrl.h"

#include "errors/ExceptionHandler.h"
#include "platform/html/AttributeRules.h"
#include "platform/html/HtmlDocument.h"
#include "platform/runtime/PasswordNames.h"
#include "shared/uri/HttpUtility.h"
#include "shared/webpage/ResponseWebForm.h"
#include "shared/webpage/WebPage.h"

WebCtrl::WebCtrl() = default;
WebCtrl::~WebCtrl() = default;

std::shared_ptr<Dictionary> WebCtrl::Options()
{
    // A control without options gets an empty dictionary here, so callers need no null test.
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
    // A stored value wins over a sample: a text box holding "abc" gives "abc" even when sample
    // data is asked for.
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
        // Options() may create the dictionary, which is why this method cannot be const.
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
    // Radio buttons and the submit, reset and plain buttons end here with an empty sample.
    return {};
}

QString WebCtrl::statementText(const QString& text, bool inAddress) const
{
    // The parent is held weakly, so the form may be gone by now; UTF-8 then replaces its charset.
    const auto form = parent_.lock();
    return HttpUtility::FormValueEscape(text, form ? form->Charset() : QStringLiteral("UTF-8"), !inAddress);
}

QString WebCtrl::StatementType() const
{
    // The kind is tested before the name, so a password box keeps its type whatever it is called.
    if (controlType_ == CtrlType::Password)
        return QStringLiteral("password");
    if (!isPasswordName(id_))
        return QString();
    // Only Hidden is told apart here; a check box with such a name also gets "text".
    return controlType_ == CtrlType::Hidden ? QStringLiteral("hidden") : QStringLiteral("text");
}

QString WebCtrl::BuildXMLNode(bool IncludeSampleData)
{
    const QString v = statementText(IncludeSampleData ? GetSampleValue() : value_);
    const QString id = statementText(id_);
    const QString kept = StatementType();
    const QString type = kept.isEmpty() ? QString() : QStringLiteral(" type='") + kept + u'\'';
    auto node = [&v, &type](const QString& name) {
        return QStringLiteral("<ctrl id='") + name + QStringLiteral("' value='") + v + u'\'' + type
            + QStringLiteral(" />");
    };
    // The suffixes follow the escaped name, and both nodes carry the same value: "go" with value 2
    // gives go.x and go.y, each 2.
    if (controlType_ == CtrlType::ImageButton)
        return node(id + QStringLiteral(".x")) + node(id + QStringLiteral(".y"));
    return node(id);
}

QString WebCtrl::BuildQuerystringParam(bool IncludeSampleData)
{
    const QString v = statementText(IncludeSampleData ? GetSampleValue() : value_, true);
    const QString id = statementText(id_, true);
    switch (controlType_) {
    // A radio button gives its name alone, without "=" or a value, even when sample data is asked
    // for.
    case CtrlType::RadioButton:
        return id;
    case CtrlType::ImageButton:
        return id + QStringLiteral(".x=") + v + QLatin1Char('&') + id + QStringLiteral(".y=") + v;
    default:
        return id + QLatin1Char('=') + v;
    }
}

// The element is tested for null before its facts are read. LoadFromFacts tests the parent again
// because it can also be called directly.
void WebCtrl::LoadFromObject(const html::HtmlElement& htmlCtrl)
{
    GM_TRY {
        const auto form = parent_.lock();
        const auto page = form ? form->Parent() : nullptr;
        if (!page || htmlCtrl.isNull())
            raiseRuntime(91);
        LoadFromFacts(controlFacts(htmlCtrl));
    }
    GM_CATCH("WebCtrl.LoadFromObject(htmlCtrl)", QStringLiteral("{HTMLElement}"))
}

void WebCtrl::LoadFromFacts(const ControlFacts& facts)
{
    // The element path is stored before the tag is tested, so an element with a tag not handled
    // below changes the path and nothing else.
    GM_TRY {
        const auto form = parent_.lock();
        const auto page = form ? form->Parent() : nullptr;
        if (!page)
            raiseRuntime(91);
        elementPath_ = facts.elementPath;
        const QString tag = html::asciiUpper(facts.tagName);
        const QString name = facts.nameAttr.value_or(QString());
        const QString nameFirst = name.isEmpty() ? facts.id : name;
        if (tag == QLatin1String("INPUT")) {
            id_ = nameFirst;
            value_ = facts.value;
            outerHtml_ = facts.outerHTML;
            const QString type = html::asciiUpper(html::inputType(facts.typeAttr));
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
            // The maximum length is read only for the kinds flagged true; for a check box, say,
            // maxLength_ stays as it was.
            for (const auto& k : kinds) {
                if (type == QLatin1String(k.type)) {
                    controlType_ = k.kind;
                    if (k.hasMaxLength)
                        maxLength_ = html::maxLength(facts.maxLengthAttr);
                    break;
                }
            }
        } else if (tag == QLatin1String("SELECT")) {
            id_ = nameFirst;
            outerHtml_ = facts.outerHTML;
            controlType_ = facts.multiple ? CtrlType::ListBox : CtrlType::DropdownList;
            // The value of a list comes from its selected options, not from facts.value.
            BuildOptions(facts);
        } else if (tag == QLatin1String("BUTTON")) {
            id_ = nameFirst;
            value_ = facts.value;
            outerHtml_ = facts.outerHTML;
            const QString type = html::asciiUpper(html::buttonType(facts.typeAttr));
            if (type == QLatin1String("SUBMIT"))
                controlType_ = CtrlType::SubmitButton;
            else if (type == QLatin1String("RESET"))
                controlType_ = CtrlType::ResetButton;
            else if (type == QLatin1String("BUTTON"))
                controlType_ = CtrlType::StdButton;
        } else if (tag == QLatin1String("TEXTAREA")) {
            // The id comes first here, unlike the other tags: with id "a" and name "b" a text area
            // becomes "a", an INPUT "b".
            id_ = facts.id.isEmpty() ? name : facts.id;
            controlType_ = CtrlType::TextArea;
            value_ = facts.value;
            maxLength_ = 0;
            outerHtml_ = facts.outerHTML;
        }
    }
    GM_CATCH("WebCtrl.LoadFromFacts(facts)", QStringLiteral("{ControlFacts}"))
}

void WebCtrl::BuildOptions(const ControlFacts& selectCtrl)
{
    // The value is cleared before the early return, so a list without options ends with an empty
    // value.
    GM_TRY {
        value_.clear();
        if (selectCtrl.options.isEmpty())
            return;
        const auto dict = Options();
        for (const ControlFacts::Option& option : selectCtrl.options) {
            // An option without a value is keyed by its text, and that key also goes into the
            // control's value.
            QString key = option.value;
            if (key.isEmpty())
                key = option.text;
            dict->setItem(key, option.text);
            if (option.selected) {
                // Selected keys are joined in option order: "1" and "2" selected give "1, 2". The
                // test on value_ keeps a separator from leading the text.
                if (!value_.isEmpty())
                    value_ += QStringLiteral(", ");
                value_ += key;
            }
        }
    }
    GM_CATCH("WebCtrl.BuildOptions(selectCtrl)", QStringLiteral("{HTMLSelectElement}"))
}
