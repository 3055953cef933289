#include "platform/data/HandleHold.h"

#include "platform/data/SqliteHandle.h"

namespace db {

HandleHold::HandleHold() : thread_(std::this_thread::get_id())
{
    SqliteHandle::beginHold(thread_);
}

HandleHold::~HandleHold()
{
    release();
}

void HandleHold::release()
{
    if (!active_)
        return;
    active_ = false;
    SqliteHandle::endHold(thread_);
}

}  // namespace db
