// Tells the explorer's stalled page loads from slow ones. Each sample is a
// progress notification (progress, maximum); its single-precision ratio is
// compared with the one before: equal counts, different starts the count
// again, and a progress or maximum of 0 does neither. The kThreshold-th
// unchanged sample asks the user and counting starts again. The count is
// never reset by a new page. Pure. (Not the editor's StallWatch, whose rule
// differs; hence the namespace.)
#pragma once

#include <QtGlobal>

namespace webtools {

class StallWatch {
public:
    static constexpr int kThreshold = 100;

    // True when this sample is the one that asks.
    bool sample(qint32 progress, qint32 progressMax);
    int count() const { return count_; }

private:
    float lastRatio_ = 0.0f;
    int count_ = 0;
};

}  // namespace webtools
