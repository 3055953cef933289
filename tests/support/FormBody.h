// The name and value bytes of an application/x-www-form-urlencoded body as a
// server reads them ("+" a blank, escapes decoded), for tests that compare
// what two senders post.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringEncoder>

inline QList<QPair<QByteArray, QByteArray>> formBodyPairs(const QByteArray& body)
{
    QList<QPair<QByteArray, QByteArray>> out;
    const auto bytes = [](QByteArray t) { return QByteArray::fromPercentEncoding(t.replace('+', ' ')); };
    for (const QByteArray& part : body.split('&')) {
        if (part.isEmpty())
            continue;
        const qsizetype eq = part.indexOf('=');
        out.append({bytes(eq < 0 ? part : part.left(eq)), bytes(eq < 0 ? QByteArray() : part.mid(eq + 1))});
    }
    return out;
}

// A text in a page's or a post's encoding as a browser writes it: what the
// encoding lacks becomes a character reference "&#n;".
inline QByteArray textInCharset(const QString& text, const char* charset)
{
    if (QByteArray(charset) == "utf-8")
        return text.toUtf8();
    QByteArray out;
    for (const char32_t code : text.toUcs4()) {
        const QString one = QString::fromUcs4(&code, 1);
        QStringEncoder encoder(charset);
        const QByteArray b = encoder.encode(one);
        out += encoder.hasError() || (b == "?" && one != u"?") ? QStringLiteral("&#%1;").arg(quint32(code)).toLatin1() : b;
    }
    return out;
}
