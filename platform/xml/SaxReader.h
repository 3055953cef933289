// Event-style reading of an XML text: the serializer's reader. DTDs,
// comments and processing instructions are skipped; no DTD and no external
// entity is ever fetched or expanded from outside the text.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"
#include "platform/xml/ISaxHandler.h"

class GM_EXPORT SaxReader {
public:
    // Reports the document's elements and character data to the handler and,
    // on the first reader error or breach of XmlBounds, calls fatalError and
    // stops. Exceptions thrown
    // by the handler leave the parse and reach the caller.
    static void parse(const QString& text, ISaxHandler& handler);
};
