// Whole-document XML for later subsystems: loads a text into a QDomDocument
// and writes one back. Loading never fetches a DTD or an external entity.
#pragma once

#include <QDomDocument>
#include <QString>

#include "platform/runtime/Export.h"

class GM_EXPORT XmlDom {
public:
    // Raises Failure(code, "XmlDom", message) with the QXmlStreamReader error
    // code and message when the text is not a well-formed document, and as
    // a not-well-formed document when it breaks XmlBounds.
    static QDomDocument load(const QString& text);
    static QString toText(const QDomDocument& doc, int indent);
};
