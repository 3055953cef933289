/*
 * Keeps a keyed set of datasets and runs over them the steps an extraction needs: fresh
 * statistics, occurrence counts and the search for the next row start. Members get their parent
 * and datapage links on insertion, so both must be set on the collection beforehand. InitMetadata
 * discards earlier statistics, so counts have to be taken after it.
 */
#include "shared/model/Entities.h"

#include "errors/ExceptionHandler.h"
#include "platform/pump/EventPump.h"
#include "shared/metabase/MetaDoc.h"
#include "shared/metabase/MetaEntities.h"
#include "shared/metabase/MetaEntity.h"
#include "shared/model/DataPage.h"
#include "shared/model/Entity.h"
#include "shared/model/RemoveMember.h"
#include "shared/model/TextSearch.h"

#include <limits>

qint32 Entities::GetOccurCounts(const QString& SrcText)
{
    return GetOccurCounts(QStringView(SrcText));
}

// Raises 9 if a member has an empty initialization string, and 6 before the sum would pass the
// qint32 maximum; counts stored up to then remain in the members' statistics.
qint32 Entities::GetOccurCounts(QStringView SrcText)
{
    GM_TRY {
        qint32 sum = 0;
        const qint32 count = Count();
        for (qint32 i = 1; i <= count; ++i) {
            // Pending events run here, so the loop goes by position and holds no iterator across
            // the call.
            pump::EventPump::instance().pumpOnce();
            const auto member = members_.item(qsizetype(i));
            const auto stats = member->Metadata();
            stats->setOccurCount(member->GetOccurCount(SrcText));
            if (sum > std::numeric_limits<qint32>::max() - stats->OccurCount())
                raiseRuntime(6);
            sum += stats->OccurCount();
        }
        return sum;
    } GM_CATCH("Entities.GetOccurCounts(SrcText)", SrcText.toString())
}

std::shared_ptr<Entity> Entities::Add(const std::shared_ptr<Entity>& entity, const QString& sKey)
{
    GM_TRY {
        if (!entity)
            raiseRuntime(91);
        if (const auto parent = parent_.lock()) {
            // These setters mark the entity as changed, so adding a freshly loaded one under a
            // parent makes it dirty.
            entity->setParentEntityID(parent->Id());
            entity->setParentEntity(parent);
        }
        if (const auto page = dataPage_.lock()) {
            entity->setDataPage(page);
            entity->setDatapageId(page->Id());
        }
        members_.add(entity, sKey.isEmpty() ? entity->Id() : sKey);
        return entity;
    } GM_CATCH("Entities.Add(Entity,sKey)", entity, sKey)
}

std::shared_ptr<Entity> Entities::Item(const Variant& vntIndexKey) const
{
    GM_TRY {
        return members_.item(vntIndexKey);
    } GM_CATCH("Entities.Item(vntIndexKey)", vntIndexKey)
}

void Entities::Remove(const Variant& vntIndexKey) { RemoveMember(members_, vntIndexKey); }

std::shared_ptr<Entity> Entities::FirstInStr(QStringView SrcHTML) const
{
    GM_TRY {
        std::shared_ptr<Entity> found;
        qsizetype best = -1;
        for (const auto& member : members_) {
            const qsizetype at = member->findInitString(SrcHTML);
            // Strictly less keeps the earlier member on a tie: offsets 40, 12, 12 choose the
            // second.
            if (at >= 0 && (best < 0 || at < best)) {
                best = at;
                found = member;
            }
        }
        return found;
    } GM_CATCH("Entities.FirstInStr(SrcHTML)", SrcHTML.toString())
}

bool Entities::ResetMetadata()
{
    GM_TRY {
        for (const auto& member : members_)
            member->setMetadata(nullptr);
        return true;
    } GM_CATCH("Entities.ResetMetadata")
}

// The reset precedes the null check, so a null document raises 91 with the old statistics already
// gone.
bool Entities::InitMetadata(const std::shared_ptr<MetaDoc>& prmMetaDoc)
{
    GM_TRY {
        ResetMetadata();
        if (!prmMetaDoc)
            raiseRuntime(91);
        const qint32 count = Count();
        for (qint32 i = 1; i <= count; ++i) {
            // After the reset, Metadata() builds a new object carrying the dataset's id.
            const auto stats = members_.item(qsizetype(i))->Metadata();
            prmMetaDoc->MetaEntities()->Add(stats, prmMetaDoc);
        }
        return true;
    } GM_CATCH("Entities.InitMetadata(prmMetaDoc)", Variant::nothing())
}
