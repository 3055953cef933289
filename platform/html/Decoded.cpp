/*
 * Finds out which encoding a page's bytes are in and turns them into text. decodeDocument tries
 * one source after another; a charset label, from the header or a meta tag, goes through
 * resolveLabel, and a label it does not know sends control on to the next source. decodeLabelled
 * and decodeAs then do the decoding, while strictUtf8 separates well-formed UTF-8 from bytes that
 * need a fallback. readTextFile takes a shorter way that looks at no label, on bytes that
 * readRegularFile loads under the process-wide size cap.
 */
#include "platform/html/Decoded.h"

#include <QFile>
#include <algorithm>
#include <cctype>
#include <QFileInfo>
#include <QStringDecoder>
#include <optional>

#include "platform/runtime/Ansi.h"
#include "platform/runtime/Failure.h"

namespace html {

namespace {

constexpr qint64 kDefaultFileSizeCap = 64LL * 1024 * 1024;
qint64 g_fileSizeCap = kDefaultFileSizeCap;

bool isAsciiSpace(char c)
{
    // The vertical tab (0x0B) is left out, though std::isspace would accept it.
    return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

// lit must be in lower case: only the text at p is folded before the comparison. Text that ends
// before lit does is no match.
bool startsWithNoCase(const char* p, const char* end, const char* lit)
{
    for (; *lit; ++lit, ++p) {
        if (p >= end || asciiLower(*p) != *lit)
            return false;
    }
    return true;
}

// None doubles as "no usable label", which makes decodeDocument go on to its next source. Other is
// an encoding without a branch of its own, which Qt's converter finds by name.
enum class Label { None, Windows1252, Utf8, Utf16LE, Utf16BE, Other };

struct ResolvedLabel {
    Label kind = Label::None;
    QString name;  // the decoder name for Other
};

// What a charset label means here; None for an unknown label.
ResolvedLabel resolveLabel(QString label)
{
    label = label.trimmed().toLower();
    if (label.isEmpty())
        return {};
    // Latin-1 and ASCII labels are read as windows-1252, and decodeAs reports that name: a page
    // labelled "iso-8859-1" ends up with the encoding "windows-1252".
    static const char* const w1252[] = {
        "ansi_x3.4-1968", "ascii",     "cp1252", "cp819",       "csisolatin1",     "ibm819",
        "iso-8859-1",     "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1",     "iso_8859-1:1987",
        "l1",             "latin1",    "us-ascii", "windows-1252", "x-cp1252",      "x-user-defined"};
    for (const char* l : w1252) {
        if (label == QLatin1String(l))
            return {Label::Windows1252, {}};
    }
    static const char* const utf8[] = {"utf-8", "utf8", "unicode-1-1-utf-8", "unicode11utf8",
                                       "unicode20utf8", "x-unicode20utf8"};
    for (const char* l : utf8) {
        if (label == QLatin1String(l))
            return {Label::Utf8, {}};
    }
    static const char* const utf16le[] = {"utf-16", "utf-16le", "unicode", "ucs-2", "unicodefeff",
                                          "csunicode", "iso-10646-ucs-2"};
    for (const char* l : utf16le) {
        if (label == QLatin1String(l))
            return {Label::Utf16LE, {}};
    }
    if (label == QLatin1String("utf-16be") || label == QLatin1String("unicodefffe"))
        return {Label::Utf16BE, {}};
    // Only plain label characters reach the converter.
    for (QChar c : label) {
        const ushort u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_' || u == '.' ||
              u == ':'))
            return {};
    }
    QStringDecoder probe(label.toLatin1().constData());
    if (!probe.isValid())
        return {};
    return {Label::Other, label};
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end of bytes an error; otherwise the decoder would
    // hold it back for a next call and hasError would not show it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode returns a lazy object, and its conversion to QString is what runs the decoder. With
    // auto in place of QString, hasError would be asked before anything was decoded.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString decodeAs(const ResolvedLabel& label, const QByteArray& bytes, QString& encoding)
{
    // Lenient, unlike strictUtf8: what a QStringDecoder cannot decode becomes replacement
    // characters and is not reported. For None, encoding stays as it was and the text is empty.
    switch (label.kind) {
    case Label::Windows1252:
        encoding = QStringLiteral("windows-1252");
        return fromAnsi(bytes);
    case Label::Utf8:
        encoding = QStringLiteral("UTF-8");
        return QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless).decode(bytes);
    case Label::Utf16LE:
        encoding = QStringLiteral("UTF-16LE");
        return QStringDecoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless).decode(bytes);
    case Label::Utf16BE:
        encoding = QStringLiteral("UTF-16BE");
        return QStringDecoder(QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless).decode(bytes);
    case Label::Other: {
        encoding = label.name;
        QStringDecoder decoder(label.name.toLatin1().constData(), QStringDecoder::Flag::Stateless);
        return decoder.decode(bytes);
    }
    case Label::None:
        break;
    }
    return {};
}

