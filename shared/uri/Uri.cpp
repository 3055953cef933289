#include "shared/uri/Uri.h"

#include <algorithm>
#include <vector>

#include "errors/ExceptionHandler.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/HexValue.h"
#include "platform/runtime/MaskPasswords.h"
#include "platform/runtime/StringFunctions.h"
#include "platform/runtime/Variant.h"
#include "shared/uri/HostName.h"
#include "shared/uri/StaticURIVariables.h"

namespace {

using CharClass = StaticURIVariables::CharClass;

const StaticURIVariables& tables()
{
    return StaticURIVariables::InitTables();
}

// The one way the parsers read a character: 1-based, and -1 ("no
// character") outside 1..size, so a read past either end never matches.
int charAt(const QString& text, qsizetype position)
{
    if (position < 1 || position > text.size())
        return -1;
    return text[position - 1].unicode();
}

// Positions from..to (1-based, inclusive), clipped to the text; "" when to < from.
QString span(const QString& text, qsizetype from, qsizetype to)
{
    from = std::max<qsizetype>(from, 1);
    to = std::min<qsizetype>(to, text.size());
    if (to < from)
        return QString();
    return text.mid(from - 1, to - from + 1);
}

// From `from` (1-based) to the end of the text.
QStringView tail(const QString& text, qsizetype from)
{
    from = std::max<qsizetype>(from, 1);
    if (from > text.size())
        return QStringView();
    return QStringView(text).mid(from - 1);
}

bool isSchemeName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (letter)
            continue;
        if (i == 0 || !((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'))
            return false;
    }
    return true;
}

bool isLetter(int c, char lower)
{
    return c == lower || c == lower - 32;
}

// A non-owning handle for the error report's argument list.
Variant objectArg(const Uri* object)
{
    if (!object)
        return Variant::nothing();
    return Variant(std::shared_ptr<IObject>(std::shared_ptr<IObject>(), const_cast<Uri*>(object)));
}

// Dot-segment removal on a copy of `p`, following its fixed rules (the quick
// test, the loop bound and the floor `beg` decide what stays). Returns false
// when the quick test leaves the text as it is.
//
// The buffer is kept as `left` (positions 1..left.size()) followed by the
// untouched rest of `p` from offset `r`; a removal truncates `left` and moves
// `r` forward, so each character is copied at most once.
bool canonicalize(const QString& p, QString* out)
{
    const qsizetype L = p.size();
    const qsizetype x = p.indexOf(QStringView(u"/.")) + 1;
    const bool dotSegment =
        x > 0 && (x == L - 1 || charAt(p, x + 2) == u'/' ||
                  (charAt(p, x + 2) == u'.' && (x == L - 2 || charAt(p, x + 3) == u'/')));
    if (!dotSegment)
        return false;

    QString left;
    left.reserve(L);
    qsizetype r = 0;  // offset in p of the buffer position left.size() + 1
    qsizetype n = L;  // the buffer's length; positions beyond n hold no character
    const auto at = [&](qsizetype pos) -> int {
        if (pos < 1 || pos > n)
            return -1;
        if (pos <= left.size())
            return left[pos - 1].unicode();
        return p[r + (pos - left.size() - 1)].unicode();
    };

    qsizetype beg = 1;
    for (qsizetype idx = 2; idx <= L; ++idx) {
        bool skip = false;
        qsizetype end = 0;
        if (at(idx) == u'.' && at(idx - 1) == u'/') {
            if (idx == n) {
                end = idx;
                idx = idx + 1;
            } else if (at(idx + 1) == u'/') {
                end = idx - 1;
                idx = idx + 1;
            } else if (at(idx + 1) == u'.' && (idx == n - 1 || at(idx + 2) == u'/')) {
                if (idx < beg + 2) {
                    beg = idx + 2;
                    skip = true;
                }
                end = idx - 2;
                while (end > beg && at(end) != u'/')
                    --end;
                if (end > 0 && at(end) != u'/')
                    skip = true;
                if (idx == n - 1)
                    end = end + 1;
                idx = idx + 2;
            } else {
                skip = true;
            }
        } else {
            skip = true;
        }
        if (!skip) {
            // Keep positions 1..end-1, then idx..n.
            while (left.size() < idx - 1 && left.size() < n) {
                left.append(p[r]);
                ++r;
            }
            left.truncate(std::max<qsizetype>(end - 1, 0));
            n = n - (idx - end);
            idx = end;
        }
    }
    left.append(QStringView(p).mid(r));
    *out = left;
    return true;
}

QString parseFileName(const QString& s)
{
    const qsizetype a = s.lastIndexOf(u'/') + 1;
    const qsizetype d = s.lastIndexOf(u'.') + 1;
    if (a >= 1 && a < s.size() && d < s.size() && d > a)
        return s.mid(a);
    return QString();
}

QString parseFileExt(const QString& s)
{
    const qsizetype d = s.lastIndexOf(u'.') + 1;
    const qsizetype L = s.size();
    if (L - 6 < d && d <= L - 1)
        return s.mid(d);
    return QString();
}

QString removeFileFromPath(const QString& s)
{
    const QString f = parseFileName(s);
    if (f.isEmpty())
        return s;
    const qsizetype at = s.lastIndexOf(f, -1, Qt::CaseInsensitive);
    return s.left(at) + s.mid(at + f.size());
}

// The schemes read as the URL standard reads its special schemes: a
// backslash is "/" before the query, dot segments leave every path, and
// (http and https) an address names a host however many slashes follow
// the scheme.
bool isWebScheme(const QString& scheme)
{
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
        || scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool readsBackslashAsSlash(const QString& scheme)
{
    return isWebScheme(scheme) || scheme.compare(QLatin1String("file"), Qt::CaseInsensitive) == 0;
}

// What a browser removes before it reads an address: C0 controls and
// blanks at both ends, every tab, line feed and carriage return inside.
QString withoutIgnoredCharacters(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= 0x20)
        ++first;
    while (last > first && text[last - 1].unicode() <= 0x20)
        --last;
    QString out;
    out.reserve(last - first);
    for (qsizetype i = first; i < last; ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\t' && c != u'\n' && c != u'\r')
            out.append(text[i]);
    }
    return out;
}

// A segment that stands for "." or ".." (either dot also as "%2e").
bool isSingleDot(QStringView segment)
{
    return segment == u"." || segment.compare(u"%2e", Qt::CaseInsensitive) == 0;
}

bool isDoubleDot(QStringView segment)
{
    return segment == u".." || segment.compare(u".%2e", Qt::CaseInsensitive) == 0
        || segment.compare(u"%2e.", Qt::CaseInsensitive) == 0 || segment.compare(u"%2e%2e", Qt::CaseInsensitive) == 0;
}

// The path a browser asks for: `path` (starting with "/") read segment by
// segment, "." dropped, ".." taking the segment before it away (none above
// the root), and a path that ends in either ending in "/". One pass; each
// segment is appended once and removed at most once.
QString withoutDotSegments(const QString& path)
{
    std::vector<QStringView> kept;
    const QStringView whole(path);
    qsizetype start = path.startsWith(u'/') ? 1 : 0;
    while (start <= path.size()) {
        qsizetype end = path.indexOf(u'/', start);
        const bool last = end < 0;
        if (last)
            end = path.size();
        const QStringView segment = whole.mid(start, end - start);
        if (isDoubleDot(segment)) {
            if (!kept.empty())
                kept.pop_back();
            if (last)
                kept.push_back(QStringView());
        } else if (isSingleDot(segment)) {
            if (last)
                kept.push_back(QStringView());
        } else {
            kept.push_back(segment);
        }
        start = end + 1;  // past the text after the last segment: the loop ends
    }
    QString out;
    out.reserve(path.size());
    for (const QStringView segment : kept) {
        out.append(u'/');
        out.append(segment);
    }
    return out.isEmpty() ? QStringLiteral("/") : out;
}

// Escapes decoded to the characters they stand for (their bytes read as
// UTF-8, what is no UTF-8 as U+FFFD); a "%" that starts no escape stays.
QString percentDecoded(const QString& text)
{
    if (!text.contains(u'%'))
        return text;
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '%' && i + 2 < bytes.size() && rt::hexValue(QChar(bytes[i + 1])) >= 0
            && rt::hexValue(QChar(bytes[i + 2])) >= 0) {
            out.append(char(rt::hexValue(QChar(bytes[i + 1])) * 16 + rt::hexValue(QChar(bytes[i + 2]))));
            i += 2;
        } else {
            out.append(bytes[i]);
        }
    }
    return QString::fromUtf8(out);
}

