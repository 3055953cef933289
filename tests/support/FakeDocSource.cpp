/*
 * Turns the unsaved entries of a link list into queued rows of one fake task's run. A test calls
 * install() before the code that asks the factory for a source, and uninstall() afterwards, since
 * the factory is shared static state.
 */
#include "tests/support/FakeDocSource.h"

#include <gtest/gtest.h>

#include "platform/runtime/Failure.h"
#include "shared/rulesdb/D_Doc.h"
#include "shared/text/CGUIDGen.h"
#include "shared/uri/UriList.h"
#include "shared/uri/UriListItem.h"
#include "tests/support/FakeDownloadTask.h"

FakeDocSource::FakeDocSource(std::shared_ptr<FakeDownloadTask> task) : task_(std::move(task)) {}

void FakeDocSource::setTask(std::shared_ptr<Task> task)
{
    const std::shared_ptr<Task> expected = task_->AsTask();
    // Two handles share an owner when neither orders before the other. Comparing get() would prove
    // nothing, because the handles from AsTask() hold a null pointer.
    EXPECT_TRUE(!task.owner_before(expected) && !expected.owner_before(task))
        << "the handle is not the task's";
}

void FakeDocSource::BuildDocTableFromURIListObject(UriList& UriListObj)
{
    const Dictionary& unsaved = UriListObj.RawUnsavedDictionary();
    D_Doc docs;
    CGUIDGen guids;
    for (qsizetype i = 0; i < unsaved.count(); ++i) {
        const auto item = std::dynamic_pointer_cast<UriListItem>(unsaved.itemAt(i).toObject());
        if (!item)
            raiseRuntime(13);
        docs.SaveDocument(guids.NewGUID(), task_->taskId, task_->jobId, task_->jobStart, item->externalUrl(),
                          QString(), QStringLiteral("Queued"), Date(), Date(), 0, 0);
    }
}

void FakeDocSource::install(const std::shared_ptr<FakeDownloadTask>& task)
{
    // The lambda's copy of the pointer keeps the task alive for as long as the factory is held.
    IUriListDocSource::setFactory([task] { return std::make_shared<FakeDocSource>(task); });
}

void FakeDocSource::uninstall()
{
    IUriListDocSource::setFactory({});
}

QStringList FakeDocSource::queueSeeds(FakeDownloadTask& task, const QStringList& urls)
{
    QStringList ids;
    for (const QString& url : urls)
        ids << task.queueDoc(url);
    return ids;
}
