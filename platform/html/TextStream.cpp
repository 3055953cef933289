#include "platform/html/TextStream.h"

#include <QHash>
#include <QSet>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <atomic>

#include "platform/html/HtmlDocument.h"

namespace html {

namespace {

bool isAsciiSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

const QSet<QString>& excludedElements()
{
    static const QSet<QString> names{"head", "title", "script", "style", "noscript", "template", "textarea",
                                     "select"};
    return names;
}

const QSet<QString>& preformattedElements()
{
    static const QSet<QString> names{"pre", "listing", "plaintext"};
    return names;
}

// Whether an element starts a block of its own in the stream. What an svg
// or math element holds is drawn as part of that one box within the line,
// whatever its elements are named.
bool startsBlock(const HtmlDocument& document, const HtmlNode& node, const QString& name)
{
    return document.nodes()[size_t(node.index())].ns == 0 && isBlockElement(name);
}

// ---- The word boundaries, read in pieces ----
//
// The word-boundary finder decides each boundary by the word rules, whose
// state after a character is that character's word-break class (a run of
// the classes Extend, Format and ZWJ is passed over; a regional indicator
// pairs with the one before it), and by the script run the character stands
// in: the finder splits the text into runs of one script, characters of the
// common and inherited scripts (digits, punctuation, symbols, blanks, marks,
// joiners) and marks of any script joining the run before them, those at
// the start the first run, and segments each run of Thai by a dictionary
// (libthai) instead of the rules. The dictionary's cost grows much faster
// than the run it is given: one Thai paragraph of 2 MB without a blank takes
// it a minute and a half. So the finder reads the text in pieces of at most
// kWordPieceMost units, each cut where the cut is invisible: the pieces on
// both sides tell the whole text's boundaries, because the rules' state and
// the script runs there do not depend on what the piece before holds.
//
// The invisible cuts (WordCutScanner), on the whole text's script runs:
// - at a character that sets the rules' state of its own (a letter, digit,
//   symbol or space; not punctuation, which may look ahead, nor a character
//   the rules pass over; a regional indicator only at an even count from the
//   start of its run of indicators) in a run of a script the finder does not
//   segment by dictionary: the piece before reads through the character, the
//   next starts at it. A next piece that starts with a character of no
//   script of its own starts with a Latin letter before it, so that the
//   characters that follow join a run the dictionary does not read, as in
//   the whole text;
// - at a letter or digit that starts a run of a dictionary-segmented script
//   after a run of another: both sides see the run start there;
// - within a run of such a script, after white space and before a letter or
//   digit of the run, where the dictionary breaks (not before the signs ฯ
//   and ๆ, which it joins to the word before the blank, nor after an
//   opening bracket): the dictionary reads no further than the white space
//   on either side.
// A piece with no invisible cut within kWordPieceMost units runs on to the
// next one when the whole text's run there is not dictionary-segmented (the
// rules cost the same per unit in any piece), and is cut at the bound
// otherwise (a forced cut): the piece before reads kCutContext units past
// the cut, and the next reads from kCutContext to 2 * kCutContext units
// before it, after a letter of the run's script, so that what it reads
// stands in a run of that script as in the whole text.
//
// So the word stops are the whole text's on every text, with one
// exception: a run of a dictionary-segmented script (with the common
// characters and marks it holds) longer than kWordPieceMost units with no
// blank before one of its letters or digits is cut by force. Both sides of
// a forced cut read past it (kCutContext units, or to the text's or the
// piece's edge) in a run of its script, so a boundary there differs from the
// whole text's only where the dictionary's choice turns on text farther away
// than that: in a run of Thai letters a word or two next to the cut (the
// tests find them in groups no wider than 2 * kCutContext, a piece apart);
// among the digits, punctuation, blanks and marks such a run holds, none. The scripts counted as
// dictionary-segmented are Thai, Lao, Khmer and Myanmar (the finder here
// segments Thai alone; the others are held to the same cuts so that a
// finder that segments them keeps its stops too).
constexpr qsizetype kWordPieceMost = 4096;
constexpr qsizetype kCutContext = 64;

bool segmentedByDictionary(QChar::Script script)
{
    switch (script) {
    case QChar::Script_Thai:
    case QChar::Script_Lao:
    case QChar::Script_Khmer:
    case QChar::Script_Myanmar:
        return true;
    default:
        return false;
    }
}

// The letter a piece that starts after a forced cut reads first, so that
// what follows it joins a run of script as it does in the whole text.
QChar anchorLetterOf(QChar::Script script)
{
    switch (script) {
    case QChar::Script_Thai:
        return QChar(0x0E01);
    case QChar::Script_Lao:
        return QChar(0x0E81);
    case QChar::Script_Khmer:
        return QChar(0x1780);
    case QChar::Script_Myanmar:
        return QChar(0x1000);
    default:
        return QLatin1Char('a');
    }
}

// Unknown, inherited and common characters join the run they stand in.
bool hasScriptOfItsOwn(QChar::Script script)
{
    return script > QChar::Script_Common;
}

// A mark (of any script) joins the script run of the character before it.
bool isMark(QChar::Category category)
{
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

bool isRegionalIndicator(char32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// Whether the word rules pass over c as if it were not there: whether its
// word-break class is Extend, Format or ZWJ as the finder has them. The
// general category does not tell it (U+200B is a format character of class
// Other, after which regional indicators pair afresh), so the finder itself
// is asked, once per code point and process: after "a!" (a Latin letter
// keeps a mark of any script out of a run the dictionary reads; '!' is of
// class Other) the rules break before every character but those they pass
// over. Cells are atomic: a stream may be built on a reading thread.
bool isPassedOver(char32_t c)
{
    if (c < 0x80)
        return false;  // no ASCII character is of those classes
    constexpr char32_t kCodePoints = 0x110000;
    // Two bits a code point: 0 not asked yet, 1 passed over, 2 not.
    static const std::unique_ptr<std::atomic<quint8>[]> cells(new std::atomic<quint8>[kCodePoints / 4]());
    if (c >= kCodePoints)
        return false;
    std::atomic<quint8>& cell = cells[c / 4];
    const int shift = int(c % 4) * 2;
    quint8 state = quint8((cell.load(std::memory_order_relaxed) >> shift) & 3);
    if (state == 0) {
        QString probe = QStringLiteral("a!");
        if (QChar::requiresSurrogates(c)) {
            probe.append(QChar(QChar::highSurrogate(c)));
            probe.append(QChar(QChar::lowSurrogate(c)));
        } else {
            probe.append(QChar(char16_t(c)));
        }
        QTextBoundaryFinder finder(QTextBoundaryFinder::Word, probe);
        finder.setPosition(2);
        state = finder.isAtBoundary() ? 2 : 1;
        cell.fetch_or(quint8(state << shift), std::memory_order_relaxed);
    }
    return state == 1;
}

// Whether the rules' state after c is c's class whatever stood before it,
// and no rule reads past c from a place before it nor from c itself:
// punctuation (and the fraction slash) may join what stands on both sides
// and looks ahead; marks, joiners and format characters attach to what
// stands before them.
bool setsWordState(char32_t c, QChar::Category category)
{
    switch (category) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Other:
    case QChar::Separator_Space:
        return !isPassedOver(c);
    case QChar::Symbol_Math:
        return c != 0x2044;
    default:
        return false;
    }
}

bool isLetterOrDigit(QChar::Category category)
{
    return category == QChar::Letter_Uppercase || category == QChar::Letter_Lowercase ||
           category == QChar::Letter_Titlecase || category == QChar::Letter_Other ||
           category == QChar::Number_DecimalDigit;
}

// Whether the dictionary breaks before c (a letter or digit of its run)
// after blanks that follow before, as it does unless before opens a
// bracket, or is a currency or plus sign before a digit; a vertical line
// counts as a blank to it, and a line break among the blanks always
// breaks. ฯ and ๆ never start a word.
bool dictionaryBreaksAfterBlanks(QChar before, bool lineBreakAmongBlanks, char32_t c, QChar::Category category)
{
    if (c == 0x0E2F || c == 0x0E46 || c == 0x0EAF || c == 0x0EC6)
        return false;
    if (lineBreakAmongBlanks)
        return true;
    const char16_t b = before.unicode();
    if (b == u'(' || b == u'[' || b == u'{' || b == u'|')
        return false;
    return !(category == QChar::Number_DecimalDigit && (b == u'$' || b == u'+' || b == u'\\' || b == 0x0E3F));
}

// One cut: the piece before reads [its begin, readEnd) and tells the
// boundaries up to at; the next reads from nextBegin (after anchor, when
// there is one) and tells those after at.
struct WordCut {
    qsizetype at = -1;
    qsizetype readEnd = 0;
    qsizetype nextBegin = 0;
    QChar anchor;  // null: none
    bool valid() const { return at >= 0; }
};

// Walks the whole text by code points, keeping what the finder over the
// whole text knows at each: the script of the run it stands in and the
// count of regional indicators before it in their run; tells whether a cut
// is invisible there.
class WordCutScanner {
public:
    explicit WordCutScanner(const QString& text) : text_(text)
    {
        // Characters before the first one with a script of its own join
        // its run.
        for (qsizetype i = 0; i < text.size();) {
            const QChar::Script s = QChar::script(codePointAt(i));
            if (hasScriptOfItsOwn(s)) {
                run_ = s;
                break;
            }
            i += codePointLength(i);
        }
        load();
    }

    qsizetype pos() const { return pos_; }
    bool atEnd() const { return pos_ >= text_.size(); }
    // The script of the run before pos().
    QChar::Script run() const { return run_; }
    // Whether the run before pos() is one the dictionary segments.
    bool inDictionaryRun() const { return segmentedByDictionary(run_); }
    // Whether a forced cut may fall before pos(): not inside a cluster.
    bool mayForceHere() const { return !passedOver_ && !isMark(category_); }

    // The invisible cut before (or at) the character at pos(), if any.
    WordCut cutHere() const
    {
        const qsizetype i = pos_;
        if (segmentedByDictionary(script_)) {
            if (!isLetterOrDigit(category_))
                return {};
            if (run_ != script_)
                return {i, i + length_, i, QChar()};
            if (i > 0 && isAsciiSpace(text_[i - 1]) &&
                dictionaryBreaksAfterBlanks(beforeBlanks_, lineBreakAmongBlanks_, c_, category_))
                return {i, i, i, QChar()};
            return {};
        }
        if (!setsWordState(c_, category_) || (isRegionalIndicator(c_) && regionalIndicators_ % 2 != 0))
            return {};
        const bool ownScript = hasScriptOfItsOwn(script_);
        if (!ownScript && segmentedByDictionary(run_))
            return {};
        return {i, i + length_, i, ownScript ? QChar() : QLatin1Char('a')};
    }

    void advance()
    {
        if (isRegionalIndicator(c_))
            ++regionalIndicators_;
        else if (!passedOver_)
            regionalIndicators_ = 0;
        if (hasScriptOfItsOwn(script_) && script_ != run_ && !isMark(category_))
            run_ = script_;
        if (!isAsciiSpace(text_[pos_])) {
            beforeBlanks_ = text_[pos_ + length_ - 1];
            lineBreakAmongBlanks_ = false;
        } else if (text_[pos_] != u' ' && text_[pos_] != u'\t') {
            lineBreakAmongBlanks_ = true;
        }
        pos_ += length_;
        load();
    }

private:
    char32_t codePointAt(qsizetype i) const
    {
        const QChar c = text_[i];
        if (c.isHighSurrogate() && i + 1 < text_.size() && text_[i + 1].isLowSurrogate())
            return QChar::surrogateToUcs4(c, text_[i + 1]);
        return c.unicode();
    }
    qsizetype codePointLength(qsizetype i) const
    {
        return text_[i].isHighSurrogate() && i + 1 < text_.size() && text_[i + 1].isLowSurrogate() ? 2 : 1;
    }
    void load()
    {
        if (atEnd())
            return;
        const char16_t unit = text_[pos_].unicode();
        if (unit < 0x80) {
            // Most of a page: looked up once per process.
            static const auto ascii = [] {
                std::array<std::pair<QChar::Category, QChar::Script>, 0x80> table{};
                for (char32_t c = 0; c < 0x80; ++c)
                    table[c] = {QChar::category(c), QChar::script(c)};
                return table;
            }();
            c_ = unit;
            length_ = 1;
            category_ = ascii[unit].first;
            script_ = ascii[unit].second;
            passedOver_ = false;
            return;
        }
        c_ = codePointAt(pos_);
        length_ = codePointLength(pos_);
        category_ = QChar::category(c_);
        script_ = QChar::script(c_);
        passedOver_ = isPassedOver(c_);
    }

    const QString& text_;
    qsizetype pos_ = 0;
    QChar::Script run_ = QChar::Script_Common;
    qsizetype regionalIndicators_ = 0;
    // The last unit before the white space that ends at pos_, and whether
    // that white space holds a line break.
    QChar beforeBlanks_;
    bool lineBreakAmongBlanks_ = false;
    // The character at pos_.
    char32_t c_ = 0;
    qsizetype length_ = 1;
    QChar::Category category_ = QChar::Other_NotAssigned;
    QChar::Script script_ = QChar::Script_Common;
    bool passedOver_ = false;  // the rules pass over it
};

// Runs the finder over pieces of one text, with the buffers they share.
class WordPieceReader {
public:
    explicit WordPieceReader(const QString& text) : text_(text) {}

    // Calls boundary(offset) for each boundary of [begin, readEnd), read
    // after anchor when it is not null, in (after, upTo].
    template <class Boundary>
    void read(qsizetype begin, qsizetype readEnd, QChar anchor, qsizetype after, qsizetype upTo, Boundary& boundary)
    {
        const QChar* chars = text_.constData() + begin;
        qsizetype length = readEnd - begin;
        qsizetype shift = 0;
        if (!anchor.isNull()) {
            anchoredText_.resize(0);
            anchoredText_.append(anchor);
            anchoredText_.append(QStringView(text_).sliced(begin, length));
            chars = anchoredText_.constData();
            length = anchoredText_.size();
            shift = 1;
        }
        if (qsizetype(attributes_.size()) < length + 1)
            attributes_.resize(size_t(length) + 1);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Word, chars, length, attributes_.data(),
                                   qsizetype(attributes_.size()));
        for (qsizetype b = finder.toNextBoundary(); b > 0; b = finder.toNextBoundary()) {
            const qsizetype at = begin + b - shift;
            if (at > upTo)
                break;
            if (at > after)
                boundary(at);
        }
    }

private:
    const QString& text_;
    std::vector<uchar> attributes_;  // one per unit read and one more
    QString anchoredText_;
};

// The cut at kWordPieceMost for a piece with no invisible cut in a
// dictionary run: at `at`, a place after the last one told, in a run of
// script `run`; the next piece starts up to 2 * kCutContext units before at
// (after the cluster's start where it lies that near), never before the
// piece's own begin, and reads a letter of the run first.
WordCut forcedCut(const QString& text, qsizetype begin, qsizetype at, QChar::Script run)
{
    WordCut cut;
    cut.at = at;
    cut.readEnd = std::min(text.size(), at + kCutContext);
    if (cut.readEnd < text.size() && text[cut.readEnd].isLowSurrogate())
        ++cut.readEnd;
    const qsizetype earliest = std::max(begin, at - 2 * kCutContext);
    cut.nextBegin = std::max(begin, at - kCutContext);
    while (cut.nextBegin > earliest && (text[cut.nextBegin].isLowSurrogate() || isMark(text[cut.nextBegin].category())))
        --cut.nextBegin;
    cut.anchor = anchorLetterOf(run);
    return cut;
}

// Calls boundary(offset) for every word boundary after the start of text,
// its end included, in order: the boundaries of one finder over the whole
// text, read in pieces (see above).
//
// The loop advances and reads each unit a bounded number of times: with
// begin <= told <= scan.pos() throughout, every cut has told < at (so the
// boundaries told move on) and at - 2 * kCutContext <= nextBegin <= at (so
// told - begin <= 2 * kCutContext after a cut), and a piece is cut only once
// scan.pos() - begin > kWordPieceMost, so that at most three cuts fall while
// the scanner stands on one place and the next falls kWordPieceMost -
// 2 * kCutContext units further on. A piece reads from begin to at most
// kCutContext units past its cut: O(n) units in all for a text of n units.
template <class Boundary>
void forEachWordBoundary(const QString& text, Boundary&& boundary)
{
    WordPieceReader reader(text);
    WordCutScanner scan(text);
    qsizetype begin = 0;       // where the piece being found starts reading
    QChar anchor;              // what it reads first (null: nothing)
    qsizetype told = 0;        // the boundaries up to here are told
    WordCut last;              // the last invisible cut after told
    qsizetype forceable = -1;  // the last place a forced cut may fall
    QChar::Script forceableRun = QChar::Script_Common;  // the run before it
    while (!scan.atEnd()) {
        if (scan.pos() - begin > kWordPieceMost && (last.valid() || scan.inDictionaryRun())) {
            // told < scan.pos() here: told - begin <= 2 * kCutContext.
            const WordCut cut = last.valid()       ? last
                                : forceable > told ? forcedCut(text, begin, forceable, forceableRun)
                                                   : forcedCut(text, begin, scan.pos(), scan.run());
            reader.read(begin, cut.readEnd, anchor, told, cut.at, boundary);
            begin = cut.nextBegin;
            anchor = cut.anchor;
            told = cut.at;
            last = {};
            continue;
        }
        const WordCut cut = scan.cutHere();
        if (cut.valid() && cut.at > told)
            last = cut;
        if (scan.mayForceHere()) {
            forceable = scan.pos();
            forceableRun = scan.run();
        }
        scan.advance();
    }
    reader.read(begin, text.size(), anchor, told, text.size(), boundary);
}

// The cache of streams, one per live document.
struct CacheEntry {
    std::weak_ptr<const HtmlDocument> document;
    std::shared_ptr<const TextStream> stream;
};

QHash<const HtmlDocument*, CacheEntry>& cache()
{
    static QHash<const HtmlDocument*, CacheEntry> entries;
    return entries;
}

// Builds units from the walk: blanks wait until the next item decides
// whether they stay (a blank next to a break or at an end is dropped).
class Builder {
public:
    explicit Builder(std::vector<TextStream::Unit>& units, QString& text, std::vector<qint32>& breaks)
        : units_(units), text_(text), breaks_(breaks)
    {
    }

