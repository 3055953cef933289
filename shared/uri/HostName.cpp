#include "shared/uri/HostName.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringList>
#include <QUrl>
#include <string>

#include "platform/runtime/Ansi.h"
#include "platform/runtime/HexValue.h"

bool HostName::needsAsciiForm(const QString& host)
{
    for (qsizetype i = 0; i < host.size(); ++i) {
        const QChar c = host[i];
        if (c.unicode() >= 0x80)
            return true;
        // "%8" to "%F" starts the escape of a byte past ASCII.
        if (c == u'%' && i + 2 < host.size() && rt::hexValue(host[i + 1]) >= 8 && rt::hexValue(host[i + 2]) >= 0)
            return true;
    }
    return false;
}

QString HostName::decoded(const QString& host)
{
    if (!host.contains(u'%'))
        return host;
    const QByteArray bytes = QByteArray::fromPercentEncoding(host.toUtf8());
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    return utf8.hasError() ? fromAnsi(bytes) : text;
}

namespace {

// The punycode decoding (RFC 3492) of the text after "xn--"; empty when it
// is no punycode. Every step takes one digit or ends the label; the
// insertions cost the square of the label, which the caller bounds.
QString punycodeDecoded(QStringView input)
{
    constexpr quint32 kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
    std::u32string output;
    const qsizetype delimiter = input.lastIndexOf(u'-');
    const qsizetype basic = delimiter < 0 ? 0 : delimiter;
    for (qsizetype j = 0; j < basic; ++j) {
        if (input[j].unicode() >= 0x80)
            return QString();
        output.push_back(input[j].unicode());
    }
    quint32 n = 0x80;
    quint32 i = 0;
    quint32 bias = 72;
    bool first = true;
    for (qsizetype in = basic > 0 ? basic + 1 : 0; in < input.size();) {
        const quint32 oldI = i;
        quint32 w = 1;
        for (quint32 k = kBase;; k += kBase) {
            if (in >= input.size())
                return QString();
            const char16_t c = input[in++].unicode();
            quint32 digit = 0;
            if (c >= u'0' && c <= u'9')
                digit = c - u'0' + 26;
            else if (c >= u'a' && c <= u'z')
                digit = c - u'a';
            else if (c >= u'A' && c <= u'Z')
                digit = c - u'A';
            else
                return QString();
            if (digit > (0xFFFFFFFFu - i) / w)
                return QString();
            i += digit * w;
            const quint32 t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
            if (digit < t)
                break;
            if (w > 0xFFFFFFFFu / (kBase - t))
                return QString();
            w *= kBase - t;
        }
        const quint32 length = quint32(output.size()) + 1;
        quint32 delta = first ? (i - oldI) / kDamp : (i - oldI) / 2;
        first = false;
        delta += delta / length;
        quint32 k = 0;
        while (delta > ((kBase - kTMin) * kTMax) / 2) {
            delta /= kBase - kTMin;
            k += kBase;
        }
        bias = k + (kBase - kTMin + 1) * delta / (delta + kSkew);
        if (i / length > 0x10FFFFu - n)
            return QString();
        n += i / length;
        i %= length;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF))
            return QString();
        output.insert(output.begin() + i, char32_t(n));
        ++i;
    }
    return QString::fromUcs4(output.data(), qsizetype(output.size()));
}

// The longest label an IDNA form is written for, as Qt's encoding allows.
constexpr qsizetype kMaxAceLabel = 63;

// The IDNA meaning of an ASCII label that claims one ("xn--", any case):
// its decoded text, or empty when it has none (no valid punycode, or text
// that does not encode back to the label). Qt's decoding refuses a label
// with hyphens at its edges ("a\u2020--"), which browsers read and Qt's
// encoding writes: such a label is decoded here, and the rest of it without
// those hyphens is held to Qt's rules, as asciiForm holds it when writing.
QString aceMeaning(QStringView label)
{
    const QString ace = label.toString().toLower();
    QString decoded = QUrl::fromAce(ace.toLatin1(), QUrl::IgnoreIDNWhitelist);
    if ((decoded.isEmpty() || decoded == ace) && ace.size() <= kMaxAceLabel) {
        decoded = punycodeDecoded(QStringView(ace).mid(4));
        qsizetype first = 0;
        qsizetype last = decoded.size();
        while (first < last && decoded[first] == u'-')
            ++first;
        while (last > first && decoded[last - 1] == u'-')
            --last;
        const QString core = decoded.mid(first, last - first);
        const QByteArray coreAce = QUrl::toAce(core);
        const bool coreHolds = !core.isEmpty() && !coreAce.isEmpty()
            && (!coreAce.startsWith("xn--") || QUrl::fromAce(coreAce, QUrl::IgnoreIDNWhitelist) == core);
        if (first == 0 && last == decoded.size())
            decoded.clear();  // no edge hyphen: Qt's refusal stands
        else if (!coreHolds)
            decoded.clear();
    }
    if (decoded.isEmpty() || decoded == ace || QString::fromLatin1(QUrl::toAce(decoded)) != ace)
        return QString();
    return decoded;
}

