#include "shared/design/TagCalculator.h"

#include "errors/ExceptionHandler.h"
#include "platform/runtime/Failure.h"
#include "shared/design/DesignErrors.h"
#include "shared/design/FoldedMatches.h"
#include "shared/model/TextSearch.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

qint64 g_labelledFindFailures = 0;

const QString kNotFoundText = QStringLiteral(
    "The selection contains data that is formatted inconsistently and could produce poor extraction results.  "
    "Try making a more granular selection or alternatively a expand the selection.");
const QString kNotUniqueText = QStringLiteral("Please make a larger selection in the Browser or Source Window.");
const QString kNoTagText = QStringLiteral("Problem finding tag that will work.  This shouldn't happen.");

// 1-based position of needle in text, 0 when absent (the engine's search,
// in one pass over the text: FoldedMatches::firstTwo).
qint32 instr1(QStringView text, QStringView needle)
{
    return FoldedMatches::firstTwo(text, needle, 1).first + 1;
}

// Where each prefix of a text's tail text[from..] first occurs in the text,
// found as the engine's search finds it (FoldedMatches): for every length,
// the least place whose agreement with the tail reaches it. A candidate
// that opens inside a pair is not found at its own place, so every place is
// kept, not only those before it. Built in O(n); each answer O(1).
class PrefixOccurrences {
public:
    PrefixOccurrences(QStringView text, qint32 from)
    {
        const std::vector<qint32> agreement = FoldedMatches::prefixAgreement(text, text.mid(from));
        const qint32 none = qint32(text.size());
        first_.assign(size_t(text.size() - from) + 1, none);
        for (qint32 i = qint32(agreement.size()) - 1; i >= 0; --i)
            first_[size_t(agreement[size_t(i)])] = i;
        for (qint32 len = qint32(first_.size()) - 2; len >= 0; --len)
            first_[size_t(len)] = std::min(first_[size_t(len)], first_[size_t(len) + 1]);
    }
    // The 0-based start of the first occurrence of the tail's first len
    // units (1 <= len <= the tail's length) that ends by viewEnd, or -1.
    qint32 first(qint32 len, qint32 viewEnd) const
    {
        const qint32 at = first_[size_t(len)];
        return at + len <= viewEnd ? at : -1;
    }

private:
    std::vector<qint32> first_;
};

}  // namespace

qint64 TagCalculator::labelledFindFailures() { return g_labelledFindFailures; }

qint32 TagCalculator::findSelectionCore(QStringView SrcText, QString& OuterSelection, qint32 InnerWithinOuter,
                                        Place& place)
{
    if (OuterSelection.isEmpty())
        return design::err::kSelectionNotFound;
    // Found at once, the place after the first is known from the same pass.
    FoldedMatches::Places places = FoldedMatches::firstTwo(SrcText, OuterSelection);
    qint32 pos = places.first + 1;
    qint32 dropped = 0;
    if (pos == 0) {
        // Trailing end tags the source lacks at that place.
        while (pos == 0) {
            const qsizetype lastLt = OuterSelection.lastIndexOf(u'<');
            const qsizetype lastClose = OuterSelection.lastIndexOf(u"</");
            if (lastClose < 0 || lastClose != lastLt)
                break;
            OuterSelection.truncate(lastClose);
            if (OuterSelection.isEmpty())
                return design::err::kSelectionNotFound;
            pos = instr1(SrcText, OuterSelection);
        }
        // Leading tags the source lacks.
        while (pos < 1 && OuterSelection.startsWith(u'<') && OuterSelection.contains(u'>')) {
            const qsizetype gt = OuterSelection.indexOf(u'>');
            dropped += qint32(gt + 1);
            OuterSelection.remove(0, gt + 1);
            if (OuterSelection.isEmpty())
                return design::err::kSelectionNotFound;
            pos = instr1(SrcText, OuterSelection);
        }
        while (OuterSelection.size() > 1 && pos == 0) {
            OuterSelection.chop(1);
            pos = instr1(SrcText, OuterSelection);
        }
        // Found or not is decided before the dropped tags are taken off.
        if (pos == 0)
            return design::err::kSelectionNotFound;
        pos -= dropped;
        if (InnerWithinOuter < dropped || pos + InnerWithinOuter < 1)
            return design::err::kSelectionNotFound;
        places = FoldedMatches::firstTwo(SrcText, OuterSelection);
    }
    if (places.second >= 0)
        return design::err::kSelectionNotUnique;
    place.OuterSelPos = pos;
    place.OuterSelLen = qint32(OuterSelection.size());
    place.InnerSelPos = pos + InnerWithinOuter;
    return 0;
}

