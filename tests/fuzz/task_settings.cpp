// A task's stored settings text (tasks.description, copied verbatim by
// package import): the four sections are cut apart and read into the task,
// its crawler with its ruleset, its HTTP client and its file saver, then the
// task is written back.
#include "platform/runtime/Failure.h"
#include "shared/jobs/Task.h"
#include "tests/fuzz/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = FuzzEnvironment::text(data, size);
    try {
        auto task = Task::create();
        task->Deserialize(input);
        task->Serialize();
    } catch (const Failure&) {
    }
    return 0;
}
