/*
 * Turns the bytes of a query file into text. decode() sends RTF to rtfToPlain(), tries strict
 * UTF-8 on the rest and falls back to the ANSI table when that fails. The RTF reader is a single
 * pass over the bytes with a stack of group states, keeping text, breaks, tabs and character
 * escapes and dropping formatting.
 */
#include "editor/testrun/QueryFileText.h"

#include <QStringDecoder>
#include <algorithm>
#include <vector>

#include "platform/runtime/Ansi.h"
#include "platform/runtime/HexValue.h"

namespace {

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

struct Group {
    bool skip = false;  // inside a table or destination group that holds no text
    int ucSkip = 1;     // characters that stand in for a \uN escape
};

}  // namespace

QString QueryFileText::decode(const QByteArray& bytes)
{
    if (bytes.startsWith("{\\rtf"))
        return rtfToPlain(bytes);
    // Stateless decoding also reports a sequence cut off at the end as an error, so such bytes
    // take the ANSI path below.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    text.clear();
    text.reserve(bytes.size());
    // Maps byte by byte, so this path cannot fail and the text has one character per byte.
    for (const char c : bytes)
        text += ansiChar(quint8(c));
    return text;
}

QString QueryFileText::rtfToPlain(const QByteArray& rtf)
{
    QString out;
    // The base entry is never popped, so groups.back() is valid even when braces do not balance.
    std::vector<Group> groups{Group{}};
    int pendingSkip = 0;  // fallback characters still to drop after a \uN
    const qsizetype n = rtf.size();
    qsizetype i = 0;
    // All output passes through here. Hidden groups are tested first, so their characters do not
    // use up the pending fallback count.
    auto put = [&](QChar c) {
        if (groups.back().skip)
            return;
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        out += c;
    };
    while (i < n) {
        const char c = rtf.at(i);
        if (c == '{') {
            groups.push_back(groups.back());
            pendingSkip = 0;
            ++i;
            // "{\*" opens a destination a reader may ignore.
            if (i + 1 < n && rtf.at(i) == '\\' && rtf.at(i + 1) == '*')
                groups.back().skip = true;
            continue;
        }
        if (c == '}') {
            // A closing brace without an open group ends the reading; the text gathered so far is
            // returned.
            if (groups.size() <= 1)
                break;
            groups.pop_back();
            pendingSkip = 0;
            ++i;
            continue;
        }
        // Raw line breaks in RTF are only source formatting; real ones come from \par, \line or an
        // escaped break.
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            put(QChar(ansiChar(quint8(c))));
            ++i;
            continue;
        }
        // A control word or symbol.
        ++i;
        if (i >= n)
            break;
        const char s = rtf.at(i);
        if (!isLetter(s)) {
            ++i;
            switch (s) {
            case '\\': case '{': case '}': put(QChar::fromLatin1(s)); break;
            case '~': put(QChar(0x00A0)); break;
            case '_': put(QChar(0x2011)); break;
            case '\'': {
                const int hi = i < n ? rt::hexValue(QLatin1Char(rtf.at(i))) : -1;
                const int lo = i + 1 < n ? rt::hexValue(QLatin1Char(rtf.at(i + 1))) : -1;
                // Two hex digits make one ANSI byte: \'41 gives 4 * 16 + 1 = 65, "A". Without two
                // valid digits only the \' is dropped and reading goes on behind it.
                if (hi >= 0 && lo >= 0) {
                    put(ansiChar(quint8(hi * 16 + lo)));
                    i += 2;
                }
                break;
            }
            case '\r': case '\n': put(u'\n'); break;  // "\" before a line break is \par
            default: break;
            }
            continue;
        }
        const qsizetype wordStart = i;
        while (i < n && isLetter(rtf.at(i)))
            ++i;
        const QByteArray word = rtf.mid(wordStart, i - wordStart);
        bool hasParam = false;
        qint64 param = 0;
        bool negative = false;
        if (i < n && rtf.at(i) == '-') {
            negative = true;
            ++i;
        }
        while (i < n && rtf.at(i) >= '0' && rtf.at(i) <= '9') {
            hasParam = true;
            // Stops adding digits once the value reaches a thousand million, so a long run cannot
            // overflow; the remaining digits are still consumed.
            if (param < 1'000'000'000)
                param = param * 10 + (rtf.at(i) - '0');
            ++i;
        }
        if (negative)
            param = -param;
        if (i < n && rtf.at(i) == ' ')
            ++i;  // the delimiter belongs to the control word
        if (word == "par" || word == "line") {
            put(u'\n');
        } else if (word == "tab") {
            put(u'\t');
        } else if (word == "u" && hasParam) {
            const qint64 code = param < 0 ? param + 65536 : param;
            if (code >= 0 && code <= 0xFFFF)
                put(QChar(char16_t(code)));
            pendingSkip = groups.back().ucSkip;
        } else if (word == "uc" && hasParam) {
            // The limit of 16 keeps a huge count from swallowing the text that follows.
            groups.back().ucSkip = int(std::clamp<qint64>(param, 0, 16));
        } else if (word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "info"
                   || word == "pict" || word == "header" || word == "footer") {
            // Hides the rest of the current group; its closing brace restores the outer state.
            groups.back().skip = true;
        }
    }
    return out;
}
