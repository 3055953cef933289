/*
 * Escapes and unescapes text for addresses, forms and HTML, sorts links into resource kinds, and
 * splits header values into elements. No function keeps state between calls. A form caller first
 * picks an encoding with FormCharset and then hands it to FormValueEscape for each name and value.
 * GetResourceType trusts a parsed scheme first and falls back to the text patterns of
 * classifyByText. ParseHttpHeader drives SkipSpace and ParseHeaderValue, passing along a 1-based
 * position that moves past each element in turn.
 */
#include "shared/uri/HttpUtility.h"

#include <QRegularExpression>
#include <QStringEncoder>
#include <memory>
#include <optional>

#include "errors/ExceptionHandler.h"
#include "platform/runtime/Ansi.h"
#include "platform/runtime/Failure.h"
#include "shared/text/HtmlDecode.h"
#include "shared/uri/StaticURIVariables.h"
#include "shared/uri/Uri.h"

namespace {

constexpr qint32 kBadHeaderFormat = qint32(0x849B9052u);
constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

// Counts only U+0020, so tabs and line breaks stay. For a text of blanks alone it returns the
// length, which makes the range with trimmedEnd empty.
qsizetype trimmedStart(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    return i;
}

// Stopping at start keeps the range from turning negative when the text is all blanks.
qsizetype trimmedEnd(const QString& text, qsizetype start)
{
    qsizetype end = text.size();
    while (end > start && text[end - 1] == u' ')
        --end;
    return end;
}

bool isAsciiAlphanumeric(quint8 code)
{
    return (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
}

// 1-based read; 0 outside the text (0 is never compared for).
char16_t unitAt(const QString& text, qsizetype position)
{
    if (position < 1 || position > text.size())
        return 0;
    return text[position - 1].unicode();
}

bool startsWithUpper(const QString& text, QStringView prefix)
{
    return text.size() >= prefix.size() &&
           QStringView(text).left(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
}

ResourceType classifyByText(const QString& url)
{
    if (unitAt(url, 2) == u':' && unitAt(url, 3) == u'\\')
        return ResourceType::FileSystem;
    if (unitAt(url, 1) == u'\\' && unitAt(url, 2) == u'\\')
        return ResourceType::FileSystem;
    if (startsWithUpper(url, u"WWW"))
        return ResourceType::http;
    if (startsWithUpper(url, u"FTP"))
        return ResourceType::FTP;
    if (startsWithUpper(url, u"SECURE."))
        return ResourceType::http;
    // The last dot must follow the first "@", as a mail domain's does; "a.b@c" is not taken for an
    // address here.
    const qsizetype at = url.indexOf(u'@');
    if (at >= 0 && url.lastIndexOf(u'.') > at)
        return ResourceType::email;
    // The ending may stand anywhere in the text, so "site.com/page" counts too.
    for (const char16_t* ending : {u".com", u".net", u".org", u".edu", u".gov", u".mil"}) {
        if (url.contains(QStringView(ending), Qt::CaseInsensitive))
            return ResourceType::http;
    }
    return ResourceType::Unknown;
}

}  // namespace

// An existing "%" passes through, so text that already holds escapes is not escaped twice: "a%20b
// c" becomes "a%20b%20c".
QString HttpUtility::UrlEncode(const QString& text)
{
    const qsizetype start = trimmedStart(text);
    const qsizetype end = trimmedEnd(text, start);
    QString result;
    // A unit yields at most three characters, so the buffer need not grow.
    result.reserve((end - start) * 3);
    for (qsizetype i = start; i < end; ++i) {
        const QChar c = text[i];
        const quint8 code = ansiCode(c);
        if (c == u'%' || isAsciiAlphanumeric(code)) {
            result.append(c);
        } else {
            result.append(u'%');
            result.append(QChar(kHexDigits[code >> 4]));
            result.append(QChar(kHexDigits[code & 0xF]));
        }
    }
    return result;
}

// ISO-8859-1 and ASCII labels count as Windows-1252 because browsers decode them that way. Case
// and outer white space are ignored.
bool HttpUtility::IsWindows1252(const QString& charset)
{
    const QString name = charset.trimmed().toLower();
    for (const char* label : {"windows-1252", "cp1252", "x-cp1252", "iso-8859-1", "iso8859-1", "iso_8859-1",
                              "latin1", "l1", "us-ascii", "ascii", "ansi_x3.4-1968", "cp819", "ibm819"}) {
        if (name == QLatin1String(label))
            return true;
    }
    return false;
}

namespace {

bool isUtf8Label(const QString& name)
{
    const QString n = name.trimmed().toLower();
    return n == u"utf-8" || n == u"utf8" || n == u"unicode-1-1-utf-8";
}

// An encoder for a label, or none when this system does not know it.
std::optional<QStringEncoder> encoderFor(const QString& charset)
{
    if (charset.trimmed().isEmpty())
        return std::nullopt;
    // Stateless, because FormValueEscape encodes one character per call and nothing may carry over
    // from one to the next.
    QStringEncoder encoder(charset.trimmed().toLatin1().constData(), QStringConverter::Flag::Stateless);
    if (!encoder.isValid())
        return std::nullopt;
    return encoder;
}

void appendEscapes(QString& out, const QByteArray& bytes)
{
    for (const char b : bytes) {
        // A plain char may be signed; without this conversion, a byte such as 0xE9 could shift to
        // a negative index into the digits.
        const auto code = quint8(b);
        out.append(u'%');
        out.append(QChar(kHexDigits[code >> 4]));
        out.append(QChar(kHexDigits[code & 0xF]));
    }
}

}  // namespace

// An accept-charset that is given but names no known encoding yields UTF-8, not the page's
// encoding: the page counts only when the attribute is absent. For "foo latin1" the result is
// "latin1", provided no encoder knows "foo". The page's label is not checked here; FormValueEscape
// treats an unknown one as UTF-8.
QString HttpUtility::FormCharset(const std::optional<QString>& acceptCharset, const QString& pageEncoding)
{
    QString chosen = QStringLiteral("UTF-8");
    if (acceptCharset) {
        for (const QString& label : acceptCharset->split(QRegularExpression(QStringLiteral("[\\t\\n\\f\\r ]+")),
                                                        Qt::SkipEmptyParts)) {
            if (isUtf8Label(label) || IsWindows1252(label) || encoderFor(label)) {
                chosen = label;
                break;
            }
        }
    } else if (!pageEncoding.isEmpty()) {
        chosen = pageEncoding;
    }
    // The prefix test also catches "utf-16le" and "utf-16be", whether they came from the form or
    // the page.
    if (chosen.trimmed().toLower().startsWith(QLatin1String("utf-16")))
        chosen = QStringLiteral("UTF-8");
    return chosen;
}

// Each character takes one of three routes: the code page, a system encoder, or UTF-8 when there
// is no encoder, which covers both UTF-8 labels and unknown ones. Line breaks and ASCII are
// handled before the charset matters, so they come out the same under every encoding.
QString HttpUtility::FormValueEscape(const QString& text, const QString& charset, bool keepCodePage)
{
    const bool codePage = IsWindows1252(charset);
    std::optional<QStringEncoder> encoder;
    if (!codePage && !isUtf8Label(charset))
        encoder = encoderFor(charset);
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (u == u'\r' || u == u'\n') {
            // CR LF, LF and CR alike are one line break, as browsers post it.
            if (u == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out.append(QLatin1String("%0D%0A"));
            continue;
        }
        if (u < 0x80) {
            // A blank at either end is escaped too: a post trims bare ones.
            const bool edgeBlank = u == u' ' && (i == 0 || i + 1 == text.size());
            // These characters would otherwise act as syntax in the statement or in the posted
            // query; "a&b" becomes "a%26b".
            if (u < 0x20 || u == 0x7F || edgeBlank || u == u'%' || u == u'&' || u == u'=' || u == u'+' || u == u'#'
                || u == u'"' || u == u'\'' || u == u'<') {
                appendEscapes(out, QByteArray(1, char(u)));
            } else {
                out.append(c);
            }
            continue;
        }
        // One character, a surrogate pair whole.
        const qsizetype length = c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const QString one = text.mid(i, length);
        // Steps over the first half of a pair; the loop's own increment takes the second.
        i += length - 1;
        const char32_t code = length == 2 ? QChar::surrogateToUcs4(one[0], one[1]) : char32_t(u);
        // The number is the decimal code point of the whole character. It is escaped throughout,
        // digits included, so that its "&" and "#" are not read as syntax: "&#8364;" goes out as
        // "%26%23%38%33%36%34%3B".
        const QString reference = QStringLiteral("&#%1;").arg(quint32(code));
        // Code 63 is what ansiCode gives for a character the page lacks. A real "?" cannot reach
        // this test, as ASCII was handled above. A surrogate pair has no code-page form and always
        // becomes a reference.
        if (codePage) {
            // A post writes it in the code page: kept where the page has it.
            if (length == 1 && ansiCode(c) != 63) {
                if (keepCodePage)
                    out.append(c);
                else
                    appendEscapes(out, QByteArray(1, char(ansiCode(c))));
            } else
                appendEscapes(out, reference.toLatin1());
            continue;
        }
        if (!encoder) {
            appendEscapes(out, one.toUtf8());
            continue;
        }
        QStringEncoder& e = *encoder;
        const QByteArray bytes = e.encode(one);
        // An encoder may report an unmappable character as an error or quietly write "?" for it;
        // both mean that the encoding lacks it.
        if (e.hasError() || (bytes == "?" && one != u"?")) {
            // Clears the error mark, or the next character would be judged failed as well.
            e.resetState();
            appendEscapes(out, reference.toLatin1());
        } else {
            appendEscapes(out, bytes);
        }
    }
    return out;
}

// A failed decode may leave a partial text in result ("a" for "a%zz"), so a null string is
// returned instead. An empty input gives the same result, and a caller cannot tell the two apart.
QString HttpUtility::UrlDecode(const QString& text)
{
    QString result;
    if (text.isEmpty() ||
        !StaticURIVariables::decodeEscapes(text, StaticURIVariables::InitTables().NoChars, &result))
        return QString();
    return result;
}

// Writes percent escapes rather than XML entities. Unlike UrlEncode it escapes "%" itself, so
// "%20" becomes "%2520" and one decoding restores the original text. Characters not listed, those
// past ASCII included, pass unchanged.
QString HttpUtility::EncodeXmlValue(const QString& text)
{
    const qsizetype start = trimmedStart(text);
    const qsizetype end = trimmedEnd(text, start);
    QString result;
    result.reserve(end - start);
    for (qsizetype i = start; i < end; ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case u'"':
            result.append(u"%22");
            break;
        case u'\'':
            result.append(u"%27");
            break;
        case u'&':
            result.append(u"%26");
            break;
        case u'<':
            result.append(u"%3C");
            break;
        case u'%':
            result.append(u"%25");
            break;
        default:
            result.append(c);
        }
    }
    return result;
}

// The number written is the Windows-1252 code, not the Unicode one: "€" becomes "&#128;". A
// character the page lacks has code 63 and so reaches the branch that appends it unchanged.
QString HttpUtility::HTMLEncode(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const quint8 code = ansiCode(c);
        switch (code) {
        case 34:
            result.append(u"&quot;");
            break;
        case 38:
            result.append(u"&amp;");
            break;
        case 60:
            result.append(u"&lt;");
            break;
        case 62:
            result.append(u"&gt;");
            break;
        default:
            if (code < 32 || code > 127) {
                result.append(u"&#");
                result.append(QString::number(code));
                result.append(u';');
            } else {
                result.append(c);
            }
        }
    }
    return result;
}

