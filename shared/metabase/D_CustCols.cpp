/*
 * Reads and changes the custom columns assigned to an entity by running stored procedures. Reads
 * go through DaoQuery and the runner; writes call the procedure registry on a connection that is
 * either opened for the one call or passed in by the caller. The constructor gives the runner its
 * connection string, which the reads and the self-connecting writers depend on.
 */
#include "shared/metabase/D_CustCols.h"

#include "errors/ExceptionHandler.h"
#include "platform/data/Connection.h"
#include "platform/data/ProcedureRegistry.h"
#include "shared/rulesdb/DaoQuery.h"
#include "shared/rulesdb/modConnectionString.h"

D_CustCols::D_CustCols()
{
    GM_TRY
    {
        rulesDBConnStr_ = modConnectionString::GetCnStr();
        runner_.setRulesDBConnStr(rulesDBConnStr_);
    }
    GM_CATCH("D_CustCols.Class_Initialize")
}

// The connection lives only for this call, so the insert cannot share a transaction with a delete
// made by another call. Use the overload that takes a connection for that.
bool D_CustCols::InsCustColForEnt(const QString& EntityId, qint32 CustColId)
{
    GM_TRY
    {
        db::Connection conn(runner_.RulesDBConnStr());
        db::ProcedureRegistry::instance().call(conn, QStringLiteral("usp_CustCol_InsForEnt"),
                                               {Variant(EntityId), Variant(CustColId)});
        return true;
    }
    GM_CATCH("D_CustCols.InsCustColForEnt(EntityId,CustColId)", EntityId, CustColId)
}

bool D_CustCols::DelCustColsForEnt(const QString& EntityId)
{
    GM_TRY
    {
        db::Connection conn(runner_.RulesDBConnStr());
        db::ProcedureRegistry::instance().call(conn, QStringLiteral("usp_CustCol_DelAllForEnt"),
                                               {Variant(EntityId)});
        return true;
    }
    GM_CATCH("D_CustCols.DelCustColsForEnt(EntityId)", EntityId)
}

db::Recordset D_CustCols::GetCustColsForEnt(const QString& EntityId)
{
    GM_TRY { return DaoQuery::call(runner_, QStringLiteral("usp_CustCol_GetColsForEnt"), {Variant(EntityId)}); }
    GM_CATCH("D_CustCols.GetCustColsForEnt(EntityId)", EntityId)
}

db::Recordset D_CustCols::GetDefaults()
{
    GM_TRY { return DaoQuery::call(runner_, QStringLiteral("usp_CustCol_GetDefaults"), {}); }
    GM_CATCH("D_CustCols.GetDefaults")
}

db::Recordset D_CustCols::Selectx(qint32 CustColId)
{
    GM_TRY { return DaoQuery::call(runner_, QStringLiteral("usp_CustCol_Get"), {Variant(CustColId)}); }
    GM_CATCH("D_CustCols.Selectx(CustColId)", CustColId)
}

// Uses none of the object's members: the caller's connection decides which database is written. No
// transaction is begun or ended here, so that stays with the caller.
bool D_CustCols::InsCustColForEnt(db::Connection& conn, const QString& EntityId, qint32 CustColId)
{
    GM_TRY
    {
        db::ProcedureRegistry::instance().call(conn, QStringLiteral("usp_CustCol_InsForEnt"),
                                               {Variant(EntityId), Variant(CustColId)});
        return true;
    }
    GM_CATCH("D_CustCols.InsCustColForEnt(EntityId,CustColId)", EntityId, CustColId)
}

// To replace an entity's columns as one unit, call this and then the insert overload for each new
// id on the same connection, inside one transaction. A failed insert can then be rolled back
// together with the delete.
bool D_CustCols::DelCustColsForEnt(db::Connection& conn, const QString& EntityId)
{
    GM_TRY
    {
        db::ProcedureRegistry::instance().call(conn, QStringLiteral("usp_CustCol_DelAllForEnt"),
                                               {Variant(EntityId)});
        return true;
    }
    GM_CATCH("D_CustCols.DelCustColsForEnt(EntityId)", EntityId)
}
