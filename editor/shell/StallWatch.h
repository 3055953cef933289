// Tells a stalled page load from a slow one: the load's progress is sampled
// at a fixed interval; a sample equal to the one before counts, a changed one
// starts the count again, and 0 (nothing known yet) does neither. The 30th
// unchanged sample asks the user, and counting starts again. Pure.
#pragma once

class StallWatch {
public:
    static constexpr int kLimit = 30;

    // True when this sample is the one that asks.
    bool sample(int progress);
    void reset() { last_ = -1; count_ = 0; }
    int count() const { return count_; }

private:
    int last_ = -1;   // last non-zero sample; -1 before the first
    int count_ = 0;   // unchanged samples since last_ was first seen
};
