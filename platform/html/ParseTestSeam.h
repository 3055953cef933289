// For tests of the parse budget (ParseBudget.h): failures injected into a
// parse, and what the last parse on this thread spent. Not for the system's
// own code.
#pragma once

#include <QtGlobal>

#include "platform/html/ParseBudget.h"
#include "platform/runtime/Export.h"

namespace html {

// The next parse on this thread that reaches step fails there as if memory
// had run out (std::bad_alloc); a parse left before it reaches step leaves
// nothing armed.
enum class ParseStep { Convert, Serialize };
GM_EXPORT void failNextParseAt(ParseStep step);

// Every parse in the process, on any thread, gets cpuNanos of processor time
// for gumbo's parse in place of its limit while the object lives (the limit
// before it comes back after). A page refused at a fraction of a second
// shows everything a page refused at its whole limit shows, so tests of
// refusals need not spend seconds each.
class GM_EXPORT ScopedParseTimeLimit {
public:
    explicit ScopedParseTimeLimit(qint64 cpuNanos);
    ~ScopedParseTimeLimit();
    ScopedParseTimeLimit(const ScopedParseTimeLimit&) = delete;
    ScopedParseTimeLimit& operator=(const ScopedParseTimeLimit&) = delete;

private:
    qint64 previous_;
};

// How gumbo's part of the last parse of a page on this thread ended, the
// processor time it took and its limit (the empty document a refused page
// falls back to is not counted).
struct ParseCost {
    ParseBudget::Outcome outcome = ParseBudget::Outcome::Parsed;
    qint64 cpuNanos = 0;    // 0 when the parse had no clock
    qint64 limitNanos = 0;
    bool timed = true;
    // Bytes gumbo's tree held (its chunks and large blocks) when its parse
    // ended, and those it still held once our tables were built from it.
    quint64 treeBytes = 0;
    quint64 treeBytesLeft = 0;
};
GM_EXPORT ParseCost lastParseCost();

}  // namespace html