    void character(qint32 rBegin, qint32 rEnd, QStringView chars)
    {
        commitBlank();
        units_.push_back({rBegin, rEnd, qint32(text_.size()), false, false});
        text_.append(chars);
        lastWasBlank_ = false;
    }

    // A blank waits for the next character; after a blank, a break or at the
    // start it is dropped at once.
    void blank(qint32 rBegin, qint32 rEnd)
    {
        if (pending_ || lastWasBlank_ || atBreakOrStart())
            return;
        pending_ = true;
        pendingBegin_ = rBegin;
        pendingEnd_ = rEnd;
    }

    void breakHere()
    {
        pending_ = false;
        const qint32 at = qint32(units_.size());
        if (breaks_.empty() || breaks_.back() != at)
            breaks_.push_back(at);
    }

    void finish() { pending_ = false; }

    // A pending blank's place, for the markup classes.
    bool pendingBlank(qint32& begin, qint32& end) const
    {
        begin = pendingBegin_;
        end = pendingEnd_;
        return pending_;
    }

private:
    bool atBreakOrStart() const
    {
        return units_.empty() || (!breaks_.empty() && breaks_.back() == qint32(units_.size()));
    }

    void commitBlank()
    {
        if (!pending_)
            return;
        pending_ = false;
        units_.push_back({pendingBegin_, pendingEnd_, qint32(text_.size()), true, false});
        text_.append(u' ');
        lastWasBlank_ = true;
    }