// The characters no host name of a web address may hold.
bool isForbiddenInHost(char16_t c)
{
    if (c <= 0x20 || c == 0x7F)
        return true;
    return QStringView(u"#%/:<>?@[\\]^|").contains(QChar(c));
}

// An IPv6 address as the URL standard reads one (hexadecimal pieces, one
// "::", a dotted IPv4 tail of four decimal parts), in its shortest form
// (lower case, the longest run of zero pieces as "::"); empty when the text
// is none. Linear; every step moves `p` forward.
QString ipv6Host(QStringView in)
{
    quint16 pieces[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int pieceIndex = 0;
    int compress = -1;
    qsizetype p = 0;
    const qsizetype n = in.size();
    const auto hex = [&](qsizetype at) { return at < n ? rt::hexValue(in[at]) : -1; };
    const auto digit = [&](qsizetype at) { return at < n && in[at] >= u'0' && in[at] <= u'9'; };
    if (p < n && in[p] == u':') {
        if (p + 1 >= n || in[p + 1] != u':')
            return QString();
        p += 2;
        compress = ++pieceIndex;
    }
    while (p < n) {
        if (pieceIndex == 8)
            return QString();
        if (in[p] == u':') {
            if (compress != -1)
                return QString();
            ++p;
            compress = ++pieceIndex;
            continue;
        }
        int value = 0;
        int length = 0;
        while (length < 4 && hex(p) >= 0) {
            value = value * 16 + hex(p);
            ++p;
            ++length;
        }
        if (p < n && in[p] == u'.') {
            if (length == 0 || pieceIndex > 6)
                return QString();
            p -= length;
            int numbersSeen = 0;
            while (p < n) {
                int part = -1;
                if (numbersSeen > 0) {
                    if (in[p] != u'.' || numbersSeen >= 4)
                        return QString();
                    ++p;
                }
                if (!digit(p))
                    return QString();
                while (digit(p)) {
                    const int number = in[p].unicode() - u'0';
                    if (part == 0)
                        return QString();
                    part = part < 0 ? number : part * 10 + number;
                    if (part > 255)
                        return QString();
                    ++p;
                }
                pieces[pieceIndex] = quint16(pieces[pieceIndex] * 0x100 + part);
                ++numbersSeen;
                if (numbersSeen == 2 || numbersSeen == 4)
                    ++pieceIndex;
            }
            if (numbersSeen != 4)
                return QString();
            break;
        }
        if (p < n && in[p] == u':') {
            ++p;
            if (p >= n)
                return QString();
        } else if (p < n) {
            return QString();
        }
        pieces[pieceIndex++] = quint16(value);
    }
    if (compress != -1) {
        int swaps = pieceIndex - compress;
        pieceIndex = 7;
        while (pieceIndex != 0 && swaps > 0) {
            std::swap(pieces[pieceIndex], pieces[compress + swaps - 1]);
            --pieceIndex;
            --swaps;
        }
    } else if (pieceIndex != 8) {
        return QString();
    }
    // The first longest run of two or more zero pieces is written "::".
    int best = -1, bestLength = 1;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && pieces[j] == 0)
            ++j;
        if (j - i > bestLength) {
            best = i;
            bestLength = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    QString out;
    for (int i = 0; i < 8; ++i) {
        if (best >= 0 && i >= best && i < best + bestLength) {
            if (i == best)
                out += i == 0 ? QStringLiteral("::") : QStringLiteral(":");
            continue;
        }
        out += QString::number(pieces[i], 16);
        if (i != 7)
            out += u':';
    }
    return out;
}

}  // namespace

