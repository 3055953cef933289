/*
 * Holds the tables that address handling shares, namely default ports, syntax groups of schemes
 * and character sets, and converts text to and from percent escapes. The tables are built once, on
 * the first InitTables call, and are read-only afterwards. Escape writes every character outside a
 * given set as escapes, using UTF-8 past ASCII. Unescape and decodeEscapes both run through
 * decode, which gathers neighbouring escapes into a byte run before turning them into characters;
 * they differ in how they read those bytes and in what a malformed escape leads to.
 */
#include "shared/uri/StaticURIVariables.h"

#include "platform/runtime/Ansi.h"
#include "platform/runtime/HexValue.h"
#include "platform/runtime/StringFunctions.h"

namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

}  // namespace

// Returns an extended copy and leaves this set as it was, so one set can be the base of several.
// Characters must lie below 256, the range the bits cover; the assertion checks this in debug
// builds only.
StaticURIVariables::CharClass StaticURIVariables::CharClass::with(QStringView chars) const
{
    CharClass result = *this;
    for (QChar c : chars) {
        Q_ASSERT(c.unicode() < 256);
        result.bits_.set(c.unicode());
    }
    return result;
}

StaticURIVariables::CharClass StaticURIVariables::CharClass::with(const CharClass& other) const
{
    CharClass result = *this;
    result.bits_ |= other.bits_;
    return result;
}

// The language guarantees that a local static is built once even when several threads make the
// first call together.
const StaticURIVariables& StaticURIVariables::InitTables()
{
    static const StaticURIVariables tables;
    return tables;
}

