/*
 * Gathers the facts of a page along two ways that end in the same structs. fromJson reads a
 * browser's report through small typed readers, which raise Failure 5 as soon as a member is
 * missing or of the wrong type; fromDom walks a parsed document and asks it for the same values.
 * Forms lead to their controls, and both refer to their place in the page through an
 * ElementPathRef. Anchors also record how their markup reads as XML, tried one by one for a report
 * but found in one go for a document.
 */
#include "shared/webpage/PageSnapshot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/html/AttributeRules.h"
#include "platform/html/ElementPath.h"
#include "platform/html/HtmlDocument.h"
#include "platform/runtime/Failure.h"
#include "platform/xml/XmlDom.h"
#include "shared/webpage/XmlReadable.h"

namespace {

Failure malformed(const QString& why)
{
    return Failure(5, QStringLiteral("PageSnapshot.fromJson"), QStringLiteral("The page snapshot is malformed: ") + why);
}

// Only a member that is not there at all raises here. A JSON null passes through, which lets attr
// tell an attribute the page does not have from a member the report left out.
QJsonValue member(const QJsonObject& o, const char* name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isUndefined())
        throw malformed(QStringLiteral("\"%1\" is missing.").arg(QLatin1String(name)));
    return v;
}

QString text(const QJsonObject& o, const char* name)
{
    const QJsonValue v = member(o, name);
    if (!v.isString())
        throw malformed(QStringLiteral("\"%1\" is no text.").arg(QLatin1String(name)));
    return v.toString();
}

// null: the attribute is absent.
std::optional<QString> attr(const QJsonObject& o, const char* name)
{
    const QJsonValue v = member(o, name);
    // An empty attribute stays a present one: "name": "" gives a set optional holding "", while
    // "name": null gives an empty optional.
    if (v.isNull())
        return std::nullopt;
    if (!v.isString())
        throw malformed(QStringLiteral("\"%1\" is no text.").arg(QLatin1String(name)));
    return v.toString();
}

bool flag(const QJsonObject& o, const char* name)
{
    const QJsonValue v = member(o, name);
    if (!v.isBool())
        throw malformed(QStringLiteral("\"%1\" is no Boolean.").arg(QLatin1String(name)));
    return v.toBool();
}

QJsonArray array(const QJsonObject& o, const char* name)
{
    const QJsonValue v = member(o, name);
    if (!v.isArray())
        throw malformed(QStringLiteral("\"%1\" is no list.").arg(QLatin1String(name)));
    return v.toArray();
}

QJsonObject object(const QJsonValue& v)
{
    if (!v.isObject())
        throw malformed(QStringLiteral("a list item is no object."));
    return v.toObject();
}

// A control's or form's path: a row of the page's path table ("pathNode"),
// or a text of its own ("elementPath").
html::ElementPathRef pathOf(const QJsonObject& o, const std::shared_ptr<const html::ElementPathTable>& table)
{
    const QJsonValue row = o.value(QLatin1String("pathNode"));
    if (row.isUndefined())
        return text(o, "elementPath");
    // toInt(-1) gives -1 for a number that is not whole, so 2.5 is compared with -1 and refused. A
    // real -1 passes that comparison and is caught by the test below zero. With a table of 3 rows
    // only 0, 1 and 2 pass, and without a table no row does.
    if (!table || !row.isDouble() || row.toDouble() != double(row.toInt(-1)) || row.toInt(-1) < 0 ||
        row.toInt(-1) >= table->size())
        throw malformed(QStringLiteral("\"pathNode\" is no row of the path table."));
    return html::ElementPathRef(table, row.toInt());
}

