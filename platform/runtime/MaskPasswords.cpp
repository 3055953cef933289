#include "platform/runtime/MaskPasswords.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

const QString kMask = QStringLiteral("****");

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isLineBreak(QChar c)
{
    return c == u'\r' || c == u'\n';
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

// Whether `word` (lower-case ASCII) is spelt at `pos`, in any case.
bool spelledAt(const QString& text, qsizetype pos, QLatin1StringView word)
{
    return pos >= 0 && pos + word.size() <= text.size()
           && QStringView(text).mid(pos, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

// Builds the masked copy of a text: the parts between the masked spans are
// copied as they are, each span becomes "****". Spans come in order and
// never overlap.
class Masked {
public:
    explicit Masked(const QString& text) : text_(text) {}

    void mask(qsizetype from, qsizetype to)
    {
        result_ += QStringView(text_).mid(copied_, from - copied_);
        result_ += kMask;
        copied_ = to;
        any_ = true;
    }

    QString result()
    {
        if (!any_)
            return text_;
        result_ += QStringView(text_).mid(copied_);
        return result_;
    }

private:
    const QString& text_;
    QString result_;
    qsizetype copied_ = 0;  // text_[0, copied_) is already in result_
    bool any_ = false;
};

// ---- Keys: "Password=…", "login[password]=…", "\"password\":\"…\"",
// "<Password>…</Password>" ----

// Whether the three characters before `pos` are a percent escape ("%5B"):
// the escaped character stands for a separator, whatever its digits spell.
bool followsEscape(const QString& text, qsizetype pos)
{
    return pos >= 3 && text.at(pos - 3) == u'%' && isHexDigit(text.at(pos - 2)) && isHexDigit(text.at(pos - 1));
}

// Length of the password key starting at `pos`, 0 when none starts there.
qsizetype keyLengthAt(const QString& text, qsizetype pos)
{
    // Every key starts with 'p' or 's': most places are passed at a glance.
    const char16_t first = text.at(pos).unicode() | 0x20;
    if (first != u'p' && first != u's')
        return 0;
    // "_" joins a key to a prefix ("client_secret", "db_password"), which
    // keeps it a password key; a letter or digit makes another word.
    if (pos > 0 && isWordChar(text.at(pos - 1)) && text.at(pos - 1) != u'_' && !followsEscape(text, pos))
        return 0;
    // Longer spellings first: "pass" is a prefix of three of them.
    static const std::array<QLatin1StringView, 6> keys{QLatin1StringView("password"), QLatin1StringView("pass_word"),
                                                       QLatin1StringView("passwd"),   QLatin1StringView("pass"),
                                                       QLatin1StringView("secret"),   QLatin1StringView("pwd")};
    for (const QLatin1StringView key : keys) {
        if (!spelledAt(text, pos, key))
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
qsizetype valueEnd(const QString& text, qsizetype pos)
{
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
    while (i < text.size() && text.at(i) != u';' && !isLineBreak(text.at(i)))
        ++i;
    return i;
}

// End (exclusive) of the script string whose quote is at `pos`: a backslash
// escapes the character after it; an unclosed string runs to the end.
qsizetype scriptStringEnd(const QString& text, qsizetype pos)
{
    const QChar quote = text.at(pos);
    qsizetype i = pos + 1;
    while (i < text.size()) {
        if (text.at(i) == u'\\')
            i += 2;
        else if (text.at(i) == quote)
            return i + 1;
        else
            ++i;
    }
    return text.size();
}

struct Span {
    qsizetype from = -1;
    qsizetype to = -1;
    bool found() const { return from >= 0; }
};

// The element forms: "<key>value<" and, escaped, "&lt;key&gt;value&lt;".
// The value runs to the next tag, or to the end of an unclosed one.
Span elementValueAfterKey(const QString& text, qsizetype keyStart, qsizetype keyEnd)
{
    const bool plain = keyStart > 0 && text.at(keyStart - 1) == u'<';
    const bool escaped = !plain && spelledAt(text, keyStart - 4, QLatin1StringView("&lt;"));
    if (!plain && !escaped)
        return {};
    qsizetype j = keyEnd;
    while (j < text.size() && isBlank(text.at(j)))
        ++j;
    if (plain && j < text.size() && text.at(j) == u'>')
        ++j;
    else if (escaped && spelledAt(text, j, QLatin1StringView("&gt;")))
        j += 4;
    else
        return {};
    qsizetype end = j;
    while (end < text.size() && text.at(end) != u'<' && !(escaped && spelledAt(text, end, QLatin1StringView("&lt;"))))
        ++end;
    return {j, end};
}

// The value that belongs to the key at [keyStart, keyEnd), or none when no
// separator follows it. After the key may stand "]" or "%5D" (a bracketed
// query key), or the quote that opened it (a script or JSON member, whose
// separator may then be ':'); the separator is '=', "%3D" or that ':'.
Span valueAfterKey(const QString& text, qsizetype keyStart, qsizetype keyEnd)
{
    if (const Span element = elementValueAfterKey(text, keyStart, keyEnd); element.found())
        return element;
    qsizetype j = keyEnd;
    QChar quote;  // the quote around the key, if any
    if (j < text.size() && text.at(j) == u']') {
        ++j;
    } else if (spelledAt(text, j, QLatin1StringView("%5d"))) {
        j += 3;
    } else if (keyStart > 0 && isQuote(text.at(keyStart - 1))) {
        const QChar opened = text.at(keyStart - 1);
        if (j < text.size() && text.at(j) == opened) {
            quote = opened;
            ++j;
        } else if (j + 1 < text.size() && text.at(j) == u'\\' && text.at(j + 1) == opened) {
            quote = opened;
            j += 2;
        }
    }
    while (j < text.size() && isBlank(text.at(j)))
        ++j;
    bool member = false;
    if (j < text.size() && text.at(j) == u'=') {
        ++j;
    } else if (spelledAt(text, j, QLatin1StringView("%3d"))) {
        j += 3;
    } else if (!quote.isNull() && j < text.size() && text.at(j) == u':') {
        member = true;
        ++j;
    } else {
        return {};
    }
    if (!member) {
        while (j < text.size() && isBlank(text.at(j)))
            ++j;
        return {j, valueEnd(text, j)};
    }
    while (j < text.size() && text.at(j).isSpace())
        ++j;
    if (j < text.size() && isQuote(text.at(j)))
        return {j, scriptStringEnd(text, j)};
    // An unquoted member value (a number, an escaped string) is JSON's:
    // after a single-quoted key the colon is more likely prose.
    if (quote != u'"')
        return {};
    qsizetype end = j;
    while (end < text.size() && text.at(end) != u',' && text.at(end) != u'}' && text.at(end) != u']'
           && text.at(end) != u';' && !isLineBreak(text.at(end)))
        ++end;
    return {j, end};
}

QString maskKeyedPasswords(const QString& text)
{
    Masked out(text);
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype keyLength = keyLengthAt(text, i);
        if (keyLength == 0) {
            ++i;
            continue;
        }
        const Span value = valueAfterKey(text, i, i + keyLength);
        if (!value.found()) {
            i += keyLength;
            continue;
        }
        out.mask(value.from, value.to);
        // A value starts past its key, so the walk always moves on.
        i = value.to;
    }
    return out.result();
}

// ---- Form controls: "<ctrl name='pass' val='…' />" in any spelling ----

// An attribute of a control's tag that the masker reads: its name, or its
// value. `start` is where the attribute's name starts, `valueStart` where
// its value does (just past '=' and blanks).
struct Attribute {
    bool isName = false;
    qsizetype start = 0;
    qsizetype valueStart = 0;
};

// The attribute that starts at `pos`, if one of the names "name", "id",
// "val" or "value" (any case) stands there after a white-space character
// and before '=' (blanks allowed around it).
bool attributeAt(const QString& text, qsizetype pos, qsizetype end, Attribute* found)
{
    if (pos == 0 || !text.at(pos - 1).isSpace())
        return false;
    static const std::pair<QLatin1StringView, bool> names[] = {{QLatin1StringView("name"), true},
                                                               {QLatin1StringView("id"), true},
                                                               {QLatin1StringView("value"), false},
                                                               {QLatin1StringView("val"), false}};
    for (const auto& [name, isName] : names) {
        if (pos + name.size() > end || !spelledAt(text, pos, name))
            continue;
        qsizetype j = pos + name.size();
        while (j < end && isBlank(text.at(j)))
            ++j;
        if (j >= end || text.at(j) != u'=')
            continue;
        ++j;
        while (j < end && isBlank(text.at(j)))
            ++j;
        *found = {isName, pos, j};
        return true;
    }
    return false;
}

// Where a tag that runs to `end` ends its last value: before the blanks,
// "/>" or ">" that close it. *closed tells whether a '>' closes it.
qsizetype tagContentEnd(const QString& text, qsizetype start, qsizetype end, bool* closed)
{
    qsizetype e = end;
    while (e > start && text.at(e - 1).isSpace())
        --e;
    *closed = e > start && text.at(e - 1) == u'>';
    if (*closed) {
        --e;
        if (e > start && text.at(e - 1) == u'/')
            --e;
        while (e > start && text.at(e - 1).isSpace())
            --e;
    }
    return e;
}

// Where the value that starts at `from` ends, at the latest at `limit`: a
// value has no line break (the XML reader makes one a blank), so a value
// whose quoting went wrong still ends on its line.
qsizetype lineLimited(const QString& text, qsizetype from, qsizetype limit)
{
    for (qsizetype i = from; i < limit; ++i) {
        if (isLineBreak(text.at(i)))
            return i;
    }
    return limit;
}

// Whether a control's name says it holds a password: "pass", "pwd" or
// "secret" anywhere in it, whatever the case ("txtPassword", "user_pass",
// "login[password]"). A page names its password field as it likes, so the
// name is searched, not matched as a word.
bool namesPassword(const QString& text, qsizetype from, qsizetype to)
{
    QStringView name = QStringView(text).mid(from, to - from);
    // The name as quoted, or up to a blank; a quote left open leaves the
    // whole span to search.
    if (!name.isEmpty() && isQuote(name.front())) {
        const qsizetype close = name.indexOf(name.front(), 1);
        if (close > 0)
            name = name.mid(1, close - 1);
    } else {
        for (qsizetype i = 0; i < name.size(); ++i) {
            if (name.at(i).isSpace()) {
                name = name.left(i);
                break;
            }
        }
    }
    return name.contains(QLatin1StringView("pass"), Qt::CaseInsensitive)
           || name.contains(QLatin1StringView("pwd"), Qt::CaseInsensitive)
           || name.contains(QLatin1StringView("secret"), Qt::CaseInsensitive);
}

// The attributes of the tag text[start, end), in order. Each is found after
// the one before it, the value of which is not skipped: a value whose quote
// went wrong is not trusted to say where the next attribute starts.
std::vector<Attribute> attributesOf(const QString& text, qsizetype start, qsizetype end)
{
    std::vector<Attribute> found;
    qsizetype k = start + 1;
    while (k < end) {
        Attribute a;
        if (attributeAt(text, k, end, &a)) {
            found.push_back(a);
            k = a.valueStart > k ? a.valueStart : k + 1;
        } else {
            ++k;
        }
    }
    return found;
}

// Masks the values of the control tag text[start, end) when a name of it
// says password, and returns where the walk goes on. A value runs to the
// next attribute's name (less the blanks before it) or to the tag's close,
// whatever its quotes say, so a slip in its quoting still leaves it masked
// whole. A value the tag leaves open (a '<' in the value ended the tag)
// takes in the tags after it that name no attribute, up to one that closes.
qsizetype maskControl(const QString& text, qsizetype start, qsizetype end, Masked& out)
{
    const std::vector<Attribute> attributes = attributesOf(text, start, end);
    bool closed = false;
    const qsizetype contentEnd = tagContentEnd(text, start, end, &closed);
    const auto valueLimit = [&](size_t index) {
        const Attribute& a = attributes[index];
        qsizetype limit = contentEnd;
        if (index + 1 < attributes.size()) {
            limit = attributes[index + 1].start;
            while (limit > a.valueStart && text.at(limit - 1).isSpace())
                --limit;
        }
        return std::max(limit, a.valueStart);
    };
    bool password = false;
    for (size_t i = 0; i < attributes.size() && !password; ++i) {
        if (attributes[i].isName)
            password = namesPassword(text, attributes[i].valueStart, valueLimit(i));
    }
    if (!password)
        return end;
    qsizetype next = end;
    for (size_t i = 0; i < attributes.size(); ++i) {
        const Attribute& a = attributes[i];
        if (a.isName)
            continue;
        const qsizetype limit = valueLimit(i);
        qsizetype to = lineLimited(text, a.valueStart, limit);
        const bool open = i + 1 == attributes.size() && !closed && end < text.size()
                          && lineLimited(text, a.valueStart, end) == end;
        // The tags that carry on an open value: each names no attribute of
        // its own; the value ends at a line break or at the first of them
        // that closes, and the walk resumes after the last one taken.
        for (qsizetype tag = end; open && tag < text.size();) {
            qsizetype tagEnd = text.indexOf(u'<', tag + 1);
            if (tagEnd < 0)
                tagEnd = text.size();
            if (!attributesOf(text, tag, tagEnd).empty())
                break;
            bool tagClosed = false;
            const qsizetype tagContent = tagContentEnd(text, tag, tagEnd, &tagClosed);
            const qsizetype lineEnd = lineLimited(text, tag, tagEnd);
            to = std::min(lineEnd, tagContent);
            next = tagEnd;
            if (tagClosed || lineEnd < tagEnd)
                break;
            tag = tagEnd;
        }
        out.mask(a.valueStart, to);
    }
    return next;
}

QString maskFormControls(const QString& text)
{
    Masked out(text);
    qsizetype start = text.indexOf(u'<');
    while (start >= 0 && start < text.size()) {
        // A tag runs to the next '<': quotes cannot be trusted to hide one.
        qsizetype end = text.indexOf(u'<', start + 1);
        if (end < 0)
            end = text.size();
        if (start + 1 < text.size() && text.at(start + 1).isLetter())
            end = maskControl(text, start, end, out);
        start = end;
    }
    return out.result();
}

// ---- Addresses: "scheme://user:password@host" ----

// Where the authority of an address that starts at `pos` (just past "://")
// ends: at the first character that cannot be in one.
qsizetype authorityEnd(const QString& text, qsizetype pos)
{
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
QString maskAddressPasswords(const QString& text)
{
    static const QString separator = QStringLiteral("//");
    Masked out(text);
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype found = text.indexOf(separator, from);
        if (found < 0)
            break;
        const qsizetype start = found + separator.size();
        const qsizetype end = authorityEnd(text, start);
        from = end > start ? end : start;
        qsizetype at = -1;     // the last '@' of the authority
        qsizetype colon = -1;  // the first ':' before it
        for (qsizetype i = start; i < end; ++i) {
            if (text.at(i) == u'@')
                at = i;
            else if (text.at(i) == u':' && colon < 0)
                colon = i;
        }
        if (at < 0 || colon < 0 || colon > at)
            continue;
        out.mask(colon + 1, at);
    }
    return out.result();
}

}  // namespace

QString maskPasswords(const QString& text)
{
    return maskAddressPasswords(maskKeyedPasswords(maskFormControls(text)));
}
