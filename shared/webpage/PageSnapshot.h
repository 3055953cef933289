// What a page shows at one moment, as facts: its address, content type and
// markup, its forms with their controls (raw attributes, live values and
// options, element paths), frame addresses and anchors. The element paths
// of facts taken from a parsed document are read from its path table when
// asked (html::ElementPathRef). A live browser
// reports them as JSON (fromJson); fromDom takes the same facts from a
// parsed document. WebPage::LoadFromSnapshot builds a page from them
// without fetching anything.
#pragma once

#include <QHash>

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/html/ElementPath.h"
#include "platform/runtime/Export.h"

namespace html {
class HtmlDocument;
}  // namespace html

struct ControlFacts {
    QString tagName;  // upper case
    std::optional<QString> typeAttr, nameAttr, maxLengthAttr;
    QString id;
    bool multiple = false;
    QString value;  // the live value
    struct Option {
        QString value, text;
        bool selected = false;
        bool operator==(const Option&) const = default;
    };
    QList<Option> options;  // live
    QString outerHTML;
    html::ElementPathRef elementPath;
    bool operator==(const ControlFacts&) const = default;
};

struct FormFacts {
    QString id;
    std::optional<QString> nameAttr, actionAttr, methodAttr;
    QString outerHTML;
    html::ElementPathRef elementPath;
    qint32 elementsLength = 0;      // form.elements.length (image inputs are not among them)
    QList<ControlFacts> elements;   // its TEXTAREA, BUTTON, SELECT and INPUT items, in order
    QList<ControlFacts> imageInputs;  // INPUT elements of type "image" the form owns, in tree order
    std::optional<QString> acceptCharsetAttr;  // the form's accept-charset
    bool operator==(const FormFacts&) const = default;
};

namespace html {
class HtmlElement;
}
// The facts of one control element (its element path by html::elementPath).
GM_EXPORT ControlFacts controlFacts(const html::HtmlElement& element);
// The image buttons of a document by the index of the form that owns each
// (its ancestor form, or the one its form attribute names, as a browser
// submits it with), in tree order; one pass over the document's inputs.
GM_EXPORT QHash<qint32, QList<html::HtmlElement>> imageButtonsByOwner(const html::HtmlDocument& doc);
// True for the tags a form reads as controls: TEXTAREA, BUTTON, SELECT and
// INPUT (an upper-case tag name).
GM_EXPORT bool isFormControlTag(const QString& tag);

// One anchor of a page (an HTML A element): its href attribute, and whether
// its outerHTML reads as one XML document, then with the href the XML gives
// (its white space characters made blanks, as XML reads an attribute).
struct AnchorFacts {
    std::optional<QString> href;
    bool xml = false;
    std::optional<QString> xmlHref;  // when xml: the root's href, if it has one
    bool operator==(const AnchorFacts&) const = default;
};
// The facts of an anchor from its outerHTML and href attribute.
GM_EXPORT AnchorFacts anchorFacts(const QString& outerHTML, const std::optional<QString>& href);
// The facts of every anchor of a parsed document, in tree order. No anchor's
// markup is copied: the cost is the document's size.
GM_EXPORT QList<AnchorFacts> anchorFacts(const html::HtmlDocument& doc);

struct GM_EXPORT PageSnapshot {
    QString url, contentType, html;  // document.URL, contentType, documentElement.outerHTML
    QString characterSet;            // document.characterSet ("" when not reported)
    QList<FormFacts> forms;          // document.forms, in order
    QStringList frameSrcs;           // FRAME src attributes, else IFRAME ones
    QList<AnchorFacts> anchors;      // every HTML A element, in tree order

    // Raises 5 for a text that is no snapshot.
    static PageSnapshot fromJson(const QByteArray& json);
    // The facts of a parsed document (its content type "text/html").
    static PageSnapshot fromDom(const html::HtmlDocument& doc);
    bool isHtml() const;
    bool operator==(const PageSnapshot&) const = default;
};