// The page's path table, when the snapshot has one.
std::shared_ptr<const html::ElementPathTable> pathTableOf(const QJsonObject& o)
{
    const QJsonValue paths = o.value(QLatin1String("paths"));
    if (paths.isUndefined())
        return nullptr;
    const QJsonObject p = object(paths);
    const QJsonArray descriptions = array(p, "descriptions");
    const QJsonArray next = array(p, "next");
    std::vector<QString> d;
    std::vector<qint32> n;
    d.reserve(size_t(descriptions.size()));
    n.reserve(size_t(next.size()));
    for (const QJsonValue& v : descriptions) {
        if (!v.isString())
            throw malformed(QStringLiteral("a path description is no text."));
        d.push_back(v.toString());
    }
    for (const QJsonValue& v : next) {
        // For 2.5 toInt gives the default -2, the two differ and the row is refused. Negative
        // whole numbers pass this test; whether a row may hold them is for fromRows to decide.
        if (!v.isDouble() || v.toDouble() != double(v.toInt(-2)))
            throw malformed(QStringLiteral("a path row is no whole number."));
        n.push_back(v.toInt());
    }
    // fromRows judges whether the two columns fit together and answers null when they do not,
    // which becomes the same malformed failure as a bad member.
    auto table = html::ElementPathTable::fromRows(std::move(d), std::move(n));
    if (!table)
        throw malformed(QStringLiteral("the path table's rows name no earlier row."));
    return table;
}

// Every member is required whatever the tag, so an INPUT must also report "multiple" and an
// "options" list, even an empty one. The tag name is raised to upper case here because
// isFormControlTag compares with case.
ControlFacts controlOf(const QJsonObject& o, const std::shared_ptr<const html::ElementPathTable>& table)
{
    ControlFacts c;
    c.tagName = text(o, "tagName").toUpper();
    c.typeAttr = attr(o, "type");
    c.nameAttr = attr(o, "name");
    c.maxLengthAttr = attr(o, "maxLength");
    c.id = text(o, "id");
    c.multiple = flag(o, "multiple");
    c.value = text(o, "value");
    for (const QJsonValue& v : array(o, "options")) {
        const QJsonObject opt = object(v);
        c.options << ControlFacts::Option{text(opt, "value"), text(opt, "text"), flag(opt, "selected")};
    }
    c.outerHTML = text(o, "outerHTML");
    c.elementPath = pathOf(o, table);
    return c;
}

}  // namespace

// The parsed document's counterpart of controlOf: a field added to ControlFacts has to be filled
// in both, or the two sources give unequal facts for the same control.
ControlFacts controlFacts(const html::HtmlElement& e)
{
    ControlFacts c;
    c.tagName = e.tagName();
    c.typeAttr = e.getAttribute(u"type");
    c.nameAttr = e.getAttribute(u"name");
    c.maxLengthAttr = e.getAttribute(u"maxlength");
    c.id = e.id();
    c.multiple = e.multiple();
    c.value = e.value();
    const html::HtmlCollection options = e.options();
    for (qint32 i = 0; i < options.length(); ++i) {
        const html::HtmlElement o = options.item(i);
        c.options << ControlFacts::Option{o.value(), o.text(), o.selected()};
    }
    c.outerHTML = e.outerHTML();
    c.elementPath = html::ElementPathRef(e);
    return c;
}

// Case counts: "INPUT" is a control and "input" is not, so a caller with a tag name of unknown
// case raises it first, as ResponseWebForm does.
bool isFormControlTag(const QString& tag)
{
    return tag == QLatin1String("TEXTAREA") || tag == QLatin1String("BUTTON") || tag == QLatin1String("SELECT") ||
           tag == QLatin1String("INPUT");
}

// The whole text is compared, so the type has to stand without parameters: "TEXT/HTML" matches,
// "text/html; charset=utf-8" does not.
bool PageSnapshot::isHtml() const
{
    return contentType.compare(QLatin1String("text/html"), Qt::CaseInsensitive) == 0 ||
           contentType.compare(QLatin1String("application/xhtml+xml"), Qt::CaseInsensitive) == 0;
}

