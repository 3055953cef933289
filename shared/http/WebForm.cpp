/*
 * Holds a form's variables and converts them: they are read from a query string or from an XML
 * block inside a statement, and written out as a URL-encoded body. Both readers end in
 * AddFormVariable, and clear the form first unless told to append. The XML reader first rewrites
 * the accepted spellings of tags and attributes to one form by means of the alias table, and so
 * can look for a single set of names. Field types kept from the XML help decide which values are
 * passwords.
 */
#include "shared/http/WebForm.h"

#include <QDomDocument>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include "errors/ExceptionHandler.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/MaskPasswords.h"
#include "platform/runtime/PasswordNames.h"
#include "platform/runtime/StringFunctions.h"
#include "platform/xml/XmlBounds.h"
#include "shared/text/BString.h"
#include "shared/uri/HttpUtility.h"

namespace {

// Has no "<" or "</", so one alias entry serves the opening and the closing tag. ReplaceAliases
// also recognises the root entries by this text.
const QString kRootTag = QStringLiteral("form_variables>");
const QString kStatementSource = QStringLiteral("Form Submit Statement");

// The text of 1-based line `line` of text, lines ending at CR LF, LF or CR.
QString lineOf(const QString& text, int line)
{
    int current = 1;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size() && current < line; ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') {
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            ++current;
            start = i + 1;
        }
    }
    if (current < line)
        return QString();
    qsizetype end = start;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
        ++end;
    return text.mid(start, end - start);
}

// A name or value of a query string as a form holds it: decoded, but with
// an escaped "%" kept as "%25" and an escaped blank as "%20", since a form's
// values post their escapes as they stand (GetFormVariables), where a bare
// "%" would start one and a bare blank at an end is trimmed.
QString queryText(const QString& text)
{
    // "a%20b%41" becomes "a%20bA": the stretches between kept escapes are decoded, the kept ones
    // copied. In "%2541" the "%25" is held back, so the text does not turn into the escape "%41".
    static const QRegularExpression kept(QStringLiteral("%2[05]"), QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype from = 0;
    for (auto it = kept.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += HttpUtility::UrlDecode(text.mid(from, m.capturedStart() - from)) + m.captured().toUpper();
        from = m.capturedEnd();
    }
    return out + HttpUtility::UrlDecode(text.mid(from));
}

}  // namespace

WebForm::WebForm() : method_(QStringLiteral("POST")), variables_(std::make_shared<Dictionary>())
{
    variables_->setCompareMode(rt::CompareMethod::Text);
    InitializeXMLAliases();
}

WebForm::~WebForm() = default;

// The order of the entries matters: ReplaceAliases applies them one after another, each to the
// result of the one before.
void WebForm::InitializeXMLAliases()
{
    static const char* const roots[] = {"form_variables", "FormVariables", "FormVars", "Form_Vars",
                                        "Forms", "FormVariable", "FormVar", "Form_Var",
                                        "Form_Ctrls", "FormCtrls", "Form_Controls"};
    // The form with blanks on both sides must come before the one with only a trailing blank. "<
    // FormVars >" then becomes "<form_variables>" in one step; the other way round, the leading
    // blank would be left after "<" and no later entry would take it out.
    static const char* const rootForms[] = {"%1>", " %1>", " %1 >", "%1 >"};
    for (const char* form : rootForms) {
        for (const char* root : roots)
            aliases_.emplace_back(QString::fromLatin1(form).arg(QLatin1String(root)), kRootTag);
    }
    // "<variable" stands before "<var", or it would turn into "<controliable". The attribute
    // entries start with a blank, so they match only where a blank precedes the name.
    const std::pair<const char*, const char*> others[] = {
        {"<control", "<control"},   {"<Ctrl", "<control"},        {"<variable", "<control"},
        {"<var", "<control"},       {"</control>", "</control>"}, {"</Ctrl>", "</control>"},
        {"</variable>", "</control>"}, {"</var>", "</control>"},  {" id=", " id="},
        {" name=", " id="},         {" id =", " id="},            {" name =", " id="},
        {" value=", " value="},     {" val=", " value="},         {" val =", " value="},
        {" value =", " value="}};
    for (const auto& [alias, canonical] : others)
        aliases_.emplace_back(QString::fromLatin1(alias), QString::fromLatin1(canonical));
}

