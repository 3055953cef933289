/*
 * Brackets a stretch of work on one thread: the constructor starts the SQLite hold and the
 * workbook deferral, and release() ends both.
 */
#include "platform/data/HandleHold.h"

#include "platform/data/SqliteHandle.h"
#include "platform/data/WorkbookSession.h"

namespace db {

HandleHold::HandleHold() : thread_(std::this_thread::get_id())
{
    SqliteHandle::beginHold(thread_);
    WorkbookSession::beginDeferral();
}

HandleHold::~HandleHold()
{
    try {
        release();
    } catch (...) {
        // Whoever needed the outcome ended the hold with release().
    }
}

void HandleHold::release()
{
    if (!active_)
        return;
    // Cleared first, so that the destructor does not end the hold again after a failed write.
    active_ = false;
    // Ends the handle hold even when endDeferral() throws.
    struct EndHold {
        std::thread::id thread;
        ~EndHold() { SqliteHandle::endHold(thread); }
    } endHold{thread_};
    WorkbookSession::endDeferral();
}

bool HandleHold::committedRowsWritten() const
{
    return !WorkbookSession::deferredWritesPending();
}

}  // namespace db
