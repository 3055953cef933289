// What the page tests' growth checks are judged against.
#pragma once

#include <QString>

#include "platform/html/HtmlDocument.h"
#include "platform/html/HtmlElement.h"

namespace webpage_test {

// A plain walk of a parsed document, the baseline its growth checks are
// judged against: every node in tree order, each element's name and
// attributes read, and the document's markup copied once, the memory the
// facts and the links of the page go through. Returns what it read.
inline qint64 walked(const html::HtmlDocument& doc)
{
    const QString& markup = doc.serialization();
    const QString copy(markup.constData(), markup.size());
    qint64 read = copy.size();
    html::HtmlNode node = doc.documentElement();
    while (!node.isNull()) {
        ++read;
        if (const html::HtmlElement e(node); !e.isNull()) {
            read += e.tagName().size();
            for (qint32 i = 0; i < e.attributeCount(); ++i)
                read += e.attributeName(i).size() + e.attributeValue(i).size();
        }
        html::HtmlNode next = node.firstChild();
        for (html::HtmlNode up = node; next.isNull() && !up.isNull(); up = up.parentNode())
            next = up.nextSibling();
        node = next;
    }
    return read;
}

}  // namespace webpage_test