void TagCalculator::raiseFindFailure(qint32 number, const QString& SrcText, const QString& OuterSelection,
                                     qint32 InnerWithinOuter)
{
    GM_TRY
    {
        ++g_labelledFindFailures;
        if (number == design::err::kSelectionNotUnique)
            throw Failure(number, QStringLiteral("FindSelection"), kNotUniqueText);
        if (number == design::err::kSelectionNotFound)
            throw Failure(number, QStringLiteral("TagCalculator.FindSelection"), kNotFoundText);
        raiseRuntime(number);
    }
    GM_CATCH("TagCalculator.FindSelection(SrcText,OuterSelection,InnerWithinOuter)", SrcText, OuterSelection,
             InnerWithinOuter)
}

TagCalculator::Place TagCalculator::FindSelection(const QString& SrcText, QString& OuterSelection,
                                                  qint32 InnerWithinOuter)
{
    if (OuterSelection.isEmpty())
        throw Failure(design::err::kSelectionNotFound, QStringLiteral("FindSelection"),
                      QStringLiteral("Please Make a selection."));
    const QString given = OuterSelection;
    Place place;
    const qint32 number = findSelectionCore(SrcText, OuterSelection, InnerWithinOuter, place);
    if (number != 0)
        raiseFindFailure(number, SrcText, given, InnerWithinOuter);
    return place;
}

TagCalculator::Tags TagCalculator::CalculateAttributeTags(const QString& Text, qint32 AttributePos,
                                                          qint32 AttribLen, bool AllowSpaces, qint32 PrevTagPos,
                                                          qint32 NextAttributePos, qint32 StartTagMinLength,
                                                          qint32 EndTagMinLength)
{
    GM_TRY
    {
        if (StartTagMinLength < 0 || EndTagMinLength < 0 || AttribLen < 1 || AttributePos <= PrevTagPos)
            raiseRuntime(5);
        const qint32 size = qint32(Text.size());
        if (NextAttributePos < 1)
            NextAttributePos = size;
        // The window holds Text's positions PrevTagPos + 1 .. NextAttributePos.
        const qint32 from = qBound(0, PrevTagPos, size);
        const qint32 to = qBound(from, NextAttributePos, size);
        const QStringView window = QStringView(Text).mid(from, to - from);
        const qint32 a = AttributePos - PrevTagPos;
        if (a > window.size())
            raiseRuntime(5);
        Tags tags;
        tags.StartTag = GetUniqueTagBeforeAttribute(window, a, AllowSpaces, StartTagMinLength).Tag;
        tags.EndTag = GetUniqueTagAfterAttribute(window, AttribLen, a, AllowSpaces, EndTagMinLength).Tag;
        return tags;
    }
    GM_CATCH("TagCalculator.CalculateAttributeTags(Text,AttributePos,AttribLen,AllowSpaces,PrevTagPos,"
             "NextAttributePos,StartTagMinLength,EndTagMinLength)",
             Text, AttributePos, AttribLen, AllowSpaces, PrevTagPos, NextAttributePos, StartTagMinLength,
             EndTagMinLength)
}

