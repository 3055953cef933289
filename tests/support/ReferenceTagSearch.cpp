/*
 * Finds tags and selections by plain repeated searching, to give expected results for the faster
 * code. tags cuts a window out of the text, then grows a start tag leftwards and an end tag
 * rightwards from the attribute until each is found first at its own place. tagsNow puts the
 * calculator's answer in the same form, and departsOnPurpose sorts out the accepted differences.
 * widen grows a range and asks findSelection about each try. Positions are 1-based, with 0 for not
 * found.
 */
#include "tests/support/ReferenceTagSearch.h"

#include "platform/html/TextRange.h"
#include "platform/runtime/Failure.h"
#include "shared/design/DesignErrors.h"
#include "shared/design/TagCalculator.h"
#include "shared/model/TextSearch.h"
#include "shared/text/Transformations.h"

namespace reference {

namespace {

qint32 instr1(QStringView text, QStringView needle) { return qint32(instrText(text, needle) + 1); }

QStringView trimBlanks(QStringView s)
{
    while (!s.isEmpty() && s.front() == u' ')
        s = s.mid(1);
    while (!s.isEmpty() && s.back() == u' ')
        s.chop(1);
    return s;
}

// The start tag, or a null string after setting error.
QString startTag(QStringView Text, qint32 a, bool AllowSpaces, qint32 MinTagLength, qint32& error)
{
    const qint32 before = a - 1;
    qint32 m = MinTagLength;
    if (m >= a)
        m = a - 1;
    const QStringView head = Text.left(before);
    qint32 p = 0;
    QStringView candidate;
    qint32 k = m;
    // The candidate is the last k units before the attribute, and it grows until its first match
    // in head is that very place, a - k. For <b><i> before an attribute at 7, ">" is first found
    // at 3, but "i>" is found at 5 = 7 - 2 and is taken.
    for (;; ++k) {
        const qint32 take = qMin(k, before);
        candidate = head.mid(before - take, take);
        if (!AllowSpaces)
            candidate = trimBlanks(candidate);
        if (candidate.size() >= m)
            p = candidate.isEmpty() ? 1 : instr1(head, candidate);
        if (p >= a - k || take == before)
            break;
    }
    // A candidate that lost a leading blank is found after a - k and gives kNoTag, while a lost
    // trailing blank does not move its start.
    if (candidate.size() < m || p != a - k) {
        error = design::err::kNoTag;
        return QString();
    }
    return candidate.toString();
}

QString endTag(QStringView Text, qint32 AttribLen, qint32 AttributePos, bool AllowSpaces, qint32 MinTagLength,
               qint32& error)
{
    const QStringView f = Text.mid(AttributePos - 1);
    const qint32 L = AttribLen;
    const qint32 after = qMax(0, qint32(f.size()) - L);
    const qint32 m = MinTagLength;
    qint32 p = 0;
    QStringView candidate;
    // Grows the units after the attribute until their first match lies beyond its L units. For
    // a<b</p> with L = 3, "<" is found at 2, inside the attribute, and "</" at 4 is taken. The
    // minimum is not lowered here, so too few units after the attribute give kNoTag.
    for (qint32 k = m;; ++k) {
        const qint32 take = qMin(k, after);
        candidate = f.mid(L, take);
        if (!AllowSpaces)
            candidate = trimBlanks(candidate);
        if (candidate.size() >= m)
            p = instr1(f.left(L + take), candidate);
        if (p > L || take == after)
            break;
    }
    if (candidate.size() < m || p <= L) {
        error = design::err::kNoTag;
        return QString();
    }
    return candidate.toString();
}

}  // namespace

QString tags(const QString& Text, qint32 AttributePos, qint32 AttribLen, bool AllowSpaces, qint32 PrevTagPos,
             qint32 NextAttributePos, qint32 StartTagMinLength, qint32 EndTagMinLength)
{
    if (StartTagMinLength < 0 || EndTagMinLength < 0 || AttribLen < 1 || AttributePos <= PrevTagPos)
        return QStringLiteral("error 5");
    const qint32 size = qint32(Text.size());
    if (NextAttributePos < 1)
        NextAttributePos = size;
    // The window leaves out the first PrevTagPos units and ends with the one at NextAttributePos:
    // 4 and 20 give units 5 to 20. An attribute at 10 is then at a = 6.
    const qint32 from = qBound(0, PrevTagPos, size);
    const qint32 to = qBound(from, NextAttributePos, size);
    const QStringView window = QStringView(Text).mid(from, to - from);
    const qint32 a = AttributePos - PrevTagPos;
    if (a > window.size())
        return QStringLiteral("error 5");
    qint32 error = 0;
    const QString start = startTag(window, a, AllowSpaces, StartTagMinLength, error);
    if (error == 0) {
        const QString end = endTag(window, AttribLen, a, AllowSpaces, EndTagMinLength, error);
        if (error == 0)
            return start + u'|' + end;
    }
    return QStringLiteral("error ") + QString::number(error);
}

QString tagsNow(const QString& Text, qint32 AttributePos, qint32 AttribLen, bool AllowSpaces, qint32 PrevTagPos,
                qint32 NextAttributePos, qint32 StartTagMinLength, qint32 EndTagMinLength)
{
    try {
        const TagCalculator::Tags tags = TagCalculator().CalculateAttributeTags(
            Text, AttributePos, AttribLen, AllowSpaces, PrevTagPos, NextAttributePos, StartTagMinLength,
            EndTagMinLength);
        return tags.StartTag + u'|' + tags.EndTag;
    } catch (const Failure& f) {
        return QStringLiteral("error ") + QString::number(f.number());
    }
}

bool departsOnPurpose(const QString& expected, const QString& now)
{
    if (expected == now || expected.startsWith(QStringLiteral("error ")))
        return false;
    const qsizetype bar = expected.indexOf(u'|');
    const QStringView start = QStringView(expected).left(bar);
    const QStringView end = QStringView(expected).mid(bar + 1);
    // The size is tested first, so front is not called on an empty tag.
    const auto opensInsidePair = [](QStringView tag) { return tag.size() >= 49 && tag.front().isLowSurrogate(); };
    return opensInsidePair(start) || opensInsidePair(end);
}

qint32 findSelection(QStringView source, QString& selection, qint32 inner, TagCalculator::Place& place)
{
    if (selection.isEmpty())
        return design::err::kSelectionNotFound;
    qint32 pos = instr1(source, selection);
    qint32 dropped = 0;
    if (pos == 0) {
        // Drops closing tags from the end, one per search: x</b></i> becomes x</b>, then x. It
        // stops when the last "<" opens anything else.
        while (pos == 0) {
            const qsizetype lastLt = selection.lastIndexOf(u'<');
            const qsizetype lastClose = selection.lastIndexOf(u"</");
            if (lastClose < 0 || lastClose != lastLt)
                break;
            selection.truncate(lastClose);
            if (selection.isEmpty())
                return design::err::kSelectionNotFound;
            pos = instr1(source, selection);
        }
        // Then drops leading tags, counting their units because inner is an offset into the
        // selection as it was before them.
        while (pos < 1 && selection.startsWith(u'<') && selection.contains(u'>')) {
            const qsizetype gt = selection.indexOf(u'>');
            dropped += qint32(gt + 1);
            selection.remove(0, gt + 1);
            if (selection.isEmpty())
                return design::err::kSelectionNotFound;
            pos = instr1(source, selection);
        }
        while (selection.size() > 1 && pos == 0) {
            selection.chop(1);
            pos = instr1(source, selection);
        }
        if (pos == 0)
            return design::err::kSelectionNotFound;
        // With <b> dropped and the rest found at 10, pos becomes 7, and an inner of 3 gives
        // InnerSelPos 10. An inner that pointed into a dropped tag has no place left.
        pos -= dropped;
        if (inner < dropped || pos + inner < 1)
            return design::err::kSelectionNotFound;
    }
    // The second search starts one unit after the first match, so overlapping matches count too:
    // "aa" occurs twice in "aaa".
    const qsizetype first = instrText(source, selection);
    if (first >= 0 && instrText(source, selection, first + 1) >= 0)
        return design::err::kSelectionNotUnique;
    place.OuterSelPos = pos;
    place.OuterSelLen = qint32(selection.size());
    place.InnerSelPos = pos + inner;
    return 0;
}

bool widen(const QString& source, html::TextRange& range, qint32 MaxExpandWrds)
{
    // Each try searches a fresh copy of the text, because findSelection shortens what it is given.
    // With inner 1, a match that needs a leading tag dropped fails, since even <> is two units.
    const auto tryRange = [&] {
        QString text = Transformations().NormalizeText(range.htmlText());
        TagCalculator::Place place;
        return findSelection(source, text, 1, place);
    };
    if (tryRange() == 0)
        return true;
    range.moveEnd(html::Unit::Character, -1);
    range.moveStart(html::Unit::Character, 1);
    range.moveEnd(html::Unit::Word, 1);
    range.moveStart(html::Unit::Word, -1);
    if (tryRange() == 0)
        return true;
    // Only the start moves from here on, and MaxExpandWrds counts steps of one character.
    for (qint32 i = 0; i < MaxExpandWrds; ++i) {
        if (range.moveStart(html::Unit::Character, -1) == 0)
            return false;
        if (tryRange() == 0)
            return true;
    }
    return false;
}

}  // namespace reference
