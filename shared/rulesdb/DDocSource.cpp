/*
 * Runs the document source procedures through one query runner. The constructor hands the runner
 * its connection string, which each later call uses. Save builds on Selectx: it fetches the row as
 * an editable recordset and writes through that.
 */
#include "shared/rulesdb/DDocSource.h"

#include "errors/ExceptionHandler.h"
#include "shared/rulesdb/DaoQuery.h"
#include "shared/rulesdb/modConnectionString.h"

DDocSource::DDocSource()
{
    // The string is read once per object, so a setting changed later is not seen by an existing
    // object.
    GM_TRY
    {
        rulesDBConnStr_ = modConnectionString::GetCnStr();
        runner_.setRulesDBConnStr(rulesDBConnStr_);
    }
    GM_CATCH("DDocSource.Class_Initialize")
}

void DDocSource::DeleteAll(const QString& TaskId)
{
    GM_TRY
    {
        DaoQuery::call(runner_, QStringLiteral("usp_DelAllDocSources"), {Variant(TaskId)});
    }
    GM_CATCH("DDocSource.DeleteAll(TaskId)", TaskId)
}

db::Recordset DDocSource::Selectx(const QString& DocSrcId, bool ReadOnly)
{
    // ReadOnly goes on to the procedure call; Save passes false because it writes through the
    // result.
    GM_TRY
    {
        return DaoQuery::call(runner_, QStringLiteral("usp_GetDocSource"), {Variant(DocSrcId)}, ReadOnly);
    }
    GM_CATCH("DDocSource.Selectx(DocSrcId,ReadOnly)", DocSrcId, ReadOnly)
}

QString DDocSource::Save(const QString& DocSrcId, const QString& DBName, const QString& ConnStr,
                         const QString& TaskId, const QString& Source, qint32 SourceType)
{
    // The fetched row count chooses the action: no row for DocSrcId adds one, otherwise the
    // fetched row is updated. Columns and values pair by position, so both lists must change
    // together. The id returned is read back from the recordset rather than taken from the
    // argument.
    GM_TRY
    {
        const std::vector<QString> columns{QStringLiteral("doc_location_id"), QStringLiteral("db_name"),
                                           QStringLiteral("conn_str"),        QStringLiteral("task_id"),
                                           QStringLiteral("source"),          QStringLiteral("source_type")};
        const std::vector<Variant> values{Variant(DocSrcId), Variant(DBName), Variant(ConnStr),
                                          Variant(TaskId),   Variant(Source), Variant(SourceType)};
        db::Recordset rs = Selectx(DocSrcId, false);
        if (rs.recordCount() <= 0)
            rs.addNew(columns, values);
        else
            rs.update(columns, values);
        return rs.value(QStringLiteral("doc_location_id")).toString();
    }
    GM_CATCH("DDocSource.Save(DocSrcId,DBName,ConnStr,TaskId,Source,SourceType)", DocSrcId, DBName, ConnStr,
             TaskId, Source, SourceType)
}
