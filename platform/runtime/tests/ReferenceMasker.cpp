#include "platform/runtime/tests/ReferenceMasker.h"

#include <array>

namespace {

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// Length of the password key starting at `pos`, 0 when none starts there.
qsizetype keyLengthAt(const QString& text, qsizetype pos) {
    // "_" joins a key to a prefix ("client_secret", "db_password"), which
    // keeps it a password key; a letter or digit makes another word.
    if (pos > 0 && isWordChar(text.at(pos - 1)) && text.at(pos - 1) != u'_')
        return 0;
    static const std::array<QString, 5> keys{QStringLiteral("password"), QStringLiteral("passwd"),
                                             QStringLiteral("pass"), QStringLiteral("secret"), QStringLiteral("pwd")};
    for (const QString& key : keys) {
        if (pos + key.size() > text.size())
            continue;
        if (QStringView(text).mid(pos, key.size()).compare(key, Qt::CaseInsensitive) != 0)
            continue;
        const qsizetype after = pos + key.size();
        if (after < text.size() && isWordChar(text.at(after)))
            continue;
        return key.size();
    }
    return 0;
}

// End (exclusive) of the value that starts at `pos`: every form the
// connection-string parser reads as one value (quoted with ", ' or {…}, a
// doubled closing character being literal) ends where the parser ends it.
qsizetype valueEnd(const QString& text, qsizetype pos) {
    if (pos < text.size() && (text.at(pos) == u'"' || text.at(pos) == u'\'' || text.at(pos) == u'{')) {
        const QChar close = text.at(pos) == u'{' ? QChar(u'}') : text.at(pos);
        qsizetype i = pos + 1;
        while (i < text.size()) {
            if (text.at(i) == close) {
                if (i + 1 < text.size() && text.at(i + 1) == close) {
                    i += 2;
                    continue;
                }
                return i + 1;
            }
            ++i;
        }
        return text.size();
    }
    qsizetype i = pos;
    while (i < text.size() && text.at(i) != u';' && text.at(i) != u'\r' && text.at(i) != u'\n')
        ++i;
    return i;
}

// Where the authority of an address that starts at `pos` (just past "://")
// ends: at the first character that cannot be in one.
qsizetype authorityEnd(const QString& text, qsizetype pos) {
    qsizetype i = pos;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == u'/' || c == u'?' || c == u'#' || c == u'"' || c == u'\'' || c == u'<' || c == u'>'
            || c == u'\\' || c.isSpace())
            break;
        ++i;
    }
    return i;
}

// The password of every "scheme://user:password@host" replaced by "****",
// and of an authority after "//" without a scheme ("//user:password@host",
// as a relative address or a quoted authority spells it). Each step starts
// past the authority it looked at, so the walk is linear.
QString maskAddressPasswords(const QString& text) {
    static const QString mask = QStringLiteral("****");
    static const QString separator = QStringLiteral("//");
    QString result;
    qsizetype copied = 0;  // text[0, copied) is already in result
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype found = text.indexOf(separator, from);
        if (found < 0)
            break;
        const qsizetype start = found + separator.size();
        const qsizetype end = authorityEnd(text, start);
        from = end > start ? end : start;
        qsizetype at = -1;  // the last '@' of the authority
        qsizetype colon = -1;  // the first ':' before it
        for (qsizetype i = start; i < end; ++i) {
            if (text.at(i) == u'@')
                at = i;
            else if (text.at(i) == u':' && colon < 0)
                colon = i;
        }
        if (at < 0 || colon < 0 || colon > at)
            continue;
        result += QStringView(text).mid(copied, colon + 1 - copied);
        result += mask;
        copied = at;
    }
    if (copied == 0)
        return text;
    result += QStringView(text).mid(copied);
    return result;
}


QString maskConnectionPasswords(const QString& text) {
    static const QString mask = QStringLiteral("****");
    QString result;
    qsizetype copied = 0;  // text[0, copied) is already in result
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype keyLength = keyLengthAt(text, i);
        if (keyLength == 0) {
            ++i;
            continue;
        }
        qsizetype j = i + keyLength;
        while (j < text.size() && isBlank(text.at(j)))
            ++j;
        if (j >= text.size() || text.at(j) != u'=') {
            i += keyLength;
            continue;
        }
        ++j;
        while (j < text.size() && isBlank(text.at(j)))
            ++j;
        const qsizetype end = valueEnd(text, j);
        result += QStringView(text).mid(copied, j - copied);
        result += mask;
        copied = end;
        i = end;
    }
    if (copied == 0)
        return text;
    result += QStringView(text).mid(copied);
    return result;
}

}  // namespace

QString referenceMaskPasswords(const QString& text) {
    return maskAddressPasswords(maskConnectionPasswords(text));
}
