#include "shared/uri/HostName.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

#include "platform/runtime/Ansi.h"
#include "platform/runtime/HexValue.h"

bool HostName::needsAsciiForm(const QString& host)
{
    for (qsizetype i = 0; i < host.size(); ++i) {
        const QChar c = host[i];
        if (c.unicode() >= 0x80)
            return true;
        // "%8" to "%F" starts the escape of a byte past ASCII.
        if (c == u'%' && i + 2 < host.size() && rt::hexValue(host[i + 1]) >= 8 && rt::hexValue(host[i + 2]) >= 0)
            return true;
    }
    return false;
}

QString HostName::decoded(const QString& host)
{
    if (!host.contains(u'%'))
        return host;
    const QByteArray bytes = QByteArray::fromPercentEncoding(host.toUtf8());
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    return utf8.hasError() ? fromAnsi(bytes) : text;
}

QString HostName::asciiForm(const QString& host, QString* reason)
{
    if (!needsAsciiForm(host))
        return host;
    const QString name = decoded(host);
    const QByteArray ace = QUrl::toAce(name);
    if (!ace.isEmpty())
        return QString::fromLatin1(ace).toLower();
    if (reason) {
        // Qt says only that the name has no form; the first label that has
        // none says why.
        *reason = QStringLiteral("it is not a valid international host name");
        const QStringList labels = name.split(u'.');
        for (qsizetype i = 0; i < labels.size(); ++i) {
            const QString& label = labels[i];
            if (label.isEmpty()) {
                if (i + 1 == labels.size() && i > 0)
                    continue;  // the trailing dot of a fully qualified name
                *reason = QStringLiteral("it has an empty label");
                break;
            }
            if (!QUrl::toAce(label).isEmpty())
                continue;
            // The ASCII form holds "xn--", each ASCII character, a "-" and
            // at least one character for each other one.
            qsizetype least = 5;
            QString refused;
            for (const char32_t code : label.toUcs4()) {
                const QString one = QString::fromUcs4(&code, 1);
                const bool ascii = code < 0x80;
                least += 1;
                const bool allowed = ascii ? (one[0].isLetterOrNumber() || code == u'-' || code == u'_')
                                           : !QUrl::toAce(one).isEmpty();
                if (!allowed && refused.isEmpty())
                    refused = one;
            }
            if (!refused.isEmpty())
                *reason = QStringLiteral("its label '%1' holds the character '%2', which no host name may hold")
                              .arg(label, refused);
            else if (least > 63)
                *reason = QStringLiteral("its label '%1' is longer than 63 characters in its ASCII form").arg(label);
            else
                *reason = QStringLiteral("its label '%1' has no IDNA form").arg(label);
            break;
        }
    }
    return QString();
}
