// Receiver of the events of SaxReader::parse, in document order. A handler
// ends the parse by throwing; fatalError is expected to throw.
#pragma once

#include <QString>
#include <utility>
#include <vector>

#include "platform/runtime/Export.h"

// Attributes of a start tag as (local name, value) pairs in document order.
using SaxAttributes = std::vector<std::pair<QString, QString>>;

class GM_EXPORT ISaxHandler {
public:
    virtual ~ISaxHandler();
    virtual void startElement(const QString& localName, const SaxAttributes& attributes) = 0;
    // Every run of character data as the reader reports it, whitespace-only
    // runs included.
    virtual void characters(const QString& text) = 0;
    virtual void endElement(const QString& localName) = 0;
    // code is the QXmlStreamReader::Error value (3 not well-formed,
    // 4 premature end of document), message the reader's text.
    virtual void fatalError(int code, const QString& message) = 0;
};
