// The design-time searches as they stood before their one-pass tables, kept
// as the oracles of the differential tests and of the design_search fuzz
// target: tag inference that searches the window again at every growth
// step, and the selection's widening that normalises and searches every try
// on its own. Slow by design (each is quadratic or worse); give them small
// inputs.
#pragma once

#include <QString>
#include <QStringView>

#include "shared/design/TagCalculator.h"

namespace html {
class TextRange;
}  // namespace html

namespace reference {

// CalculateAttributeTags as a search per growth step: the start and end
// tags as "start|end", or "error " and the number it raises.
QString tags(const QString& Text, qint32 AttributePos, qint32 AttribLen, bool AllowSpaces, qint32 PrevTagPos,
             qint32 NextAttributePos, qint32 StartTagMinLength, qint32 EndTagMinLength);

// CalculateAttributeTags as it stands, in the form tags() gives.
QString tagsNow(const QString& Text, qint32 AttributePos, qint32 AttribLen, bool AllowSpaces, qint32 PrevTagPos,
                qint32 NextAttributePos, qint32 StartTagMinLength, qint32 EndTagMinLength);

// Whether tags() gave `expected` where tag inference now gives `now` only by
// the one departure made on purpose: the search per growth step took a tag
// of 49 units or more that opens on the second half of a surrogate pair
// (found through its rolling hash on a window of at most 500 units, never
// found by the engine on a page); such a tag is never taken now.
bool departsOnPurpose(const QString& expected, const QString& now);

// TagCalculator::findSelectionCore as a search per shortening, each the
// engine's own (instrText), and uniqueness as a second search from the
// place after the first: 0 and place set, or the number it gives; the
// selection left as finally searched for.
qint32 findSelection(QStringView source, QString& selection, qint32 inner, TagCalculator::Place& place);

// GetValidSelection as a search per try in source (findSelection above):
// the result, the range left where the search left it.
bool widen(const QString& source, html::TextRange& range, qint32 MaxExpandWrds);

}  // namespace reference
