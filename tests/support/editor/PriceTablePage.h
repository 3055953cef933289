// The editor tests' practice page: a paragraph long enough for the row
// estimate and a table of four priced rows; and a selection made in the
// Selection Pane by its text, as the user would drag it.
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include "editor/shell/RichPane.h"

namespace PriceTablePage {

inline QString html()
{
    return QStringLiteral(
        "<html><head><title>Prices</title></head><body><p>Fruit prices of the week, as the market reported them to "
        "us this morning, for every stall that sells them. The market opens at six and closes at noon; prices change "
        "with the weather, the season and the number of stalls that come, so check again next week before you buy. "
        "Every price is per kilogram and includes the market fee that the stall holders pay to the town.</p>"
        "<table id=\"prices\">"
        "<tr><td>Apple</td><td>1.20</td></tr><tr><td>Pear</td><td>0.90</td></tr>"
        "<tr><td>Fig</td><td>3.00</td></tr><tr><td>Plum</td><td>2.10</td></tr></table></body></html>");
}

// Selects the first occurrence of what in the pane, or only puts the caret
// before it; a text the pane does not hold fails the test.
inline void paneSelects(RichPane& pane, const QString& what, bool caretOnly = false)
{
    const qint32 at = qint32(pane.Text().indexOf(what));
    ASSERT_GE(at, 0) << what.toStdString() << " in " << pane.Text().toStdString();
    pane.setSelStart(at);
    pane.setSelLength(caretOnly ? 0 : qint32(what.size()));
}

}  // namespace PriceTablePage
