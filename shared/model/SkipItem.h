// One entry of a dataset's skip map: the step number of an optional field and
// whether this row leaves the fields of that step out. A map is a vector of
// these in the order of the dataset's fields; the base map skips nothing.
#pragma once

#include <QtGlobal>
#include <vector>

struct SkipItem {
    qint32 Step = 0;
    bool Skip = false;

    bool operator==(const SkipItem&) const = default;
};

using SkipMap = std::vector<SkipItem>;
