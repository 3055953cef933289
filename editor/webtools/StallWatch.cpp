/*
 * Compares single-precision ratios exactly, so only a sample giving the very same float counts as
 * unchanged.
 */
#include "editor/webtools/StallWatch.h"

namespace webtools {

bool StallWatch::sample(qint32 progress, qint32 progressMax)
{
    // Leaving early also keeps a zero maximum out of the division.
    if (progress == 0 || progressMax == 0)
        return false;
    const float ratio = float(progress) / float(progressMax);
    if (ratio == lastRatio_)
        ++count_;
    else
        count_ = 0;
    lastRatio_ = ratio;
    // The sample that sets a ratio counts 0, so the answer comes with its 100th repeat.
    if (count_ >= kThreshold) {
        count_ = 0;
        return true;
    }
    return false;
}

}  // namespace webtools
