#include "platform/runtime/MaskPasswords.h"

#include "platform/runtime/HexValue.h"
#include "platform/runtime/KnownSecrets.h"
#include "platform/runtime/PasswordNames.h"

#include <QList>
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

using Spans = std::vector<std::pair<qsizetype, qsizetype>>;

// Where the walk in progress on this thread (maskPasswords) keeps the spans
// each form's pass masked, in the coordinates of the text the pass read.
thread_local Spans* passSpans = nullptr;

// Builds the masked copy of a text: the parts between the masked spans are
// copied as they are, each span becomes "****". Spans come in order of
// their starts; one that starts inside or right after the last joins it.
// The spans masked go to passSpans when a walk keeps them.
class Masked {
public:
    explicit Masked(const QString& text) : text_(text) {}

    void mask(qsizetype from, qsizetype to)
    {
        if (any_ && from <= copied_) {
            copied_ = std::max(copied_, to);
            spans_.back().second = copied_;
            return;
        }
        result_ += QStringView(text_).mid(copied_, from - copied_);
        result_ += kMask;
        copied_ = to;
        any_ = true;
        spans_.emplace_back(from, to);
    }

    QString result()
    {
        if (passSpans)
            *passSpans = std::move(spans_);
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
    Spans spans_;
};

// The spans of the original text that the passes so far masked, each shown
// as one "****" in the text the last pass wrote. Passes mask on what the
// pass before left; compose() takes a pass's spans back to the original.
class MaskTrail {
public:
    // Adds a pass's spans, in the coordinates of the text it read: each
    // becomes the original span from where its start stood to where its end
    // stood, taking whole every earlier mask it reaches into. Both lists are
    // in order, so one walk over each.
    void compose(const Spans& pass)
    {
        if (pass.empty())
            return;
        Spans merged;
        size_t k = 0;
        qsizetype shift = 0;  // original minus shown, before units_[k]
        const auto shownStart = [&](size_t unit, qsizetype unitShift) { return units_[unit].first - unitShift; };
        for (const auto& [from, to] : pass) {
            // Units wholly before the span's start stay as they are.
            while (k < units_.size() && shownStart(k, shift) + kMask.size() <= from) {
                merged.push_back(units_[k]);
                shift += units_[k].second - units_[k].first - kMask.size();
                ++k;
            }
            qsizetype origFrom = from + shift;
            if (k < units_.size() && shownStart(k, shift) <= from)
                origFrom = units_[k].first;
            // Units the span reaches into go into it.
            qsizetype origTo = to + shift;
            while (k < units_.size() && shownStart(k, shift) < to) {
                origFrom = std::min(origFrom, units_[k].first);
                const qsizetype unitShift = units_[k].second - units_[k].first - kMask.size();
                origTo = std::max(to + shift + unitShift, units_[k].second);
                shift += unitShift;
                ++k;
            }
            merged.emplace_back(origFrom, origTo);
        }
        merged.insert(merged.end(), units_.begin() + qsizetype(k), units_.end());
        units_ = std::move(merged);
    }

