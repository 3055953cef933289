/*
 * Turns the tokens pulled from a QXmlStreamReader into direct calls on the handler, after a length
 * check and under a nesting limit.
 */
#include "platform/xml/SaxReader.h"

#include <QXmlStreamReader>

#include "platform/xml/XmlBounds.h"

void SaxReader::parse(const QString& text, ISaxHandler& handler)
{
    // QXmlStreamReader reads only the given text: it has no network or file
    // access, and without an entity resolver an external entity stays an
    // unresolved reference, which is skipped below.
    if (text.size() > XmlBounds::kMaxLength) {
        // The dereference relies on check returning a breach for any text longer than kMaxLength.
        handler.fatalError(int(QXmlStreamReader::NotWellFormedError), XmlBounds::check(text)->message);
        return;
    }
    QXmlStreamReader reader(text);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // The root counts as depth 1, so an element at kMaxDepth passes and one level deeper
            // fails before its startElement is sent.
            if (++depth > XmlBounds::kMaxDepth) {
                handler.fatalError(int(QXmlStreamReader::NotWellFormedError), XmlBounds::depthMessage());
                return;
            }
            SaxAttributes attributes;
            const QXmlStreamAttributes read = reader.attributes();
            attributes.reserve(size_t(read.size()));
            // name() drops the prefix, so a:id and b:id both arrive as id.
            for (const QXmlStreamAttribute& a : read)
                attributes.emplace_back(a.name().toString(), a.value().toString());
            handler.startElement(reader.name().toString(), attributes);
            break;
        }
        case QXmlStreamReader::Characters:
            handler.characters(reader.text().toString());
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            handler.endElement(reader.name().toString());
            break;
        default:
            break;
        }
    }
    // A reader error also makes atEnd() true, so malformed text is reported here, after the events
    // already delivered.
    if (reader.hasError())
        handler.fatalError(int(reader.error()), reader.errorString());
}
