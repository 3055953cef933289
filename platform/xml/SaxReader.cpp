#include "platform/xml/SaxReader.h"

#include <QXmlStreamReader>

void SaxReader::parse(const QString& text, ISaxHandler& handler)
{
    // QXmlStreamReader reads only the given text: it has no network or file
    // access, and without an entity resolver an external entity stays an
    // unresolved reference, which is skipped below.
    QXmlStreamReader reader(text);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            SaxAttributes attributes;
            const QXmlStreamAttributes read = reader.attributes();
            attributes.reserve(size_t(read.size()));
            for (const QXmlStreamAttribute& a : read)
                attributes.emplace_back(a.name().toString(), a.value().toString());
            handler.startElement(reader.name().toString(), attributes);
            break;
        }
        case QXmlStreamReader::Characters:
            handler.characters(reader.text().toString());
            break;
        case QXmlStreamReader::EndElement:
            handler.endElement(reader.name().toString());
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        handler.fatalError(int(reader.error()), reader.errorString());
}
