/*
 * Keeps a task's document sources in order and applies whole-set operations to them: queuing their
 * addresses, storing them and clearing them. Changes through Add and Remove stay in memory until
 * SaveAll rewrites the stored rows. The set's own task link is handed to a source when it is
 * added, so setTask should run before Add; a later setTask does not reach sources already in the
 * set.
 */
#include "shared/jobs/DocSources.h"

#include "errors/ExceptionHandler.h"
#include "shared/jobs/DocSource.h"
#include "shared/jobs/JobYield.h"
#include "shared/jobs/Task.h"
#include "shared/rulesdb/DDocSource.h"
#include "shared/rulesdb/RulesTransaction.h"

DocSources::DocSources() = default;
DocSources::~DocSources() = default;

// The arguments serve only the error context; the ids and start time in the rows come from each
// source's own task. Sources commit separately, so if the third fails, the rows of the first two
// stay and later sources are not queued.
void DocSources::CreateDocList(const QString& JobId, const QString& TaskId, const Date& JobStartTime)
{
    GM_TRY {
        const qint32 n = Count();
        for (qint32 i = 1; i <= n; ++i) {
            jobs::yieldOnce();
            std::shared_ptr<DocSource> source = items_.item(qsizetype(i));
            source->BuildDocTableFromURIList();
        }
    }
    GM_CATCH("DocSources.CreateDocList(JobId,TaskId,JobStartTime)", JobId, TaskId, JobStartTime)
}

void DocSources::DBClearAll()
{
    try {
        if (auto task = task_.lock())
            DDocSource().DeleteAll(task->TaskId());
    } catch (...) {
        // Clearing is best effort by contract.
    }
}

// Removes position 1 as many times as there were members at the start, since the rest move up
// after each removal. A failed removal doesn't stop the loop.
void DocSources::MemoryClearAll()
{
    const qsizetype n = items_.count();
    for (qsizetype i = 0; i < n; ++i) {
        try {
            items_.remove(qsizetype(1));
        } catch (...) {
        }
    }
}

// Memory goes first, and database errors are swallowed, so the set can end up empty while stored
// rows remain.
void DocSources::ClearAll()
{
    GM_TRY {
        MemoryClearAll();
        DBClearAll();
    }
    GM_CATCH("DocSources.ClearAll")
}

void DocSources::SaveAll()
{
    GM_TRY {
        auto task = task_.lock();
        if (!task) {
            // Without a task there is no id to delete by, so the members are saved one by one,
            // each through its own task link and outside a common transaction.
            for (const auto& source : members())
                source->Save();
            return;
        }
        // Rewriting the whole set keeps a removed member from coming back
        // and stores the member order; a failure leaves the old rows.
        const QString taskId = task->TaskId();
        RulesTransaction transaction;
        DDocSource().DeleteAll(taskId);
        for (const auto& source : members())
            source->Save();
        transaction.commit();
    }
    GM_CATCH("DocSources.SaveAll")
}

// The task link is set before the insertion, so a source that the collection refuses has still
// been linked to this task.
std::shared_ptr<DocSource> DocSources::Add(const std::shared_ptr<DocSource>& DocSrc, const QString& sKey)
{
    GM_TRY {
        DocSrc->setTask(task_.lock());
        items_.add(DocSrc, sKey);
        return DocSrc;
    }
    GM_CATCH("DocSources.Add(DocSrc,sKey)", sKey)
}

std::shared_ptr<DocSource> DocSources::Item(const Variant& vntIndexKey) const
{
    GM_TRY {
        return items_.item(vntIndexKey);
    }
    GM_CATCH("DocSources.Item(vntIndexKey)", vntIndexKey)
}

qint32 DocSources::Count() const
{
    return qint32(items_.count());
}

// Affects memory only; the stored row disappears with the next SaveAll.
void DocSources::Remove(const Variant& vntIndexKey)
{
    GM_TRY {
        items_.remove(vntIndexKey);
    }
    GM_CATCH("DocSources.Remove(vntIndexKey)", vntIndexKey)
}

// Returns a copy of the pointers, so a loop over it is not disturbed when the collection changes;
// the sources themselves are shared.
std::vector<std::shared_ptr<DocSource>> DocSources::members() const
{
    return std::vector<std::shared_ptr<DocSource>>(items_.begin(), items_.end());
}
