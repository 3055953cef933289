#include "shared/text/Transformations.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "errors/ExceptionHandler.h"
#include "platform/html/InlineElements.h"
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

bool isBlankOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode() | 0x20;
    return u >= u'a' && u <= u'z';
}

// What ends a tag's name: white space, "/" or ">".
bool endsTagName(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == u'\f' || u == u'/' || u == u'>';
}

// One forward pass over page text that takes line-break runs out or makes
// them one blank (see NormalizeText). Outside markup it keeps what stands
// behind the reading point: whether the last thing that decides a break (a
// character, a blank, a tag that is not looked through) shows as text
// (textBehind_). A run with text behind it waits (pending_) for the next
// thing that decides ahead of it; every run up to that thing is taken out,
// and the first becomes a blank, inserted at its place, when that thing
// shows as text too. Each unit of output is moved by at most one insertion,
// the one of the runs just before it, so the pass stays linear.
class PageText {
public:
    PageText(QStringView text, std::vector<qint32>* positions, std::vector<quint8>* readAs)
        : text_(text), n_(text.size()), positions_(positions), readAs_(readAs)
    {
    }

    QString normalize()
    {
        QString result(n_, Qt::Uninitialized);  // never longer than the text
        out_ = result.data();
        if (positions_)
            positions_->assign(size_t(n_) + 1, 0);
        if (readAs_)
            readAs_->assign(size_t(n_), 0);
        for (qsizetype i = 0; i < n_;) {
            const QChar c = text_[i];
            const Mode before = mode_;
            if (isLineBreak(c)) {
                // A run met as at the start is taken out whatever part of
                // it a pass starts in: past each of its units the pass
                // stands as at its start.
                const bool atStart = standsAsAtStart(i);
                const qsizetype end = breakRun(i);
                if (readAs_ && before == Mode::Text) {
                    constexpr quint8 kAsAtStart = Transformations::kSettles | Transformations::kAsAtStart;
                    std::fill(readAs_->begin() + i, readAs_->begin() + end,
                              quint8(Transformations::kOutsideMarkup | (atStart ? kAsAtStart : 0)));
                    if (standsAsAtStart(end))
                        (*readAs_)[size_t(end - 1)] |= kAsAtStart;
                }
                i = end;
                continue;
            }
            switch (mode_) {
            case Mode::Text:
                if (c == u'<' && opensMarkup(i))
                    openMarkup(i);
                put(i, c);
                break;
            case Mode::RawText:
                if (c == u'<' && endsRawText(i)) {
                    mode_ = Mode::Text;
                    known_ = i;  // the raw text decides nothing outside
                    openMarkup(i);
                }
                put(i, c);
                break;
            case Mode::Tag:
                put(i, c);
                stepTag(i, c);
                break;
            case Mode::Comment:
                put(i, c);
                if (c == u'>' && commentEndsAt(i))
                    closeMarkup(i);
                break;
            case Mode::Declaration:
                put(i, c);
                if (c == u'>') {
                    textBehind_ = false;
                    closeMarkup(i);
                }
                break;
            }
            if (readAs_)
                (*readAs_)[size_t(i)] = readAs(before, i);
            ++i;
        }
        resolve(false, n_);
        if (positions_)
            positions_->back() = qint32(length_);
        result.truncate(length_);
        return result;
    }

private:
    enum class Mode {
        Text,         // outside markup
        Tag,          // inside a start or end tag
        Comment,      // inside <!-- -->
        Declaration,  // inside <!DOCTYPE>, <?xml?>, </ 3> and the like, up to the first ">"
        RawText,      // inside the text of script, style, title, textarea...
    };

    // How the unit just read, read in mode `before`, leaves the pass. Past a
    // character of text the state is what that character makes it (a run
    // ahead settles what stands behind it from that character); past the
    // ">" of a tag that decides the runs around it (a block's, a box's, an
    // atom's) or of a declaration it is what that tag makes it: no run
    // waits, and nothing read before bears on the rest. Past any other unit
    // outside markup it is so when the pass stands as at its start.
    quint8 readAs(Mode before, qsizetype i) const
    {
        quint8 r = before == Mode::Text ? Transformations::kOutsideMarkup : 0;
        if (standsAsAtStart(i + 1))
            r |= Transformations::kSettles | Transformations::kAsAtStart;
        else if (mode_ == Mode::Text && (before == Mode::Text || before == Mode::Declaration ||
                                         (before == Mode::Tag && kind_ != html::InlineKind::Phrasing)))
            r |= Transformations::kSettles;
        return r;
    }

