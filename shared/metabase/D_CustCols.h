// Data access of the metadata columns: their definitions and the datasets'
// assignments, reached through the usp_CustCol_ procedures with bound values.
// Made for one operation; holds the rules connection string fixed at creation.
#pragma once

#include <QString>

#include "platform/data/Recordset.h"
#include "platform/runtime/Export.h"
#include "shared/rulesdb/CDisconnRS.h"

namespace db {
class Connection;
}

class GM_EXPORT D_CustCols {
public:
    D_CustCols();

    bool InsCustColForEnt(const QString& EntityId, qint32 CustColId);
    bool DelCustColsForEnt(const QString& EntityId);
    // custom_col_id of each column assigned to the dataset, in stored order.
    db::Recordset GetCustColsForEnt(const QString& EntityId);
    // custom_col_id of each default column, in order.
    db::Recordset GetDefaults();
    // The definition rows of CustColId (one expected).
    db::Recordset Selectx(qint32 CustColId);

    // The two writers on a connection the caller holds (for a transaction).
    static bool InsCustColForEnt(db::Connection& conn, const QString& EntityId, qint32 CustColId);
    static bool DelCustColsForEnt(db::Connection& conn, const QString& EntityId);

private:
    QString rulesDBConnStr_;  // fixed at creation
    CDisconnRS runner_;       // its connection string is rulesDBConnStr_
};
