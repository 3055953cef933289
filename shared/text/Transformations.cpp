#include "shared/text/Transformations.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "errors/ExceptionHandler.h"
#include "platform/pump/EventPump.h"
#include "platform/runtime/Dictionary.h"
#include "platform/runtime/Failure.h"
#include "shared/text/CString.h"

namespace {

const QString kTagSource = QStringLiteral("GetStringBetweenTagsAndTruncate Function");
constexpr qint32 kStartTagMissing = qint32(0x800403FCu);
constexpr qint32 kEndTagMissing = qint32(0x80040406u);

// InStr with text compare: an empty text finds nothing; an empty search
// text is found at `start` while that lies within the text or just after it.
qsizetype inStrText(qsizetype start, const QString& text, const QString& find)
{
    if (text.isEmpty() || start > text.size() + 1)
        return 0;
    if (find.isEmpty())
        return start;
    return text.indexOf(find, start - 1, Qt::CaseInsensitive) + 1;
}

bool isLineBreak(QChar c)
{
    return c == u'\r' || c == u'\n';
}

bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

// The elements a browser lays out within a line, lower case: between the
// end of one and the start of the next a line break shows as a blank.
constexpr std::array<std::u16string_view, 31> kInlineElements{
    u"a",      u"abbr",  u"b",   u"bdi",  u"bdo",   u"button", u"cite",  u"code",
    u"data",   u"dfn",   u"em",  u"font", u"i",     u"img",    u"input", u"kbd",
    u"label",  u"mark",  u"q",   u"s",    u"samp",  u"small",  u"span",  u"strike",
    u"strong", u"sub",   u"sup", u"time", u"tt",    u"u",      u"var"};

// No inline element has a longer name, so a longer run of letters is no
// such name and is never read further.
constexpr qsizetype kLongestInlineName = 6;

bool isInlineName(QStringView name)
{
    if (name.isEmpty() || name.size() > kLongestInlineName)
        return false;
    for (const std::u16string_view inlineName : kInlineElements) {
        if (QStringView(inlineName).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Whether the ">" at gt closes the end tag of an inline element (</b>,
// </span >). Reads back at most the tag itself.
bool closesInlineEndTag(QStringView text, qsizetype gt)
{
    qsizetype i = gt;
    while (i > 0 && (text[i - 1] == u' ' || text[i - 1] == u'\t'))
        --i;
    const qsizetype nameEnd = i;
    while (i > 0 && nameEnd - i <= kLongestInlineName && isAsciiAlnum(text[i - 1]))
        --i;
    return i >= 2 && text[i - 1] == u'/' && text[i - 2] == u'<' && isInlineName(text.mid(i, nameEnd - i));
}

// Whether the "<" at lt opens the start tag of an inline element (<a
// href=...>, <em>, <br/> is not one).
bool opensInlineStartTag(QStringView text, qsizetype lt)
{
    const qsizetype nameStart = lt + 1;
    qsizetype i = nameStart;
    while (i < text.size() && i - nameStart <= kLongestInlineName && isAsciiAlnum(text[i]))
        ++i;
    if (i < text.size() && !(text[i] == u'>' || text[i] == u'/' || text[i].isSpace()))
        return false;
    return isInlineName(text.mid(nameStart, i - nameStart));
}

// Whether the run of line breaks [from, to) of text is taken out rather
// than made a blank (the rule is in the header).
bool breakRunIsTakenOut(QStringView text, qsizetype from, qsizetype to)
{
    if (from == 0 || to == text.size())
        return true;
    const QChar before = text[from - 1];
    const QChar after = text[to];
    if (before == u' ' || before == u'\t' || after == u' ' || after == u'\t')
        return true;
    if (before == u'>' && after == u'<')
        return !(closesInlineEndTag(text, from - 1) && opensInlineStartTag(text, to));
    return false;
}

QString normalizeLineBreaks(QStringView text, std::vector<qint32>* positions)
{
    QString out;
    out.reserve(text.size());
    if (positions)
        positions->assign(size_t(text.size()) + 1, 0);
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (isLineBreak(c)) {
            qsizetype end = i + 1;
            while (end < text.size() && isLineBreak(text[end]))
                ++end;
            if (positions)
                std::fill(positions->begin() + i, positions->begin() + end, qint32(out.size()));
            if (!breakRunIsTakenOut(text, i, end))
                out += u' ';
            i = end;
            continue;
        }
        if (positions)
            (*positions)[size_t(i)] = qint32(out.size());
        out += (c.unicode() == 0x201C || c.unicode() == 0x201D) ? QChar(u'"') : c;
        ++i;
    }
    if (positions)
        positions->back() = qint32(out.size());
    return out;
}

}  // namespace

QString Transformations::NormalizeText(const QString& text, std::vector<qint32>* positions) const
{
    GM_TRY {
        QString normalized = normalizeLineBreaks(text, positions);
        pump::EventPump::instance().pumpOnce();
        return normalized;
    }
    GM_CATCH("Transformations.NormalizeText(Text)", text)
}

qint32 Transformations::GetFindCount(const QString& text, const QString& searchstring,
                                     qint32 MaxCount) const
{
    GM_TRY {
        CString buffer;
        buffer.setValue(text);
        return buffer.GetFindCount(searchstring, MaxCount);
    }
    GM_CATCH("Transformations.GetFindCount(Text,searchstring,MaxCount)", text, searchstring,
             MaxCount)
}

Variant Transformations::GetStringBetweenTagsAndTruncate(const QString& StartTag,
                                                         const QString& EndTag,
                                                         QString& Text) const
{
    GM_TRY {
        auto result = std::make_shared<Dictionary>();
        const qsizetype startTagAt = inStrText(1, Text, StartTag);
        if (startTagAt == 0) {
            throw Failure(kStartTagMissing, kTagSource,
                          QStringLiteral("Start Tag ") + StartTag +
                              QStringLiteral(" Does not exist in text."));
        }
        const qsizetype s = startTagAt + StartTag.size();
        const qsizetype e = inStrText(s, Text, EndTag);
        if (e == 0) {
            throw Failure(kEndTagMissing, kTagSource,
                          QStringLiteral("End Tag ") + EndTag +
                              QStringLiteral(" Does not exist in text."));
        }
        result->add(QStringLiteral("StringBetweenTags"), Text.mid(s - 1, e - s));
        QString rest = Text.mid(e - 1);
        result->add(QStringLiteral("Text"), rest);
        Text = rest;
        return Variant(std::move(result));
    }
    GM_CATCH("Transformations.GetStringBetweenTagsAndTruncate(StartTag,EndTag,Text)", StartTag,
             EndTag, Text)
}

QString Transformations::TruncateAfterString(const QString& Str, QString& Text) const
{
    GM_TRY {
        const qsizetype at = inStrText(1, Text, Str);
        if (at > 0)
            Text = Text.mid(at - 1 + Str.size());
        return Text;
    }
    GM_CATCH("Transformations.TruncateAfterString(Str,Text)", Str, Text)
}

qint32 Transformations::CountCRLF(const QString& Text) const
{
    GM_TRY {
        return GetFindCount(Text, QStringLiteral("\r\n"), -1);
    }
    GM_CATCH("Transformations.CountCRLF(Text)", Text)
}
