#include "platform/xml/XmlTextWriter.h"

XmlTextWriter::XmlTextWriter() : writer_(&buffer_)
{
    writer_.setAutoFormatting(true);
}

void XmlTextWriter::startElement(const QString& name)
{
    writer_.writeStartElement(name);
}

void XmlTextWriter::attribute(const QString& name, const QString& value)
{
    writer_.writeAttribute(name, value);
}

void XmlTextWriter::characters(const QString& text)
{
    // A reader turns CR LF and a lone CR in character data into LF, so every
    // CR goes out as a reference.
    qsizetype from = 0;
    for (;;) {
        const qsizetype cr = text.indexOf(QLatin1Char('\r'), from);
        const qsizetype end = cr < 0 ? text.size() : cr;
        if (end > from)
            writer_.writeCharacters(text.mid(from, end - from));
        if (cr < 0)
            break;
        writer_.writeEntityReference(QStringLiteral("#13"));
        from = cr + 1;
    }
}

void XmlTextWriter::endElement()
{
    writer_.writeEndElement();
}

QString XmlTextWriter::text() const
{
    if (buffer_.startsWith(QLatin1Char('\n')))
        return buffer_.mid(1);
    return buffer_;
}
