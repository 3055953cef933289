// Data access of the run statistics: grades a percentage into the success
// code of a run level through its lookup procedure, and writes one dataset's
// results for one document. Procedures are called with bound values on a new
// connection per call. Made for one operation; no state between calls.
#pragma once

#include <QString>

#include "platform/data/Recordset.h"
#include "platform/runtime/Export.h"
#include "shared/rulesdb/CDisconnRS.h"

class GM_EXPORT D_Metabase {
public:
    D_Metabase();

    // Each returns the detached lookup result: display_name and the level's
    // id column (task_success_code_id, doc_success_code_id, ...).
    db::Recordset GetTaskSuccessCode(float sngDeterminantVal);
    db::Recordset GetDocSuccessCode(float sngDeterminantVal);
    db::Recordset GetEntitySuccessCode(float sngDeterminantVal);
    db::Recordset GetJobSuccessCode(float sngDeterminantVal);

    // Library-internal: inserts or overwrites the (DocId, EntityId) row of
    // task_inst_doc_results_by_ent with all eight values; True once written.
    bool SaveMetaEnt(const QString& DocId, const QString& EntityId, qint32 OccurCount, qint32 ExtractCount,
                     float AvgSuccessCoeff, qint16 SuccessCode, qint32 TotalErrorCount, float AvgErrorCount);

    // The "Exec <procedure> <value>" text of a lookup, as traces show it: the
    // value in the C locale with seven significant digits ("87.5", "100").
    static QString lookupText(const QString& procedure, float sngDeterminantVal);

private:
    db::Recordset lookup(const QString& procedure, float value);

    QString rulesDBConnStr_;  // fixed at creation
    CDisconnRS runner_;       // its connection string is rulesDBConnStr_
};