    // Whether the pass, outside markup at p, stands as a pass started at p
    // would: no run waits, nothing that shows stands behind, and that is
    // known for p itself. A pass started at an earlier unit outside markup
    // stands so too until it meets a unit that settles it.
    bool standsAsAtStart(qsizetype p) const { return mode_ == Mode::Text && !pending_ && !textBehind_ && known_ == p; }

    void put(qsizetype i, QChar c)
    {
        if (positions_)
            (*positions_)[size_t(i)] = qint32(length_);
        out_[length_++] = (c.unicode() == 0x201C || c.unicode() == 0x201D) ? QChar(u'"') : c;
    }

    // The run of line breaks from i; returns its end.
    qsizetype breakRun(qsizetype i)
    {
        qsizetype end = i + 1;
        while (end < n_ && isLineBreak(text_[end]))
            ++end;
        if (positions_)
            std::fill(positions_->begin() + i, positions_->begin() + end, qint32(length_));
        bool blank = false;
        switch (mode_) {
        case Mode::Text:
            textRun(i, end);
            return end;
        case Mode::RawText:
            // Between two characters of the text; not beside its tags.
            blank = i != rawStart_ && !isBlankOrTab(text_[i - 1]) && end < n_ && !isBlankOrTab(text_[end]) &&
                    !endsRawText(end);
            break;
        default:
            // Inside markup (i > 0): between two characters of it.
            blank = !isBlankOrTab(text_[i - 1]) && end < n_ && !isBlankOrTab(text_[end]);
        }
        if (blank)
            out_[length_++] = u' ';
        return end;
    }

    void textRun(qsizetype i, qsizetype end)
    {
        settle(i);
        if (!pending_) {
            if (!textBehind_) {
                known_ = end;
                return;
            }
            pending_ = true;
            pendingOut_ = length_;
            pendingEnd_ = end;
        }
        known_ = end;
        decideAhead(end);
    }

    // Text outside markup from known_ to p leaves what its last character is
    // behind p.
    void settle(qsizetype p)
    {
        if (known_ < p) {
            textBehind_ = !isBlankOrTab(text_[p - 1]);
            known_ = p;
        }
    }

    // Outside markup at p, with the units before p given their places:
    // when p begins a character, a blank or the end, it decides the runs
    // waiting; markup decides them when it is read.
    void decideAhead(qsizetype p)
    {
        if (!pending_)
            return;
        if (p == n_) {
            resolve(false, p);
            return;
        }
        const QChar c = text_[p];
        if (isLineBreak(c) || (c == u'<' && opensMarkup(p)))
            return;
        resolve(!isBlankOrTab(c), p);
    }

    // The runs waiting are decided: the first is a blank when text stands
    // ahead of it too. upTo: the first unit not given its place yet.
    void resolve(bool textAhead, qsizetype upTo)
    {
        if (!pending_)
            return;
        pending_ = false;
        if (!textAhead)
            return;
        std::copy_backward(out_ + pendingOut_, out_ + length_, out_ + length_ + 1);
        out_[pendingOut_] = u' ';
        ++length_;
        if (positions_) {
            for (qsizetype k = pendingEnd_; k < upTo; ++k)
                ++(*positions_)[size_t(k)];
        }
    }

    // Whether the "<" at lt opens markup rather than standing in text.
    bool opensMarkup(qsizetype lt) const
    {
        if (lt + 1 >= n_)
            return false;
        const QChar next = text_[lt + 1];
        return isAsciiLetter(next) || next == u'/' || next == u'!' || next == u'?';
    }

    // Markup opens at lt (before its "<" is given its place). A tag is known
    // by its name at once: what it shows ahead of a waiting run decides it.
    void openMarkup(qsizetype lt)
    {
        settle(lt);
        openedAt_ = lt;
        const QChar next = text_[lt + 1];
        if (text_.mid(lt, 4) == QStringView(u"<!--")) {
            mode_ = Mode::Comment;  // shown as nothing: looked through
            return;
        }
        if (next == u'!' || next == u'?' || (next == u'/' && !(lt + 2 < n_ && isAsciiLetter(text_[lt + 2])))) {
            mode_ = Mode::Declaration;
            resolve(false, lt);
            return;
        }
        endTag_ = next == u'/';
        const qsizetype nameStart = lt + 1 + (endTag_ ? 1 : 0);
        qsizetype nameEnd = nameStart;
        while (nameEnd < n_ && !endsTagName(text_[nameEnd]))
            ++nameEnd;
        const QStringView name = text_.mid(nameStart, nameEnd - nameStart);
        kind_ = html::inlineKind(name);
        switch (kind_) {
        case html::InlineKind::Block:
            resolve(false, lt);
            break;
        case html::InlineKind::Phrasing:
            break;
        case html::InlineKind::Box:
            // Its start tag shows the box ahead; its end tag is met from inside.
            resolve(!endTag_, lt);
            break;
        case html::InlineKind::Atom:
            resolve(true, lt);
            break;
        }
        rawName_ = !endTag_ && html::isRawTextElement(name) ? name : QStringView();
        mode_ = Mode::Tag;
        quote_ = 0;
        afterEquals_ = false;
    }