// A failure in any reader leaves by exception before the snapshot is returned, so a caller gets
// either a complete one or none.
PageSnapshot PageSnapshot::fromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw malformed(error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("no object."));
    const QJsonObject o = doc.object();
    PageSnapshot s;
    s.url = text(o, "url");
    s.contentType = text(o, "contentType");
    s.html = text(o, "html");
    // Reported by later readers only: a snapshot without it is the page's
    // encoding unknown.
    if (o.contains(QLatin1String("characterSet")))
        s.characterSet = text(o, "characterSet");
    // The table has to be read before the forms, because each "pathNode" below is checked against
    // its size. Every reference made from it shares this one table.
    const auto paths = pathTableOf(o);
    for (const QJsonValue& v : array(o, "forms")) {
        const QJsonObject f = object(v);
        FormFacts form;
        form.id = text(f, "id");
        form.nameAttr = attr(f, "name");
        form.actionAttr = attr(f, "action");
        form.methodAttr = attr(f, "method");
        form.outerHTML = text(f, "outerHTML");
        form.elementPath = pathOf(f, paths);
        // The length is reported apart from "elements" because a browser's form.elements also
        // counts items that are no controls here. Two inputs inside one fieldset give a length of
        // 3 and a list of two.
        const QJsonValue length = member(f, "elementsLength");
        if (!length.isDouble())
            throw malformed(QStringLiteral("\"elementsLength\" is no number."));
        form.elementsLength = length.toInt();
        for (const QJsonValue& c : array(f, "elements"))
            form.elements << controlOf(object(c), paths);
        for (const QJsonValue& c : array(f, "imageInputs"))
            form.imageInputs << controlOf(object(c), paths);
        // A report may leave this member out, unlike the other attributes; the form then looks the
        // same as one without an accept-charset.
        if (f.contains(QLatin1String("acceptCharset")))
            form.acceptCharsetAttr = attr(f, "acceptCharset");
        s.forms << form;
    }
    for (const QJsonValue& v : array(o, "frameSrcs")) {
        if (!v.isString())
            throw malformed(QStringLiteral("a frame address is no text."));
        s.frameSrcs << v.toString();
    }
    for (const QJsonValue& v : array(o, "anchors")) {
        const QJsonObject a = object(v);
        // The markup serves only to find out how the anchor reads as XML; it is not kept in the
        // facts.
        s.anchors << anchorFacts(text(a, "outerHTML"), attr(a, "href"));
    }
    return s;
}

QHash<qint32, QList<html::HtmlElement>> imageButtonsByOwner(const html::HtmlDocument& doc)
{
    QHash<qint32, QList<html::HtmlElement>> owned;
    const html::HtmlCollection inputs = doc.all().htmlTags(u"INPUT");
    for (qint32 j = 0; j < inputs.length(); ++j) {
        const html::HtmlElement e = inputs.item(j);
        if (html::inputType(e.getAttribute(u"type")) != QLatin1String("image"))
            continue;
        const html::HtmlElement owner = e.form();
        // An image input that no form owns is left out. The others are filed under the owner's
        // element index, the same number fromDom looks them up by.
        if (!owner.isNull())
            owned[owner.index()] << e;
    }
    return owned;
}

PageSnapshot PageSnapshot::fromDom(const html::HtmlDocument& doc)
{
    PageSnapshot s;
    s.url = doc.URL();
    s.contentType = QStringLiteral("text/html");
    s.characterSet = doc.encoding();
    s.html = doc.documentElement().outerHTML();
    const html::HtmlCollection forms = doc.forms();
    // Made once for the whole document, so each form below takes its image buttons by a lookup
    // instead of walking over all inputs again. A form that owns none gets an empty list from
    // value().
    const QHash<qint32, QList<html::HtmlElement>> images = imageButtonsByOwner(doc);
    for (qint32 i = 0; i < forms.length(); ++i) {
        const html::HtmlElement f = forms.item(i);
        FormFacts form;
        form.id = f.id();
        form.nameAttr = f.getAttribute(u"name");
        form.actionAttr = f.getAttribute(u"action");
        form.methodAttr = f.getAttribute(u"method");
        form.acceptCharsetAttr = f.getAttribute(u"accept-charset");
        form.outerHTML = f.outerHTML();
        form.elementPath = html::ElementPathRef(f);
        const html::HtmlCollection elements = f.elements();
        form.elementsLength = elements.length();
        for (qint32 j = 0; j < elements.length(); ++j) {
            const html::HtmlElement e = elements.item(j);
            // elementsLength above counts the whole collection, while the list takes only the
            // control tags, so it can be shorter than that count.
            if (isFormControlTag(e.tagName()))
                form.elements << controlFacts(e);
        }
        for (const html::HtmlElement& e : images.value(f.index()))
            form.imageInputs << controlFacts(e);
        s.forms << form;
    }
    html::HtmlCollection frames = doc.all().tags(u"FRAME");
    // The two kinds are not mixed: a page with one FRAME and two IFRAME elements reports one
    // address.
    if (frames.length() == 0)
        frames = doc.all().tags(u"IFRAME");
    for (qint32 i = 0; i < frames.length(); ++i)
        s.frameSrcs << frames.item(i).src();
    s.anchors = anchorFacts(doc);
    return s;
}