// The HTML standard's "get an attribute" over [p, end). Returns false when
// the bytes ran out (the prescan then gives up), true otherwise; name is
// empty when no attribute was found.
bool getAttribute(const char*& p, const char* end, QByteArray& name, QByteArray& value)
{
    name.clear();
    value.clear();
    while (p < end && (isAsciiSpace(*p) || *p == '/'))
        ++p;
    if (p >= end)
        return false;
    if (*p == '>')
        return true;
    for (;;) {
        if (p >= end)
            return false;
        const char c = *p;
        // A '=' in first place belongs to the name, so "=a=b" gives the name "=a" and the value
        // "b".
        if (c == '=' && !name.isEmpty()) {
            ++p;
            goto valueStart;
        }
        if (isAsciiSpace(c))
            break;
        // p stays on the '/' or '>': the next call skips the slash, or sees the '>' and reports an
        // empty name, which ends the tag for the caller.
        if (c == '/' || c == '>')
            return true;
        name.append(asciiLower(c));
        ++p;
    }
    while (p < end && isAsciiSpace(*p))
        ++p;
    if (p >= end)
        return false;
    if (*p != '=')
        return true;
    ++p;
valueStart:
    while (p < end && isAsciiSpace(*p))
        ++p;
    if (p >= end)
        return false;
    if (*p == '"' || *p == '\'') {
        const char quote = *p;
        for (;;) {
            ++p;
            if (p >= end)
                return false;
            if (*p == quote) {
                ++p;
                return true;
            }
            // Values are lower-cased as well as names, which lets charsetFromMetaContent and the
            // prescan compare them with lower-case literals.
            value.append(asciiLower(*p));
        }
    }
    if (*p == '>')
        return true;
    value.append(asciiLower(*p));
    ++p;
    for (;;) {
        if (p >= end)
            return false;
        if (isAsciiSpace(*p) || *p == '>')
            return true;
        value.append(asciiLower(*p));
        ++p;
    }
}

// The standard's extraction of a charset from a meta content value.
std::optional<QByteArray> charsetFromMetaContent(const QByteArray& s)
{
    qsizetype pos = 0;
    for (;;) {
        const qsizetype at = s.indexOf("charset", pos);  // s is lower-cased already
        if (at < 0)
            return std::nullopt;
        qsizetype i = at + 7;
        while (i < s.size() && isAsciiSpace(s[i]))
            ++i;
        // A "charset" without '=' is passed over and the search goes on: "charset charset=utf-8"
        // still gives "utf-8".
        if (i >= s.size() || s[i] != '=') {
            pos = i;
            continue;
        }
        ++i;
        while (i < s.size() && isAsciiSpace(s[i]))
            ++i;
        if (i >= s.size())
            return std::nullopt;
        if (s[i] == '"' || s[i] == '\'') {
            const qsizetype close = s.indexOf(s[i], i + 1);
            if (close < 0)
                return std::nullopt;
            return s.mid(i + 1, close - i - 1);
        }
        qsizetype j = i;
        while (j < s.size() && !isAsciiSpace(s[j]) && s[j] != ';')
            ++j;
        return s.mid(i, j - i);
    }
}

}  // namespace

QString contentTypeCharset(const QString& contentType)
{
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = contentType.indexOf(QLatin1String("charset"), from, Qt::CaseInsensitive);
        if (at < 0)
            return {};
        qsizetype i = at + 7;
        while (i < contentType.size() && (contentType[i] == u' ' || contentType[i] == u'\t'))
            ++i;
        if (i >= contentType.size() || contentType[i] != u'=') {
            from = at + 7;
            continue;
        }
        ++i;
        qsizetype end = contentType.indexOf(QLatin1Char(';'), i);
        if (end < 0)
            end = contentType.size();
        QString value = contentType.mid(i, end - i).trimmed();
        if (value.startsWith(u'"') || value.startsWith(u'\'')) {
            const QChar quote = value[0];
            const qsizetype close = value.indexOf(quote, 1);
            value = close < 0 ? value.mid(1) : value.mid(1, close - 1);
        }
        return value.trimmed();
    }
}

