// Appends the rows of one recordset to another (used to merge listings).
// Stateless.
#pragma once

#include "platform/data/Recordset.h"
#include "platform/runtime/Export.h"

class GM_EXPORT CRSAdder {
public:
    // Adds one row to rsDest per remaining row of rsSource, copying every
    // field but chapters by name. A closed or empty source adds nothing; a
    // source at its end is not moved back. A source field missing from
    // rsDest raises 3265; rows added before stay. rsSource ends at its end.
    void ConcatListRS(db::Recordset& rsSource, db::Recordset& rsDest);
};
