#include "platform/runtime/StringFunctions.h"

#include "platform/runtime/Failure.h"

namespace rt {

namespace {

Qt::CaseSensitivity sensitivity(CompareMethod compare) {
    return compare == CompareMethod::Text ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

void requireArgument(bool valid) {
    if (!valid)
        raiseRuntime(5);
}

// One-to-one case mapping per character: the length never changes, so
// positions found in a converted text hold in the original ("ß" stays "ß").
template <class Map>
QString mapCase(const QString& text, Map map) {
    QString result = text;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result.at(i);
        if (c.isHighSurrogate() && i + 1 < result.size() && result.at(i + 1).isLowSurrogate()) {
            const char32_t mapped = map(QChar::surrogateToUcs4(c, result.at(i + 1)));
            if (QChar::requiresSurrogates(mapped)) {
                result[i] = QChar(QChar::highSurrogate(mapped));
                result[i + 1] = QChar(QChar::lowSurrogate(mapped));
            }
            ++i;
        } else {
            const char32_t mapped = map(c.unicode());
            if (!QChar::requiresSurrogates(mapped))
                result[i] = QChar(char16_t(mapped));
        }
    }
    return result;
}

}  // namespace

qsizetype InStr(qsizetype start, const QString& text, const QString& find, CompareMethod compare) {
    requireArgument(start >= 1);
    if (text.isEmpty() || start > text.size() + 1)
        return 0;
    if (find.isEmpty())
        return start;
    return text.indexOf(find, start - 1, sensitivity(compare)) + 1;
}

qsizetype InStr(const QString& text, const QString& find, CompareMethod compare) {
    return InStr(1, text, find, compare);
}

qsizetype InStrRev(const QString& text, const QString& find, qsizetype start,
                   CompareMethod compare) {
    requireArgument(start == -1 || start >= 1);
    if (start == -1)
        start = text.size();
    if (text.isEmpty() || start > text.size())
        return 0;
    if (find.isEmpty())
        return start;
    if (find.size() > start)
        return 0;
    // A match must end at or before `start`, so it begins at start - Len(find) at the latest.
    return text.lastIndexOf(find, start - find.size(), sensitivity(compare)) + 1;
}

QString Mid(const QString& text, qsizetype start) {
    requireArgument(start >= 1);
    return start > text.size() ? QString() : text.mid(start - 1);
}

QString Mid(const QString& text, qsizetype start, qsizetype length) {
    requireArgument(start >= 1 && length >= 0);
    return start > text.size() ? QString() : text.mid(start - 1, length);
}

QString Left(const QString& text, qsizetype length) {
    requireArgument(length >= 0);
    return text.left(length);
}

QString Right(const QString& text, qsizetype length) {
    requireArgument(length >= 0);
    return text.right(length);
}

QString Replace(const QString& text, const QString& find, const QString& replaceWith,
                qsizetype start, qsizetype count, CompareMethod compare) {
    requireArgument(start >= 1 && count >= -1);
    if (start > text.size())
        return QString();
    const QString rest = text.mid(start - 1);
    if (find.isEmpty() || count == 0)
        return rest;

    const Qt::CaseSensitivity cs = sensitivity(compare);
    QString result;
    result.reserve(rest.size());
    qsizetype from = 0;
    qsizetype done = 0;
    while (count == -1 || done < count) {
        const qsizetype at = rest.indexOf(find, from, cs);
        if (at < 0)
            break;
        result += QStringView(rest).mid(from, at - from);
        result += replaceWith;
        from = at + find.size();
        ++done;
    }
    result += QStringView(rest).mid(from);
    return result;
}

QString LTrim(const QString& text) {
    qsizetype begin = 0;
    while (begin < text.size() && text.at(begin) == u' ')
        ++begin;
    return text.mid(begin);
}

QString RTrim(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == u' ')
        --end;
    return text.left(end);
}

QString Trim(const QString& text) {
    return LTrim(RTrim(text));
}

QString UCase(const QString& text) {
    return mapCase(text, [](char32_t c) { return QChar::toUpper(c); });
}

QString LCase(const QString& text) {
    return mapCase(text, [](char32_t c) { return QChar::toLower(c); });
}

qsizetype Len(const QString& text) {
    return text.size();
}

QStringList Split(const QString& text, const QString& delimiter, qsizetype limit,
                  CompareMethod compare) {
    requireArgument(limit >= -1);
    if (text.isEmpty() || limit == 0)
        return {};
    if (delimiter.isEmpty() || limit == 1)
        return {text};

    const Qt::CaseSensitivity cs = sensitivity(compare);
    QStringList parts;
    qsizetype from = 0;
    while (limit == -1 || parts.size() < limit - 1) {
        const qsizetype at = text.indexOf(delimiter, from, cs);
        if (at < 0)
            break;
        parts.append(text.mid(from, at - from));
        from = at + delimiter.size();
    }
    parts.append(text.mid(from));
    return parts;
}

QString Join(const QStringList& parts, const QString& delimiter) {
    return parts.join(delimiter);
}

int StrComp(const QString& a, const QString& b, CompareMethod compare) {
    const int c = QString::compare(a, b, sensitivity(compare));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

QString Space(qsizetype count) {
    return String(count, QChar(u' '));
}

QString String(qsizetype count, QChar c) {
    requireArgument(count >= 0);
    return QString(count, c);
}

QString String(qsizetype count, const QString& text) {
    requireArgument(!text.isEmpty());
    return String(count, text.at(0));
}

}  // namespace rt
