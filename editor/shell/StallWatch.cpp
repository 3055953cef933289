/*
 * Counts repeats of a progress value: after a reset, 31 equal non-zero samples are needed for the
 * first true.
 */
#include "editor/shell/StallWatch.h"

bool StallWatch::sample(int progress)
{
    if (progress == 0)
        return false;
    if (progress == last_) {
        ++count_;
    } else {
        count_ = 0;
        last_ = progress;
    }
    if (count_ >= kLimit) {
        count_ = 0;
        return true;
    }
    return false;
}
