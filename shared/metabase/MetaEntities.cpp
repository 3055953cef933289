/*
 * Keeps the dataset statistics of one document and saves them in insertion order. Add links a
 * member to its document before storing it, and that link is what the member's own save later
 * needs to find the DocId for its row. Lookups and removals go straight to the keyed collection.
 */
#include "shared/metabase/MetaEntities.h"

#include "errors/ExceptionHandler.h"
#include "shared/metabase/MetaDoc.h"
#include "shared/metabase/MetaEntity.h"

void MetaEntities::SaveAll()
{
    GM_TRY
    {
        const qint32 n = Count();
        for (qint32 i = 1; i <= n; ++i) {
            const std::shared_ptr<MetaEntity> member = members_.item(qsizetype(i));
            member->SaveToMetabase();
        }
    }
    GM_CATCH("MetaEntities.SaveAll")
}

// A null MetaDoc is accepted and clears the member's back reference. SaveToMetabase on that member
// then raises 91, which also ends SaveAll at that point.
std::shared_ptr<MetaEntity> MetaEntities::Add(const std::shared_ptr<MetaEntity>& MetaEnt,
                                              const std::shared_ptr<::MetaDoc>& MetaDoc)
{
    GM_TRY
    {
        if (!MetaEnt)
            raiseRuntime(91);
        // The document is set before the key is checked: a rejected member
        // keeps it.
        MetaEnt->setMetaDoc(MetaDoc);
        members_.add(MetaEnt, MetaEnt->EntityId());
        return MetaEnt;
    }
    GM_CATCH("MetaEntities.Add(MetaEnt,MetaDoc)", MetaEnt ? Variant(MetaEnt->EntityId()) : Variant::nothing(),
             MetaDoc ? Variant(MetaDoc->DocId()) : Variant::nothing())
}

std::shared_ptr<MetaEntity> MetaEntities::Item(const Variant& vntIndexKey) const
{
    GM_TRY { return members_.item(vntIndexKey); }
    GM_CATCH("MetaEntities.Item(vntIndexKey)", vntIndexKey)
}

qint32 MetaEntities::Count() const { return qint32(members_.count()); }

void MetaEntities::Remove(const Variant& vntIndexKey)
{
    GM_TRY { members_.remove(vntIndexKey); }
    GM_CATCH("MetaEntities.Remove(vntIndexKey)", vntIndexKey)
}
