/*
 * Keeps a dataset's fields in a keyed, 1-based collection and ties each inserted field to that
 * dataset. The dataset is held weakly, so inserting needs it to be still alive. Lookup and removal
 * ask the collection first and read its Failure as an absent key; removal then tries the fields'
 * ids.
 */
#include "shared/model/Attributes.h"

#include "errors/ExceptionHandler.h"
#include "shared/model/Attrib.h"
#include "shared/model/Entity.h"

// The position becomes a before or after argument of the collection: with four fields, index 3
// inserts after item 2. An empty collection has no neighbour to name, so its first field is added
// plainly.
std::shared_ptr<Attrib> Attributes::Add(const std::shared_ptr<Attrib>& attrib, const QString& sKey, qint32 index)
{
    GM_TRY {
        const auto owner = entity_.lock();
        if (!owner || !attrib)
            raiseRuntime(91);
        const qint32 count = Count();
        attrib->setEntity(owner);
        attrib->setEntityId(owner->Id());
        if (count == 0)
            members_.add(attrib, sKey);
        else if (index <= 1)
            members_.add(attrib, sKey, Variant(qint32(1)));
        else if (index < count)
            members_.add(attrib, sKey, Variant(), Variant(qint32(index - 1)));
        else
            members_.add(attrib, sKey);
        return attrib;
    } GM_CATCH("Attributes.Add(Attrib,sKey,Index)", attrib, sKey, index)
}

std::shared_ptr<Attrib> Attributes::Item(const Variant& vntIndexKey) const
{
    try {
        return members_.item(vntIndexKey);
    } catch (const Failure&) {
        return nullptr;
    }
}

void Attributes::Remove(const Variant& vntIndexKey)
{
    GM_TRY {
        try {
            members_.remove(vntIndexKey);
            return;
        } catch (const Failure&) {
        }
        QString wanted;
        try {
            wanted = vntIndexKey.toString();
        } catch (const Failure&) {
            return;  // a key that is no text matches no id
        }
        qint32 position = 1;
        for (const auto& attrib : members_) {
            if (attrib && attrib->Id() == wanted) {
                // Removing disturbs the running iteration, so the method returns at once.
                members_.remove(qsizetype(position));
                return;
            }
            ++position;
        }
    } GM_CATCH("Attributes.Remove(vntIndexKey)", vntIndexKey)
}
