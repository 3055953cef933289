// Hierarchical recordsets built in memory: relate() gives every parent row a
// chapter field holding the child rows whose column matches. Nest by relating
// the inner levels first, then relating their parents to the result.
#pragma once

#include <QString>

#include "platform/data/Recordset.h"
#include "platform/runtime/Export.h"

namespace db {

class GM_EXPORT Shape {
public:
    // Appends the chapter field chapterName to parent (which stays the same
    // recordset, positioned on its first row); row i's chapter holds, in child
    // order, the child rows whose childCol equals parent row i's parentCol
    // (Null never matches; text compares exactly). Child chapter fields are
    // carried along. 3265 when a column is missing; 3704 when a recordset is closed.
    static void relate(Recordset& parent, const Recordset& child, const QString& parentCol,
                       const QString& childCol, const QString& chapterName = QStringLiteral("Chapter1"));
};

}  // namespace db
