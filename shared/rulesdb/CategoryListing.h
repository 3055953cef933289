// The category listings of datapages and packages: rows grouped by the
// category of their display name (DisplayName::split). Categories group
// without letter case and take the spelling of their first row in member
// order; the members' category column carries that spelling, so that the two
// relate by plain equality.
#pragma once

#include <QString>

#include "platform/data/Recordset.h"

class CategoryListing {
public:
    enum class Order {
        AsRead,  // members keep the order of the rows read
        ByName,  // members in ascending shown name without letter case; equal names keep their order
    };

    // listing: one row per member, its id in column 0, its display name in
    // column 1 (Null counts as ""), further columns carried over. Gives the
    // members as id, category, Name, then the carried columns, and the
    // categories (one column "category", ascending without letter case); the
    // caller relates them. Both are detached and read-only.
    static CategoryListing group(const db::Recordset& listing, Order order);

    db::Recordset categories;
    db::Recordset members;
};
