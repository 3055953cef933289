// The error status that a field's extraction leaves for its caller: a missing
// start or end tag is an expected outcome, not a failure, so it is reported
// here beside the returned value. Cleared at the start of every Extract.
#pragma once

#include <QString>

struct ExtractStatus {
    qint32 number = 0;  // 0: the last call succeeded
    QString source;
    QString description;

    bool failed() const { return number != 0; }
    void clear() { *this = ExtractStatus(); }
};
