/*
 * Builds the text, picture key and colour of a tree node from plain values, without touching the
 * tree. A control starts from its id, takes a bracketed kind name when the id is empty, and then
 * gets its value in a form that depends on the kind. A form shows its id and the path of its
 * action address.
 */
#include "editor/webtools/ExplorerNodes.h"

#include "shared/uri/Uri.h"
#include "shared/webpage/CtrlType.h"

QString ExplorerNodes::ShortenText(const QString& s)
{
    if (s.isEmpty())
        return {};
    QString shown = s;
    // The three dots count towards the limit: 50 characters stay whole, while 51 become 47 plus
    // the dots. The colon, blank and quotes come on top, so the result has at most 54 characters.
    if (shown.size() > kShortLimit)
        shown = shown.left(kShortLimit - 3) + QStringLiteral("...");
    return QStringLiteral(": \"") + shown + QLatin1Char('"');
}

NodeLook ExplorerNodes::control(qint32 controlType, const QString& id, const QString& value)
{
    NodeLook look;
    look.text = id;
    // Has to run before the value is appended, because after that the text is no longer empty and
    // the kind name would be left out.
    auto withDefault = [&](const char* text) {
        if (look.text.isEmpty())
            look.text = QString::fromLatin1(text);
    };
    switch (CtrlType(controlType)) {
    case CtrlType::Password:
        withDefault("(Password)");
        look.text += ShortenText(value);
        look.picture = QStringLiteral("Password");
        break;
    case CtrlType::File:
        withDefault("(File)");
        look.text += ShortenText(value);
        look.picture = QStringLiteral("TextBox");
        break;
    // The kind is shown even beside an id: id "sid" with value "42" gives sid (Hidden): "42".
    case CtrlType::Hidden:
        look.text += QStringLiteral(" (Hidden)") + ShortenText(value);
        look.color = hiddenGrey();
        look.picture = QStringLiteral("Hidden");
        break;
    case CtrlType::TextBox:
        withDefault("(TextBox)");
        look.text += ShortenText(value);
        look.picture = QStringLiteral("TextBox");
        break;
    case CtrlType::TextArea:
        withDefault("(TextArea)");
        look.text += ShortenText(value);
        look.picture = QStringLiteral("TextBox");
        break;
    // Radio buttons and check boxes show the value unquoted and uncut, and the colon appears even
    // when the value is empty.
    case CtrlType::RadioButton:
        withDefault("(RadioButton)");
        look.text += QStringLiteral(": ") + value;
        look.picture = QStringLiteral("RadioButton");
        break;
    case CtrlType::CheckBox:
        withDefault("(Checkbox)");
        look.text += QStringLiteral(": ") + value;
        look.picture = QStringLiteral("CheckBox");
        break;
    case CtrlType::ListBox:
        withDefault("(Listbox)");
        look.text += ShortenText(value);
        look.picture = QStringLiteral("ListBox");
        break;
    case CtrlType::DropdownList:
        withDefault("(Drop-down List)");
        look.text += ShortenText(value);
        look.picture = QStringLiteral("DropDownList");
        break;
    // For the button kinds the value is not shown, just the id or the kind name.
    case CtrlType::StdButton:
        withDefault("(Button)");
        look.picture = QStringLiteral("Button");
        break;
    case CtrlType::SubmitButton:
        withDefault("(Submit Button)");
        look.picture = QStringLiteral("Button");
        break;
    case CtrlType::ResetButton:
        withDefault("(Reset Button)");
        break;
    case CtrlType::ImageButton:
        withDefault("(Image Button)");
        look.picture = QStringLiteral("Button");
        break;
    default:
        break;
    }
    return look;
}

// Id "login" with an action whose path is "/signin" gives login(/signin).
NodeLook ExplorerNodes::form(const QString& id, const QString& action)
{
    Uri uri;
    uri.Parse(action);
    NodeLook look;
    look.text = id + QLatin1Char('(') + uri.path() + QLatin1Char(')');
    look.picture = QStringLiteral("Form");
    return look;
}
