/*
 * Picks the encoding of a body by trying sources in turn and returns at the first that fits. The
 * charset named in the content type is looked up first; an absent or unknown one falls through to
 * the bytes themselves, where a failed strict UTF-8 pass leaves fromAnsi as the last resort.
 */
#include "platform/http/BodyText.h"

#include <QStringDecoder>
#include <optional>

#include "platform/runtime/Ansi.h"

namespace http {

namespace {

// The charset parameter of a Content-Type value, without quotes; "" when absent.
QString charsetOf(const QString& contentType)
{
    const int at = contentType.indexOf(QLatin1String("charset"), 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    int i = at + 7;
    while (i < contentType.size() && contentType[i] == QLatin1Char(' '))
        ++i;
    // Only the first "charset" is looked at: without "=" after it, the value counts as undeclared.
    if (i >= contentType.size() || contentType[i] != QLatin1Char('='))
        return {};
    ++i;
    int end = contentType.indexOf(QLatin1Char(';'), i);
    if (end < 0)
        end = contentType.size();
    QString value = contentType.mid(i, end - i).trimmed();
    if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))))
        value = value.mid(1, value.size() - 2);
    else if (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\'')))
        value = value.mid(1);
    return value.trimmed();
}

bool isWindows1252Alias(const QString& charset)
{
    static const char* const aliases[] = {"windows-1252", "cp1252", "iso-8859-1", "latin1", "us-ascii"};
    for (const char* alias : aliases) {
        if (charset.compare(QLatin1String(alias), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Needed where a declared charset decodes the whole body, since the branches that cut the mark's
// bytes are not reached then.
QString withoutBom(QString text)
{
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

}  // namespace

QString decodeBodyText(const QByteArray& body, const QString& contentType)
{
    const QString charset = charsetOf(contentType);
    if (!charset.isEmpty()) {
        if (isWindows1252Alias(charset))
            return fromAnsi(body);
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid())
            return withoutBom(decoder.decode(body));
    }
    if (body.startsWith("\xEF\xBB\xBF"))
        return QStringDecoder(QStringDecoder::Utf8).decode(body.mid(3));
    if (body.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(body.mid(2));
    if (body.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(body.mid(2));
    // Plain ASCII passes here too; "caf\xE9" fails, as E9 needs two more bytes, and goes to
    // fromAnsi.
    if (auto text = strictUtf8(body))
        return *text;
    return fromAnsi(body);
}

}  // namespace http
