/*
 * Writes and reads single rows of `task_instance_docs`, matched by doc_id. The constructor fetches
 * the connection string once and gives it to the query runner, and both operations take their
 * connection from there. SaveDocument sends its columns with a rule for empty arguments, so a
 * caller can complete a row over several calls, and GetDoc reads the merged row back.
 */
#include "shared/rulesdb/D_Doc.h"

#include "errors/ExceptionHandler.h"
#include "platform/data/Connection.h"
#include "shared/rulesdb/DaoQuery.h"
#include "shared/rulesdb/DaoUpsert.h"
#include "shared/rulesdb/modConnectionString.h"

D_Doc::D_Doc()
{
    GM_TRY
    {
        rulesDBConnStr_ = modConnectionString::GetCnStr();
        runner_.setRulesDBConnStr(rulesDBConnStr_);
    }
    GM_CATCH("D_Doc.Class_Initialize")
}

// TaskId comes before JobId here, while the methods of D_DownloadMgr take JobId first; both are
// strings, so a swapped pair still compiles. SuccessCode goes to extraction_completion_code and
// CopyCompleteCode to copy_completion_code.
void D_Doc::SaveDocument(const QString& DocId, const QString& TaskId, const QString& JobId,
                         const Date& JobStartTime, const QString& URI, const QString& TempURI,
                         const QString& CopyCompleteCode, const Date& DocStartTime, const Date& DocCompletionTime,
                         qint16 CopyTryCount, qint16 SuccessCode)
{
    GM_TRY
    {
        auto kept = [](const char* column, Variant value) {
            // On update an empty value means "not known": with a stored copy_try_count of 3, a
            // CopyTryCount of 0 leaves the 3, while over a stored Null the 0 is written. A count
            // therefore cannot be reset to 0 here, nor a text cleared once it is set.
            return ColumnValue{QString::fromLatin1(column), std::move(value), Keep::EmptyLikeNotNull,
                               OnInsert::AsGiven};
        };
        db::Connection conn(runner_.RulesDBConnStr());
        DaoUpsert::save(conn, QStringLiteral("task_instance_docs"), {QStringLiteral("doc_id")}, {Variant(DocId)},
                        {{QStringLiteral("doc_id"), Variant(DocId)},
                         kept("task_id", Variant(TaskId)),
                         kept("job_id", Variant(JobId)),
                         kept("job_start_time", Variant(JobStartTime)),
                         kept("uri", Variant(URI)),
                         kept("temp_uri", Variant(TempURI)),
                         kept("copy_completion_code", Variant(CopyCompleteCode)),
                         kept("doc_start_time", Variant(DocStartTime)),
                         kept("doc_completion_time", Variant(DocCompletionTime)),
                         kept("copy_try_count", Variant(CopyTryCount)),
                         kept("extraction_completion_code", Variant(SuccessCode))},
                        QString());
    }
    GM_CATCH("D_Doc.SaveDocument(DocId,TaskId,JobId,JobStartTime,URI,TempURI,CopyCompleteCode,DocStartTime,"
             "DocCompletionTime,CopyTryCount,SuccessCode)",
             DocId, TaskId, JobId, JobStartTime, URI, TempURI, CopyCompleteCode, DocStartTime, DocCompletionTime,
             CopyTryCount, SuccessCode)
}

// Looks the row up by the same key SaveDocument matches on. It also returns copy_completion_time,
// for which SaveDocument has no argument.
db::Recordset D_Doc::GetDoc(const QString& DocId)
{
    GM_TRY
    {
        return DaoQuery::select(runner_,
                                QStringLiteral("SELECT doc_id, task_id, job_id, job_start_time, uri, temp_uri, "
                                               "copy_completion_code, copy_completion_time, doc_start_time, "
                                               "doc_completion_time, copy_try_count, extraction_completion_code "
                                               "FROM task_instance_docs WHERE doc_id = ?"),
                                {Variant(DocId)});
    }
    GM_CATCH("D_Doc.GetDoc(DocId)", DocId)
}
