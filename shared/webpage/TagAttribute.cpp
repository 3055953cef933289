#include "shared/webpage/TagAttribute.h"

#include "platform/html/HtmlCollection.h"
#include "platform/html/HtmlDocument.h"
#include "platform/html/HtmlElement.h"

namespace {

bool isTagSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

bool isAsciiAlphanumeric(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// The common forms decoded without the page parser: "&" before a blank or
// another "&", "&name=" (never a reference in an attribute: a query's
// "&b=2"), and "&amp;", "&lt;", "&gt;", "&quot;", "&apos;". False for any
// other "&", which the parser then reads.
bool decodeCommonForms(QStringView raw, QString* out)
{
    out->clear();
    out->reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != u'&') {
            out->append(raw[i]);
            continue;
        }
        qsizetype end = i + 1;
        while (end < raw.size() && isAsciiAlphanumeric(raw[end]))
            ++end;
        if (end == i + 1 && (end == raw.size() || raw[end] != u'#')) {
            out->append(u'&');  // no name follows
            continue;
        }
        if (end < raw.size() && end > i + 1 && raw[end] == u'=') {
            out->append(raw.mid(i, end - i));  // "&name=" stays as written
            i = end - 1;
            continue;
        }
        if (end >= raw.size() || raw[end] != u';')
            return false;
        const QStringView name = raw.mid(i + 1, end - i - 1);
        static const struct {
            const char16_t* name;
            char16_t character;
        } common[] = {{u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"apos", u'\''}};
        bool known = false;
        for (const auto& entity : common) {
            if (name == QStringView(entity.name)) {
                out->append(QChar(entity.character));
                known = true;
                break;
            }
        }
        if (!known)
            return false;
        i = end;
    }
    return true;
}

// The value with its character references decoded as HTML decodes them in
// an attribute quoted by `quote` (0: unquoted): the common forms directly,
// any other by the page parser reading a start tag that holds just this
// value, so "&amp;amp;" is "&amp;", and "&copy=" stays as it is, exactly as
// in a browser.
QString decodedValue(QStringView raw, QChar quote)
{
    if (!raw.contains(u'&'))
        return raw.toString();
    QString common;
    if (decodeCommonForms(raw, &common))
        return common;
    QString tag = QStringLiteral("<a v=");
    if (quote != QChar())
        tag += quote;
    tag += raw;
    if (quote != QChar())
        tag += quote;
    tag += u'>';
    const auto doc = html::HtmlDocument::parseText(tag, QString());
    const html::HtmlElement element = doc ? doc->getElementsByTagName(u"A").item(0) : html::HtmlElement();
    if (element.isNull())
        return raw.toString();
    return element.getAttribute(u"v").value_or(raw.toString());
}

}  // namespace

std::optional<QString> TagAttribute::value(QStringView tag, QStringView name)
{
    const qsizetype n = tag.size();
    qsizetype i = tag.startsWith(u'<') ? 1 : 0;
    // The tag's own name.
    while (i < n && !isTagSpace(tag[i]) && tag[i] != u'/' && tag[i] != u'>')
        ++i;
    // Each turn reads one attribute and moves i past it (a name holds at
    // least its first character), so the loop ends within n turns.
    while (true) {
        while (i < n && (isTagSpace(tag[i]) || tag[i] == u'/'))
            ++i;
        if (i >= n || tag[i] == u'>')
            return std::nullopt;
        const qsizetype nameStart = i;
        ++i;  // the first character belongs to the name, even "=" or a quote
        while (i < n && !isTagSpace(tag[i]) && tag[i] != u'/' && tag[i] != u'>' && tag[i] != u'=')
            ++i;
        const QStringView attribute = tag.mid(nameStart, i - nameStart);
        while (i < n && isTagSpace(tag[i]))
            ++i;
        QStringView raw;
        QChar quote;
        if (i < n && tag[i] == u'=') {
            ++i;
            while (i < n && isTagSpace(tag[i]))
                ++i;
            if (i < n && (tag[i] == u'"' || tag[i] == u'\'')) {
                quote = tag[i];
                const qsizetype start = i + 1;
                qsizetype end = tag.indexOf(quote, start);
                if (end < 0)
                    end = n;
                raw = tag.mid(start, end - start);
                i = end + 1;
            } else {
                const qsizetype start = i;
                while (i < n && !isTagSpace(tag[i]) && tag[i] != u'>')
                    ++i;
                raw = tag.mid(start, i - start);
            }
        }
        if (attribute.compare(name, Qt::CaseInsensitive) == 0)
            return decodedValue(raw, quote);
    }
}