QString HttpUtility::HTMLDecode(const QString& text)
{
    return htmlDecode(text);
}

bool HttpUtility::IsWhiteSpace(QChar ch)
{
    switch (ch.unicode()) {
    case 13:
    case 32:
    case 10:
    case 9:
    case 12:
    case 11:
    case 0:
        return true;
    default:
        return false;
    }
}

bool HttpUtility::IsWhiteSpace(const QString& ch)
{
    return ch.size() == 1 && IsWhiteSpace(ch[0]);
}

// A recognisable scheme outside the listed groups gives Invalid, while text that matches no
// pattern gives Unknown.
ResourceType HttpUtility::GetResourceType(const QString& url, const Uri* base)
{
    QString scheme;
    bool parsed = false;
    try {
        const auto link = std::make_shared<Uri>();
        link->Parse(url, base);
        scheme = link->scheme();
        parsed = true;
    } catch (const Failure&) {
        // A parse failure only selects the text rules.
    }
    // A one-letter scheme is more likely a drive: "C:\a" goes to the text rules and comes out as
    // FileSystem. Text without a scheme takes the same way.
    if (!parsed || scheme.size() < 2)
        return classifyByText(url);

    const QString upper = scheme.toUpper();
    if (upper == u"HTTP" || upper == u"HTTPS" || upper == u"SHTTP")
        return ResourceType::http;
    if (upper == u"FILE")
        return ResourceType::FileSystem;
    if (upper == u"FTP" || upper == u"SFTP")
        return ResourceType::FTP;
    if (upper == u"MAILTO")
        return ResourceType::email;
    return ResourceType::Invalid;
}