bool isAsciiLabel(QStringView label)
{
    for (const QChar c : label) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Whether the text holds a character written right to left.
bool holdsRightToLeft(QStringView text)
{
    for (const QChar c : text) {
        const QChar::Direction d = c.direction();
        if (d == QChar::DirR || d == QChar::DirAL || d == QChar::DirAN)
            return true;
    }
    return false;
}

// Why a label has no IDNA form, found by trying its characters one by one.
QString labelReason(const QString& label)
{
    qsizetype least = 5;
    QString refused;
    for (const char32_t code : label.toUcs4()) {
        const QString one = QString::fromUcs4(&code, 1);
        const bool ascii = code < 0x80;
        least += 1;
        const bool allowed = ascii ? (one[0].isLetterOrNumber() || code == u'-' || code == u'_')
                                   : !QUrl::toAce(one).isEmpty();
        if (!allowed && refused.isEmpty())
            refused = one;
    }
    if (!refused.isEmpty())
        return QStringLiteral("its label '%1' holds the character '%2', which no host name may hold").arg(label, refused);
    if (least > 63)
        return QStringLiteral("its label '%1' is longer than 63 characters in its ASCII form").arg(label);
    return QStringLiteral("its label '%1' has no IDNA form").arg(label);
}

}  // namespace

bool HostName::hasValidAceLabels(const QString& host)
{
    for (const QStringView label : QStringView(host).split(u'.')) {
        if (label.startsWith(u"xn--", Qt::CaseInsensitive) && aceMeaning(label).isEmpty())
            return false;
    }
    return true;
}

QString HostName::asciiForm(const QString& host, QString* reason)
{
    if (!needsAsciiForm(host))
        return host;
    const QString name = decoded(host);
    // Label by label, as a browser reads a host: an ASCII label as it is
    // (in lower case; no rule on hyphens, empty labels or lengths, which Qt
    // would apply to the whole name), any other in its IDNA form. A name
    // with a label written right to left holds after it only ASCII labels
    // that start with a letter (the bidi rule across labels, as browsers
    // apply it: "1.<arabic>" is a host, "<arabic>.1" none).
    QStringList out;
    bool rightToLeft = false;
    const auto fail = [&](const QString& why) {
        if (reason)
            *reason = why;
        return QString();
    };
    for (const QStringView label : QStringView(name).split(u'.')) {
        if (isAsciiLabel(label)) {
            if (label.startsWith(u"xn--", Qt::CaseInsensitive)) {
                const QString meaning = aceMeaning(label);
                if (meaning.isEmpty())
                    return fail(QStringLiteral("its label '%1' starts with 'xn--' but has no IDNA meaning")
                                    .arg(label.toString()));
                rightToLeft = rightToLeft || holdsRightToLeft(meaning);
            } else if (rightToLeft && !label.isEmpty() && !label[0].isLetter()) {
                return fail(QStringLiteral("its label '%1' does not start with a letter after a label written "
                                           "right to left")
                                .arg(label.toString()));
            }
            out << label.toString().toLower();
            continue;
        }
        if (label.startsWith(u"xn--", Qt::CaseInsensitive))
            return fail(QStringLiteral("its label '%1' starts with 'xn--' but holds characters past ASCII")
                            .arg(label.toString()));
        const QByteArray ace = QUrl::toAce(label.toString());
        if (ace.isEmpty())
            return fail(labelReason(label.toString()));
        // Qt's encoding skips the joiner and bidi rules its decoding
        // applies; the label (its edge hyphens aside, which browsers allow
        // and Qt's decoding does not) must decode back.
        qsizetype first = 0;
        qsizetype last = label.size();
        while (first < last && label[first] == u'-')
            ++first;
        while (last > first && label[last - 1] == u'-')
            --last;
        const QString core = QString::fromLatin1(QUrl::toAce(label.mid(first, last - first).toString()));
        if (core.startsWith(u"xn--", Qt::CaseInsensitive) && aceMeaning(core).isEmpty())
            return fail(QStringLiteral("its label '%1' breaks the joiner or direction rules of host names")
                            .arg(label.toString()));
        rightToLeft = rightToLeft || holdsRightToLeft(label);
        out << QString::fromLatin1(ace).toLower();
    }
    return out.join(u'.');
}