QString prescanMetaCharset(const QByteArray& bytes)
{
    const char* const begin = bytes.constData();
    // The limit also holds for a tag begun before it: a meta tag not closed by then makes
    // getAttribute run out, and the prescan ends with "".
    const char* const end = begin + std::min<qsizetype>(bytes.size(), 1024);
    const char* p = begin;
    QByteArray name, value;
    while (p < end) {
        if (startsWithNoCase(p, end, "<!--")) {
            // Starting two bytes in lets the opening dashes serve as the closing ones too, so
            // "<!-->" is a whole comment, as in the standard.
            const char* q = p + 2;
            for (;;) {
                if (q + 3 > end)
                    return {};
                if (q[0] == '-' && q[1] == '-' && q[2] == '>')
                    break;
                ++q;
            }
            p = q + 3;
            continue;
        }
        if (startsWithNoCase(p, end, "<meta") && p + 5 < end && (isAsciiSpace(p[5]) || p[5] == '/')) {
            p += 5;
            QList<QByteArray> seen;
            bool gotPragma = false;
            int needPragma = -1;  // -1 null, 0 false, 1 true
            std::optional<QByteArray> charset;
            for (;;) {
                if (!getAttribute(p, end, name, value))
                    return {};
                if (name.isEmpty())
                    break;
                // The first of several attributes with one name counts; getAttribute has already
                // moved p past this one.
                if (seen.contains(name))
                    continue;
                seen.append(name);
                if (name == "http-equiv") {
                    if (value == "content-type")
                        gotPragma = true;
                } else if (name == "content") {
                    // A charset attribute beats content in either order: it overwrites what
                    // content gave, and content fills charset only while that is unset.
                    if (!charset) {
                        if (auto found = charsetFromMetaContent(value)) {
                            charset = *found;
                            needPragma = 1;
                        }
                    }
                } else if (name == "charset") {
                    charset = value;
                    needPragma = 0;
                }
            }
            ++p;
            // A charset taken from content counts only with http-equiv="content-type" in the same
            // tag; a charset attribute needs no such partner. A tag that fails here is skipped and
            // the search goes on.
            if (needPragma < 0 || (needPragma == 1 && !gotPragma) || !charset)
                continue;
            const ResolvedLabel label = resolveLabel(QString::fromLatin1(*charset));
            if (label.kind == Label::None)
                continue;
            // The tag was just read as single bytes, so the page cannot really be UTF-16, whatever
            // it claims.
            if (label.kind == Label::Utf16LE || label.kind == Label::Utf16BE || label.kind == Label::Utf8)
                return QStringLiteral("utf-8");
            if (label.kind == Label::Windows1252)
                return QStringLiteral("windows-1252");
            return label.name;
        }
        // Other tags are read attribute by attribute, so neither a '>' nor a "<meta" inside a
        // quoted value is taken for markup.
        if (p + 1 < end && p[0] == '<' &&
            ((p[1] == '/' && p + 2 < end && std::isalpha(static_cast<unsigned char>(p[2])) &&
              static_cast<unsigned char>(p[2]) < 0x80) ||
             (std::isalpha(static_cast<unsigned char>(p[1])) && static_cast<unsigned char>(p[1]) < 0x80))) {
            while (p < end && !isAsciiSpace(*p) && *p != '>')
                ++p;
            for (;;) {
                if (!getAttribute(p, end, name, value))
                    return {};
                if (name.isEmpty())
                    break;
            }
            ++p;
            continue;
        }
        // Comments and closing tags with a letter were dealt with above; what is left, such as a
        // doctype, ends at the first '>' regardless of quotes.
        if (p + 1 < end && p[0] == '<' && (p[1] == '!' || p[1] == '/' || p[1] == '?')) {
            while (p < end && *p != '>')
                ++p;
            ++p;
            continue;
        }
        ++p;
    }
    return {};
}

namespace {

// bytes (no byte-order mark at their start) decoded as label says, into
// result's text and encoding; valid UTF-8 is also kept as result's utf8.
void decodeLabelled(const ResolvedLabel& label, const QByteArray& bytes, Decoded& result)
{
    // Strict first, because only well-formed bytes may be kept in utf8. Malformed UTF-8 still goes
    // by its label, but through decodeAs and with utf8 left empty.
    if (label.kind == Label::Utf8) {
        if (auto text = strictUtf8(bytes)) {
            result.encoding = QStringLiteral("UTF-8");
            result.text = std::move(*text);
            result.utf8 = bytes;
            return;
        }
    }
    result.text = decodeAs(label, bytes, result.encoding);
}

}  // namespace