AnchorFacts anchorFacts(const QString& outerHTML, const std::optional<QString>& href)
{
    AnchorFacts a;
    a.href = href;
    try {
        const QDomElement root = XmlDom::load(outerHTML).documentElement();
        // Reached only when load has not thrown, so xml stays false and xmlHref unset for markup
        // that is good HTML but no XML. An anchor holding an unclosed <br> is such a case; its
        // href is kept all the same.
        a.xml = true;
        if (root.hasAttribute(QStringLiteral("href")))
            a.xmlHref = root.attribute(QStringLiteral("href"));
    } catch (const Failure&) {
    }
    return a;
}

namespace {

// Any colon in a name counts, so xmlns:x is found as well as xlink:href. A needless hit only costs
// the caller one small parse of the start tag.
bool hasPrefixedAttribute(const html::HtmlElement& e)
{
    for (qint32 i = 0; i < e.attributeCount(); ++i) {
        if (e.attributeName(i).contains(QLatin1Char(':')))
            return true;
    }
    return false;
}

}  // namespace

QList<AnchorFacts> anchorFacts(const html::HtmlDocument& doc)
{
    QList<AnchorFacts> out;
    const html::HtmlCollection anchors = doc.all().htmlTags(u"A");
    // Leaves before the XML reading of the elements, which a page without anchors has no use for.
    if (anchors.length() == 0)
        return out;
    const std::vector<char> readable = elementsReadingAsXml(doc);
    out.reserve(anchors.length());
    for (qint32 i = 0; i < anchors.length(); ++i) {
        const html::HtmlElement e = anchors.item(i);
        AnchorFacts a;
        a.href = e.getAttribute(u"href");
        // readable is indexed by the element's index in the document, not by its place among the
        // anchors.
        a.xml = readable[size_t(e.index())];
        if (a.xml && a.href) {
            // An HTML anchor's attribute names are lower case, so the XML
            // root has "href" too; its value differs only where XML makes
            // white space blanks, or where a prefixed attribute (xlink:href)
            // is the one XML gives for "href": only the start tag can tell.
            // Read that way, the start tag alone gives what the whole
            // markup gives: the root's attributes and the namespaces they
            // use all stand in it.
            if (a.href->contains(QLatin1Char('\t')) || a.href->contains(QLatin1Char('\n')) ||
                a.href->contains(QLatin1Char('\r')) || hasPrefixedAttribute(e)) {
                const html::SerialSpan& span = doc.nodes()[size_t(e.index())].serial;
                const QString startTag = doc.serialization().mid(span.start, span.startTagEnd - span.start);
                // Closing the cut-out start tag makes it a small document of its own. An href of
                // "/a", a tab and "b" comes back as "/a b", and the anchor's content is not parsed
                // again.
                a.xmlHref = anchorFacts(startTag + QStringLiteral("</a>"), a.href).xmlHref;
            } else {
                a.xmlHref = a.href;
            }
        }
        out << a;
    }
    return out;
}