// A position below 1 or past the end comes back unchanged, so callers may pass length + 1.
qsizetype HttpUtility::SkipSpace(const QString& Str, qsizetype pos)
{
    while (pos >= 1 && pos <= Str.size() && IsWhiteSpace(Str[pos - 1]))
        ++pos;
    return pos;
}

// The separator that ends the token is not consumed. With "a=b,c" and BegPos 3 it returns "b" and
// leaves BegPos at 4, on the comma. A separator right at the start gives an empty token.
QString HttpUtility::ParseHeaderValue(const QString& Header, qsizetype& BegPos)
{
    BegPos = SkipSpace(Header, BegPos);
    qsizetype i = BegPos;
    while (i >= 1 && i <= Header.size()) {
        const QChar c = Header[i - 1];
        if (IsWhiteSpace(c) || c == u',' || c == u';')
            break;
        ++i;
    }
    const QString token = i > BegPos ? Header.mid(BegPos - 1, i - BegPos) : QString();
    BegPos = i;
    return token;
}

// Traced on "a=1, b": name "a" ends at 2, its value "1" leaves pos at 4, the comma moves it to 5,
// the blank is skipped, and "b" at 6 becomes an element without a value.
std::vector<HttpUtility::HeaderElement> HttpUtility::ParseHttpHeader(const QString& Header)
{
    GM_TRY {
        std::vector<HeaderElement> elements;
        const qsizetype end = Header.size() + 1;
        qsizetype pos = 1;
        bool first = true;
        for (;;) {
            // Only the very first element keeps its leading white space.
            const qsizetype start = first ? 1 : SkipSpace(Header, pos);
            first = false;
            if (start >= end)
                break;
            const QChar c = Header[start - 1];
            // Empty places between commas are skipped and yield no element.
            if (c == u',') {
                pos = start + 1;
                continue;
            }
            if (c == u'=' || c == u';' || c == u'\'') {
                throw Failure(kBadHeaderFormat, QStringLiteral("HttpUtility.ParseHttpHeader"),
                              QStringLiteral("Bad header format: ") + Header +
                                  QStringLiteral(".  Empty element at position ") +
                                  QString::number(start));
            }
            // The first character is taken untested, so a name has at least one unit and each pass
            // moves forward.
            qsizetype nameEnd = start + 1;
            while (nameEnd < end) {
                const QChar n = Header[nameEnd - 1];
                if (IsWhiteSpace(n) || n == u'=' || n == u';' || n == u'\'')
                    break;
                ++nameEnd;
            }
            HeaderElement element;
            element.name = Header.mid(start - 1, nameEnd - start);
            // White space may stand around the "=": "a = 1" reads like "a=1".
            const qsizetype p = SkipSpace(Header, nameEnd);
            if (p < end && Header[p - 1] == u'=') {
                pos = p + 1;
                element.value = ParseHeaderValue(Header, pos);
            } else {
                // The value stays empty, so "a" and "a=" give equal elements.
                pos = p;
            }
            elements.push_back(std::move(element));
        }
        return elements;
    }
    GM_CATCH("HttpUtility.ParseHttpHeader(Header)", Header)
}