    std::vector<TextStream::Unit>& units_;
    QString& text_;
    std::vector<qint32>& breaks_;
    bool pending_ = false;
    qint32 pendingBegin_ = 0;
    qint32 pendingEnd_ = 0;
    bool lastWasBlank_ = false;
};

}  // namespace

std::shared_ptr<const TextStream> TextStream::of(const std::shared_ptr<const HtmlDocument>& document)
{
    auto& entries = cache();
    const auto it = entries.constFind(document.get());
    if (it != entries.constEnd() && !it->document.expired() && it->document.lock() == document)
        return it->stream;
    // Forget the streams of documents that are gone.
    for (auto e = entries.begin(); e != entries.end();) {
        if (e->document.expired())
            e = entries.erase(e);
        else
            ++e;
    }
    auto stream = std::make_shared<const TextStream>(*document);
    entries.insert(document.get(), CacheEntry{document, stream});
    return stream;
}

TextStream::TextStream(const HtmlDocument& document)
{
    serialization_ = document.serialization();
    const QString& r = serialization_;
    for (qint32 i = 0; i < qint32(r.size());) {
        qint32 e = i;
        while (e < qint32(r.size()) && (r[e] == u'\r' || r[e] == u'\n'))
            ++e;
        if (e - i >= 2)
            breakRuns_.emplace_back(i, e);
        i = std::max(e, i + 1);
    }
    // Every character of R starts as absorbable markup from both sides; the
    // walk marks start tags, end tags and units.
    markupClass_.assign(size_t(r.size()), quint8(kLeft | kRight));
    const auto mark = [this](qint32 begin, qint32 end, quint8 cls) {
        for (qint32 i = std::max(0, begin); i < end && i < qint32(markupClass_.size()); ++i)
            markupClass_[size_t(i)] = cls;
    };

    std::vector<qint32> breaks;
    Builder builder(units_, text_, breaks);

    struct Frame {
        HtmlNode node;
        bool entered;
    };
    // Iterative walk: a page nested 20,000 deep must not grow the stack.
    std::vector<Frame> stack;
    const HtmlElement root = document.documentElement();
    if (!root.isNull())
        stack.push_back({root, false});
    int excluded = 0;     // open excluded elements
    int preformatted = 0; // open pre, listing, plaintext
    int inBody = 0;       // open body elements
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const HtmlNode node = frame.node;
        if (node.nodeType() != HtmlNode::Type::Element) {
            stack.pop_back();
            const SerialSpan span = node.serialSpan();
            if (node.nodeType() == HtmlNode::Type::Comment || excluded > 0 || inBody == 0)
                continue;  // stays absorbable markup
            // A text node of the stream: map each character to its place in R.
            const QString data = node.data();
            // Text the serializer writes verbatim (xmp, plaintext) has no escapes.
            const qint32 parent = document.nodes()[size_t(node.index())].parent;
            const bool verbatim = parent >= 0 && (document.nodes()[size_t(parent)].flags & HtmlDocument::kVerbatim);
            qint32 at = span.start;
            qsizetype i = 0;
            while (i < data.size()) {
                const qint32 begin = at;
                qsizetype take = 1;
                if (data[i].isHighSurrogate() && i + 1 < data.size() && data[i + 1].isLowSurrogate())
                    take = 2;
                if (!verbatim && at < span.end && r[at] == u'&') {
                    // An escape belongs wholly to its character; the search
                    // stays within the node's own text.
                    const qsizetype semi = QStringView(r).first(span.end).indexOf(u';', at);
                    at = semi < 0 ? at + 1 : qint32(semi + 1);
                } else {
                    at += qint32(take);
                }
                if (preformatted == 0 && isAsciiSpace(data[i])) {
                    // A run of white space becomes one blank covering the run.
                    qsizetype j = i + 1;
                    qint32 runEnd = at;
                    // ASCII white space is never escaped: one R character each.
                    while (j < data.size() && isAsciiSpace(data[j])) {
                        ++runEnd;
                        ++j;
                    }
                    builder.blank(begin, runEnd);
                    at = runEnd;
                    i = j;
                    continue;
                }
                builder.character(begin, at, QStringView(data).mid(i, take));
                mark(begin, at, 0);
                i += take;
            }
            continue;
        }
        const HtmlElement element(node);
        const QString name = element.localName();
        const SerialSpan span = node.serialSpan();
        if (!frame.entered) {
            frame.entered = true;
            mark(span.start, span.startTagEnd, kLeft);
            spans_.push_back({span.start, span.startTagEnd, span.endTagStart, span.end});
            if (name == QLatin1String("body"))
                ++inBody;
            if (excluded > 0 || excludedElements().contains(name)) {
                ++excluded;
            } else if (inBody > 0) {
                if (preformattedElements().contains(name))
                    ++preformatted;
                if (startsBlock(document, node, name) || name == QLatin1String("br"))
                    builder.breakHere();
            }
            // Children in document order: push them reversed.
            std::vector<HtmlNode> children;
            for (HtmlNode child = node.firstChild(); !child.isNull(); child = child.nextSibling())
                children.push_back(child);
            for (auto c = children.rbegin(); c != children.rend(); ++c)
                stack.push_back({*c, false});
            continue;
        }
        stack.pop_back();
        mark(span.endTagStart, span.end, kRight);
        if (excluded > 0) {
            --excluded;
        } else if (inBody > 0) {
            if (startsBlock(document, node, name))
                builder.breakHere();
            if (preformattedElements().contains(name))
                --preformatted;
        }
        if (name == QLatin1String("body"))
            --inBody;
    }
    builder.finish();
    // Blanks that joined the stream are units: not absorbable. Each reads
    // its run once here, so that a range's edge on it costs nothing more.
    for (Unit& u : units_) {
        mark(u.rBegin, u.rEnd, 0);
        if (u.blank) {
            const QStringView run = QStringView(r).sliced(u.rBegin, u.rEnd - u.rBegin);
            u.lineBreaks = std::all_of(run.begin(), run.end(), [](QChar c) { return c == u'\r' || c == u'\n'; });
        }
    }
    for (qint32 i = 0; i < qint32(spans_.size()); ++i) {
        const auto& sp = spans_[size_t(i)];
        if (sp[0] < 0 || sp[1] <= sp[0])
            continue;
        byStartTagEnd_.push_back({sp[1], i});
    }
    std::sort(byStartTagEnd_.begin(), byStartTagEnd_.end());

