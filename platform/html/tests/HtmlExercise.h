// One hostile input through every step of the HTML layer: decoding with and
// without a Content-Type, parsing, serializing, and every collection,
// property, form owner and element path. Shared by the robustness test and
// the fuzz target; only Failure may escape.
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/html/ElementPath.h"
#include "platform/html/HtmlDocument.h"
#include "platform/runtime/Failure.h"

namespace htmltest {

// Every collection, property, owner and path of the document; returns a
// checksum so that nothing is optimised away.
inline qint64 walkEverything(const std::shared_ptr<const html::HtmlDocument>& doc)
{
    qint64 sum = doc->serialization().size() + doc->framesLength() + doc->forms().length();
    const html::HtmlCollection all = doc->all();
    // Paths and outer HTML cost the depth and the subtree of an element: on
    // a 20,000-deep page all of them would be quadratic, so a large page is
    // sampled evenly (its last element, the deepest of a nest, included).
    const qint32 stride = all.length() > 1000 ? all.length() / 100 : 1;
    for (qint32 i = 0; i < all.length(); ++i) {
        const html::HtmlElement e = all.item(i);
        sum += e.id().size() + e.type().size() + e.maxLength() % 7 + e.selected() + (e.form().isNull() ? 0 : 1);
        if (i % stride != 0 && i != all.length() - 1)
            continue;
        sum += e.tagName().size() + e.name().size() + e.value().size() + e.multiple() + e.disabled();
        sum += e.action().size() + e.method().size() + e.src().size() + e.outerHTML().size();
        sum += e.options().length() + e.elements().length() + e.all().length();
        sum += html::elementPath(e).size() + e.getAttribute(u"href").value_or(QString()).size();
        if (e.localName() == QLatin1String("option"))
            sum += e.text().size();
        const html::SerialSpan span = e.serialSpan();
        sum += span.end - span.start + e.sourceSpan().start;
    }
    sum += all.tags(u"A").length() + doc->getElementsByTagName(u"input").length();
    return sum;
}

// The Content-Types a fuzz input's first byte chooses from ("" is none).
inline QString exerciseContentType(unsigned char selector)
{
    static const char* const types[] = {"", "text/html", "text/html; charset=utf-8", "text/html; charset=windows-1251",
                                        "text/html; charset=\"ISO-8859-1\"", "text/html; charset=shift_jis",
                                        "text/html; charset=utf-16", "text/html; charset=bogus"};
    return QString::fromLatin1(types[selector % (sizeof(types) / sizeof(types[0]))]);
}

inline qint64 exerciseHtml(const QByteArray& bytes, const QString& contentType)
{
    const auto doc = html::HtmlDocument::parse(bytes, contentType, QStringLiteral("http://h/d/p.htm"));
    return walkEverything(doc);
}

}  // namespace htmltest