TagCalculator::Grown TagCalculator::GetUniqueTagBeforeAttribute(QStringView Text, qint32 AttributePos,
                                                                bool AllowSpaces, qint32 MinTagLength)
{
    GM_TRY
    {
        const qint32 a = AttributePos;
        const qint32 before = a - 1;  // characters of the window before the field
        qint32 m = MinTagLength;
        if (m >= a)
            m = a - 1;
        // The candidate's own place lies before the field, so its first
        // occurrence does too: the part before the field is all that is
        // searched. Every candidate ends at one place (the field, or the
        // last non-blank before it), so one table gives the first
        // occurrence of each, and the growth below is one pass.
        const QStringView head = Text.left(before);
        const bool trimmed = !AllowSpaces;
        qint32 blanksAfter = 0;  // the blanks ending head, trimmed off every candidate
        if (trimmed) {
            while (blanksAfter < before && head[before - 1 - blanksAfter] == u' ')
                ++blanksAfter;
        }
        const qint32 end = before - blanksAfter;
        std::optional<FoldedMatches::Suffixes> table;
        qint32 p = 0;
        qint32 from = 0;  // the candidate is head[from, to)
        qint32 to = 0;
        qint32 firstNonBlank = -1;  // trimmed: the first non-blank from the raw candidate's start
        qint32 k = m;
        for (;; ++k) {
            // take grows by one a turn: the raw candidate gains one character on its left.
            const qint32 take = qMin(k, before);
            from = before - take;
            to = before;
            if (trimmed) {
                if (firstNonBlank < 0) {
                    firstNonBlank = from;
                    while (firstNonBlank < end && head[firstNonBlank] == u' ')
                        ++firstNonBlank;
                } else if (from < end && head[from] != u' ') {
                    firstNonBlank = from;
                }
                from = firstNonBlank;
                to = end;
                if (from >= to)
                    from = to = end;
            }
            const qint32 size = to - from;
            // An empty candidate is found at the window's first character.
            if (size >= m) {
                if (size == 0) {
                    p = 1;
                } else {
                    if (!table)
                        table.emplace(head.left(to), head.left(to));
                    p = table->first(size) + 1;
                }
            }
            if (p >= a - k || take == before)
                break;
        }
        if (to - from < m || p != a - k)
            throw Failure(design::err::kNoTag, QStringLiteral("GetUniqueTagBeforeAttribute Method"), kNoTagText);
        Grown grown;
        grown.Tag = head.mid(from, to - from).toString();
        grown.TagPosition = p;
        grown.TagLength = to - from;
        return grown;
    }
    GM_CATCH("TagCalculator.GetUniqueTagBeforeAttribute(Text,AttributePos,AllowSpaces,MinTagLength)",
             Text.toString(), AttributePos, AllowSpaces, MinTagLength)
}

TagCalculator::Grown TagCalculator::GetUniqueTagAfterAttribute(QStringView Text, qint32 AttribLen,
                                                               qint32 AttributePos, bool AllowSpaces,
                                                               qint32 MinTagLength)
{
    GM_TRY
    {
        // F runs from the field's first character to the window's end.
        const QStringView f = Text.mid(AttributePos - 1);
        const qint32 n = qint32(f.size());
        const qint32 L = AttribLen;
        const qint32 after = qMax(0, n - L);  // characters of F after the field
        const qint32 m = MinTagLength;
        const bool trimmed = !AllowSpaces;
        // Every candidate starts at one place (the field's end, or the first
        // non-blank after it), so one table gives the first occurrence of
        // each. Only occurrences starting inside the field matter; the
        // candidate's own place bounds the first occurrence.
        qint32 start = qMin(L, n);
        if (trimmed) {
            while (start < n && f[start] == u' ')
                ++start;
        }
        std::optional<PrefixOccurrences> table;
        qint32 p = 0;
        qint32 from = 0;  // the candidate is f[from, to)
        qint32 to = 0;
        qint32 lastNonBlankEnd = -1;  // trimmed: the end of the raw candidate's last non-blank
        for (qint32 k = m;; ++k) {
            // take grows by one a turn: the raw candidate gains one character on its right.
            const qint32 take = qMin(k, after);
            const qint32 rawEnd = qMin(L + take, n);
            from = qMin(L, n);
            to = rawEnd;
            if (trimmed) {
                from = qMin(start, rawEnd);
                if (lastNonBlankEnd < 0) {
                    lastNonBlankEnd = rawEnd;
                    while (lastNonBlankEnd > from && f[lastNonBlankEnd - 1] == u' ')
                        --lastNonBlankEnd;
                } else if (rawEnd > from && f[rawEnd - 1] != u' ') {
                    lastNonBlankEnd = rawEnd;
                }
                to = lastNonBlankEnd;
                if (to <= from)
                    from = to = rawEnd;
            }
            const qint32 size = to - from;
            if (size >= m) {
                if (size == 0) {
                    p = rawEnd > 0 ? 1 : 0;
                } else {
                    if (!table)
                        table.emplace(f, from);
                    p = table->first(size, rawEnd) + 1;
                }
            }
            if (p > L || take == after)
                break;
        }
        if (to - from < m || p <= L)
            throw Failure(design::err::kNoTag, QStringLiteral("GetUniqueTagAfterAttribute Method"), kNoTagText);
        Grown grown;
        grown.Tag = f.mid(from, to - from).toString();
        grown.TagPosition = p;
        grown.TagLength = to - from;
        return grown;
    }
    GM_CATCH("TagCalculator.GetUniqueTagAfterAttribute(Text,AttribLen,AttributePos,AllowSpaces,MinTagLength)",
             Text.toString(), AttribLen, AttributePos, AllowSpaces, MinTagLength)
}