    const Spans& units() const { return units_; }

private:
    Spans units_;
};

// ---- Names: isPasswordName (PasswordNames.h) ----

// ---- Keys: "Password=…", "login[password]=…", "\"password\":\"…\"",
// "<Password>…</Password>", "password: …", "Cookie: …" ----

// Whether the three characters before `pos` are a percent escape ("%5B"):
// the escaped character stands for a separator, whatever its digits spell.
bool followsEscape(const QString& text, qsizetype pos)
{
    return pos >= 3 && text.at(pos - 3) == u'%' && rt::hexValue(text.at(pos - 2)) >= 0
           && rt::hexValue(text.at(pos - 1)) >= 0;
}

// A password key names its value with '=', ':' and the other forms below;
// a header ("Cookie", "Authorization") only with ':' ("Cookie: a=1") or as
// a quoted member ("\"Cookie\": \"a=1\""); a credential key ("token",
// "api_key", "passphrase") with '=' or as a quoted member, its unquoted
// colon form being prose too often ("Unexpected token: '<'").
enum class KeyKind { Password, Header, Credential };

// The forms one walk over the text masks:
// - Plain: "key = value" of the five first keys (password, passwd, pass,
//   secret, pwd), whole words or after '_': the floor every later form
//   builds on, walked first so that no other form's mask can cut one of
//   its keys from its value;
// - Equals: every '=' form of every password key;
// - Others: the element, member and colon forms.
enum class Forms { Plain, Equals, Others };

struct Key {
    qsizetype length = 0;  // 0: no key
    KeyKind kind = KeyKind::Password;
};

// The key starting at `pos`, if one does.
Key keyAt(const QString& text, qsizetype pos, Forms forms)
{
    // Every key starts with 'p', 's', 'c', 'a' or 't': most places are
    // passed at a glance.
    const char16_t first = text.at(pos).unicode() | 0x20;
    if (first != u'p' && first != u's' && first != u'c' && first != u'a' && first != u't')
        return {};
    // "_" joins a key to a prefix ("client_secret", "db_password"), which
    // keeps it a password key; a letter or digit makes another word.
    if (pos > 0 && isWordChar(text.at(pos - 1)) && text.at(pos - 1) != u'_'
        && (forms == Forms::Plain || !followsEscape(text, pos)))
        return {};
    static const QLatin1StringView plainKeys[] = {QLatin1StringView("password"), QLatin1StringView("passwd"),
                                                  QLatin1StringView("pass"), QLatin1StringView("secret"),
                                                  QLatin1StringView("pwd")};
    if (forms == Forms::Plain) {
        for (const QLatin1StringView key : plainKeys) {
            if (!spelledAt(text, pos, key))
                continue;
            const qsizetype after = pos + key.size();
            if (after < text.size() && isWordChar(text.at(after)))
                continue;
            return {key.size(), KeyKind::Password};
        }
        return {};
    }
    // Longer spellings first: "pass" is a prefix of four of them.
    static const std::pair<QLatin1StringView, KeyKind> keys[] = {
        {QLatin1StringView("password"), KeyKind::Password},    {QLatin1StringView("pass_word"), KeyKind::Password},
        {QLatin1StringView("passwd"), KeyKind::Password},      {QLatin1StringView("passphrase"), KeyKind::Credential},
        {QLatin1StringView("pass"), KeyKind::Password},        {QLatin1StringView("token"), KeyKind::Credential},
        {QLatin1StringView("api_key"), KeyKind::Credential},   {QLatin1StringView("apikey"), KeyKind::Credential},
        {QLatin1StringView("secret"), KeyKind::Password},      {QLatin1StringView("pwd"), KeyKind::Password},
        {QLatin1StringView("pw"), KeyKind::Password},          {QLatin1StringView("pin"), KeyKind::Password},
        {QLatin1StringView("cookie"), KeyKind::Header},        {QLatin1StringView("authorization"), KeyKind::Header}};
    for (const auto& [key, kind] : keys) {
        if (!spelledAt(text, pos, key))
            continue;
        const qsizetype after = pos + key.size();
        if (after < text.size() && isWordChar(text.at(after)))
            continue;
        return {key.size(), kind};
    }
    return {};
}

// Whether a character ends an unquoted value: a blank, a line break, ';',
// '&' (the next pair of a query) or '<' (a tag after it).
bool endsToken(QChar c)
{
    return isBlank(c) || isLineBreak(c) || c == u';' || c == u'&' || c == u'<';
}

qsizetype lineEnd(const QString& text, qsizetype pos)
{
    while (pos < text.size() && !isLineBreak(text.at(pos)))
        ++pos;
    return pos;
}

// End (exclusive) of the part opened at `pos` and closed by `close`, a
// doubled `close` being literal; a part its line leaves open ends with the
// line, so that what the next line spells is read on its own.
qsizetype quotedEnd(const QString& text, qsizetype pos, QChar close)
{
    qsizetype i = pos + 1;
    while (i < text.size() && !isLineBreak(text.at(i))) {
        if (text.at(i) == close) {
            if (i + 1 < text.size() && text.at(i + 1) == close) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return i;
}

// Whether the word that ends at `eq` (an '=' in [from, eq]) calls a
// password ("…client_secret="). Walks the word once.
bool namesPasswordBefore(const QString& text, qsizetype from, qsizetype eq)
{
    qsizetype start = eq;
    while (start > from && isWordChar(text.at(start - 1)))
        --start;
    return start < eq && isPasswordName(QStringView(text).mid(start, eq - start));
}

// End (exclusive) of the unquoted value that starts at `pos`: its token,
// up to a character that ends one, or a quote that closes what the value
// stood in ("'Password=x' next": a quote before such a character, another
// quote or the end of the text); a quote inside a word ("hun'ter2") stays in
// it. Where the token turns out to name a value of its own, the value runs
// on: after "=" a quote opens a quoted part that the value takes whole
// ("PASS='a b'", up to its closing quote on the line), a token ending in a
// password's "key=" before a blank, or followed by blanks and '=', takes
// the next token too ("x_client_secret= y", "apwd = y"), and one ending in
// ':' before a blank ("Cookie: a=1") runs to the end of the line. The walk
// only moves forward.
qsizetype tokenEnd(const QString& text, qsizetype pos)
{
    qsizetype token = pos;  // where the token being read starts
    qsizetype i = pos;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (endsToken(c)) {
            if (isBlank(c) && i > token && text.at(i - 1) == u':')
                return lineEnd(text, i);
            if (isBlank(c) && i > token && text.at(i - 1) == u'=' && namesPasswordBefore(text, token, i - 1)) {
                while (i < text.size() && isBlank(text.at(i)))
                    ++i;
                token = i;
                continue;
            }
            if (isBlank(c)) {
                qsizetype next = i;
                while (next < text.size() && isBlank(text.at(next)))
                    ++next;
                if (next < text.size() && text.at(next) == u'=') {
                    i = next + 1;
                    while (i < text.size() && isBlank(text.at(i)))
                        ++i;
                    token = i;
                    continue;
                }
            }
            return i;
        }
        if (isQuote(c)) {
            if (i > token && text.at(i - 1) == u'=') {
                qsizetype j = i + 1;
                while (j < text.size() && text.at(j) != c && !isLineBreak(text.at(j)))
                    ++j;
                if (j >= text.size() || isLineBreak(text.at(j)))
                    return j;
                i = j + 1;
                continue;
            }
            if (i + 1 >= text.size() || endsToken(text.at(i + 1)) || isQuote(text.at(i + 1)))
                return i;
        }
        ++i;
    }
    return i;
}

// End (exclusive) of the value that starts at `pos`: a value quoted with ",
// ' or {…} (a doubled closing character being literal) ends where the
// connection-string parser ends it, an unquoted one where its token ends.
qsizetype valueEnd(const QString& text, qsizetype pos)
{
    if (pos < text.size() && (text.at(pos) == u'"' || text.at(pos) == u'\'' || text.at(pos) == u'{'))
        return quotedEnd(text, pos, text.at(pos) == u'{' ? QChar(u'}') : text.at(pos));
    return tokenEnd(text, pos);
}

// End (exclusive) of the script string whose quote is at `pos`: a backslash
// escapes the character after it; a string its line leaves open ends with
// the line.
qsizetype scriptStringEnd(const QString& text, qsizetype pos)
{
    const QChar quote = text.at(pos);
    qsizetype i = pos + 1;
    while (i < text.size() && !isLineBreak(text.at(i))) {
        if (text.at(i) == u'\\')
            i += 2;
        else if (text.at(i) == quote)
            return i + 1;
        else
            ++i;
    }
    return std::min(i, text.size());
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

// Whether only blanks stand between the start of the line and `pos`. The
// blanks walked belong to the one key at `pos`, so the walks stay linear.
bool startsLine(const QString& text, qsizetype pos)
{
    qsizetype i = pos;
    while (i > 0 && isBlank(text.at(i - 1)))
        --i;
    return i == 0 || isLineBreak(text.at(i - 1));
}

// Whether the text at `pos` reads as a sentence about a password rather
// than as one: its first word is one a sentence opens with ("must",
// "is", "the", …; in any case) and another word follows it on
// its line ("Password: must be at least 8 characters long"). A password
// that is such a word with more text after it is shown, which the
// registered values cover where the password is known.
bool readsAsSentence(const QString& text, qsizetype pos)
{
    static const QLatin1StringView openers[] = {
        QLatin1StringView("must"),     QLatin1StringView("should"),   QLatin1StringView("is"),
        QLatin1StringView("was"),      QLatin1StringView("are"),      QLatin1StringView("were"),
        QLatin1StringView("has"),      QLatin1StringView("have"),     QLatin1StringView("had"),
        QLatin1StringView("not"),      QLatin1StringView("cannot"),   QLatin1StringView("can"),
        QLatin1StringView("could"),    QLatin1StringView("does"),     QLatin1StringView("do"),
        QLatin1StringView("did"),      QLatin1StringView("will"),     QLatin1StringView("would"),
        QLatin1StringView("may"),      QLatin1StringView("might"),    QLatin1StringView("needs"),
        QLatin1StringView("need"),     QLatin1StringView("requires"), QLatin1StringView("required"),
        QLatin1StringView("the"),      QLatin1StringView("a"),        QLatin1StringView("an"),
        QLatin1StringView("your"),     QLatin1StringView("this"),     QLatin1StringView("it"),
        QLatin1StringView("at"),       QLatin1StringView("too"),      QLatin1StringView("incorrect"),
        QLatin1StringView("invalid"),  QLatin1StringView("wrong"),    QLatin1StringView("expired"),
        QLatin1StringView("missing"),  QLatin1StringView("empty"),    QLatin1StringView("contains"),
        QLatin1StringView("changed"),  QLatin1StringView("please"),   QLatin1StringView("enter"),
        QLatin1StringView("use"),      QLatin1StringView("minimum"),  QLatin1StringView("maximum")};
    qsizetype end = pos;
    while (end < text.size() && text.at(end).isLetter())
        ++end;
    if (end == pos || end >= text.size() || !isBlank(text.at(end)))
        return false;
    const QStringView word = QStringView(text).mid(pos, end - pos);
    if (std::none_of(std::begin(openers), std::end(openers),
                     [&](QLatin1StringView w) { return word.compare(w, Qt::CaseInsensitive) == 0; }))
        return false;
    qsizetype next = end;
    while (next < text.size() && isBlank(text.at(next)))
        ++next;
    return next < text.size() && text.at(next).isLetterOrNumber();
}

// The value of "key: value", the colon at `colon`: a password key's (not
// "pass" nor "secret", which prose uses) needs a blank after the colon
// ("password: x", not the "pass:word" of an address);
// a header's may go without one at the start of a line ("Cookie:a=1"). A
// password's value is quoted or one token, and none where the words after
// the colon read as a sentence; a header's is quoted or runs to the end of
// the line, less the blanks there ("Authorization: Basic …").
Span colonValue(const QString& text, qsizetype keyStart, qsizetype colon, KeyKind kind)
{
    // "Boarding pass: Gate 12", "Top secret: …": prose, not a password.
    const QStringView key = QStringView(text).mid(keyStart, colon - keyStart).trimmed();
    if (key.compare(QLatin1StringView("pass"), Qt::CaseInsensitive) == 0
        || key.compare(QLatin1StringView("secret"), Qt::CaseInsensitive) == 0)
        return {};
    qsizetype j = colon + 1;
    const bool blank = j < text.size() && isBlank(text.at(j));
    if (!blank && (kind == KeyKind::Password || !startsLine(text, keyStart)))
        return {};
    while (j < text.size() && isBlank(text.at(j)))
        ++j;
    if (j >= text.size() || isLineBreak(text.at(j)))
        return {};
    if (isQuote(text.at(j)))
        return {j, valueEnd(text, j)};
    if (kind == KeyKind::Password) {
        if (readsAsSentence(text, j))
            return {};
        return {j, tokenEnd(text, j)};
    }
    qsizetype end = j;
    while (end < text.size() && !isLineBreak(text.at(end)))
        ++end;
    while (end > j && isBlank(text.at(end - 1)))
        --end;
    return {j, end};
}

// The value that belongs to the key at [keyStart, keyEnd), or none when no
// separator follows it. After the key may stand "]" or "%5D" (a bracketed
// query key), or the quote that opened it (a script or JSON member, whose
// separator may then be ':'); the separator is '=', "%3D" or that ':'. An
// unquoted key followed by ':' has the colon forms.
Span valueAfterKey(const QString& text, qsizetype keyStart, qsizetype keyEnd, KeyKind kind, Forms forms)
{
    const bool password = kind != KeyKind::Header;
    if (forms == Forms::Plain) {
        qsizetype j = keyEnd;
        while (j < text.size() && isBlank(text.at(j)))
            ++j;
        if (j >= text.size() || text.at(j) != u'=')
            return {};
        ++j;
        while (j < text.size() && isBlank(text.at(j)))
            ++j;
        return {j, valueEnd(text, j)};
    }
    if (kind == KeyKind::Password && forms == Forms::Others) {
        if (const Span element = elementValueAfterKey(text, keyStart, keyEnd); element.found())
            return element;
    }
    qsizetype j = keyEnd;
    QChar quote;  // the quote around the key, if any
    bool bracketed = false;
    if (password && j < text.size() && text.at(j) == u']') {
        bracketed = true;
        ++j;
    } else if (password && spelledAt(text, j, QLatin1StringView("%5d"))) {
        bracketed = true;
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
    const bool equals = forms == Forms::Equals;
    bool member = false;
    if (equals && password && j < text.size() && text.at(j) == u'=') {
        ++j;
    } else if (equals && password && spelledAt(text, j, QLatin1StringView("%3d"))) {
        j += 3;
    } else if (!equals && !quote.isNull() && j < text.size() && text.at(j) == u':') {
        member = true;
        ++j;
    } else if (!equals && quote.isNull() && !bracketed && kind != KeyKind::Credential && j < text.size()
               && text.at(j) == u':') {
        return colonValue(text, keyStart, j, kind);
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

// Whether the mask stands at `pos` as a whole value: "****" and then a
// blank, ';', '&', the end of the line or of the text.
bool isMaskAt(const QString& text, qsizetype pos)
{
    if (!QStringView(text).mid(pos).startsWith(kMask))
        return false;
    const qsizetype after = pos + kMask.size();
    return after == text.size() || isBlank(text.at(after)) || isLineBreak(text.at(after)) || text.at(after) == u';'
           || text.at(after) == u'&';
}

QString maskKeyedPasswords(const QString& text, Forms forms)
{
    Masked out(text);
    qsizetype i = 0;
    while (i < text.size()) {
        const Key key = keyAt(text, i, forms);
        if (key.length == 0) {
            ++i;
            continue;
        }
        const Span value = valueAfterKey(text, i, i + key.length, key.kind, forms);
        if (!value.found()) {
            i += key.length;
            continue;
        }
        // A value that already is the mask stays as it is, and what follows
        // it too: a text masked again (a trace line of a masked command
        // line, an earlier walk's mask) comes out as it went in.
        if (isMaskAt(text, value.from)) {
            i = value.from + kMask.size();
            continue;
        }
        out.mask(value.from, value.to);
        // A value starts past its key, so the walk always moves on.
        i = std::max(value.to, i + key.length);
    }
    return out.result();
}

// ---- Form controls: "<input type=password …>", "<ctrl name='pass' val='…'
// />", also escaped inside an XML text ("&lt;ctrl … /&gt;") ----

// Markup as written, or escaped inside an XML text: the character each
// place means ('<' for "&lt;", '\'' for "&apos;") and how many characters
// spell it. In escaped markup a '<' as written still ends a tag: it is the
// XML's own.
class Markup {
public:
    Markup(const QString& text, bool escaped) : text_(text), escaped_(escaped) {}

    qsizetype size() const { return text_.size(); }
    const QString& text() const { return text_; }
    bool escaped() const { return escaped_; }

    // The character meant at `pos` (< size()); *length characters spell it.
    QChar at(qsizetype pos, qsizetype* length) const
    {
        const QChar c = text_.at(pos);
        *length = 1;
        if (!escaped_ || c != u'&')
            return c;
        static const std::pair<QLatin1StringView, char16_t> entities[] = {
            {QLatin1StringView("&lt;"), u'<'},    {QLatin1StringView("&gt;"), u'>'},
            {QLatin1StringView("&quot;"), u'"'},  {QLatin1StringView("&apos;"), u'\''},
            {QLatin1StringView("&#34;"), u'"'},   {QLatin1StringView("&#39;"), u'\''},
            {QLatin1StringView("&amp;"), u'&'}};
        const QStringView rest = QStringView(text_).mid(pos, 6);
        for (const auto& [entity, meant] : entities) {
            if (rest.startsWith(entity)) {
                *length = entity.size();
                return QChar(meant);
            }
        }
        return c;
    }
    QChar at(qsizetype pos) const
    {
        qsizetype length = 0;
        return at(pos, &length);
    }
    qsizetype next(qsizetype pos) const
    {
        qsizetype length = 0;
        at(pos, &length);
        return pos + length;
    }
    qsizetype skipSpace(qsizetype pos) const
    {
        while (pos < size() && text_.at(pos).isSpace())
            ++pos;
        return pos;
    }

private:
    const QString& text_;
    bool escaped_;
};

// An attribute's value as read: [start, end) as written, quotes included;
// [contentStart, contentEnd) inside them. A quoted value is open when its
// line, its tag (a '<') or the text ended before its closing quote.
struct AttributeValue {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype contentStart = 0;
    qsizetype contentEnd = 0;
    QChar quote;
    bool open = false;
};

// What a control's tag holds, in order: an attribute with a value, one
// without, or a stray '=' or quote (what a slip in the quoting leaves).
struct TagPart {
    enum Kind { Valued, Bare, Stray } kind = Bare;
    qsizetype start = 0;    // the name, or the stray character
    qsizetype nameEnd = 0;  // past the name or the stray character
    AttributeValue value;   // Valued only
    bool quote = false;     // Stray: a quote
    qsizetype end() const { return kind == Valued ? value.end : nameEnd; }
};

AttributeValue readValue(const Markup& m, qsizetype pos)
{
    AttributeValue v;
    v.start = v.end = v.contentStart = v.contentEnd = pos;
    if (pos >= m.size())
        return v;
    qsizetype length = 0;
    const QChar c = m.at(pos, &length);
    if (isQuote(c)) {
        v.quote = c;
        v.contentStart = pos + length;
        for (qsizetype i = v.contentStart; i < m.size();) {
            const QChar d = m.at(i, &length);
            if (d == c) {
                v.contentEnd = i;
                v.end = i + length;
                return v;
            }
            if (isLineBreak(d) || d == u'<') {
                v.contentEnd = v.end = i;
                v.open = true;
                return v;
            }
            i += length;
        }
        v.contentEnd = v.end = m.size();
        v.open = true;
        return v;
    }
    qsizetype i = pos;
    while (i < m.size()) {
        const QChar d = m.at(i, &length);
        if (d.isSpace() || d == u'>' || d == u'<')
            break;
        if (d == u'/' && i + length < m.size() && m.at(i + length) == u'>')
            break;
        i += length;
    }
    v.end = v.contentEnd = i;
    return v;
}

// Reads the tag whose name starts at `pos` up to its close ('>' or "/>",
// consumed), the next '<' (not consumed: a quote cannot hide a tag) or the
// end of the text. Returns where the tag ends.
qsizetype readTag(const Markup& m, qsizetype pos, std::vector<TagPart>* parts)
{
    qsizetype p = pos;
    while (p < m.size() && (m.text().at(p).isLetterOrNumber() || m.text().at(p) == u'-' || m.text().at(p) == u'_'
                            || m.text().at(p) == u':' || m.text().at(p) == u'.'))
        ++p;
    for (;;) {
        p = m.skipSpace(p);
        if (p >= m.size())
            return m.size();
        qsizetype length = 0;
        const QChar c = m.at(p, &length);
        if (c == u'>')
            return p + length;
        if (c == u'<')
            return p;
        if (c == u'/') {
            qsizetype closeLength = 0;
            if (p + length < m.size() && m.at(p + length, &closeLength) == u'>')
                return p + length + closeLength;
            p += length;
            continue;
        }
        if (c == u'=' || isQuote(c)) {
            TagPart stray;
            stray.kind = TagPart::Stray;
            stray.start = p;
            stray.nameEnd = p + length;
            stray.quote = isQuote(c);
            parts->push_back(stray);
            p += length;
            continue;
        }
        // A name: c stops none of it, so p moves on.
        const qsizetype start = p;
        while (p < m.size()) {
            const QChar d = m.at(p, &length);
            if (d.isSpace() || d == u'=' || d == u'>' || d == u'/' || d == u'<' || isQuote(d))
                break;
            p += length;
        }
        TagPart part;
        part.start = start;
        part.nameEnd = p;
        const qsizetype afterName = m.skipSpace(p);
        if (afterName < m.size() && m.at(afterName) == u'=') {
            part.kind = TagPart::Valued;
            // The value is on the line of its '=': a line break there
            // leaves it empty (a statement quoted up to "value=").
            qsizetype valueStart = m.next(afterName);
            while (valueStart < m.size() && isBlank(m.text().at(valueStart)))
                ++valueStart;
            part.value = readValue(m, valueStart);
            p = std::max(p, part.value.end);
        }
        parts->push_back(part);
    }
}

bool partNamed(const Markup& m, const TagPart& part, QLatin1StringView name)
{
    return QStringView(m.text()).mid(part.start, part.nameEnd - part.start).compare(name, Qt::CaseInsensitive) == 0;
}

// Whether the tag's attributes say it holds a password: a name or id that
// calls one, or the type "password".
bool holdsPassword(const Markup& m, const std::vector<TagPart>& parts)
{
    for (const TagPart& part : parts) {
        if (part.kind != TagPart::Valued)
            continue;
        const QStringView content =
            QStringView(m.text()).mid(part.value.contentStart, part.value.contentEnd - part.value.contentStart);
        if ((partNamed(m, part, QLatin1StringView("name")) || partNamed(m, part, QLatin1StringView("id")))
            && isPasswordName(content))
            return true;
        if (partNamed(m, part, QLatin1StringView("type"))
            && content.trimmed().compare(QLatin1StringView("password"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Where a value left open at the end of its line ends once the tag's close
// that ends the line is left out: "val='x\" />" keeps " />".
qsizetype beforeClose(const Markup& m, qsizetype from, qsizetype end)
{
    qsizetype e = end;
    while (e > from && isBlank(m.text().at(e - 1)))
        --e;
    const qsizetype close = m.escaped() ? 4 : 1;
    if (e - from >= close && QStringView(m.text()).mid(e - close, close) == (m.escaped() ? u"&gt;" : u">")) {
        e -= close;
        if (e > from && m.text().at(e - 1) == u'/')
            --e;
        while (e > from && isBlank(m.text().at(e - 1)))
            --e;
    }
    return e;
}

// Masks every value ("val", "value") of the tag whose name starts at `pos`
// when the tag holds a password, and returns where the walk goes on.
//
// A value ends where its attribute's value ends. Where the quoting slipped,
// the mask reaches as far as the slip can have carried the password:
// - over the stray quotes after the value on its line and what sticks to it
//   with no blank between, up to the tag's next attribute with a value
//   ("val='hun'ter2' />", "val='a b' c'", a statement cut at "val='hun't");
// - a value the next '<' left open runs on to its closing quote on its line,
//   tags and all ("val='a<b>c'"), or to the end of the line, less a close
//   that ends it; the walk goes on at that '<', so a control it ran over
//   is still read (its mask joins this one where they meet).
// An empty value (no stray quote after it) holds nothing to hide and stays.
qsizetype maskControl(const Markup& m, qsizetype pos, Masked& out, std::vector<TagPart>& parts)
{
    parts.clear();
    const qsizetype end = readTag(m, pos, &parts);
    if (!holdsPassword(m, parts))
        return end;
    const QString& text = m.text();
    qsizetype next = end;
    for (size_t i = 0; i < parts.size(); ++i) {
        const TagPart& part = parts[i];
        if (part.kind != TagPart::Valued
            || !(partNamed(m, part, QLatin1StringView("value")) || partNamed(m, part, QLatin1StringView("val"))))
            continue;
        const AttributeValue& v = part.value;
        qsizetype to = v.end;
        if (v.open) {
            if (v.end < m.size() && m.at(v.end) == u'<') {
                qsizetype i2 = v.end;
                qsizetype closedAt = -1;
                while (i2 < m.size()) {
                    qsizetype length = 0;
                    const QChar d = m.at(i2, &length);
                    if (isLineBreak(d))
                        break;
                    if (d == v.quote) {
                        closedAt = i2 + length;
                        break;
                    }
                    i2 += length;
                }
                to = closedAt >= 0 ? closedAt : std::max(v.end, beforeClose(m, v.contentStart, i2));
            } else {
                to = std::max(v.contentStart, beforeClose(m, v.contentStart, v.end));
            }
        } else {
            // What follows on the value's line, before the next attribute
            // with a value: a stray quote, or what sticks to the mask with no
            // blank between ("val='hun'ter2'"); each gap is walked once.
            qsizetype walked = v.end;
            for (size_t k = i + 1; k < parts.size() && parts[k].kind != TagPart::Valued; ++k) {
                bool lineBreak = false;
                for (; walked < parts[k].end(); ++walked) {
                    if (isLineBreak(text.at(walked))) {
                        lineBreak = true;
                        break;
                    }
                }
                if (lineBreak)
                    break;
                if ((parts[k].kind == TagPart::Stray && parts[k].quote) || parts[k].start == to)
                    to = parts[k].end();
            }
        }
        if (!v.open && v.contentEnd == v.contentStart && to == v.end)
            continue;
        out.mask(v.start, to);
    }
    return next;
}

QString maskFormControls(const QString& text, bool escaped)
{
    const Markup m(text, escaped);
    Masked out(text);
    const QString opener = escaped ? QStringLiteral("&lt;") : QStringLiteral("<");
    std::vector<TagPart> parts;  // each tag's, kept for the next
    qsizetype start = text.indexOf(opener);
    while (start >= 0) {
        const qsizetype name = start + opener.size();
        qsizetype next = name;
        if (name < text.size() && text.at(name).isLetter())
            next = std::max(name, maskControl(m, name, out, parts));
        start = text.indexOf(opener, next);
    }
    return out.result();
}

// ---- Statements: "INSERT INTO t (name, pass) VALUES ('bob', 'x')" ----

// End (exclusive) of the value of a VALUES list that starts at `pos`: up to
// the ',' or ')' that ends it outside quotes ('…', "…", `…`, a doubled quote
// being literal) and parentheses; a quote its line leaves open ends there.
qsizetype insertedValueEnd(const QString& text, qsizetype pos)
{
    qsizetype depth = 0;
    qsizetype i = pos;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (isQuote(c) || c == u'`') {
            i = quotedEnd(text, i, c);
            continue;
        }
        if (c == u'(') {
            ++depth;
        } else if (c == u')' || c == u',') {
            if (depth == 0)
                return i;
            if (c == u')')
                --depth;
        }
        ++i;
    }
    return i;
}

// Masks, in each row of the VALUES list that starts at `pos`, the values
// whose columns are flagged; returns where the list ends.
qsizetype maskInsertedRows(const QString& text, qsizetype pos, const std::vector<bool>& flagged, Masked& out)
{
    qsizetype i = pos;
    for (;;) {
        while (i < text.size() && text.at(i).isSpace())
            ++i;
        if (i >= text.size() || text.at(i) != u'(')
            return i;
        ++i;
        for (size_t column = 0;; ++column) {
            while (i < text.size() && text.at(i).isSpace())
                ++i;
            const qsizetype start = i;
            const qsizetype end = insertedValueEnd(text, i);
            qsizetype last = end;
            while (last > start && text.at(last - 1).isSpace())
                --last;
            if (column < flagged.size() && flagged[column] && last > start)
                out.mask(start, last);
            // Each value ends at a ',' or ')' it does not take, or at the
            // end of the text: the walk moves past it.
            i = end;
            if (i >= text.size())
                return i;
            ++i;
            if (text.at(i - 1) == u')')
                break;
        }
        while (i < text.size() && text.at(i).isSpace())
            ++i;
        if (i >= text.size() || text.at(i) != u',')
            return i;
        ++i;
    }
}

// Masks the values an INSERT's column list calls a password
// ("(name, pass) VALUES ('bob','hunter2')" gives "('bob',****)"), in every
// row of its VALUES list. The walk goes forward only: it keeps the last
// parenthesised group without a nested '(' and reads its names when
// "VALUES" follows it.
QString maskInsertedPasswords(const QString& text)
{
    Masked out(text);
    qsizetype open = -1;       // the '(' of the group being read
    qsizetype groupFrom = -1;  // the last closed group: (groupFrom, groupTo)
    qsizetype groupTo = -1;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == u'(') {
            open = i++;
            continue;
        }
        if (c == u')') {
            if (open >= 0) {
                groupFrom = open;
                groupTo = i;
            }
            open = -1;
            ++i;
            continue;
        }
        if ((c.unicode() | 0x20) != u'v' || !spelledAt(text, i, QLatin1StringView("values"))
            || (i > 0 && isWordChar(text.at(i - 1))) || (i + 6 < text.size() && isWordChar(text.at(i + 6)))) {
            ++i;
            continue;
        }
        qsizetype before = i;
        while (before > 0 && text.at(before - 1).isSpace())
            --before;
        if (groupTo < 0 || before != groupTo + 1) {
            i += 6;
            continue;
        }
        std::vector<bool> flagged;
        bool any = false;
        for (const QStringView name : QStringView(text).mid(groupFrom + 1, groupTo - groupFrom - 1).split(u',')) {
            QString bare = name.trimmed().toString();
            bare.remove(u'"');
            bare.remove(u'`');
            bare.remove(u'[');
            bare.remove(u']');
            flagged.push_back(isPasswordName(bare));
            any = any || flagged.back();
        }
        groupTo = -1;
        i += 6;
        if (any)
            i = std::max(i, maskInsertedRows(text, i, flagged, out));
    }
    return out.result();
}

// ---- A client's stored cookies: "[!CKE!]a=1; b=2; [iCKEi]" ----

// Masks each cookie's value between [from, to): "name=value; " pairs (a
// pair without '=' is all value), or, between "[!CKP!]" and "[iCKPi]", lines
// of tab-separated fields whose seventh is the value (a line of another
// shape is masked whole).
void maskCookiePairs(const QString& text, qsizetype from, qsizetype to, Masked& out)
{
    qsizetype i = from;
    while (i < to) {
        qsizetype end = i;
        while (end < to && text.at(end) != u';')
            ++end;
        qsizetype eq = i;
        while (eq < end && text.at(eq) != u'=')
            ++eq;
        qsizetype valueStart = eq < end ? eq + 1 : i;
        while (valueStart < end && isBlank(text.at(valueStart)))
            ++valueStart;
        qsizetype valueEnd = end;
        while (valueEnd > valueStart && text.at(valueEnd - 1).isSpace())
            --valueEnd;
        if (valueEnd > valueStart)
            out.mask(valueStart, valueEnd);
        i = end + 1;
    }
}

void maskPlacedCookies(const QString& text, qsizetype from, qsizetype to, Masked& out)
{
    qsizetype line = from;
    while (line < to) {
        qsizetype end = line;
        std::array<qsizetype, 8> tabs{};
        int count = 0;
        while (end < to && text.at(end) != u'\n') {
            if (text.at(end) == u'\t' && count < int(tabs.size()))
                tabs[size_t(count++)] = end;
            else if (text.at(end) == u'\t')
                ++count;
            ++end;
        }
        if (count == 7) {
            if (tabs[6] > tabs[5] + 1)
                out.mask(tabs[5] + 1, tabs[6]);
        } else if (end > line) {
            out.mask(line, end);
        }
        line = end + 1;
    }
}

QString maskCookieSections(const QString& text)
{
    static const QString open = QStringLiteral("[!CKE!]");
    static const QString close = QStringLiteral("[iCKEi]");
    static const QString placedOpen = QStringLiteral("[!CKP!]");
    static const QString placedClose = QStringLiteral("[iCKPi]");
    Masked out(text);
    qsizetype from = text.indexOf(open);
    while (from >= 0) {
        const qsizetype start = from + open.size();
        const qsizetype closed = text.indexOf(close, start);
        const qsizetype end = closed < 0 ? text.size() : closed;
        const QStringView section = QStringView(text).mid(start, end - start);
        const qsizetype placed = section.indexOf(placedOpen);
        if (placed < 0) {
            maskCookiePairs(text, start, end, out);
        } else {
            maskCookiePairs(text, start, start + placed, out);
            const qsizetype placedStart = start + placed + placedOpen.size();
            const qsizetype placedEnd = section.indexOf(placedClose, placed);
            const qsizetype linesEnd = placedEnd < 0 ? end : start + placedEnd;
            maskPlacedCookies(text, placedStart, linesEnd, out);
            if (placedEnd >= 0)
                maskCookiePairs(text, linesEnd + placedClose.size(), end, out);
        }
        if (closed < 0)
            break;
        from = text.indexOf(open, closed + close.size());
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

// ---- Command lines: "PGPASSWORD=x tool --password x" ----

bool isCommandSeparator(QChar c)
{
    return c == u';' || c == u'|' || c == u'&' || c == u'(' || c == u')' || isLineBreak(c);
}

// End (exclusive) of the shell word that starts at `pos`: quotes ('…' as
// written, "…" with backslash escapes) and a backslash outside them keep
// blanks and separators in the word.
qsizetype shellWordEnd(const QString& text, qsizetype pos)
{
    qsizetype i = pos;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == u'\\') {
            i = std::min(text.size(), i + 2);
        } else if (c == u'\'') {
            const qsizetype close = text.indexOf(u'\'', i + 1);
            i = close < 0 ? text.size() : close + 1;
        } else if (c == u'"') {
            qsizetype j = i + 1;
            while (j < text.size() && text.at(j) != u'"')
                j += text.at(j) == u'\\' ? 2 : 1;
            i = std::min(text.size(), j + 1);
        } else if (isBlank(c) || isCommandSeparator(c)) {
            break;
        } else {
            ++i;
        }
    }
    return i;
}

bool isIdentifier(QStringView name)
{
    if (name.isEmpty() || !(name.front().isLetter() || name.front() == u'_'))
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) { return c.isLetterOrNumber() || c == u'_'; });
}

// A variable that holds a password: any name ending in PASSWORD or PASSWD
// ("PGPASSWORD"), or one that calls a password ("MYSQL_PWD", "DB_PASS").
bool isPasswordVariable(QStringView name)
{
    return name.endsWith(QLatin1StringView("password"), Qt::CaseInsensitive)
           || name.endsWith(QLatin1StringView("passwd"), Qt::CaseInsensitive) || isPasswordName(name);
}

// The program a word names, as its base name in lower case without ".exe".
QString programName(QStringView word)
{
    QString name = word.toString();
    name.remove(u'"');
    name.remove(u'\'');
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    name = name.mid(slash + 1).toLower();
    if (name.endsWith(QLatin1StringView(".exe")))
        name.chop(4);
    return name;
}

// Words before the program that run it: the program is the word after them.
bool isLauncher(const QString& program)
{
    static const QLatin1StringView launchers[] = {
        QLatin1StringView("sudo"), QLatin1StringView("env"),  QLatin1StringView("exec"), QLatin1StringView("nohup"),
        QLatin1StringView("nice"), QLatin1StringView("time"), QLatin1StringView("command"), QLatin1StringView("export"),
        QLatin1StringView("set")};
    return std::any_of(std::begin(launchers), std::end(launchers),
                       [&](QLatin1StringView launcher) { return program == launcher; });
}

// What of a word an option takes as a password.
enum class SecretPart { None, Whole, AfterPassPrefix, AfterColon, AfterPercent };

// A program's own password option: what of its value is the password, and
// where in the option's word that value starts (-1: it is the next word).
struct ProgramOption {
    SecretPart part = SecretPart::None;
    qsizetype attached = -1;
};

// The password options programs spell their own way, `option` being the
// word less its dashes and its "=value":
// - 7-Zip's "-pSECRET";
// - zip's and unzip's "-P SECRET" (also "-PSECRET");
// - OpenSSL's "-passin pass:SECRET", "-passout", "-pass" (the other
//   sources, "env:", "file:", name no password), and "-k SECRET";
// - curl's "-u bob:SECRET" ("-ubob:…", "--user bob:…", "--proxy-user",
//   "-U"), the password after the first ':';
// - Samba's "-U bob%SECRET" ("-Ubob%…", "--user=bob%…"), after the '%';
// - the container tools' and MongoDB tools' "-p SECRET" ("docker login -u
//   bob -p SECRET", "-pSECRET").
ProgramOption programOption(const QString& program, qsizetype dashes, QStringView option, bool hasEquals, bool login)
{
    const qsizetype valueAt = dashes + option.size() + (hasEquals ? 1 : 0);
    const auto attachedOrNext = [&](SecretPart part) {
        return ProgramOption{part, hasEquals ? valueAt : -1};
    };
    const auto shortAttached = [&](QChar letter, SecretPart part) -> ProgramOption {
        if (dashes != 1 || option.isEmpty() || option.front() != letter)
            return {};
        return ProgramOption{part, option.size() > 1 ? 2 : (hasEquals ? valueAt : -1)};
    };
    if (program == QLatin1StringView("7z") || program == QLatin1StringView("7za")
        || program == QLatin1StringView("7zr") || program == QLatin1StringView("7zz")) {
        // "-p" alone asks for the password.
        if (dashes == 1 && option.startsWith(u'p') && option.size() > 1)
            return ProgramOption{SecretPart::Whole, 2};
        return {};
    }
    // Container and registry tools log in with "-p SECRET" ("docker login
    // -u bob -p x"; elsewhere their -p publishes a port), the MongoDB shells
    // and tools take it everywhere.
    static const QLatin1StringView logins[] = {
        QLatin1StringView("docker"), QLatin1StringView("podman"), QLatin1StringView("nerdctl"),
        QLatin1StringView("buildah"), QLatin1StringView("skopeo"), QLatin1StringView("oras")};
    static const QLatin1StringView mongo[] = {
        QLatin1StringView("mongo"), QLatin1StringView("mongosh"), QLatin1StringView("mongodump"),
        QLatin1StringView("mongorestore"), QLatin1StringView("mongoexport"), QLatin1StringView("mongoimport")};
    const auto named = [&](const auto& names) {
        return std::any_of(std::begin(names), std::end(names), [&](QLatin1StringView n) { return program == n; });
    };
    if ((login && named(logins)) || named(mongo))
        return shortAttached(u'p', SecretPart::Whole);
    if (program == QLatin1StringView("zip") || program == QLatin1StringView("unzip")
        || program == QLatin1StringView("zipcloak") || program == QLatin1StringView("funzip"))
        return shortAttached(u'P', SecretPart::Whole);
    if (dashes == 1
        && (option == QLatin1StringView("passin") || option == QLatin1StringView("passout")
            || (program == QLatin1StringView("openssl") && option == QLatin1StringView("pass"))))
        return attachedOrNext(SecretPart::AfterPassPrefix);
    if (program == QLatin1StringView("openssl") && dashes == 1 && option == QLatin1StringView("k"))
        return attachedOrNext(SecretPart::Whole);
    if (program == QLatin1StringView("curl")) {
        if (dashes == 2 && (option == QLatin1StringView("user") || option == QLatin1StringView("proxy-user")))
            return attachedOrNext(SecretPart::AfterColon);
        if (const ProgramOption o = shortAttached(u'u', SecretPart::AfterColon); o.part != SecretPart::None)
            return o;
        return shortAttached(u'U', SecretPart::AfterColon);
    }
    if (program == QLatin1StringView("smbclient") || program == QLatin1StringView("rpcclient")
        || program == QLatin1StringView("smbcacls") || program == QLatin1StringView("smbget")
        || program == QLatin1StringView("smbtree") || program == QLatin1StringView("net")) {
        if (dashes == 2 && option == QLatin1StringView("user"))
            return attachedOrNext(SecretPart::AfterPercent);
        return shortAttached(u'U', SecretPart::AfterPercent);
    }
    return {};
}

}  // namespace

// Each pass masks on what the one before left, so a later pass can only
// hide more: the first two hide at least what the plain key and address
// forms hide on their own.
QString maskPasswords(const QString& text) { return maskPasswords(text, KnownSecrets::global()); }

QString maskPasswords(const QString& text, const KnownSecrets& secrets)
{
    // The known values and the forms each read the text as it was, and
    // what either hides is hidden: a registered value can neither cut a
    // form's key from its value nor be cut in two by a form's mask.
    const Spans known = secrets.maskedSpans(text);
    Spans pass;
    MaskTrail trail;
    passSpans = &pass;
    struct Done {
        ~Done() { passSpans = nullptr; }
    } done;
    const auto step = [&](const QString& masked) {
        trail.compose(pass);
        pass.clear();
        return masked;
    };
    QString masked = step(maskKeyedPasswords(text, Forms::Plain));
    masked = step(maskAddressPasswords(masked));
    masked = step(maskKeyedPasswords(masked, Forms::Equals));
    masked = step(maskKeyedPasswords(masked, Forms::Others));
    masked = step(maskInsertedPasswords(masked));
    masked = step(maskCookieSections(masked));
    masked = step(maskFormControls(masked, false));
    masked = step(maskFormControls(masked, true));
    if (known.empty())
        return masked;
    Spans all = trail.units();
    all.insert(all.end(), known.begin(), known.end());
    std::sort(all.begin(), all.end());
    QString result;
    result.reserve(text.size());
    qsizetype copied = 0;
    bool any = false;
    for (const auto& [from, to] : all) {
        if (any && from <= copied) {
            copied = std::max(copied, to);
            continue;
        }
        result += QStringView(text).mid(copied, from - copied);
        result += kMask;
        copied = to;
        any = true;
    }
    result += QStringView(text).mid(copied);
    return result;
}

QString maskCommandLinePasswords(const QString& commandLine)
{
    const QString& text = commandLine;
    QString result;
    qsizetype copied = 0;  // text[0, copied) is already in result
    const auto replace = [&](qsizetype from, qsizetype to, const QString& with) {
        result += QStringView(text).mid(copied, from - copied);
        result += with;
        copied = to;
    };
    const auto maskSpan = [&](qsizetype from, qsizetype to) {
        if (to > from)
            replace(from, to, kMask);
    };
    // Masks the part of the word [from, to) that holds a password as `part`
    // says: all of it, what follows "pass:", or what follows the first ':'
    // or '%' ("bob:hunter2", "bob%hunter2"; a word without it holds none).
    const auto maskPart = [&](qsizetype from, qsizetype to, SecretPart part) {
        const QStringView word = QStringView(text).mid(from, to - from);
        qsizetype at = -1;
        switch (part) {
        case SecretPart::None:
            return;
        case SecretPart::Whole:
            maskSpan(from, to);
            return;
        case SecretPart::AfterPassPrefix:
            at = word.startsWith(QLatin1StringView("pass:")) ? 4 : -1;
            break;
        case SecretPart::AfterColon:
            at = word.indexOf(u':');
            break;
        case SecretPart::AfterPercent:
            at = word.indexOf(u'%');
            break;
        }
        if (at >= 0)
            maskSpan(from + at + 1, to);
    };
    QString program;
    bool programNext = true;                 // the next word that is no assignment names the program
    SecretPart valueNext = SecretPart::None;  // what of the next word the option before takes as a password
    bool login = false;                      // the program's "login" command was named
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (isBlank(c)) {
            ++i;
            continue;
        }
        if (isCommandSeparator(c)) {
            programNext = true;
            login = false;
            valueNext = SecretPart::None;
            ++i;
            continue;
        }
        const qsizetype start = i;
        const qsizetype end = shellWordEnd(text, start);
        // A word takes at least its first character, so the walk moves on.
        i = std::max(end, start + 1);
        const QStringView word = QStringView(text).mid(start, i - start);
        if (valueNext != SecretPart::None) {
            maskPart(start, i, valueNext);
            valueNext = SecretPart::None;
            continue;
        }
        const qsizetype eq = word.indexOf(u'=');
        if (eq > 0 && isIdentifier(word.left(eq))) {
            if (isPasswordVariable(word.left(eq))) {
                maskSpan(start + eq + 1, i);
                continue;
            }
        } else if (word.size() > 1 && word.front() == u'-') {
            const qsizetype dashes = word.startsWith(QLatin1StringView("--")) ? 2 : 1;
            const QStringView option = word.mid(dashes, (eq < 0 ? word.size() : eq) - dashes);
            // "-pSECRET" is a password for the MySQL tools and sshpass only
            // (elsewhere -p is a port, a path, a flag); "-p" alone asks for
            // one, save sshpass's, which takes the next word.
            const bool mysql = program.startsWith(QLatin1StringView("mysql"))
                               || program.startsWith(QLatin1StringView("mariadb"));
            if (dashes == 1 && option.startsWith(u'p') && (mysql || program == QLatin1StringView("sshpass"))) {
                if (word.size() > 2)
                    maskSpan(start + 2, i);
                else if (program == QLatin1StringView("sshpass"))
                    valueNext = SecretPart::Whole;
                // sshpass runs the command that follows its options.
                programNext = program == QLatin1StringView("sshpass");
                continue;
            }
            // A program's own spelling of its password option.
            const ProgramOption own = programOption(program, dashes, option, eq >= 0, login);
            if (own.part != SecretPart::None) {
                if (own.attached >= 0)
                    maskPart(start + own.attached, i, own.part);
                else
                    valueNext = own.part;
                continue;
            }
            if ((dashes == 2 || option.size() > 1) && isPasswordName(option)) {
                if (eq >= 0)
                    maskSpan(start + eq + 1, i);
                else
                    valueNext = SecretPart::Whole;
                continue;
            }
        } else if (programNext) {
            program = programName(word);
            programNext = isLauncher(program);
        } else if (word == QLatin1StringView("login")) {
            login = true;
        }
        const QString masked = maskPasswords(word.toString());
        if (masked != word)
            replace(start, i, masked);
    }
    if (copied == 0)
        return text;
    result += QStringView(text).mid(copied);
    return result;
}
