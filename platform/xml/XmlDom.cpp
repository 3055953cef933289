#include "platform/xml/XmlDom.h"

#include <QXmlStreamReader>

#include "platform/runtime/Failure.h"
#include "platform/xml/XmlBounds.h"

QDomDocument XmlDom::load(const QString& text)
{
    if (const auto breach = XmlBounds::check(text))
        throw Failure(int(QXmlStreamReader::NotWellFormedError), QStringLiteral("XmlDom"), breach->message);
    QXmlStreamReader reader(text);
    QDomDocument doc;
    QString message;
    int line = 0;
    int column = 0;
    if (!doc.setContent(&reader, true, &message, &line, &column)) {
        // The DOM builder may stop on its own complaint without a reader
        // error; that is a malformed document too.
        const int code = reader.hasError() ? int(reader.error())
                                           : int(QXmlStreamReader::NotWellFormedError);
        throw Failure(code, QStringLiteral("XmlDom"),
                      reader.hasError() ? reader.errorString() : message);
    }
    return doc;
}

QString XmlDom::toText(const QDomDocument& doc, int indent)
{
    return doc.toString(indent);
}
