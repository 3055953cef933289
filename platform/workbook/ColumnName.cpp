/*
 * Builds a column's letters from last to first, after a bounds check.
 */
#include "platform/workbook/ColumnName.h"

#include "platform/runtime/Failure.h"
#include "platform/workbook/Workbook.h"

namespace wb {

QString columnName(int index)
{
    if (index < 0 || index >= Workbook::kMaxColumns)
        throw Failure::runtime(9, QStringLiteral("columnName"));
    QString letters;
    // Letters have no zero, hence n - 1: index 27 prepends B, then A, giving "AB".
    for (int n = index + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + char16_t((n - 1) % 26)));
    return letters;
}

}  // namespace wb
