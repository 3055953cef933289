#include "shared/design/TagCalculator.h"

#include "errors/ExceptionHandler.h"
#include "platform/runtime/Failure.h"
#include "shared/design/DesignErrors.h"
#include "shared/model/TextSearch.h"

namespace {

qint64 g_labelledFindFailures = 0;

const QString kNotFoundText = QStringLiteral(
    "The selection contains data that is formatted inconsistently and could produce poor extraction results.  "
    "Try making a more granular selection or alternatively a expand the selection.");
const QString kNotUniqueText = QStringLiteral("Please make a larger selection in the Browser or Source Window.");
const QString kNoTagText = QStringLiteral("Problem finding tag that will work.  This shouldn't happen.");

// 1-based position of needle in text, 0 when absent (the engine's search).
qint32 instr1(QStringView text, QStringView needle)
{
    return qint32(instrText(text, needle) + 1);
}

// Whether needle occurs more than once, overlapping occurrences included;
// stops at the second hit.
bool occursTwice(QStringView text, QStringView needle)
{
    const qsizetype first = instrText(text, needle);
    return first >= 0 && instrText(text, needle, first + 1) >= 0;
}

QStringView trimBlanks(QStringView s)
{
    while (!s.isEmpty() && s.front() == u' ')
        s = s.mid(1);
    while (!s.isEmpty() && s.back() == u' ')
        s.chop(1);
    return s;
}

}  // namespace

qint64 TagCalculator::labelledFindFailures() { return g_labelledFindFailures; }

qint32 TagCalculator::findSelectionCore(QStringView SrcText, QString& OuterSelection, qint32 InnerWithinOuter,
                                        Place& place)
{
    if (OuterSelection.isEmpty())
        return design::err::kSelectionNotFound;
    qint32 pos = instr1(SrcText, OuterSelection);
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
    }
    if (occursTwice(SrcText, OuterSelection))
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
        // occurrence does too: searching the part before the field suffices.
        const QStringView head = Text.left(before);
        qint32 p = 0;
        QStringView candidate;
        qint32 k = m;
        for (;; ++k) {
            const qint32 take = qMin(k, before);
            candidate = head.mid(before - take, take);
            if (!AllowSpaces)
                candidate = trimBlanks(candidate);
            // An empty candidate is found at the window's first character.
            if (candidate.size() >= m)
                p = candidate.isEmpty() ? 1 : instr1(head, candidate);
            if (p >= a - k || take == before)
                break;
        }
        if (candidate.size() < m || p != a - k)
            throw Failure(design::err::kNoTag, QStringLiteral("GetUniqueTagBeforeAttribute Method"), kNoTagText);
        Grown grown;
        grown.Tag = candidate.toString();
        grown.TagPosition = p;
        grown.TagLength = qint32(candidate.size());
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
        const qint32 L = AttribLen;
        const qint32 after = qMax(0, qint32(f.size()) - L);  // characters of F after the field
        const qint32 m = MinTagLength;
        qint32 p = 0;
        QStringView candidate;
        for (qint32 k = m;; ++k) {
            const qint32 take = qMin(k, after);
            candidate = f.mid(L, take);
            if (!AllowSpaces)
                candidate = trimBlanks(candidate);
            // Only occurrences starting inside the field matter; the
            // candidate's own place, L + 1, bounds the first occurrence.
            if (candidate.size() >= m)
                p = instr1(f.left(L + take), candidate);
            if (p > L || take == after)
                break;
        }
        if (candidate.size() < m || p <= L)
            throw Failure(design::err::kNoTag, QStringLiteral("GetUniqueTagAfterAttribute Method"), kNoTagText);
        Grown grown;
        grown.Tag = candidate.toString();
        grown.TagPosition = p;
        grown.TagLength = qint32(candidate.size());
        return grown;
    }
    GM_CATCH("TagCalculator.GetUniqueTagAfterAttribute(Text,AttribLen,AttributePos,AllowSpaces,MinTagLength)",
             Text.toString(), AttribLen, AttributePos, AllowSpaces, MinTagLength)
}