// Scheme names must be listed in lower case: lookups normalise the name asked for but not the
// entries, so an entry with a capital would never be found.
StaticURIVariables::StaticURIVariables()
    : defaultPorts_{{QStringLiteral("http"), 80},     {QStringLiteral("shttp"), 80},   {QStringLiteral("http-ng"), 80},
                    {QStringLiteral("coffee"), 80},   {QStringLiteral("https"), 443},  {QStringLiteral("ftp"), 21},
                    {QStringLiteral("telnet"), 23},   {QStringLiteral("nntp"), 119},   {QStringLiteral("news"), 119},
                    {QStringLiteral("snews"), 563},   {QStringLiteral("hnews"), 80},   {QStringLiteral("smtp"), 25},
                    {QStringLiteral("gopher"), 70},   {QStringLiteral("wais"), 210},   {QStringLiteral("whois"), 43},
                    {QStringLiteral("whois++"), 63},  {QStringLiteral("rwhois"), 4321}, {QStringLiteral("imap"), 143},
                    {QStringLiteral("pop"), 110},     {QStringLiteral("prospero"), 1525}, {QStringLiteral("irc"), 194},
                    {QStringLiteral("ldap"), 389},    {QStringLiteral("nfs"), 2049},   {QStringLiteral("z39.50r"), 210},
                    {QStringLiteral("z39.50s"), 210}, {QStringLiteral("vemmi"), 575},  {QStringLiteral("videotex"), 516},
                    {QStringLiteral("cmp"), 829}},
      genericSchemes_{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("shttp"), QStringLiteral("coffee"), QStringLiteral("ftp"), QStringLiteral("file"),
                      QStringLiteral("nntp"), QStringLiteral("news"),  QStringLiteral("snews"), QStringLiteral("hnews"),  QStringLiteral("imap"), QStringLiteral("wais"),
                      QStringLiteral("nfs"),  QStringLiteral("sip"),   QStringLiteral("sips"),  QStringLiteral("sipt"),   QStringLiteral("sipu")},
      semiGenericSchemes_{QStringLiteral("ldap"),   QStringLiteral("irc"),      QStringLiteral("gopher"), QStringLiteral("videotex"),
                          QStringLiteral("rwhois"), QStringLiteral("whois++"),  QStringLiteral("smtp"),   QStringLiteral("telnet"),
                          QStringLiteral("prospero"), QStringLiteral("pop"),    QStringLiteral("vemmi"),  QStringLiteral("z39.50r"),
                          QStringLiteral("z39.50s"), QStringLiteral("stream"),  QStringLiteral("cmp")}
{
    for (const auto& [scheme, port] : defaultPorts_)
        portOf_.insert(scheme, port);
    for (const QString& scheme : genericSchemes_)
        generic_.insert(scheme);
    for (const QString& scheme : semiGenericSchemes_)
        semiGeneric_.insert(scheme);

    // The order matters, as later sets copy earlier ones: alphanum and mark make unreserved, which
    // goes into uric and pchar. A set used before its own line would be copied without its
    // characters.
    alphanum = CharClass().with(u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    mark = CharClass().with(u"-_.!~*'()");
    reserved = CharClass().with(u";/?:@&=+$,");
    unreserved = alphanum.with(mark);
    uric = unreserved.with(reserved).with(u"%");
    pchar = unreserved.with(u"%:@&=+$,");
    userinfo = unreserved.with(u"%;:&=+$,");
    OpaqueChars = uric;
    // "?" is left out, so one inside a path is escaped and cannot start a query.
    PathChars = pchar.with(u"/;");
    QueryChars = uric;
    FragmentChars = uric;

    SchemeKeepChars = CharClass().with(u":");
    UserInfoKeepChars = CharClass().with(u"@");
    HostKeepChars = CharClass().with(u":/?#");
    PathKeepChars = CharClass().with(u"/;?#");
    QueryKeepChars = CharClass().with(u"#");

    // Printable ASCII but the excluded characters.
    const auto without = [](QStringView excluded) {
        CharClass result;
        // The range starts after the blank, so a blank is in none of these sets and Escape writes
        // it as "%20".
        for (char16_t c = 0x21; c <= 0x7E; ++c) {
            if (!excluded.contains(QChar(c)))
                result = result.with(QStringView(&c, 1));
        }
        return result;
    };
    // All four sets leave "%" in, so escapes already present in the text pass through Escape
    // unchanged.
    WebPathChars = without(u"\"#<>?`{}");
    WebQueryChars = without(u"\"#<>'");
    WebFragmentChars = without(u"\"<>`");
    WebUserInfoChars = without(u"\"#<>?`{}/:;=@[\\]^|");
}

// Lets " HTTP " find the entry "http".
QString StaticURIVariables::normalisedScheme(const QString& pScheme)
{
    return rt::LCase(rt::Trim(pScheme));
}

// 0 means that the table has no port for the scheme, as for "file".
int StaticURIVariables::DefaultPort(const QString& pScheme) const
{
    return portOf_.value(normalisedScheme(pScheme), 0);
}

bool StaticURIVariables::UsesGenericSyntax(const QString& pScheme) const
{
    return generic_.contains(normalisedScheme(pScheme));
}

// No scheme stands in both groups; some, such as "whois", stand in neither although they have a
// port.
bool StaticURIVariables::UsesSemiGenericSyntax(const QString& pScheme) const
{
    return semiGeneric_.contains(normalisedScheme(pScheme));
}

// A "%" stays only when allowed contains it, otherwise it becomes "%25"; the set therefore decides
// whether existing escapes survive. "é" comes out as "%C3%A9".
QString StaticURIVariables::Escape(QStringView strData, const CharClass& allowed, bool trimBlanks)
{
    qsizetype first = 0;
    qsizetype last = strData.size();
    while (trimBlanks && first < last && strData[first] == u' ')
        ++first;
    // The lower bound keeps the range empty, not negative, for a text of blanks.
    while (trimBlanks && last > first && strData[last - 1] == u' ')
        --last;

    QString result;
    result.reserve(last - first);
    const auto appendByte = [&result](quint8 code) {
        result.append(u'%');
        result.append(QChar(kHexDigits[code >> 4]));
        result.append(QChar(kHexDigits[code & 0xF]));
    };
    for (qsizetype i = first; i < last; ++i) {
        const QChar c = strData[i];
        if (allowed.contains(c)) {
            result.append(c);
            continue;
        }
        if (c.unicode() < 0x80) {
            appendByte(quint8(c.unicode()));
            continue;
        }
        // Past ASCII a character goes as the bytes of its UTF-8 form, as a
        // browser sends it; a lone surrogate as U+FFFD, as a browser does.
        char32_t code = c.unicode();
        // The low half must lie inside the trimmed range; it is then skipped so that it is not
        // written again as a lone surrogate.
        if (c.isHighSurrogate() && i + 1 < last && strData[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, strData[i + 1]);
            ++i;
        } else if (c.isSurrogate()) {
            code = 0xFFFD;
        }
        // The lead byte carries the length and the top bits, each following byte six more. "€" is
        // U+20AC: 0xE0 | 2 gives E2, the middle six bits give 82, and the shared last line adds
        // AC, so "%E2%82%AC".
        if (code < 0x800) {
            appendByte(quint8(0xC0 | (code >> 6)));
        } else if (code < 0x10000) {
            appendByte(quint8(0xE0 | (code >> 12)));
            appendByte(quint8(0x80 | ((code >> 6) & 0x3F)));
        } else {
            appendByte(quint8(0xF0 | (code >> 18)));
            appendByte(quint8(0x80 | ((code >> 12) & 0x3F)));
            appendByte(quint8(0x80 | ((code >> 6) & 0x3F)));
        }
        appendByte(quint8(0x80 | (code & 0x3F)));
    }
    return result;
}

namespace {

// The length of the UTF-8 sequence that starts bytes[at] when it is whole
// and well formed (no overlong form, no surrogate, nothing past U+10FFFF),
// else 0; *code receives its character.
int utf8Sequence(const QByteArray& bytes, qsizetype at, char32_t* code)
{
    const quint8 lead = quint8(bytes[at]);
    int length = 0;
    char32_t value = 0;
    char32_t least = 0;
    // 0xC0 and 0xC1 could only start overlong forms and 0xF5 upwards only values past U+10FFFF,
    // while 0x80 to 0xBF never start a sequence.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the run counts as malformed, and its bytes go to the code
    // page.
    if (at + length > bytes.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        const quint8 next = quint8(bytes[at + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        // For E2 82 AC the value grows from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    // Catches what the lead byte alone cannot show: E0 80 80 gives 0, below the least value 0x800
    // for three bytes.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *code = value;
    return length;
}

// Appends the decoded bytes of a run of escapes: each well-formed UTF-8
// sequence as its character, every other byte as its code-page character.
void appendEscapedBytes(const QByteArray& bytes, QString* out)
{
    for (qsizetype at = 0; at < bytes.size();) {
        char32_t code = 0;
        // An ASCII byte needs no sequence check and takes the code-page branch.
        const int length = quint8(bytes[at]) >= 0x80 ? utf8Sequence(bytes, at, &code) : 0;
        if (length > 0) {
            if (QChar::requiresSurrogates(code)) {
                out->append(QChar(QChar::highSurrogate(code)));
                out->append(QChar(QChar::lowSurrogate(code)));
            } else {
                out->append(QChar(char16_t(code)));
            }
            at += length;
        } else {
            out->append(ansiChar(quint8(bytes[at])));
            // Only one byte is given up, so a valid sequence right after it is still found: E9 C3
            // A9 gives "é" from the code page and then "é" from UTF-8.
            ++at;
        }
    }
}

// The decoding of Unescape and decodeEscapes; utf8 reads each run of escapes
// as UTF-8 where it is, else in the code page.
bool decode(const QString& text, const StaticURIVariables::CharClass& keep, bool utf8, QString* out)
{
    QString& result = *out;
    result.clear();
    result.reserve(text.size());
    // Bytes must wait here until the run ends, because a UTF-8 character is spread over several
    // escapes.
    QByteArray run;  // the bytes of the escapes read since the last other character
    const auto flush = [&] {
        if (run.isEmpty())
            return;
        // The same bytes read differently: "%C3%A9" is "é" as UTF-8 but "Ã©" in the code page.
        if (utf8)
            appendEscapedBytes(run, &result);
        else
            for (const char byte : run)
                result.append(ansiChar(quint8(byte)));
        run.clear();
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        // With "%" in keep, escapes are copied as plain text and none can be malformed.
        if (c == u'%' && !keep.contains(c)) {
            // Up to two digits; one digit only where the text ends after it.
            if (i + 1 >= n)
                return false;
            const int high = rt::hexValue(text[i + 1]);
            if (high < 0)
                return false;
            // "%4" at the very end is the byte 4, whereas "%4g" fails on its second digit.
            if (i + 2 >= n) {
                run.append(char(high));
                i += 1;
                continue;
            }
            const int low = rt::hexValue(text[i + 2]);
            if (low < 0)
                return false;
            // For "%E9" this is 14 * 16 + 9 = 233.
            run.append(char(high * 16 + low));
            i += 2;
            continue;
        }
        // Pending bytes go out before the plain character, or the text would change its order.
        flush();
        // Tested ahead of "+", so a set that holds "+" keeps it from becoming a blank.
        if (keep.contains(c))
            result.append(c);
        else if (c == u'+')
            result.append(u' ');
        else
            result.append(c);
    }
    // A text that ends in an escape, such as "a%20", still has bytes waiting here.
    flush();
    return true;
}

}  // namespace

// Reads escapes in the code page only. On false, *out may hold the part decoded so far, which the
// caller must discard.
bool StaticURIVariables::decodeEscapes(const QString& text, const CharClass& keep, QString* out)
{
    return decode(text, keep, false, out);
}

// Reads escapes as UTF-8 first. A single malformed escape returns the whole text untouched, so
// "a+b%zz" keeps its "+" too.
QString StaticURIVariables::Unescape(const QString& text, const CharClass& keep)
{
    if (text.isEmpty())
        return QString();
    QString result;
    if (!decode(text, keep, true, &result))
        return text;
    return result;
}
