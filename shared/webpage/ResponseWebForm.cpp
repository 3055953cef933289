/*
 * Reads one form into its action, id, method, charset and controls, and writes the submit
 * templates from them. The form comes either from a parsed element or from snapshot facts, and
 * both loads take the same steps. The parent page is set first, because the action resolves
 * through it; it is held weakly, so the form does not keep its page alive. Loading hands the form
 * itself to its controls through shared_from_this, so the form must already be owned by a
 * shared_ptr, as ResponseWebForms::Add provides.
 */
#include "shared/webpage/ResponseWebForm.h"

#include "errors/ExceptionHandler.h"
#include "platform/html/AttributeRules.h"
#include "platform/html/HtmlDocument.h"
#include "shared/uri/HttpUtility.h"
#include "shared/uri/Uri.h"
#include "shared/webpage/WebPage.h"

namespace {

const char* const kXmlAdvice =
    "The XML Style format is not recommended for this form because the form's method is 'GET' as opposed to "
    "'POST', so the querystring style is the method that will work.";

}  // namespace

ResponseWebForm::ResponseWebForm() = default;
ResponseWebForm::~ResponseWebForm() = default;

std::shared_ptr<WebCtrls> ResponseWebForm::Controls()
{
    if (!controls_)
        controls_ = std::make_shared<WebCtrls>();
    return controls_;
}

// The id falls back to the name: a form with no id and the name "login" gets the id "login". The
// charset falls back in the same manner, from the accept-charset to the encoding of the element's
// document, which is given as empty text when the element has no document.
void ResponseWebForm::LoadFromDOM(const html::HtmlElement& formNode, const std::shared_ptr<WebPage>& ParentPage)
{
    GM_TRY {
        parent_ = ParentPage;
        action_ = GetAbsoluteActionUrl(formNode);
        const QString id = formNode.id();
        id_ = id.isEmpty() ? formNode.name() : id;
        method_ = formNode.method();
        const auto doc = formNode.document();
        charset_ = HttpUtility::FormCharset(formNode.getAttribute(u"accept-charset"), doc ? doc->encoding() : QString());
        element_ = formNode;
        LoadControls(element_);
        elementPath_ = html::ElementPathRef(formNode);
    }
    GM_CATCH("ResponseWebForm.LoadFromDOM(formNode,ParentPage)", QStringLiteral("{HTMLFormElement}"),
             QStringLiteral("{WebPage}"))
}

// An absent action attribute is resolved as empty text. element_ is set back to a null element so
// that ToString answers with the markup of the facts, even if the form was read from an element
// before.
void ResponseWebForm::LoadFromFacts(const FormFacts& facts, const std::shared_ptr<WebPage>& ParentPage)
{
    GM_TRY {
        parent_ = ParentPage;
        if (!ParentPage)
            raiseRuntime(91);
        action_ = absoluteAction(facts.actionAttr.value_or(QString()));
        id_ = facts.id.isEmpty() ? facts.nameAttr.value_or(QString()) : facts.id;
        method_ = html::formMethod(facts.methodAttr);
        charset_ = HttpUtility::FormCharset(facts.acceptCharsetAttr, ParentPage->characterSet());
        element_ = html::HtmlElement();
        factsHtml_ = facts.outerHTML;
        LoadControls(facts);
        elementPath_ = facts.elementPath;
    }
    GM_CATCH("ResponseWebForm.LoadFromFacts(facts,ParentPage)", QStringLiteral("{FormFacts}"), QStringLiteral("{WebPage}"))
}

QString ResponseWebForm::GetAbsoluteActionUrl(const html::HtmlElement& formNode)
{
    GM_TRY {
        if (formNode.isNull())
            raiseRuntime(91);
        return absoluteAction(formNode.action());
    }
    GM_CATCH("ResponseWebForm.GetAbsoluteActionUrl(formNode)", QStringLiteral("{HTMLFormElement}"))
}

QString ResponseWebForm::absoluteAction(const QString& raw)
{
    const auto page = parent_.lock();
    if (!page)
        raiseRuntime(91);
    // A form's action resolves against its page's base, as its links do.
    const auto base = page->linkBase();
    // base stays in a local variable because Parse gets only a bare pointer to it, which must
    // remain valid during the call. With a base in the folder /shop/, the action "find" becomes an
    // address ending in /shop/find.
    Uri action;
    action.Parse(raw, base.get());
    return action.ToExternalForm()->ToString();
}

