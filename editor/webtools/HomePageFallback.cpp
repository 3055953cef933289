/*
 * Chooses between falling back and accepting an error during the first navigation.
 */
#include "editor/webtools/HomePageFallback.h"

HomePageFallback::ErrorOutcome HomePageFallback::navigateError(qint32 statusCode)
{
    ErrorOutcome out;
    // With repeated 404s, attempts 1 and 2 are ordered and the third failure passes through.
    if (first_ && statusCode != kAcceptedStatus && level_ < kLastLevel) {
        ++level_;
        out.cancel = true;
        out.attempt = level_;
    }
    return out;
}

bool HomePageFallback::documentComplete()
{
    if (first_) {
        first_ = false;
        level_ = 0;
        return false;
    }
    return true;
}