qint32 WebForm::FormVarCount() const { return qint32(variables_->count()); }

void WebForm::ClearFormVariables()
{
    variables_ = std::make_shared<Dictionary>();
    // Types go with their variables, or a field of the next form with the same name would be
    // judged by the old one's type.
    fieldTypes_.clear();
}

// A name added again takes the new value, so a form holds one value for each name.
void WebForm::AddFormVariable(const QString& Name, const QString& Value)
{
    GM_TRY {
        variables_->setItem(Name, Value);
    }
    GM_CATCH("WebForm.AddFormVariable(Name,Value)", Name, Value)
}

// Pairs names and values by index, relying on keys() and items() giving the same order. A form
// without variables gives an empty string.
QString WebForm::GetFormVariables() const
{
    GM_TRY {
        QStringList pairs;
        const VariantArray names = variables_->keys();
        const VariantArray values = variables_->items();
        for (size_t i = 0; i < names.size(); ++i) {
            QString name = HttpUtility::UrlEncode(names[i].toString());
            QString value = HttpUtility::UrlEncode(values[i].toString());
            // Done after the encoding, so that UrlEncode never meets the plus signs put in here.
            name.replace(QLatin1String("%20"), QLatin1String("+"));
            value.replace(QLatin1String("%20"), QLatin1String("+"));
            pairs.append(name + u'=' + value);
        }
        return pairs.join(u'&');
    }
    GM_CATCH("WebForm.GetFormVariables")
}

void WebForm::setFieldType(const QString& name, const QString& type)
{
    // The name is lowered here and again in holdsPassword, so the two meet whatever case each was
    // written in.
    fieldTypes_.insert(name.toLower(), type.trimmed().toLower());
}

bool WebForm::holdsPassword(const QString& name) const
{
    // A recorded type decides alone: a field recorded as text is no password whatever its name,
    // and one recorded as password is one under any name. Only a field without a type is judged by
    // its name.
    const auto kept = fieldTypes_.constFind(name.toLower());
    if (kept != fieldTypes_.constEnd())
        return *kept == QLatin1String("password");
    return isPasswordName(name);
}

QStringList WebForm::PasswordValues() const
{
    QStringList values;
    const VariantArray names = variables_->keys();
    const VariantArray items = variables_->items();
    for (size_t i = 0; i < names.size(); ++i) {
        const QString value = items[i].toString();
        // Values are returned as the form holds them, not as GetFormVariables encodes them; empty
        // ones are left out.
        if (!value.isEmpty() && holdsPassword(names[i].toString()))
            values << value;
    }
    return values;
}

void WebForm::LoadFormVariablesFromQueryString(const QString& vars, bool Append)
{
    GM_TRY {
        // Split first, decode each side after: an encoded "&" or "=" is data.
        QString text = rt::Trim(vars);
        if (text.startsWith(u'?'))
            text.remove(0, 1);
        if (!Append)
            ClearFormVariables();
        for (const QString& part : text.split(u'&')) {
            if (part.isEmpty())
                continue;
            // Only the first "=" divides: "a=b=c" is a with the value "b=c". A part without one,
            // as b in "a=1&b", is a name with an empty value.
            const qsizetype eq = part.indexOf(u'=');
            const QString name = eq < 0 ? part : part.left(eq);
            const QString value = eq < 0 ? QString() : part.mid(eq + 1);
            AddFormVariable(queryText(name), queryText(value));
        }
    }
    GM_CATCH("WebForm.LoadFormVariablesFromQueryString(vars,Append)", vars, Append)
}

std::shared_ptr<BString> WebForm::ReplaceAliases(const QString& str, bool FormVarTagOnly) const
{
    GM_TRY {
        auto text = BString::create(str);
        for (const auto& [alias, canonical] : aliases_) {
            // With FormVarTagOnly only the root tag's entries run, so attribute-like text outside
            // the block, such as " name=", is left alone while the block is being located.
            if (!FormVarTagOnly || canonical == kRootTag)
                text = text->ReplaceStr(alias, canonical, false);
        }
        return text;
    }
    GM_CATCH("WebForm.ReplaceAliases(str,FormVarTagOnly)", str, FormVarTagOnly)
}

