// The form that the HTTP client submits: an action address, a method and an
// ordered set of named text variables. Filled variable by variable, from a
// query string, or from a form submit statement (an optional prefix, in
// practice the action address, followed by a small XML document with one
// element per variable, whose tags may be written in any of the accepted
// spellings).
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "platform/runtime/Dictionary.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"

class BString;

class GM_EXPORT WebForm : public IObject {
public:
    // A statement whose XML part is malformed or whose child is not a variable.
    static constexpr qint32 kStatementError = qint32(0x81D0EA31u);

    WebForm();
    ~WebForm() override;
    QString typeName() const override { return QStringLiteral("WebForm"); }

    const QString& Action() const { return action_; }
    void setAction(const QString& value) { action_ = value; }
    const QString& Method() const { return method_; }  // stored as given; "POST" on a new form
    void setMethod(const QString& value) { method_ = value; }
    const QString& url() const { return url_; }
    void setUrl(const QString& value) { url_ = value; }

    qint32 FormVarCount() const;
    // From now on names compare exactly.
    void ClearFormVariables();
    // A name already there keeps its place and spelling and takes the value.
    void AddFormVariable(const QString& Name, const QString& Value);
    // "name=value" pairs joined by "&", each side urlencoded with blanks as "+".
    QString GetFormVariables() const;
    // Returns the text before the statement, or Str itself when it holds none
    // (the variables are then untouched).
    QString LoadFormVariablesFromXML(const QString& Str, bool Append = false);
    void LoadFormVariablesFromQueryString(const QString& vars, bool Append = false);

    // Whether a variable's name says it holds a password: the name, less
    // the brackets and quotes around its last part ("user[password]"), is
    // or ends in password, passwd, pwd or pass, in any case ("txtPassword").
    static bool isPasswordName(const QString& name);
    // Marks a variable as one the page made a password box.
    void markPassword(const QString& name);
    // The non-empty values of the variables that hold a password (by their
    // names or marked), in the form's order.
    QStringList PasswordValues() const;

    // The variables (name -> value), for callers that list them.
    std::shared_ptr<Dictionary> formVariables() const { return variables_; }

    // The statement's XML part of str (empty when str holds none) and, in
    // RestOfStr, the text before it (str itself when it holds none).
    QString GetFormVarXMLFromString(const QString& str, QString& RestOfStr) const;

private:
    std::shared_ptr<BString> ReplaceAliases(const QString& str, bool FormVarTagOnly) const;
    void InitializeXMLAliases();

    QString action_;
    QString method_;
    QString url_;
    std::shared_ptr<Dictionary> variables_;  // name -> value text; text compare until the first clear
    std::vector<std::pair<QString, QString>> aliases_;
    QSet<QString> passwordBoxes_;  // names marked, lower case  // (alias, canonical text) in replacement order
};
