/*
 * Answers two kinds of question for a download run, all through one query runner set up at
 * construction. The extension lookups take the first row of a query and turn it into text, with ""
 * standing for no match. The run operations pick their rows in `task_instance_docs` by job, task
 * and start time together, since a job and task alone would not single out one run. They share the
 * columns copy_completion_code, copy_try_count and temp_uri, and a try count of 10 takes a row out
 * of further handling.
 */
#include "shared/rulesdb/D_DownloadMgr.h"

#include "errors/ExceptionHandler.h"
#include "shared/rulesdb/DaoQuery.h"
#include "shared/rulesdb/modConnectionString.h"

namespace {

// The first row's field as text; "" when there is no row.
QString firstText(const db::Recordset& rs, const QString& field)
{
    // The open check must come first, because the position flags are only asked of an open result.
    // Both flags set at once means there are no rows; one alone would only describe the position.
    if (!rs.isOpen() || (rs.bof() && rs.eof()))
        return QString();
    return rs.value(field).toString();
}

// The flag column of file_extensions that marks a resource type's default
// extension; "" for email, which has none, and for values outside the type.
QString defaultFlagColumn(ResourceType type)
{
    // There is no default branch: a value outside the enumeration matches no case and reaches the
    // final return, as email does through its break.
    switch (type) {
    case ResourceType::http:
        return QStringLiteral("http_default");
    case ResourceType::FileSystem:
        return QStringLiteral("file_system_default");
    case ResourceType::FTP:
        return QStringLiteral("ftp_default");
    case ResourceType::Unknown:
        return QStringLiteral("unknown_default");
    case ResourceType::Invalid:
        return QStringLiteral("invalid_default");
    case ResourceType::email:
        break;
    }
    return QString();
}

}  // namespace

// The connection string is read once, so an existing object keeps the one it was created with.
D_DownloadMgr::D_DownloadMgr()
{
    GM_TRY
    {
        rulesDBConnStr_ = modConnectionString::GetCnStr();
        runner_.setRulesDBConnStr(rulesDBConnStr_);
    }
    GM_CATCH("D_DownloadMgr.Class_Initialize")
}

// The extension is compared exactly as passed in. A result of "" means the map has no row for it,
// and the choice of a fallback is left to the caller.
QString D_DownloadMgr::GetSaveAsFileExt(const QString& InputFileExt)
{
    GM_TRY
    {
        return firstText(DaoQuery::select(runner_,
                                          QStringLiteral("SELECT save_as_file_ext FROM file_ext_map "
                                                         "WHERE url_file_ext = ?"),
                                          {Variant(InputFileExt)}),
                         QStringLiteral("save_as_file_ext"));
    }
    GM_CATCH("D_DownloadMgr.GetSaveAsFileExt(InputFileExt)", InputFileExt)
}

QString D_DownloadMgr::GetFileExtFromMimeType(const QString& MimeType)
{
    GM_TRY
    {
        return firstText(DaoQuery::call(runner_, QStringLiteral("usp_GetFileExtFromMime"), {Variant(MimeType)}),
                         QStringLiteral("file_ext"));
    }
    GM_CATCH("D_DownloadMgr.GetFileExtFromMimeType(MimeType)", MimeType)
}

// An empty column name has to be refused before the SQL is put together, as the condition would
// otherwise have no left side. For FTP the condition becomes "ftp_default = 1"; if several
// extensions carry the flag, the one with the lowest rowid wins.
QString D_DownloadMgr::GetDefaultFileExt(ResourceType ResType)
{
    GM_TRY
    {
        const QString column = defaultFlagColumn(ResType);
        if (column.isEmpty())
            raiseRuntime(5, QStringLiteral("D_DownloadMgr"));
        // The column name comes from the fixed map above, never from input.
        return firstText(DaoQuery::select(runner_,
                                          QStringLiteral("SELECT file_ext FROM file_extensions WHERE ") + column
                                              + QStringLiteral(" = 1 ORDER BY rowid"),
                                          {}),
                         QStringLiteral("file_ext"));
    }
    GM_CATCH("D_DownloadMgr.GetDefaultFileExt(ResType)", ResType)
}

// The final false asks for an editable result, which the other calls in this class do without. The
// caller's changes to the rows go back to the table, so this must not be turned into a read-only
// query.
db::Recordset D_DownloadMgr::GetNonDownloadedFiles(const QString& JobId, const QString& TaskId,
                                                   const Date& JobStartTime)
{
    GM_TRY
    {
        return DaoQuery::call(runner_, QStringLiteral("usp_GetNonDownLoadedDocs"),
                              {Variant(JobId), Variant(TaskId), Variant(JobStartTime)}, false);
    }
    GM_CATCH("D_DownloadMgr.GetNonDownloadedFiles(JobId,TaskId,JobStartTime)", JobId, TaskId, JobStartTime)
}

// Only temp_uri changes; the code and the try count stay as they are. A row with a code other than
// 'Success' and 9 tries is redirected, one with 10 tries is not.
void D_DownloadMgr::SetCachePathToSrcPath(const QString& JobId, const QString& TaskId, const Date& JobStartTime)
{
    GM_TRY
    {
        // A Null code or count matches neither condition, so such rows stay.
        DaoQuery::execute(runner_,
                          QStringLiteral("UPDATE task_instance_docs SET temp_uri = uri "
                                         "WHERE job_id = ? AND task_id = ? AND job_start_time = ? "
                                         "AND copy_completion_code <> 'Success' AND copy_try_count < 10"),
                          {Variant(JobId), Variant(TaskId), Variant(JobStartTime)});
    }
    GM_CATCH("D_DownloadMgr.SetCachePathToSrcPath")
}

// The count of 10 matches the limit in SetCachePathToSrcPath, which tests for fewer than 10, so
// that method will not fill the cleared temp_uri again. The two numbers must change together. The
// reason is cut to its first 245 characters, and the error context gets an empty string in its
// place.
void D_DownloadMgr::SetDocUnreadable(const QString& JobId, const QString& TaskId, const Date& JobStartTime,
                                     const QString& DocId, const QString& reason)
{
    GM_TRY
    {
        DaoQuery::execute(runner_,
                          QStringLiteral("UPDATE task_instance_docs SET copy_completion_code = ?, copy_try_count = 10, "
                                         "temp_uri = NULL WHERE job_id = ? AND task_id = ? AND job_start_time = ? "
                                         "AND doc_id = ?"),
                          {Variant(reason.left(245)), Variant(JobId), Variant(TaskId), Variant(JobStartTime),
                           Variant(DocId)});
    }
    GM_CATCH("D_DownloadMgr.SetDocUnreadable(JobId,TaskId,JobStartTime,DocId,reason)", JobId, TaskId, JobStartTime,
             DocId, QString())
}

// The value is read without a check for an empty result, so this relies on the procedure returning
// a row even for a run that has no documents.
qint32 D_DownloadMgr::GetTotalDocCount(const QString& JobId, const QString& TaskId, const Date& JobStartTime)
{
    GM_TRY
    {
        // The count is an expression, so its result cannot be opened for editing.
        const db::Recordset rs = DaoQuery::call(runner_, QStringLiteral("usp_GetTotalDocCount"),
                                                {Variant(JobId), Variant(TaskId), Variant(JobStartTime)});
        return rs.value(QStringLiteral("TotalDocCount")).toInt32();
    }
    GM_CATCH("D_DownloadMgr.GetTotalDocCount(JobId,TaskId,JobStartTime)", JobId, TaskId, JobStartTime)
}
