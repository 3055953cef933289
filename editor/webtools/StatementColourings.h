// The colourings of a form submit statement: the query-string one (blue,
// variable names red) and the XML one (black; names red, values green, host
// and path blue). spans() is one base span over the whole text, then each
// rule's spans in rule order, so a later span wins where they overlap. Tags
// are found without regard to case, within the highlighter's search window
// and from its start index. Pure: nothing changes the text or pumps.
#pragma once

#include <QString>
#include <vector>

#include "shared/design/IRichPane.h"

class StatementColourings {
public:
    enum class Kind { QueryString, Xml };

    static QRgb baseColor(Kind kind);
    static std::vector<ColorSpan> spans(const QString& text, Kind kind);
};
