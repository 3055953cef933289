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

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode() | 0x20;
    return u >= u'a' && u <= u'z';
}

// The elements a browser lays out within a line, lower case: a line break
// beside one of their tags stands inside a line of text.
constexpr std::array<std::u16string_view, 32> kInlineElements{
    u"a",      u"abbr",   u"b",    u"bdi", u"bdo",  u"br",   u"button", u"cite",
    u"code",   u"data",   u"dfn",  u"em",  u"font", u"i",    u"img",    u"input",
    u"kbd",    u"label",  u"mark", u"q",   u"s",    u"samp", u"small",  u"span",
    u"strike", u"strong", u"sub",  u"sup", u"time", u"tt",   u"u",      u"var"};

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

// What stands on one side of a run of line breaks.
enum class Side {
    Edge,          // the text's start or end
    Blank,         // a blank or a tab
    Text,          // any other character that is not part of a tag
    InlineStart,   // a start tag of an inline element (<a href=...>, <br/>)
    InlineEnd,     // an end tag of an inline element (</em>, </span >)
    OtherMarkup,   // any other tag, a comment, a declaration
};

// What the "<" at lt opens: a tag, a comment or a declaration, or (when no
// letter, "/" and letter, "!" or "?" follows) nothing, which is text. Reads
// at most the "</", the name and the character after it.
Side markupAt(QStringView text, qsizetype lt)
{
    qsizetype nameStart = lt + 1;
    if (nameStart >= text.size())
        return Side::Text;
    if (text[nameStart] == u'!' || text[nameStart] == u'?')
        return Side::OtherMarkup;
    const bool endTag = text[nameStart] == u'/';
    if (endTag)
        ++nameStart;
    if (nameStart >= text.size() || !isAsciiLetter(text[nameStart]))
        return endTag ? Side::OtherMarkup : Side::Text;
    qsizetype i = nameStart;
    while (i < text.size() && i - nameStart <= kLongestInlineName && isAsciiAlnum(text[i]))
        ++i;
    const bool nameEnds = i == text.size() || text[i] == u'>' || text[i] == u'/' || text[i].isSpace();
    if (!nameEnds || !isInlineName(text.mid(nameStart, i - nameStart)))
        return Side::OtherMarkup;
    return endTag ? Side::InlineEnd : Side::InlineStart;
}

// Whether a run of line breaks between these two sides is one blank: only
// inside a line of inline content, that is text on one side and text or an
// inline tag on the other, or an inline element's end tag followed by an
// inline element's start tag.
bool breakRunIsBlank(Side before, Side after)
{
    const auto inlineTag = [](Side s) { return s == Side::InlineStart || s == Side::InlineEnd; };
    if (before == Side::Text)
        return after == Side::Text || inlineTag(after);
    if (after == Side::Text)
        return inlineTag(before);
    return before == Side::InlineEnd && after == Side::InlineStart;
}

// Follows the markup while the text is read forward, so that the tag a ">"
// closes is known without searching back for its "<". A quoted attribute
// value may hold ">"; a comment ends only at "-->". What a tag is (inline or
// not) is read from its "<" only when a break follows its ">".
class MarkupTracker {
public:
    // c is the character at i, not a line break; text outside markup other
    // than "<" leaves the state as it is and need not be stepped over.
    void step(QStringView text, qsizetype i)
    {
        const QChar c = text[i];
        if (!open_) {
            if (c == u'<' && opensMarkup(text, i)) {
                open_ = true;
                openedAt_ = i;
                comment_ = text.mid(i, 4) == QStringView(u"<!--");
                quote_ = 0;
                afterEquals_ = false;
            }
            return;
        }
        if (comment_) {
            if (c == u'>' && text[i - 1] == u'-' && text[i - 2] == u'-')
                close(i);
            return;
        }
        if (quote_ != 0) {
            if (c.unicode() == quote_)
                quote_ = 0;
            return;
        }
        if (c == u'>') {
            close(i);
        } else if ((c == u'"' || c == u'\'') && afterEquals_) {
            quote_ = c.unicode();
            afterEquals_ = false;
        } else if (c == u'=') {
            afterEquals_ = true;
        } else if (!c.isSpace()) {
            afterEquals_ = false;
        }
    }

    // Inside a tag or a comment a break separates its words like text.
    bool inMarkup() const { return open_; }

    // What the character at i - 1, before a run of breaks at i, belongs to.
    Side before(QStringView text, qsizetype i) const
    {
        if (i == 0)
            return Side::Edge;
        const QChar c = text[i - 1];
        if (c == u' ' || c == u'\t')
            return Side::Blank;
        if (!open_ && c == u'>' && closedAt_ == i - 1)
            return markupAt(text, closedOpenedAt_);
        return Side::Text;
    }

    // What the character at i, after a run of breaks, begins.
    Side after(QStringView text, qsizetype i) const
    {
        if (i == text.size())
            return Side::Edge;
        const QChar c = text[i];
        if (c == u' ' || c == u'\t')
            return Side::Blank;
        if (!open_ && c == u'<')
            return markupAt(text, i);
        return Side::Text;
    }

private:
    // Whether the "<" at lt opens markup rather than standing in text (the
    // cheap test of markupAt, made for every "<").
    static bool opensMarkup(QStringView text, qsizetype lt)
    {
        if (lt + 1 >= text.size())
            return false;
        const QChar next = text[lt + 1];
        return isAsciiLetter(next) || next == u'/' || next == u'!' || next == u'?';
    }

    void close(qsizetype i)
    {
        open_ = false;
        closedAt_ = i;
        closedOpenedAt_ = openedAt_;
    }

    bool open_ = false;             // inside a tag, comment or declaration
    bool comment_ = false;          // that is a comment
    bool afterEquals_ = false;      // an attribute value may start here
    char16_t quote_ = 0;            // the quote of the attribute value inside, or 0
    qsizetype openedAt_ = -1;       // the "<" of the open markup
    qsizetype closedAt_ = -1;       // the ">" that closed the last markup
    qsizetype closedOpenedAt_ = -1; // and that markup's "<"
};

QString normalizeLineBreaks(QStringView text, std::vector<qint32>* positions)
{
    QString out;
    out.reserve(text.size());
    if (positions)
        positions->assign(size_t(text.size()) + 1, 0);
    MarkupTracker markup;
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (isLineBreak(c)) {
            qsizetype end = i + 1;
            while (end < text.size() && isLineBreak(text[end]))
                ++end;
            if (positions)
                std::fill(positions->begin() + i, positions->begin() + end, qint32(out.size()));
            const Side before = markup.before(text, i);
            const Side after = markup.after(text, end);
            if (markup.inMarkup() ? before == Side::Text && after == Side::Text : breakRunIsBlank(before, after))
                out += u' ';
            i = end;
            continue;
        }
        if (c == u'<' || markup.inMarkup())
            markup.step(text, i);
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