Uri::Uri()
{
    tables();
}

Uri::~Uri() = default;

QString Uri::typeName() const
{
    return QStringLiteral("Uri");
}

QString Uri::PathAndQuery() const
{
    if (query_.isEmpty())
        return path_;
    return path_ + u'?' + query_;
}

QString Uri::FileName() const
{
    return parseFileName(path_);
}

QString Uri::FileExtension() const
{
    return parseFileExt(FileName());
}

QString Uri::PathWithoutFile() const
{
    return removeFileFromPath(path_);
}

bool Uri::UsesGenericSyntax(const QString& pScheme) const
{
    return tables().UsesGenericSyntax(pScheme);
}

bool Uri::UsesSemiGenericSyntax(const QString& pScheme) const
{
    return tables().UsesSemiGenericSyntax(pScheme);
}

qint32 Uri::DefaultPort(const QString& pScheme) const
{
    return tables().DefaultPort(pScheme);
}

void Uri::clear()
{
    scheme_.clear();
    host_.clear();
    opaquePart_.clear();
    path_.clear();
    query_.clear();
    fragment_.clear();
    userInfo_.clear();
    linkText_.clear();
    port_ = -1;
    syntax_ = Syntax::Opaque;
    hashCode_.clear();
    hashMatches_ = false;
}

