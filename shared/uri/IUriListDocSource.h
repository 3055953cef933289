// What a link list needs of a task's document source: storing the list's
// unsaved links as queued documents of the task's current run
// (UriList::SaveToDB). The real document source implements it; each use
// takes a fresh object from the factory registered at start-up.
#pragma once

#include <functional>
#include <memory>

#include "platform/runtime/Export.h"
#include "shared/jobs/Fwd.h"

class UriList;

class GM_EXPORT IUriListDocSource {
public:
    using Factory = std::function<std::shared_ptr<IUriListDocSource>()>;

    virtual ~IUriListDocSource();

    // The task whose current run the rows belong to; never dereferenced by
    // the link list.
    virtual void setTask(std::shared_ptr<Task> task) = 0;
    // Must queue one document row per entry of UriListObj.RawUnsavedDictionary(),
    // in the dictionary's order, each row's address being the entry's
    // externalUrl() (the escaped form, which fetches the same address the
    // link named). Must not empty the set: the list does that once this
    // call has returned. Failures are reported and raised; the list then
    // keeps its unsaved links.
    virtual void BuildDocTableFromURIListObject(UriList& UriListObj) = 0;

    // Registers the factory (an empty one removes it).
    static void setFactory(Factory factory);
    // A new document source; raises 91 when no factory is registered.
    static std::shared_ptr<IUriListDocSource> create();
};
