/*
 * Keeps a string with mixed line breaks beside a table of positions, rebuilt in full after each
 * change, so both mapping directions only look it up.
 */
#include "editor/shell/PaneText.h"

#include <algorithm>

void PaneText::rebuild()
{
    docToStr_.clear();
    docToStr_.reserve(size_t(text_.size()) + 1);
    int i = 0;
    const int n = int(text_.size());
    while (i < n) {
        docToStr_.push_back(i);
        if (text_.at(i) == QLatin1Char('\r') && i + 1 < n && text_.at(i + 1) == QLatin1Char('\n'))
            i += 2;
        else
            ++i;
    }
    // The end entry makes the table one longer than the document: "a\r\nb" gives 0, 1, 3, 4 and a
    // length of 3.
    docToStr_.push_back(n);
}

QString PaneText::documentText() const
{
    QString out;
    out.reserve(text_.size());
    const int n = int(text_.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = text_.at(i);
        if (c == QLatin1Char('\r')) {
            out += QLatin1Char('\n');
            if (i + 1 < n && text_.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}

int PaneText::toString(int docPos) const
{
    docPos = std::clamp(docPos, 0, documentLength());
    return docToStr_[size_t(docPos)];
}

int PaneText::toDocument(int strIndex) const
{
    strIndex = std::clamp(strIndex, 0, int(text_.size()));
    // Takes the last entry not above strIndex: in 0, 1, 3, 4, index 2 gives position 1.
    const auto it = std::upper_bound(docToStr_.begin(), docToStr_.end(), strIndex);
    return int(it - docToStr_.begin()) - 1;
}

void PaneText::applyEdit(int docPos, int removed, const QString& addedDocChars)
{
    // Both ends are mapped before text_ changes, while the table still fits it.
    const int from = toString(docPos);
    const int to = toString(docPos + removed);
    QString added = addedDocChars;
    added.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text_.replace(from, to - from, added);
    rebuild();
}
