#include "platform/runtime/TextSplice.h"

#include <algorithm>

namespace {

// Sorts the edits by where they start and checks that each ends before the
// next starts. Insertions at a position sort before an edit that replaces
// from it, so both can stand.
bool ordered(qsizetype size, std::vector<TextSplice::Edit>& edits)
{
    std::stable_sort(edits.begin(), edits.end(), [](const TextSplice::Edit& a, const TextSplice::Edit& b) {
        if (a.start != b.start)
            return a.start < b.start;
        return (a.end == a.start) && (b.end != b.start);
    });
    qsizetype at = 0;
    for (const TextSplice::Edit& e : edits) {
        if (e.start < at || e.end < e.start || e.end > size)
            return false;
        at = e.end;
    }
    return true;
}

}  // namespace

bool TextSplice::apply(QStringView text, std::vector<Edit> edits, QString* out)
{
    if (!ordered(text.size(), edits))
        return false;
    qsizetype grow = 0;
    for (const Edit& e : edits)
        grow += e.text.size() - (e.end - e.start);
    QString result;
    result.reserve(text.size() + std::max<qsizetype>(grow, 0));
    // Invariant: text[0, at) is in result with every edit before at made;
    // each edit is visited once and at only moves forward.
    qsizetype at = 0;
    for (const Edit& e : edits) {
        result += text.mid(at, e.start - at);
        result += e.text;
        at = e.end;
    }
    result += text.mid(at);
    *out = std::move(result);
    return true;
}

bool TextSplice::applyUtf8(QStringView text, std::vector<Edit> edits, QByteArray* out)
{
    QString spliced;
    if (!apply(text, std::move(edits), &spliced))
        return false;
    *out = spliced.toUtf8();
    return true;
}
