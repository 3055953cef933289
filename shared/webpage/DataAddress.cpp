#include "shared/webpage/DataAddress.h"

#include <QList>

DataAddress DataAddress::read(const QByteArray& address)
{
    DataAddress out;
    constexpr qsizetype kScheme = 5;  // "data:"
    if (!address.left(kScheme).toLower().startsWith("data:")) {
        out.failure = QStringLiteral("The address is no data: address");
        return out;
    }
    const qsizetype comma = address.indexOf(',', kScheme);
    if (comma < 0) {
        out.failure = QStringLiteral("The data: address has no comma before its data");
        return out;
    }
    QList<QByteArray> parameters = QByteArray::fromPercentEncoding(address.mid(kScheme, comma - kScheme)).split(';');
    const bool base64 = parameters.size() > 1 && parameters.last().trimmed().toLower() == "base64";
    if (base64)
        parameters.removeLast();
    QByteArray type = parameters.takeFirst().trimmed();
    bool charset = false;
    for (const QByteArray& p : parameters)
        charset = charset || p.trimmed().toLower().startsWith("charset=");
    if (type.isEmpty()) {
        type = "text/plain";
        if (!charset)
            parameters.append("charset=US-ASCII");
    }
    out.contentType = QString::fromLatin1(parameters.isEmpty() ? type : type + ';' + parameters.join(';'));
    out.body = QByteArray::fromPercentEncoding(address.mid(comma + 1));
    if (base64)
        out.body = QByteArray::fromBase64(out.body);
    return out;
}