void Uri::Parse(const QString& relUri, const Uri* base)
{
    // Copies: relUri may be one of this object's own fields, which clear() empties.
    const QString given = relUri;
    QString T = withoutIgnoredCharacters(given);
    GM_TRY {
        clear();
        const StaticURIVariables& t = tables();
        const qsizetype n = T.size();

        qsizetype s = 1;
        const qsizetype e = n;

        // A leading "url:" or "uri:" in any case.
        if (s + 3 <= e && charAt(T, s + 3) == u':' && isLetter(charAt(T, s), 'u') &&
            isLetter(charAt(T, s + 1), 'r') &&
            (isLetter(charAt(T, s + 2), 'l') || isLetter(charAt(T, s + 2), 'i')))
            s += 4;

        qsizetype j = s;
        while (j <= e && charAt(T, j) != u':' && charAt(T, j) != u'/' && charAt(T, j) != u'?' &&
               charAt(T, j) != u'#' && charAt(T, j) != u'\\')
            ++j;
        // A scheme is a letter followed by letters, digits, "+", "-" and
        // "."; text before a ":" that is none ("127.0.0.1:81/x") is no scheme.
        if (j <= e && charAt(T, j) == u':') {
            const QString candidate = rt::LCase(rt::Trim(span(T, s, j - 1)));
            if (isSchemeName(candidate)) {
                scheme_ = candidate;
                s = j + 1;
            }
        }
        const bool hasOwnScheme = !scheme_.isEmpty();

        QString effective;
        if (hasOwnScheme)
            effective = scheme_;
        else if (base)
            effective = base->scheme();  // after clear(): this object as base reads empty
        else
            throw Failure(kNoScheme, QStringLiteral("Uri.Parse"),
                          QStringLiteral("No Scheme found in Uri: ") + given);

        if (t.UsesGenericSyntax(effective))
            syntax_ = Syntax::Generic;
        else if (t.UsesSemiGenericSyntax(effective))
            syntax_ = Syntax::SemiGeneric;
        else
            syntax_ = Syntax::Opaque;

        if (syntax_ == Syntax::Opaque) {
            if (!hasOwnScheme)
                throw Failure(kCannotResolve, QStringLiteral("Uri.Parse"),
                              QStringLiteral("Can't resolve relative URI for scheme ") + effective);
            opaquePart_ = StaticURIVariables::Escape(tail(T, s), t.OpaqueChars);
            if (opaquePart_.startsWith(u'/'))
                opaquePart_.replace(0, 1, QStringLiteral("%2F"));
            return;
        }

        const bool web = isWebScheme(effective);
        if (readsBackslashAsSlash(effective)) {
            // Before the query a backslash is a slash, as a browser reads it.
            for (qsizetype k = s; k <= e && charAt(T, k) != u'?' && charAt(T, k) != u'#'; ++k) {
                if (charAt(T, k) == u'\\')
                    T[k - 1] = u'/';
            }
        }

        // A web address with a scheme of its own that differs from the
        // base's names its host after any number of slashes ("http:host",
        // "http:/host", "http:///host"); one that shares the base's scheme
        // ("http:x.html") or has none is relative unless "//" follows, and
        // further slashes there are skipped too.
        bool authority = false;
        if (web && hasOwnScheme && !(base && base->scheme().compare(scheme_, Qt::CaseInsensitive) == 0)) {
            authority = true;
        } else if (s + 1 <= e && charAt(T, s) == u'/' && charAt(T, s + 1) == u'/') {
            authority = true;
            s += 2;
        }
        if (authority) {
            while (web && s <= e && charAt(T, s) == u'/')
                ++s;
            j = s;
            while (j <= e && charAt(T, j) != u'/' && charAt(T, j) != u'?' && charAt(T, j) != u'#')
                ++j;
            ParseAuthority(span(T, s, j - 1), effective);
            s = j;
        }

        bool hasQuery = false;
        if (syntax_ == Syntax::SemiGeneric) {
            path_ = StaticURIVariables::Escape(tail(T, s), t.uric);
            if (!path_.isEmpty() && !path_.startsWith(u'/'))
                path_.prepend(u'/');
        } else {
            j = s;
            while (j <= e && charAt(T, j) != u'?' && charAt(T, j) != u'#')
                ++j;
            path_ = StaticURIVariables::Escape(span(T, s, j - 1), web ? t.WebPathChars : t.PathChars, !web);
            if (readsBackslashAsSlash(effective) && path_.startsWith(u'/'))
                path_ = withoutDotSegments(path_);
            if (j <= e && charAt(T, j) == u'?') {
                hasQuery = true;
                qsizetype k = j + 1;
                while (k <= e && charAt(T, k) != u'#')
                    ++k;
                query_ = StaticURIVariables::Escape(span(T, j + 1, k - 1), web ? t.WebQueryChars : t.QueryChars, !web);
                j = k;
            }
            if (j <= e && charAt(T, j) == u'#')
                fragment_ = StaticURIVariables::Escape(span(T, j + 1, e), web ? t.WebFragmentChars : t.FragmentChars,
                                                       !web);
        }

        if (base)
            resolve(*base, hasOwnScheme, hasQuery);
    }
    GM_CATCH("Uri.Parse(relUri,base)", given, objectArg(base))
}