    // A character inside a tag, after it is given its place. A quoted
    // attribute value may hold ">".
    void stepTag(qsizetype i, QChar c)
    {
        if (quote_ != 0) {
            if (c.unicode() == quote_)
                quote_ = 0;
            return;
        }
        if (c == u'>') {
            closeTag(i);
        } else if ((c == u'"' || c == u'\'') && afterEquals_) {
            quote_ = c.unicode();
            afterEquals_ = false;
        } else if (c == u'=') {
            afterEquals_ = true;
        } else if (!c.isSpace()) {
            afterEquals_ = false;
        }
    }

    // The tag closes at i: what it leaves behind. A box's start tag leaves
    // the reading point inside the box, where nothing of the line stands.
    void closeTag(qsizetype i)
    {
        switch (kind_) {
        case html::InlineKind::Block:
            textBehind_ = false;
            break;
        case html::InlineKind::Phrasing:
            break;
        case html::InlineKind::Box:
            textBehind_ = endTag_;
            break;
        case html::InlineKind::Atom:
            textBehind_ = true;
            break;
        }
        if (!rawName_.isEmpty() && text_[i - 1] != u'/') {
            mode_ = Mode::RawText;
            rawStart_ = i + 1;
            known_ = i + 1;
            return;
        }
        closeMarkup(i);
    }

    void closeMarkup(qsizetype i)
    {
        mode_ = Mode::Text;
        known_ = i + 1;
        decideAhead(i + 1);
    }

    // "-->" ends a comment, and so do "--!>" and, right after "<!--", ">" and "->".
    bool commentEndsAt(qsizetype i) const
    {
        const qsizetype body = openedAt_ + 4;
        if (i - 2 >= body - 2 && text_[i - 1] == u'-' && text_[i - 2] == u'-')
            return true;
        return i - 3 >= body && text_[i - 1] == u'!' && text_[i - 2] == u'-' && text_[i - 3] == u'-';
    }

    // Whether the end tag of the raw text's element begins at p.
    bool endsRawText(qsizetype p) const
    {
        const qsizetype nameEnd = p + 2 + rawName_.size();
        if (nameEnd > n_ || text_[p] != u'<' || text_[p + 1] != u'/')
            return false;
        if (text_.mid(p + 2, rawName_.size()).compare(rawName_, Qt::CaseInsensitive) != 0)
            return false;
        return nameEnd == n_ || endsTagName(text_[nameEnd]);
    }

    const QStringView text_;
    const qsizetype n_;
    std::vector<qint32>* const positions_;
    std::vector<quint8>* const readAs_;
    QChar* out_ = nullptr;
    qsizetype length_ = 0;

    Mode mode_ = Mode::Text;
    bool textBehind_ = false;    // the text's start stands behind the first run
    qsizetype known_ = 0;        // textBehind_ holds for the point known_
    bool pending_ = false;       // runs wait for what stands ahead of them
    qsizetype pendingOut_ = 0;   // where the first of them would put its blank
    qsizetype pendingEnd_ = 0;   // the unit after the first of them

    qsizetype openedAt_ = 0;     // the "<" of the open markup
    html::InlineKind kind_ = html::InlineKind::Block;  // the open tag's element
    bool endTag_ = false;        // the open tag is an end tag
    bool afterEquals_ = false;   // an attribute value may start here
    char16_t quote_ = 0;         // the quote of the attribute value inside, or 0
    QStringView rawName_;        // the open start tag's element, when its text is raw
    qsizetype rawStart_ = 0;     // where the raw text begins
};

QString normalizeLineBreaks(QStringView text, std::vector<qint32>* positions, std::vector<quint8>* readAs)
{
    return PageText(text, positions, readAs).normalize();
}

}  // namespace

QString Transformations::NormalizeText(const QString& text, std::vector<qint32>* positions,
                                       std::vector<quint8>* readAs) const
{
    GM_TRY {
        QString normalized = normalizeLineBreaks(text, positions, readAs);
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
