// One highlighting rule: a start tag, an end tag and a colour. spans() finds
// the stretches it colours in a text: searches ignore case, only the text up
// to index 8000 is searched, the first search starts at index 1, and each
// next start tag is searched from the end tag just found. Pure value type.
#pragma once

#include <QColor>
#include <QString>
#include <vector>

#include "shared/design/IRichPane.h"  // ColorSpan: 0-based start and length in UTF-16 units

class HiLiter {
public:
    static constexpr qsizetype kSearchEnd = 8000;

    qint32 Id = 0;
    QString DocType;
    QString DisplayName;
    QString Description;
    QString StartTag;
    QString EndTag;
    qint32 Color = 0;  // COLORREF, 0x00BBGGRR
    bool IncludeTags = false;
    bool Enabled = false;
    qint32 Step = 0;

    // The spans this rule colours in text. A rule with an empty tag colours
    // nothing (an empty search would never move on).
    std::vector<ColorSpan> spans(const QString& text) const;

    static QRgb fromColorRef(qint32 colorRef);
    // The pane's search: the first match wholly inside [start, end), letter
    // case ignored; -1 when none. start < 0 counts as 0, end < 0 or past the
    // text as the text's length.
    static qsizetype find(const QString& text, const QString& what, qsizetype start, qsizetype end);
};
