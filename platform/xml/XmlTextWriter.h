// Indented XML text built in memory, for the settings texts of the XML
// serializer and later writers. The text has no declaration and starts with
// the root's start tag; carriage returns in character data are written as
// character references so that a reader gives them back unchanged.
#pragma once

#include <QString>
#include <QXmlStreamWriter>

#include "platform/runtime/Export.h"

class GM_EXPORT XmlTextWriter {
public:
    XmlTextWriter();
    XmlTextWriter(const XmlTextWriter&) = delete;
    XmlTextWriter& operator=(const XmlTextWriter&) = delete;

    void startElement(const QString& name);
    // Only between startElement and the element's first content.
    void attribute(const QString& name, const QString& value);
    void characters(const QString& text);
    // An element that got no content is closed as <Name/>.
    void endElement();

    // The text written so far.
    QString text() const;

private:
    QString buffer_;  // the writer's output; auto-formatting puts a break before the root
    QXmlStreamWriter writer_;
};
