// The form that the HTTP client submits: an action address, a method and an
// ordered set of named text variables. Filled variable by variable, from a
// query string, or from a form submit statement (an optional prefix, in
// practice the action address, followed by a small XML document with one
// element per variable, whose tags may be written in any of the accepted
// spellings).
#pragma once

#include <QHash>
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

    // The type the page gave a variable's field ("password", "text",
    // "hidden", ...), as a form read from a page records it and a Form
    // Submit Statement keeps it (type='password'). A variable whose type is
    // kept holds a password exactly when the type is "password"; one without
    // a kept type when its name says so (isPasswordName, the masker's rule).
    // Names compare without case; clearing the variables clears the types.
    void setFieldType(const QString& name, const QString& type);
    // Marks a variable as one the page made a password box.
    void markPassword(const QString& name) { setFieldType(name, QStringLiteral("password")); }
    // Whether a variable holds a password, by its kept type or its name.
    bool holdsPassword(const QString& name) const;
    // The non-empty values of the variables that hold a password, in the
    // form's order: the secrets a submission carries.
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
    std::vector<std::pair<QString, QString>> aliases_;  // (alias, canonical text) in replacement order
    QHash<QString, QString> fieldTypes_;  // lower-case name -> the page's type, lower case
};