// Positions count from 1, and 0 means not found. The closing tag has 17 characters and ends at e +
// 16, so the block is e + 16 - a + 1 long: with a = 2 and e = 18 that is 33, the 16 and 17
// characters of the two tags. The remaining aliases are applied to the cut block alone. RestOfStr
// receives the text before the block.
QString WebForm::GetFormVarXMLFromString(const QString& str, QString& RestOfStr) const
{
    GM_TRY {
        const auto s = ReplaceAliases(str, true);
        const qint32 a = s->IndexOf(QStringLiteral("<form_variables>"), false);
        const qint32 e = s->LastIndexOf(QStringLiteral("</form_variables>"), false);
        if (a == 0 || e <= a) {
            RestOfStr = str;
            return QString();
        }
        RestOfStr = s->SubString(1, a - 1)->ToString();
        const QString xmlPart = s->SubString(a, e + 16 - a + 1)->ToString();
        return ReplaceAliases(xmlPart, false)->ToString();
    }
    GM_CATCH("WebForm.GetFormVarXMLFromString(str,RestOfStr)", str, RestOfStr)
}

// Returns the text before the block, or Str unchanged, with the form untouched, when it holds no
// block. Without Append the old variables are cleared before parsing, so a statement that fails
// does not bring them back.
QString WebForm::LoadFormVariablesFromXML(const QString& Str, bool Append)
{
    GM_TRY {
        QString rest;
        const QString xml = GetFormVarXMLFromString(Str, rest);
        if (xml.isEmpty())
            return Str;
        if (!Append)
            ClearFormVariables();

        // The text quoted is cut first and masked after: a password control
        // cut inside its value is still masked to the cut.
        const auto malformed = [&xml](qint64 line, qint64 column, const QString& reason) {
            // This helper always throws, so nothing after a call to it runs. The line is looked up
            // in the cut and rewritten block, which is the text the reported positions refer to.
            const QString srcText = lineOf(xml, int(line));
            throw Failure(kStatementError, kStatementSource,
                          QStringLiteral("The Form Submit Statement is formatted incorrectly.  This is usually "
                                         "due to a missing single quote (') before or after a control id or "
                                         "value.  The position of the error is ")
                              + QString::number(column)
                              + QStringLiteral(" and should be near the end of the following text:  ")
                              + maskPasswords(srcText.left(column)) + QStringLiteral("\r\n\r\n")
                              + QStringLiteral("The specific error returned by the parser was: ") + reason);
        };
        // Deep nesting would cost the DOM builder time out of all proportion.
        if (const auto breach = XmlBounds::check(xml))
            malformed(breach->line, breach->column, breach->message);

        // The DOM keeps comments and processing instructions as children,
        // drops white-space-only text and turns a line break inside an
        // attribute value into a blank.
        QXmlStreamReader reader(xml);
        QDomDocument doc;
        QString reason;
        int line = 0;
        int column = 0;
        if (!doc.setContent(&reader, true, &reason, &line, &column)) {
            // The stream reader's own message is preferred to the DOM's when it has one.
            if (reader.hasError())
                reason = reader.errorString();
            malformed(line, column, reason);
        }
        const QDomNodeList children = doc.documentElement().childNodes();
        for (int i = 0; i < children.size(); ++i) {
            // A comment between the controls is a child node too and converts to a null element,
            // so it is refused like a control without id or value. An attribute that is present
            // but empty passes.
            const QDomElement control = children.at(i).toElement();
            if (control.isNull() || !control.hasAttribute(QStringLiteral("id"))
                || !control.hasAttribute(QStringLiteral("value"))) {
                throw Failure(kStatementError, kStatementSource,
                              QStringLiteral("The Form Submit Statement is formatted incorrectly.  Node ")
                                  + QString::number(i + 1)
                                  + QStringLiteral(" of the statement is not an element with the attributes "
                                                   "id and value."));
            }
            // Controls are added as they are read, so those before a failing node stay in the
            // form.
            AddFormVariable(control.attribute(QStringLiteral("id")), control.attribute(QStringLiteral("value")));
            // The type the page gave the field, where the statement kept it.
            if (control.hasAttribute(QStringLiteral("type")))
                setFieldType(control.attribute(QStringLiteral("id")), control.attribute(QStringLiteral("type")));
        }
        return rest;
    }
    GM_CATCH("WebForm.LoadFormVariablesFromXML(Str,Append)", Str, Append)
}
