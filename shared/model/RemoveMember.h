// Removes a member from a keyed collection of shared pointers by position or
// key, falling back to the first member whose Id() equals the key's text.
// Never throws: an unknown key leaves the collection as it was.
#pragma once

#include <QString>

#include "platform/runtime/Variant.h"

template <class Collection>
void RemoveMember(Collection& members, const Variant& vntIndexKey)
{
    try {
        members.remove(vntIndexKey);
        return;
    } catch (...) {
    }
    try {
        const QString wanted = vntIndexKey.toString();
        qsizetype position = 1;
        for (const auto& member : members) {
            if (member && member->Id() == wanted) {
                members.remove(position);
                return;
            }
            ++position;
        }
    } catch (...) {
        // Remove never fails.
    }
}
