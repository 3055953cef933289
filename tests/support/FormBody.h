// The name and value bytes of an application/x-www-form-urlencoded body as a
// server reads them ("+" a blank, escapes decoded), for tests that compare
// what two senders post.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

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