// The image buttons are added after all other controls, not at their place in the page, and the
// templates list the controls in that order.
void ResponseWebForm::LoadControls(const html::HtmlElement& formNode)
{
    GM_TRY {
        const auto self = shared_from_this();
        const html::HtmlCollection elements = formNode.elements();
        const qint32 length = elements.length();
        if (length <= 0)
            return;
        for (qint32 i = 0; i < length; ++i) {
            const html::HtmlElement item = elements.item(i);
            if (isFormControlTag(html::asciiUpper(item.tagName())))
                Controls()->Add(self)->LoadFromObject(item);
        }
        // An image button goes with the form that owns it, wherever it sits.
        const auto page = parent_.lock();
        if (!page)
            raiseRuntime(91);
        for (const html::HtmlElement& input : page->imageButtonsOf(formNode))
            Controls()->Add(self)->LoadFromObject(input);
    }
    GM_CATCH("ResponseWebForm.LoadControls(formNode)", QStringLiteral("{HTMLFormElement}"))
}

// The reported length decides whether controls are read at all: with 0 the form gets none, image
// inputs included, as in the load from an element.
void ResponseWebForm::LoadControls(const FormFacts& facts)
{
    GM_TRY {
        const auto self = shared_from_this();
        if (facts.elementsLength <= 0)
            return;
        for (const ControlFacts& item : facts.elements) {
            // Tested again because facts read from JSON are not filtered by tag; an item such as a
            // FIELDSET is passed over here.
            if (isFormControlTag(html::asciiUpper(item.tagName)))
                Controls()->Add(self)->LoadFromFacts(item);
        }
        for (const ControlFacts& input : facts.imageInputs)
            if (html::asciiUpper(html::inputType(input.typeAttr)) == QLatin1String("IMAGE"))
                Controls()->Add(self)->LoadFromFacts(input);
    }
    GM_CATCH("ResponseWebForm.LoadControls(facts)", QStringLiteral("{FormFacts}"))
}

// isAdvice is cleared first, so a value left from an earlier call is not taken for this answer.
// The action stands directly before the opening tag, and a form without named controls gives an
// empty formvariables element.
QString ResponseWebForm::BuildXMLTemplate(bool IncludeSampleData, bool* isAdvice)
{
    GM_TRY {
        if (isAdvice)
            *isAdvice = false;
        if (Method() != QLatin1String("POST")) {
            if (isAdvice)
                *isAdvice = true;
            return QString::fromLatin1(kXmlAdvice);
        }
        QString result = action_ + QStringLiteral("<formvariables>");
        for (const auto& ctrl : *Controls())
            if (!ctrl->isUnnamed())  // an unnamed submit button would add "=Search"
                result += ctrl->BuildXMLNode(IncludeSampleData);
        return result + QStringLiteral("</formvariables>");
    }
    GM_CATCH("ResponseWebForm.BuildXMLTemplate(IncludeSampleData)", IncludeSampleData)
}

// For the action /find and two named controls the text grows to "/find?", then one parameter and
// "&" for each, and chop takes the last "&" away. Without named controls chop takes the "?"
// instead and leaves /find. A GET action that already has a query is continued with "&". The
// fragment is dropped because parameters written after a "#" would become part of it.
QString ResponseWebForm::BuildQueryTemplate(bool IncludeSampleData, bool* isAdvice)
{
    GM_TRY {
        if (isAdvice)
            *isAdvice = false;
        Uri action;
        action.Parse(action_);
        if (Method() != QLatin1String("GET") && !action.QueryString().isEmpty()) {
            if (isAdvice)
                *isAdvice = true;
            return QStringLiteral("The querystring format is not recommended for use with this form because the "
                                  "action url (") +
                   action_ + QStringLiteral(") already contains a querystring.  You should use the XML style format instead.");
        }
        // The whole authority (user information, port, IPv6 brackets) is kept.
        const auto address = action.cloneUri();
        address->setFragment(QString());
        QString result = address->ToExternalForm()->ToString();
        result += action.QueryString().isEmpty() ? QLatin1Char('?') : QLatin1Char('&');
        for (const auto& ctrl : *Controls())
            if (!ctrl->isUnnamed())
                result += ctrl->BuildQuerystringParam(IncludeSampleData) + QLatin1Char('&');
        result.chop(1);
        return result;
    }
    GM_CATCH("ResponseWebForm.BuildQueryTemplate(IncludeSampleData)", IncludeSampleData)
}

// The facts' markup counts only while there is no element, so a form read from facts and later
// from an element answers with the element's.
QString ResponseWebForm::ToString()
{
    GM_TRY {
        if (element_.isNull() && factsHtml_)
            return *factsHtml_;
        if (element_.isNull())
            raiseRuntime(91);
        return element_.outerHTML();
    }
    GM_CATCH("ResponseWebForm.ToString")
}
