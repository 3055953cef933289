// Keeps open every SQLite file handle the calling thread opens while a hold
// lives, so work that makes and drops many short connections to the same
// files (a package run: a rules write per step, an output transaction per
// document) opens each file once instead of opening it, setting it up and
// checkpointing its journal every time. Holds nest; when the thread's last
// hold ends, the handles no connection still uses close. Dropping or
// replacing a file (SqliteFile::drop, closeCachedHandles) closes its handle
// at once, held or not. A hold also defers workbook writes
// (WorkbookSession): a committed row of a workbook store reaches its file
// within a few seconds and at the latest when the thread's last hold ends;
// every other store's commit is as durable as without a hold. Lives on one
// thread, the one that made it.
#pragma once

#include <thread>

#include "platform/runtime/Export.h"

namespace db {

class GM_EXPORT HandleHold {
public:
    HandleHold();
    ~HandleHold();
    HandleHold(const HandleHold&) = delete;
    HandleHold& operator=(const HandleHold&) = delete;

    // Ends the hold early (every way out of the holder's scope ends it too).
    // Ending the thread's last hold writes the workbooks it deferred; the
    // first write that fails is raised here (the destructor swallows it).
    void release();
    // Whether every row committed on this thread so far is in its store's
    // file: false while a workbook write the hold deferred is still to come.
    // What a run records as done waits for this (or for release()).
    bool committedRowsWritten() const;

private:
    std::thread::id thread_;
    bool active_ = true;
};

}  // namespace db
