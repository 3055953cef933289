// One control of a page form, read once from its element: kind, name, value,
// options of a selection list, maximum length, outer HTML and element path.
// It makes one parameter of a query-string template or one (two for an
// image button) node of a Form Submit Statement, with its value or a sample
// value chosen by its kind.
#pragma once

#include <QString>
#include <memory>

#include "platform/html/ElementPath.h"
#include "platform/html/HtmlElement.h"
#include "platform/runtime/Dictionary.h"
#include "platform/runtime/Export.h"
#include "shared/webpage/CtrlType.h"
#include "shared/webpage/PageSnapshot.h"

class ResponseWebForm;

class GM_EXPORT WebCtrl {
public:
    WebCtrl();
    ~WebCtrl();

    QString ElementPath() const { return elementPath_.text(); }
    // The path unread: comparing it never puts it together.
    const html::ElementPathRef& elementPathRef() const { return elementPath_; }
    // The outer HTML as it was when the control was loaded.
    QString ToString() const { return outerHtml_; }
    QString BuildQuerystringParam(bool IncludeSampleData = false);
    // The type a Form Submit Statement keeps for the control (" type='…'"):
    // "password" for a password box; for another control whose name reads as
    // a password's (isPasswordName) its own kind ("text", "hidden"), so the
    // page's word and not the name decides; empty for the rest, whose names
    // already say they hold no password.
    QString StatementType() const;
    QString BuildXMLNode(bool IncludeSampleData = false);
    QString GetSampleValue();
    qint32 MaxLength() const { return maxLength_; }
    // Option key (its value, else its text) -> option text; created on first read.
    std::shared_ptr<Dictionary> Options();
    // The form; null once the form is released.
    std::shared_ptr<ResponseWebForm> Parent() const { return parent_.lock(); }
    CtrlType ControlType() const { return controlType_; }
    const QString& Value() const { return value_; }
    void setValue(const QString& value) { value_ = value; }
    const QString& Id() const { return id_; }
    // A control is unnamed when it has no name and no id: Id is the one,
    // else the other, so it is empty. A browser leaves such a control out of
    // a submission, and so does everything made from the form: both
    // templates and the workbook's columns and formulas.
    bool isUnnamed() const { return id_.isEmpty(); }
    QString GetCtrlTypeAsString() const;

    // Inside the shared library: set by WebCtrls::Add, filled by the form.
    void setParent(const std::shared_ptr<ResponseWebForm>& form) { parent_ = form; }
    void LoadFromObject(const html::HtmlElement& htmlCtrl);
    // The same steps over a control's facts (a live page's snapshot).
    void LoadFromFacts(const ControlFacts& facts);

private:
    // A name or value as a submit statement writes it: escaped so that it
    // posts as the browser posts it from the form's page
    // (HttpUtility::FormValueEscape in the form's Charset()); inAddress:
    // for the query statement, which is read as an address.
    QString statementText(const QString& text, bool inAddress = false) const;
    void BuildOptions(const ControlFacts& selectCtrl);

    QString id_;
    QString value_;
    CtrlType controlType_ = CtrlType::Password;
    std::weak_ptr<ResponseWebForm> parent_;
    std::shared_ptr<Dictionary> options_;
    qint32 maxLength_ = 0;
    QString outerHtml_;
    html::ElementPathRef elementPath_;  // read when asked
};
