/*
 * Shortens long status texts and advances a bounded progress value.
 */
#include "editor/testrun/ProgressModel.h"

#include <algorithm>

QString statusDisplay(const QString& text)
{
    if (text.size() < 31)
        return text;
    return text.left(27) + QStringLiteral("...");
}

void ProgressModel::change(qint32 changeAmount, qint32 progressMax)
{
    // A negative maximum becomes 0, keeping the clamp bounds in order. Lowering the maximum also
    // pulls the value down.
    maximum_ = std::max<qint32>(progressMax, 0);
    const qint64 sum = qint64(value_) + qint64(changeAmount);
    value_ = qint32(std::clamp<qint64>(sum, 0, maximum_));
}
