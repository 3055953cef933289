#include "shared/metabase/MetaTasks.h"

#include "errors/ExceptionHandler.h"
#include "shared/metabase/MetaDocs.h"
#include "shared/metabase/MetaJob.h"
#include "shared/metabase/MetaTask.h"

std::shared_ptr<MetaTask> MetaTasks::Add(const std::shared_ptr<MetaTask>& NewMetaTask,
                                         const std::shared_ptr<MetaJob>& ParentMetaJob)
{
    GM_TRY
    {
        if (!NewMetaTask)
            raiseRuntime(91);
        // The parent is set before the key is checked: a rejected task keeps it.
        NewMetaTask->setMetaJob(ParentMetaJob);
        members_.add(NewMetaTask, NewMetaTask->TaskId());
        return NewMetaTask;
    }
    GM_CATCH("MetaTasks.Add(NewMetaTask,ParentMetaJob)",
             NewMetaTask ? Variant(NewMetaTask->TaskId()) : Variant::nothing(),
             ParentMetaJob ? Variant(ParentMetaJob->JobId()) : Variant::nothing())
}

std::shared_ptr<MetaTask> MetaTasks::Item(const Variant& vntIndexKey) const
{
    GM_TRY { return members_.item(vntIndexKey); }
    GM_CATCH("MetaTasks.Item(vntIndexKey)", vntIndexKey)
}

void MetaTasks::SaveAll()
{
    GM_TRY
    {
        const qint32 n = Count();
        for (qint32 i = 1; i <= n; ++i) {
            const std::shared_ptr<MetaTask> member = members_.item(qsizetype(i));
            member->SaveToMetabase();
            member->MetaDocs()->SaveAll();
        }
    }
    GM_CATCH("MetaTasks.SaveAll")
}

qint32 MetaTasks::Count() const { return qint32(members_.count()); }

void MetaTasks::Remove(const Variant& vntIndexKey)
{
    GM_TRY { members_.remove(vntIndexKey); }
    GM_CATCH("MetaTasks.Remove(vntIndexKey)", vntIndexKey)
}
