/*
 * Splits a connection string into segments at the semicolons outside quoted values, and lets
 * callers look up, change and remove them. Each segment keeps its raw text beside the parsed name
 * and value, and render() joins the raw texts, so parts nobody changed come back character for
 * character. parse() finds the borders and parseSegment() reads one segment; set() writes new text
 * and sends it through parseSegment() again, so raw text and parsed value agree and passwords set
 * later are registered too.
 */
#include "platform/data/ConnectionString.h"

#include "platform/runtime/KnownSecrets.h"

namespace db {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// A brace closes with its counterpart, while the two quote characters close themselves.
QChar closingOf(QChar open)
{
    return open == u'{' ? QChar(u'}') : open;
}

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'' || c == u'{';
}

// Index just past the quoted value opening at text[i] (a doubled closing
// character is literal); text.size() when it never closes.
qsizetype skipQuoted(const QString& text, qsizetype i)
{
    // For "a""b" starting at index 0, the pair at 2 and 3 is stepped over as one literal quote,
    // the quote at 5 closes, and the result is 6.
    const QChar close = closingOf(text[i]);
    for (qsizetype j = i + 1; j < text.size(); ++j) {
        if (text[j] != close)
            continue;
        if (j + 1 < text.size() && text[j + 1] == close) {
            ++j;
            continue;
        }
        return j + 1;
    }
    return text.size();
}

// Takes the range skipQuoted() found and turns doubled closing characters back into single ones:
// {a}}b} gives a}b. A value that never closes runs to the end of the range.
QString unquote(const QString& text, qsizetype i, qsizetype end)
{
    const QChar close = closingOf(text[i]);
    QString out;
    for (qsizetype j = i + 1; j < end; ++j) {
        if (text[j] == close) {
            if (j + 1 < end && text[j + 1] == close) {
                out += close;
                ++j;
                continue;
            }
            break;
        }
        out += text[j];
    }
    return out;
}

// The reverse of unquote(): only the closing character is doubled, so a}b in braces becomes
// {a}}b}, and an opening brace inside stays single.
QString quotedWith(const QString& value, QChar quote)
{
    const QChar close = closingOf(quote);
    QString out(quote);
    for (QChar c : value) {
        out += c;
        if (c == close)
            out += c;
    }
    out += close;
    return out;
}

}  // namespace

ConnectionString::Segment ConnectionString::parseSegment(const QString& raw)
{
    Segment seg;
    seg.raw = raw;
    // The first '=' divides name from value, so a=b=c is the name a with the value b=c. Text
    // without one stays unnamed: find() and entries() pass over it, but render() still writes it.
    const qsizetype eq = raw.indexOf(u'=');
    if (eq < 0)
        return seg;
    seg.named = true;
    seg.entry.name = raw.left(eq).trimmed();
    qsizetype v = eq + 1;
    while (v < raw.size() && isBlank(raw[v]))
        ++v;
    if (v < raw.size() && isQuote(raw[v])) {
        seg.entry.quote = raw[v];
        // The value ends at its closing quote. Anything after that stays in raw only.
        seg.entry.value = unquote(raw, v, skipQuoted(raw, v));
    } else {
        seg.entry.value = raw.mid(v).trimmed();
    }
    // A connection's password is a secret every text we write hides.
    const QString& name = seg.entry.name;
    // The ending is compared, so longer names such as Jet OLEDB:Database Password count as well.
    // The other two spellings must match the whole name.
    if (name.endsWith(QLatin1StringView("password"), Qt::CaseInsensitive)
        || name.compare(QLatin1StringView("pwd"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1StringView("passwd"), Qt::CaseInsensitive) == 0)
        KnownSecrets::global().add(seg.entry.value);
    return seg;
}

// Scans once, tracking whether the '=' is passed and the value has begun. A="x;y";B=1 gives the
// two segments A="x;y" and B=1, because the quoted part is skipped in one step.
ConnectionString ConnectionString::parse(const QString& text)
{
    ConnectionString cs;
    if (text.isEmpty())
        return cs;
    qsizetype start = 0;
    qsizetype i = 0;
    bool inValue = false;   // past this segment's '='
    bool valueStarted = false;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == u';') {
            cs.segments_.push_back(parseSegment(text.mid(start, i - start)));
            start = ++i;
            inValue = valueStarted = false;
            continue;
        }
        if (!inValue) {
            if (c == u'=')
                inValue = true;
            ++i;
            continue;
        }
        if (!valueStarted && isBlank(c)) {
            ++i;
            continue;
        }
        // A quote opens a quoted value only as its first non-blank character. In A=it's;B=2 the
        // apostrophe is ordinary text and the semicolon still separates.
        if (!valueStarted && isQuote(c)) {
            valueStarted = true;
            i = skipQuoted(text, i);
            continue;
        }
        valueStarted = true;
        ++i;
    }
    // The last segment is added even when empty, so A=1; yields two segments and render() restores
    // the final semicolon.
    cs.segments_.push_back(parseSegment(text.mid(start)));
    return cs;
}

