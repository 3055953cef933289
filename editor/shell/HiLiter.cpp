/*
 * Turns one rule into coloured stretches by searching for its tags in pairs. spans() drives
 * find(), which returns positions in the whole text, and gives each span the converted rule
 * colour.
 */
#include "editor/shell/HiLiter.h"

#include "errors/ExceptionHandler.h"

QRgb HiLiter::fromColorRef(qint32 colorRef)
{
    // Red sits in the lowest byte, so 0x00FF0000 becomes pure blue; the top byte is dropped.
    const quint32 v = quint32(colorRef);
    return qRgb(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

qsizetype HiLiter::find(const QString& text, const QString& what, qsizetype start, qsizetype end)
{
    if (what.isEmpty())
        return -1;
    if (start < 0)
        start = 0;
    if (end < 0 || end > text.size())
        end = text.size();
    if (start >= end)
        return -1;
    // Cutting the view at end rejects a match that would cross it: "cd" in "abcd" with end 3 gives
    // -1.
    const qsizetype at = QStringView(text).left(end).indexOf(what, start, Qt::CaseInsensitive);
    return at;
}

std::vector<ColorSpan> HiLiter::spans(const QString& text) const
{
    std::vector<ColorSpan> out;
    GM_TRY {
        if (StartTag.isEmpty() || EndTag.isEmpty())
            return out;
        const QRgb color = fromColorRef(Color);
        const qsizetype L = StartTag.size();
        qsizetype p1 = find(text, StartTag, 1, kSearchEnd);
        qsizetype p2 = p1 < 0 ? -1 : find(text, EndTag, p1 + L, kSearchEnd);
        // Each pass starts its search at p2 >= p1 + L > p1, so the loop ends.
        while (p1 >= 0 && p2 >= 0) {
            if (IncludeTags)
                out.push_back(ColorSpan{qint32(p1), qint32(p2 - p1 + 1), color});
            else if (p2 - p1 - L > 0)
                out.push_back(ColorSpan{qint32(p1 + L), qint32(p2 - p1 - L), color});
            // Searching from p2 lets an end tag also serve as the next start tag. With "|" for
            // both, "x|a|b|" colours "a" at 2 and "b" at 4.
            p1 = find(text, StartTag, p2, kSearchEnd);
            p2 = p1 < 0 ? -1 : find(text, EndTag, p1 + L, kSearchEnd);
        }
    }
    GM_CATCH("HiLiter.HiLite(rtbText)")
    return out;
}
