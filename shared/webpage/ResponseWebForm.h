// One form read from a loaded page: absolute action, method, id, element
// path, the form element and its controls. It writes a Form Submit
// Statement (for POST forms) and a query-string template; where a template
// does not suit the form it returns an advice text instead, and says so
// through isAdvice.
#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "platform/html/ElementPath.h"
#include "platform/html/HtmlElement.h"
#include "platform/runtime/Export.h"
#include "shared/webpage/PageSnapshot.h"
#include "shared/webpage/WebCtrls.h"

class WebPage;

class GM_EXPORT ResponseWebForm : public std::enable_shared_from_this<ResponseWebForm> {
public:
    ResponseWebForm();
    ~ResponseWebForm();

    QString ElementPath() const { return elementPath_.text(); }
    // The path unread: comparing it never puts it together.
    const html::ElementPathRef& elementPathRef() const { return elementPath_; }
    // The page; null once the page is released.
    std::shared_ptr<WebPage> Parent() const { return parent_.lock(); }
    void LoadFromDOM(const html::HtmlElement& formNode, const std::shared_ptr<WebPage>& ParentPage);
    // The same steps over a form's facts (a live page's snapshot); the form
    // keeps the outer HTML of the facts in place of an element.
    void LoadFromFacts(const FormFacts& facts, const std::shared_ptr<WebPage>& ParentPage);
    // The element's action resolved against the Parent page's address;
    // raises 91 without a Parent page.
    QString GetAbsoluteActionUrl(const html::HtmlElement& formNode);
    QString BuildXMLTemplate(bool IncludeSampleData = false, bool* isAdvice = nullptr);
    QString BuildQueryTemplate(bool IncludeSampleData = false, bool* isAdvice = nullptr);
    // The form element's outer HTML (that of the facts for a form read from
    // facts); raises 91 when neither is kept.
    QString ToString();
    const QString& Action() const { return action_; }
    void setAction(const QString& value) { action_ = value; }
    QString Method() const { return method_.toUpper(); }
    void setMethod(const QString& value) { method_ = value.toUpper(); }
    const QString& Id() const { return id_; }
    // The encoding the form posts in (HttpUtility::FormCharset of its
    // accept-charset and its page's encoding); "UTF-8" when neither is known.
    const QString& Charset() const { return charset_; }
    std::shared_ptr<WebCtrls> Controls();

    void setParent(const std::shared_ptr<WebPage>& page) { parent_ = page; }
    const html::HtmlElement& element() const { return element_; }

private:
    void LoadControls(const html::HtmlElement& formNode);
    void LoadControls(const FormFacts& facts);
    QString absoluteAction(const QString& action);

    std::shared_ptr<WebCtrls> controls_;
    QString id_;
    QString method_;
    QString action_;
    QString charset_ = QStringLiteral("UTF-8");
    std::weak_ptr<WebPage> parent_;
    html::HtmlElement element_;  // keeps its document alive
    html::ElementPathRef elementPath_;  // read when asked
    std::optional<QString> factsHtml_;  // set for a form read from facts
};