namespace {

// An authority as a message or a report may quote it: the password of its
// user information masked, as it is in a whole address.
QString shownAuthority(const QString& auth)
{
    return maskPasswords(QStringLiteral("//") + auth).mid(2);
}

// The host as it goes on the wire: a name past ASCII (typed or
// percent-encoded) in its IDNA form; one that has none raises kInvalidHost.
QString wireHost(const QString& written, const QString& auth)
{
    if (!HostName::needsAsciiForm(written))
        return written;
    QString name = written;
    while (name.startsWith(u' '))
        name.remove(0, 1);
    while (name.endsWith(u' '))
        name.chop(1);
    QString reason;
    const QString ascii = HostName::asciiForm(name, &reason);
    if (ascii.isEmpty())
        throw Failure(Uri::kInvalidHost, QStringLiteral("Uri.ParseAuthority"),
                      QStringLiteral("The host name '") + HostName::decoded(name)
                          + QStringLiteral("' has no IDNA (punycode) form, so no request can name it: ") + reason
                          + QStringLiteral(" (authority '") + shownAuthority(auth) + QStringLiteral("')"));
    return ascii;
}

// One part of an IPv4 host: decimal, "0x" hexadecimal or "0" octal; an
// empty part after "0x" is 0. -1 when the part is no number; the value is
// capped past 2^32, which every caller refuses.
qint64 ipv4Number(QStringView part)
{
    if (part.isEmpty())
        return -1;
    int radix = 10;
    if (part.size() >= 2 && part[0] == u'0' && (part[1] == u'x' || part[1] == u'X')) {
        radix = 16;
        part = part.mid(2);
    } else if (part.size() >= 2 && part[0] == u'0') {
        radix = 8;
        part = part.mid(1);
    }
    qint64 value = 0;
    for (const QChar c : part) {
        const char16_t u = c.unicode();
        int digit = -1;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (radix == 16 && u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (radix == 16 && u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        if (digit < 0 || digit >= radix)
            return -1;
        value = std::min<qint64>(value * radix + digit, qint64(1) << 33);
    }
    return value;
}

// A host whose last label is a number is an IPv4 address, as a browser
// reads it ("127.1", "0x7f.0.0.1", "2130706433" are all 127.0.0.1): the
// dotted decimal form, or kInvalidHost with the reason when it is none.
// Any other host is returned as it is. Linear in the host.
QString ipv4Host(const QString& host, const QString& auth)
{
    QList<QStringView> parts = QStringView(host).split(u'.');
    if (parts.size() > 1 && parts.last().isEmpty())
        parts.removeLast();
    const QStringView last = parts.last();
    bool digits = !last.isEmpty();
    for (const QChar c : last)
        digits = digits && c >= u'0' && c <= u'9';
    if (!digits && ipv4Number(last) < 0)
        return host;
    const auto refuse = [&](const QString& why) {
        return Failure(Uri::kInvalidHost, QStringLiteral("Uri.ParseAuthority"),
                       QStringLiteral("The host '") + host + QStringLiteral("' ends in a number but is no IPv4 address: ")
                           + why + QStringLiteral(" (authority '") + shownAuthority(auth) + QStringLiteral("')"));
    };
    if (parts.size() > 4)
        throw refuse(QStringLiteral("it has more than four parts"));
    quint64 address = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const qint64 number = ipv4Number(parts[i]);
        if (number < 0)
            throw refuse(QStringLiteral("its part '") + parts[i].toString() + QStringLiteral("' is no number"));
        const bool isLast = i + 1 == parts.size();
        const qint64 most = isLast ? (qint64(1) << (8 * (5 - parts.size()))) - 1 : 255;
        if (number > most)
            throw refuse(QStringLiteral("its part '") + parts[i].toString() + QStringLiteral("' is past ")
                         + QString::number(most));
        address += isLast ? quint64(number) : quint64(number) << (8 * (3 - i));
    }
    return QStringLiteral("%1.%2.%3.%4")
        .arg((address >> 24) & 0xFF)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

// The host of a web address as a browser reads it: escapes decoded, a name
// past ASCII in its IDNA form, then refused when it holds a character no
// host may hold or an "xn--" label with no IDNA meaning, then read as an
// IPv4 address where it ends in a number. An ASCII name keeps its case (a
// server and its name service read every case alike). Raises kInvalidHost.
QString webHost(const QString& written, const QString& auth)
{
    const auto refuse = [&](const QString& why) {
        return Failure(Uri::kInvalidHost, QStringLiteral("Uri.ParseAuthority"),
                       why + QStringLiteral(" (authority '") + shownAuthority(auth) + QStringLiteral("')"));
    };
    // The first character no host name may hold, as a message shows it
    // (a control character by its code); empty when there is none.
    const auto forbidden = [](const QString& host) {
        for (const QChar c : host) {
            if (!isForbiddenInHost(c.unicode()))
                continue;
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                return QStringLiteral("U+%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0')).toUpper();
            return QStringLiteral("'") + c + QStringLiteral("'");
        }
        return QString();
    };
    const auto holds = [&](const QString& host, const QString& character) {
        return refuse(QStringLiteral("The host '") + host + QStringLiteral("' holds ") + character
                      + QStringLiteral(", which no host name may hold"));
    };
    QString host = percentDecoded(written);
    if (host.isEmpty())
        throw refuse(QStringLiteral("it names no host"));
    if (const QString character = forbidden(host); !character.isEmpty())
        throw holds(host, character);
    bool ascii = true;
    for (const QChar c : host)
        ascii = ascii && c.unicode() < 0x80;
    if (!ascii) {
        host = wireHost(host, auth);  // which also reads every "xn--" label written
        if (const QString character = forbidden(host); !character.isEmpty())
            throw holds(host, character);
    } else if (!HostName::hasValidAceLabels(host)) {
        throw refuse(QStringLiteral("The host '") + host
                     + QStringLiteral("' has a label that starts with 'xn--' but has no IDNA meaning"));
    }
    return ipv4Host(host, auth);
}

}  // namespace

QString Uri::userName() const
{
    const qsizetype colon = userInfo_.indexOf(u':');
    return percentDecoded(colon < 0 ? userInfo_ : userInfo_.left(colon));
}

QString Uri::password() const
{
    const qsizetype colon = userInfo_.indexOf(u':');
    return colon < 0 ? QString() : percentDecoded(userInfo_.mid(colon + 1));
}

void Uri::ParseAuthority(const QString& auth, const QString& scheme)
{
    GM_TRY {
        const StaticURIVariables& t = tables();
        const qsizetype L = auth.size();

        // The user information ends at the last "@", as a browser reads it:
        // an "@" of a password can never move the host. An "@" in the last
        // position belongs to the host.
        qsizetype i = L - 1;
        while (i >= 1 && charAt(auth, i) != u'@')
            --i;
        const bool web = isWebScheme(scheme);
        qsizetype h = 1;
        if (i >= 1) {
            const QString info = span(auth, 1, i - 1);
            if (web) {
                // The user name ends at the first ":"; each part escaped on
                // its own; an empty password leaves no ":", an empty user
                // information no "@".
                const qsizetype colon = info.indexOf(u':');
                const QString user = StaticURIVariables::Escape(colon < 0 ? info : info.left(colon),
                                                                t.WebUserInfoChars, false);
                const QString password =
                    colon < 0 ? QString() : StaticURIVariables::Escape(info.mid(colon + 1), t.WebUserInfoChars, false);
                userInfo_ = password.isEmpty() ? user : user + u':' + password;
            } else {
                userInfo_ = StaticURIVariables::Escape(info, t.userinfo);
            }
            h = i + 1;
        }

        qsizetype p = 0;
        if (h <= L && charAt(auth, h) == u'[') {
            qsizetype k = h;
            while (k <= L && charAt(auth, k) != u']')
                ++k;
            if (k == L + 1)
                throw Failure(kNoClosingBracket, QStringLiteral("Uri.ParseAuthority"),
                              QStringLiteral("No closing ']' found for opening '[' at position ") +
                                  QString::number(h) + QStringLiteral(" in authority '") + shownAuthority(auth) +
                                  u'\'');
            const QString bracketed = span(auth, h + 1, k - 1);
            if (web) {
                const QString address = ipv6Host(bracketed);
                if (address.isEmpty())
                    throw Failure(kInvalidHost, QStringLiteral("Uri.ParseAuthority"),
                                  QStringLiteral("The host '[") + bracketed
                                      + QStringLiteral("]' is no IPv6 address (authority '") + shownAuthority(auth)
                                      + QStringLiteral("')"));
                host_ = address;
            } else {
                host_ = bracketed;
            }
            p = k + 1;
        } else if (web) {
            // The host ends at its first ":".
            qsizetype q = h - 1;
            while (q < L && charAt(auth, q + 1) != u':')
                ++q;
            host_ = webHost(span(auth, h, q), auth);
            p = q + 1;
        } else {
            // The character at h is not tested: ":80" is all host.
            qsizetype q = h;
            while (q < L && charAt(auth, q + 1) != u':')
                ++q;
            host_ = StaticURIVariables::Escape(ipv4Host(wireHost(span(auth, h, q), auth), auth), t.uric);
            p = q + 1;
        }

        if (p <= L && charAt(auth, p) != u':')
            throw Failure(kInvalidPort, QStringLiteral("Uri.ParseAuthority"),
                          QStringLiteral("Only a port may follow the host '[") + host_
                              + QStringLiteral("]' (authority '") + shownAuthority(auth) + QStringLiteral("')"));
        if (p < L) {
            // A port is ASCII digits and nothing else, at most 65535; an
            // empty one is the scheme's default. Anything else is refused,
            // never read as some other port.
            const QString portText = span(auth, p + 1, L);
            qint64 number = 0;
            for (const QChar c : portText) {
                if (c < u'0' || c > u'9' || number > 65535) {
                    number = -1;
                    break;
                }
                number = number * 10 + (c.unicode() - u'0');
            }
            if (number < 0 || number > 65535)
                throw Failure(kInvalidPort, QStringLiteral("Uri.ParseAuthority"),
                              QStringLiteral("The port '") + portText
                                  + QStringLiteral("' is not a number from 0 to 65535 (authority '")
                                  + shownAuthority(auth) + QStringLiteral("')"));
            if (!portText.isEmpty())
                port_ = number == t.DefaultPort(scheme) ? -1 : qint32(number);
        }
    }
    GM_CATCH("Uri.ParseAuthority(auth,scheme)", shownAuthority(auth), scheme)
}

void Uri::resolve(const Uri& base, bool hasOwnScheme, bool hasQuery)
{
    // `base` may be this object: every read goes through its getters at the
    // moment of the step, as copies.
    const QString baseScheme = base.scheme();
    if (hasOwnScheme && scheme_.compare(baseScheme, Qt::CaseInsensitive) != 0)
        return;
    scheme_ = baseScheme;
    if (!host_.isEmpty())
        return;
    userInfo_ = QString(base.userInfo());
    host_ = QString(base.Host());
    port_ = base.Port();
    if (syntax_ == Syntax::SemiGeneric)
        return;
    // No path and no "?": the base's own document and query. A "?" alone
    // asks for that document without the query.
    if (path_.isEmpty() && query_.isEmpty() && !hasQuery) {
        const QString basePath = base.path();
        const QString baseQuery = base.QueryString();
        path_ = basePath;
        query_ = baseQuery;
        return;
    }
    // A query alone ("?page=2") is the base's own document with that query,
    // as a browser resolves it.
    if (path_.isEmpty()) {
        path_ = QString(base.path());
        return;
    }
    if (path_.isEmpty() || !path_.startsWith(u'/')) {
        const QString bp = base.path();
        if (bp.isEmpty()) {
            path_ = u'/' + path_;
        } else {
            const qsizetype x = bp.lastIndexOf(u'/') + 1;
            path_ = bp.left(x) + path_;
        }
        if (readsBackslashAsSlash(scheme_)) {
            path_ = withoutDotSegments(path_);
        } else {
            QString canonical;
            if (canonicalize(path_, &canonical))
                path_ = canonical;
        }
    }
}

std::shared_ptr<BString> Uri::CanonicalizePath(const std::shared_ptr<BString>& P) const
{
    GM_TRY {
        if (!P)
            raiseRuntime(91);
        QString canonical;
        if (!canonicalize(P->ToString(), &canonical))
            return P;
        return BString::create(canonical);
    }
    GM_CATCH("Uri.CanonicalizePath(P)", P ? Variant(P) : Variant::nothing())
}

QString Uri::stringify(bool DoUnescape) const
{
    const StaticURIVariables& t = tables();
    const auto part = [DoUnescape](const QString& value, const CharClass& keep) {
        return DoUnescape ? StaticURIVariables::Unescape(value, keep) : value;
    };
    QString text;
    if (!scheme_.isEmpty())
        text += part(scheme_, t.SchemeKeepChars) + u':';
    if (!opaquePart_.isEmpty())
        text += part(opaquePart_, t.NoChars);
    if (port_ != -1 || !host_.isEmpty() || !userInfo_.isEmpty())
        text += u"//";
    if (!userInfo_.isEmpty())
        text += part(userInfo_, t.UserInfoKeepChars) + u'@';
    if (!host_.isEmpty()) {
        if (host_.contains(u':'))
            text += u'[' + host_ + u']';
        else
            text += part(host_, t.HostKeepChars);
    }
    if (port_ != -1)
        text += u':' + QString::number(port_);
    if (!path_.isEmpty())
        text += part(path_, t.PathKeepChars);
    if (!query_.isEmpty())
        text += u'?' + part(query_, t.QueryKeepChars);
    if (!fragment_.isEmpty())
        text += u'#' + part(fragment_, t.NoChars);
    return text;
}

std::shared_ptr<BString> Uri::ToExternalForm() const
{
    GM_TRY {
        return BString::create(stringify(false));
    }
    GM_CATCH("Uri.ToExternalForm")
}

std::shared_ptr<BString> Uri::ToString() const
{
    GM_TRY {
        return BString::create(stringify(true));
    }
    GM_CATCH("Uri.ToString")
}

QString Uri::HashCode() const
{
    GM_TRY {
        if (!hashCode_.isEmpty())
            return hashCode_;
        const StaticURIVariables& t = tables();
        QString h;
        if (!scheme_.isEmpty())
            h += rt::LCase(StaticURIVariables::Unescape(rt::LCase(scheme_), t.SchemeKeepChars)) + u':';
        if (!opaquePart_.isEmpty()) {
            h += rt::LCase(StaticURIVariables::Unescape(rt::LCase(opaquePart_), t.NoChars));
        } else {
            if (port_ != -1 || !host_.isEmpty() || !userInfo_.isEmpty())
                h += u"//";
            if (!userInfo_.isEmpty())
                h += StaticURIVariables::Unescape(userInfo_, t.UserInfoKeepChars) + u'@';
            if (!host_.isEmpty()) {
                if (host_.contains(u':'))
                    h += u'[' + rt::LCase(host_) + u']';
                else
                    h += rt::LCase(StaticURIVariables::Unescape(rt::LCase(host_), t.HostKeepChars));
            }
            // The port always takes part, the scheme's default when none is set.
            h += u':' + QString::number(port_ != -1 ? port_ : t.DefaultPort(scheme_));
            if (!path_.isEmpty())
                h += rt::LCase(StaticURIVariables::Unescape(rt::LCase(path_), t.PathKeepChars));
            if (!query_.isEmpty())
                h += u'?' + StaticURIVariables::Unescape(query_, t.QueryKeepChars);
        }
        hashCode_ = h;
        hashMatches_ = true;
        return hashCode_;
    }
    GM_CATCH("Uri.HashCode")
}

std::shared_ptr<Uri> Uri::cloneUri() const
{
    GM_TRY {
        auto copy = std::make_shared<Uri>();
        copy->setFragment(fragment_);
        copy->setHost(host_);
        copy->setOpaquePart(opaquePart_);
        copy->setPath(path_);
        copy->setQueryString(query_);
        copy->setScheme(scheme_);
        copy->setUserInfo(userInfo_);
        copy->setPort(port_);
        if (hashMatches_) {
            // The same components: the same identity, without computing it again.
            copy->hashCode_ = hashCode_;
            copy->hashMatches_ = true;
        }
        return copy;
    }
    GM_CATCH("Uri.ICloneable_Clone")
}

std::shared_ptr<IObject> Uri::Clone() const
{
    return cloneUri();
}
