/*
 * Keeps the document statistics of one task run and writes them out. Add ties a document to its
 * task run and stores it under its id, and SaveAll later walks the collection by 1-based position.
 * Saving goes down two levels: the document's own row, then the rows of its datasets through
 * MetaEntities.
 */
#include "shared/metabase/MetaDocs.h"

#include "errors/ExceptionHandler.h"
#include "platform/pump/EventPump.h"
#include "shared/metabase/MetaDoc.h"
#include "shared/metabase/MetaEntities.h"
#include "shared/metabase/MetaTask.h"

void MetaDocs::SaveAll()
{
    GM_TRY
    {
        const qint32 n = Count();
        for (qint32 i = 1; i <= n; ++i) {
            // Held here, so an event handler that removes it during the pump
            // cannot destroy it under us.
            const std::shared_ptr<MetaDoc> member = members_.item(qsizetype(i));
            member->SaveToMetabase();
            // The dataset rows are written under this document's DocId, so they follow the
            // document's own row.
            member->MetaEntities()->SaveAll();
            // Events run only once a document and its datasets are both written, not between the
            // two.
            pump::EventPump::instance().pumpOnce();
        }
    }
    GM_CATCH("MetaDocs.SaveAll")
}

std::shared_ptr<MetaDoc> MetaDocs::Add(const std::shared_ptr<MetaDoc>& NewMetaDoc,
                                       const std::shared_ptr<MetaTask>& ParentMetaTask)
{
    GM_TRY
    {
        if (!NewMetaDoc)
            raiseRuntime(91);
        NewMetaDoc->setMetaTask(ParentMetaTask);
        // A document without an id is reachable by position only.
        members_.add(NewMetaDoc, NewMetaDoc->DocId());
        return NewMetaDoc;
    }
    // Either pointer may be null here, and a null NewMetaDoc is itself one of the failures
    // reported, so neither id is read without a test.
    GM_CATCH("MetaDocs.Add(NewMetaDoc,ParentMetaTask)",
             NewMetaDoc ? Variant(NewMetaDoc->DocId()) : Variant::nothing(),
             ParentMetaTask ? Variant(ParentMetaTask->TaskId()) : Variant::nothing())
}

std::shared_ptr<MetaDoc> MetaDocs::Item(const Variant& vntIndexKey) const
{
    GM_TRY { return members_.item(vntIndexKey); }
    GM_CATCH("MetaDocs.Item(vntIndexKey)", vntIndexKey)
}

qint32 MetaDocs::Count() const { return qint32(members_.count()); }

void MetaDocs::Remove(const Variant& vntIndexKey)
{
    GM_TRY { members_.remove(vntIndexKey); }
    GM_CATCH("MetaDocs.Remove(vntIndexKey)", vntIndexKey)
}
