// The document source of a FakeDownloadTask's run, registered through the
// link list's factory seam (install()/uninstall()). It keeps the
// IUriListDocSource contract: one "Queued" row with 0 tries per unsaved
// entry, in order, each with a new GUID and uri = externalUrl(), written
// through D_Doc; it never empties the set. It checks that the handle it is
// given is its task's. queueSeeds() stands in for the task's own sources.
#pragma once

#include <QStringList>
#include <memory>

#include "shared/uri/IUriListDocSource.h"

class FakeDownloadTask;

class FakeDocSource : public IUriListDocSource {
public:
    explicit FakeDocSource(std::shared_ptr<FakeDownloadTask> task);

    void setTask(std::shared_ptr<Task> task) override;
    void BuildDocTableFromURIListObject(UriList& UriListObj) override;

    // Registers a factory that hands out sources of this task.
    static void install(const std::shared_ptr<FakeDownloadTask>& task);
    static void uninstall();
    // Queues the seed addresses as rows of the run; returns their doc_ids.
    static QStringList queueSeeds(FakeDownloadTask& task, const QStringList& urls);

private:
    std::shared_ptr<FakeDownloadTask> task_;
};