// Ignores case and outer blanks and returns the first match. get() and set() both go through it,
// so with a repeated key they work on the same segment.
int ConnectionString::find(const QString& key) const
{
    const QString wanted = key.trimmed();
    for (size_t i = 0; i < segments_.size(); ++i)
        if (segments_[i].named && segments_[i].entry.name.compare(wanted, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// A missing key gives a null string. Use contains() to tell it from a key whose value is empty.
QString ConnectionString::get(const QString& key) const
{
    const int i = find(key);
    return i < 0 ? QString() : segments_[size_t(i)].entry.value;
}

bool ConnectionString::contains(const QString& key) const
{
    return find(key) >= 0;
}

QString ConnectionString::quoteValue(const QString& value)
{
    const bool outerBlanks = !value.isEmpty() && (isBlank(value.front()) || isBlank(value.back()));
    const bool needs = outerBlanks || value.contains(u';') || value.contains(u'"') || value.contains(u'\'');
    if (!needs)
        return value;
    // Prefers the quote that needs no doubling: a"b becomes 'a"b'. When both kinds occur, double
    // quotes are used and the inner ones doubled.
    const QChar quote = value.contains(u'"') && !value.contains(u'\'') ? QChar(u'\'') : QChar(u'"');
    return quotedWith(value, quote);
}

// Quotes in the brace style, where only closing braces are doubled: a;b} becomes {a;b}}}. Values
// without special characters or outer blanks are returned as they are.
QString ConnectionString::braceQuote(const QString& value)
{
    const bool outerBlanks = !value.isEmpty() && (isBlank(value.front()) || isBlank(value.back()));
    const bool needs = outerBlanks || value.contains(u';') || value.contains(u'"') || value.contains(u'}')
                       || value.startsWith(u'{') || value.startsWith(u'\'');
    if (!needs)
        return value;
    QString inner = value;
    inner.replace(QStringLiteral("}"), QStringLiteral("}}"));
    return QLatin1Char('{') + inner + QLatin1Char('}');
}

void ConnectionString::set(const QString& key, const QString& value)
{
    const int i = find(key);
    if (i >= 0) {
        Segment& seg = segments_[size_t(i)];
        // Everything up to and including the '=' is kept, so the key retains its existing spelling
        // rather than the caller's.
        const QString head = seg.raw.left(seg.raw.indexOf(u'=') + 1);
        QString text;
        const QChar q = seg.entry.quote;
        if (q == u'"' || q == u'\'')
            text = quotedWith(value, q);  // a quoted value stays quoted (Extended Properties)
        else if (q == u'{' && !value.contains(u'}'))
            text = quotedWith(value, q);
        else
            text = quoteValue(value);
        seg = parseSegment(head + text);
        return;
    }
    Segment added = parseSegment(key + u'=' + quoteValue(value));
    // A lone empty segment remains when, for example, A is removed from A=1;. It is replaced,
    // since adding after it would make the text start with a semicolon.
    if (segments_.empty() || (segments_.size() == 1 && segments_.front().raw.isEmpty())) {
        segments_.assign(1, added);
    } else if (segments_.back().raw.trimmed().isEmpty()) {
        // Setting B to 2 in A=1; therefore gives A=1;B=2; with the empty last segment still at the
        // end.
        segments_.insert(segments_.end() - 1, added);  // keep the trailing ';'
    } else {
        segments_.push_back(added);
    }
}

bool ConnectionString::remove(const QString& key)
{
    bool removed = false;
    // Removes every segment of that name, not just the first. The search starts afresh each time
    // because erasing shifts the later positions.
    for (int i = find(key); i >= 0; i = find(key)) {
        segments_.erase(segments_.begin() + i);
        removed = true;
    }
    return removed;
}

QString ConnectionString::render() const
{
    QString out;
    for (size_t i = 0; i < segments_.size(); ++i) {
        if (i > 0)
            out += u';';
        out += segments_[i].raw;
    }
    return out;
}

// Returns copies in written order, repeated keys included, so changing them does not affect the
// string.
std::vector<ConnectionString::Entry> ConnectionString::entries() const
{
    std::vector<Entry> out;
    for (const Segment& s : segments_)
        if (s.named)
            out.push_back(s.entry);
    return out;
}

}  // namespace db