Decoded decodeDocument(const QByteArray& bytes, const QString& contentType)
{
    Decoded result;
    // A byte-order mark outranks the header and the meta tag. It is cut off before decoding, and
    // utf8 stays empty because bytes still contains the mark.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        result.by = Decoded::By::Bom;
        result.text = decodeAs({Label::Utf8, {}}, bytes.mid(3), result.encoding);
        return result;
    }
    if (bytes.startsWith("\xFF\xFE")) {
        result.by = Decoded::By::Bom;
        result.text = decodeAs({Label::Utf16LE, {}}, bytes.mid(2), result.encoding);
        return result;
    }
    if (bytes.startsWith("\xFE\xFF")) {
        result.by = Decoded::By::Bom;
        result.text = decodeAs({Label::Utf16BE, {}}, bytes.mid(2), result.encoding);
        return result;
    }
    const QString headerCharset = contentTypeCharset(contentType);
    if (!headerCharset.isEmpty()) {
        const ResolvedLabel label = resolveLabel(headerCharset);
        if (label.kind != Label::None) {
            result.by = Decoded::By::ContentType;
            decodeLabelled(label, bytes, result);
            return result;
        }
    }
    const QString metaCharset = prescanMetaCharset(bytes);
    if (!metaCharset.isEmpty()) {
        const ResolvedLabel label = resolveLabel(metaCharset);
        if (label.kind != Label::None) {
            result.by = Decoded::By::Meta;
            decodeLabelled(label, bytes, result);
            return result;
        }
    }
    // Empty input and plain ASCII are valid UTF-8, so without a usable label they end here and not
    // in the fallback.
    if (auto text = strictUtf8(bytes)) {
        result.by = Decoded::By::Utf8;
        result.encoding = QStringLiteral("UTF-8");
        result.text = std::move(*text);
        result.utf8 = bytes;
        return result;
    }
    result.by = Decoded::By::Fallback;
    result.encoding = QStringLiteral("windows-1252");
    result.text = fromAnsi(bytes);
    return result;
}

qint64 fileSizeCap()
{
    return g_fileSizeCap;
}

void setFileSizeCap(qint64 bytes)
{
    g_fileSizeCap = bytes > 0 ? bytes : kDefaultFileSizeCap;
}

qint32 readRegularFile(const QString& path, QByteArray& bytes)
{
    bytes.clear();
    const QFileInfo info(path);
    // A dangling symbolic link does not exist to QFileInfo, but the link itself does: it gets 75
    // below, not 53.
    if (!info.exists() && !info.isSymLink())
        return 53;
    // Only regular files: a FIFO or a device is never opened, so it can
    // neither block nor feed an endless stream.
    if (!info.exists() || !info.isFile())
        return 75;
    const qint64 cap = fileSizeCap();
    if (info.size() > cap)
        return 7;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 75;
    // The buffer starts at the size the file had (one byte more tells that
    // it grew since) and doubles only while the file keeps giving bytes, to
    // cap + 1 at most: a page costs its own size, not the cap's. Each pass
    // reads at least one byte or ends, and the buffer's size is bounded.
    qsizetype got = 0;
    // For a file of 100 bytes the buffer is 101: the reads fill 100, then one gives 0 and ends the
    // loop. If the file has grown and byte 101 arrives, the buffer doubles to 202, cap permitting.
    bytes.resize(qsizetype(std::min(info.size(), cap)) + 1);
    for (;;) {
        const qint64 n = file.read(bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            bytes.clear();
            return 75;
        }
        if (n == 0)
            break;
        got += qsizetype(n);
        if (got == bytes.size()) {
            // cap + 1 bytes are proof enough that the file is too large; exactly cap bytes are
            // still allowed.
            if (got > cap)
                break;
            // got is at most cap here, so the new size exceeds it and the next read asks for at
            // least one byte; a request for none would look like the end of the file.
            bytes.resize(qsizetype(std::min<qint64>(cap + 1, qint64(got) * 2)));
        }
    }
    bytes.resize(got);
    if (bytes.size() > cap) {
        bytes.clear();
        return 7;
    }
    return 0;
}

QString readTextFile(const QString& path)
{
    QByteArray bytes;
    if (const qint32 error = readRegularFile(path, bytes))
        raiseRuntime(error, QStringLiteral("readTextFile"));
    QString encoding;
    // Only byte-order marks and validity decide here; a meta tag in the file is not looked at.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decodeAs({Label::Utf8, {}}, bytes.mid(3), encoding);
    if (bytes.startsWith("\xFF\xFE"))
        return decodeAs({Label::Utf16LE, {}}, bytes.mid(2), encoding);
    if (bytes.startsWith("\xFE\xFF"))
        return decodeAs({Label::Utf16BE, {}}, bytes.mid(2), encoding);
    if (auto text = strictUtf8(bytes))
        return *text;
    return fromAnsi(bytes);
}

}  // namespace html