    // Word stops: the ends, every break, and each word boundary whose unit is no blank.
    std::vector<qint32> stops{0, size()};
    stops.insert(stops.end(), breaks.begin(), breaks.end());
    std::vector<qint32> unitAtOffset(size_t(text_.size()) + 1, -1);
    for (qint32 u = 0; u < size(); ++u)
        unitAtOffset[size_t(units_[size_t(u)].textBegin)] = u;
    forEachWordBoundary(text_, [&](qsizetype offset) {
        if (offset >= text_.size())
            return;
        const qint32 u = unitAtOffset[size_t(offset)];
        // A word starts at a boundary whose unit is no white space (a
        // collapsed blank, or a space kept in pre).
        if (u >= 0 && !units_[size_t(u)].blank && !isAsciiSpace(text_[offset]))
            stops.push_back(u);
    });
    std::sort(stops.begin(), stops.end());
    stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
    stops_ = std::move(stops);
}

std::vector<qsizetype> TextStream::wordBoundaries(const QString& text)
{
    std::vector<qsizetype> boundaries;
    forEachWordBoundary(text, [&](qsizetype offset) { boundaries.push_back(offset); });
    return boundaries;
}

QString TextStream::text(qint32 from, qint32 to) const
{
    if (from >= to)
        return QString();
    const qint32 begin = units_[size_t(from)].textBegin;
    const qint32 end = to < size() ? units_[size_t(to)].textBegin : qint32(text_.size());
    return text_.mid(begin, end - begin);
}

