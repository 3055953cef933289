/*
 * Measures an XML text before a parser builds on it: first its length, then one streaming pass
 * that counts open elements and stops at the first start tag past the bound.
 */
#include "platform/xml/XmlBounds.h"

#include <QXmlStreamReader>

std::optional<XmlBounds::Breach> XmlBounds::check(const QString& text)
{
    if (text.size() > kMaxLength)
        return Breach{QStringLiteral("the text is longer than %1 characters").arg(kMaxLength), 0, 0};
    QXmlStreamReader reader(text);
    int depth = 0;
    // A reader error also makes atEnd() true, so malformed text ends the loop.
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxDepth)
                return Breach{depthMessage(), reader.lineNumber(), reader.columnNumber()};
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

QString XmlBounds::depthMessage()
{
    return QStringLiteral("the elements are nested deeper than %1 levels").arg(kMaxDepth);
}