qint32 TextStream::moveCharacters(qint32& point, qint32 count) const
{
    const qint32 target = qint32(std::clamp<qint64>(qint64(point) + count, 0, size()));
    const qint32 moved = target - point;
    point = target;
    return moved;
}

qint32 TextStream::moveWords(qint32& point, qint32 count) const
{
    if (count > 0) {
        // The next stop strictly after the point is the first step.
        const qint64 first = std::upper_bound(stops_.begin(), stops_.end(), point) - stops_.begin();
        const qint64 available = qint64(stops_.size()) - first;
        const qint64 steps = std::min<qint64>(count, available);
        if (steps > 0)
            point = stops_[size_t(first + steps - 1)];
        return qint32(steps);
    }
    if (count < 0) {
        // The previous stop strictly before the point is the first step back.
        const qint64 before = std::lower_bound(stops_.begin(), stops_.end(), point) - stops_.begin();
        const qint64 steps = std::min<qint64>(-qint64(count), before);
        if (steps > 0)
            point = stops_[size_t(before - steps)];
        return -qint32(steps);
    }
    return 0;
}

void TextStream::htmlSpan(qint32 from, qint32 to, qint32& begin, qint32& end) const
{
    if (from >= to) {
        begin = end = from < size() ? units_[size_t(from)].rBegin : qint32(serialization_.size());
        return;
    }
    begin = units_[size_t(from)].rBegin;
    end = units_[size_t(to - 1)].rEnd;
    // A blank that is a run of line breaks in R is one blank or nothing in
    // the page text by what stands beyond the inline tags and comments
    // around it, which a slice ending in that markup would not show: at
    // such an edge the HTML takes in no markup, and the run, standing at
    // the slice's edge, is taken out as the edge of a line.
    if (!units_[size_t(to - 1)].lineBreaks) {
        while (end < qint32(markupClass_.size()) && (markupClass_[size_t(end)] & kRight))
            ++end;
    }
    // On the left only the start tags of elements that end inside the
    // range: a tag of an element around the whole range (the table and
    // body of a selected row) stays out. So a row selected from its first
    // cell's text to its last cell's begins with its own start tags,
    // wherever the row stands in its table. Each step moves begin left.
    if (!units_[size_t(from)].lineBreaks) {
        while (begin > 0 && (markupClass_[size_t(begin - 1)] & kLeft)) {
            const auto it =
                std::lower_bound(byStartTagEnd_.begin(), byStartTagEnd_.end(), std::make_pair(begin, qint32(-1)));
            if (it == byStartTagEnd_.end() || it->first != begin) {
                --begin;  // no start tag ends here: absorbable as before
                continue;
            }
            const auto& element = spans_[size_t(it->second)];
            if (element[3] > end || element[0] >= begin)
                break;
            begin = element[0];
        }
    }
    // An edge never falls inside a run of line breaks: one inside moves to
    // the run's start (begin) or past its end (end), found in O(log runs),
    // so that edges moved a character at a time across a long run (each a
    // line of <pre>) do not each walk it.
    if (const auto* run = runAround(begin))
        begin = run->first;
    if (const auto* run = runAround(end))
        end = run->second;
}

const std::pair<qint32, qint32>* TextStream::runAround(qint32 i) const
{
    auto it = std::upper_bound(breakRuns_.begin(), breakRuns_.end(), i,
                               [](qint32 at, const std::pair<qint32, qint32>& run) { return at < run.first; });
    if (it == breakRuns_.begin())
        return nullptr;
    --it;
    return i > it->first && i < it->second ? &*it : nullptr;
}

}  // namespace html
