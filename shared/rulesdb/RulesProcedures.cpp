/*
 * Defines the procedures of the rules database as SQL text wrapped in C++ bodies and puts them in
 * a registry under their names. all() builds the list; query(), command() and successCode() each
 * wrap one statement, and the body gets its connection and arguments when it is called. query()
 * and command() pass arguments to the ? marks by position, so a parameter list has to follow the
 * order of the marks in its statement. registerAll() hands the list to the registry, while names()
 * builds it again for the names alone.
 */
#include "shared/rulesdb/RulesProcedures.h"

#include "platform/data/Connection.h"
#include "platform/data/ProcedureRegistry.h"

namespace RulesProcedures {

namespace {

using db::Connection;
using db::CursorMode;
using db::ParamType;
using db::Procedure;
using db::Recordset;
using Args = std::vector<Variant>;

// A "run" of a task: the rows of one task_id, job_id and job_start_time.
const char* const kRunFilter = " WHERE job_id = ? AND task_id = ? AND job_start_time = ?";

// Texts of copy_completion_code that mean the document is on disk.
const char* const kDownloadedCodes = "('Success', 'File saved, but path was truncated')";

// The attempt limit after which a document is no longer downloaded.
constexpr int kMaxCopyTries = 10;

// Shared by the listings of downloaded and of still missing documents, so both return the same
// columns.
const char* const kDocColumns =
    "doc_id, task_id, job_id, job_start_time, uri, temp_uri, copy_completion_code, copy_completion_time, "
    "doc_start_time, doc_completion_time, copy_try_count, extraction_completion_code";

// A procedure that returns rows in the cursor mode the caller asks for. The SQL text is moved into
// the body because the body runs after this function has returned.
Procedure query(const char* name, std::vector<db::ProcedureParam> params, QString sql)
{
    Procedure p;
    p.name = QString::fromLatin1(name);
    p.params = std::move(params);
    p.body = [sql = std::move(sql)](Connection& conn, const Args& args, CursorMode mode) {
        return conn.execute(sql, args, mode);
    };
    return p;
}

// A procedure that only changes data: its result is a closed recordset.
Procedure command(const char* name, std::vector<db::ProcedureParam> params, QString sql)
{
    Procedure p;
    p.name = QString::fromLatin1(name);
    p.params = std::move(params);
    p.body = [sql = std::move(sql)](Connection& conn, const Args& args, CursorMode) {
        conn.executeNonQuery(sql, args);
        return Recordset();
    };
    return p;
}

// Task runs take (job, task, start); the run filter binds (job, task, start).
std::vector<db::ProcedureParam> runParams()
{
    return {{QStringLiteral("@job_id"), ParamType::Text},
            {QStringLiteral("@task_id"), ParamType::Text},
            {QStringLiteral("@job_start_time"), ParamType::Date}};
}

// For the progress listings, which cover all tasks of a job run and so take no @task_id.
std::vector<db::ProcedureParam> jobRunParams()
{
    return {{QStringLiteral("@job_id"), ParamType::Text}, {QStringLiteral("@job_start_time"), ParamType::Date}};
}

// The band of a percentage: lower_pct <= pct < upper_pct.
Procedure successCode(const char* name, const char* level)
{
    // Both %1 marks take the level: "job" reads job_success_code_id from job_success_codes. It is
    // put into the text because SQL cannot bind a table or column name as a parameter.
    const QString sql = QStringLiteral("SELECT display_name, %1_success_code_id FROM %1_success_codes "
                                       "WHERE lower_pct <= ? AND ? < upper_pct")
                            .arg(QString::fromLatin1(level));
    Procedure p;
    p.name = QString::fromLatin1(name);
    p.params = {{QStringLiteral("@pct"), ParamType::Double}};
    p.body = [sql](Connection& conn, const Args& args, CursorMode mode) {
        // The statement has two marks for the one @pct, so the argument is passed twice. With
        // bands 0 to 50 and 50 to 101, the value 50 fails the first band's upper test and lands in
        // the second. A value outside the bands gives no row.
        return conn.execute(sql, {args.at(0), args.at(0)}, mode);
    };
    return p;
}

// Builds a fresh list on each call, so registerAll() can move entries out without affecting
// names().
std::vector<Procedure> all()
{
    const db::ProcedureParam jobId{QStringLiteral("@job_id"), ParamType::Text};
    const db::ProcedureParam taskId{QStringLiteral("@task_id"), ParamType::Text};
    const db::ProcedureParam datapageId{QStringLiteral("@datapage_id"), ParamType::Text};
    const db::ProcedureParam entId{QStringLiteral("@ent_id"), ParamType::Text};
    const db::ProcedureParam customColId{QStringLiteral("@custom_col_id"), ParamType::Int};
    const QString docColumns = QString::fromLatin1(kDocColumns);
    // Already begins with WHERE, so statements add further conditions with AND. Those containing
    // OR stand in brackets; otherwise rows of other runs would get through.
    const QString runFilter = QString::fromLatin1(kRunFilter);
    // Used with IN by one listing and with NOT IN by the other. In SQL, NOT IN gives Null and not
    // true for a Null code, so the second listing also tests IS NULL; without that, documents with
    // no code yet would be missing. Its limit of 10 admits a try count of 9, or Null read as 0,
    // but not 10.
    const QString downloaded = QString::fromLatin1(kDownloadedCodes);

    std::vector<Procedure> procs;
    procs.push_back(query("usp_GetAllDPages", {},
                          QStringLiteral("SELECT datapage_id, display_name AS Name, description AS Description, "
                                         "date_created AS \"Create Date\", date_modified AS Modified_Date "
                                         "FROM datapages ORDER BY display_name")));
    // DISTINCT keeps a job with two tasks on the same datapage from being listed twice. It
    // compares names alone, so two jobs of equal name also show as one.
    procs.push_back(query("usp_GetJobsThatUseDpage", {datapageId},
                          QStringLiteral("SELECT DISTINCT j.job_name FROM jobs j "
                                         "INNER JOIN tasks t ON t.job_id = j.job_id "
                                         "WHERE t.datapage_id = ? ORDER BY j.job_name")));
    // The enabled column is returned but not filtered on, so callers get rows of either setting.
    procs.push_back(query("usp_GetHiLiters", {{QStringLiteral("@doc_type"), ParamType::Text}},
                          QStringLiteral("SELECT highlight_id, doc_type, display_name, description, start_tag, "
                                         "end_tag, include_tags, color, enabled, step FROM hiliters "
                                         "WHERE doc_type = ? ORDER BY step, highlight_id")));
    // A run counts as open while its completion time is Null; one that ended without writing a
    // time stays in this list.
    procs.push_back(query("usp_GetRunningJobs", {jobId},
                          QStringLiteral("SELECT job_id, job_start_time FROM job_instances "
                                         "WHERE job_id = ? AND job_completion_time IS NULL "
                                         "ORDER BY job_start_time")));
    procs.push_back(query("usp_GetTasks", {jobId},
                          QStringLiteral("SELECT task_id AS TaskId, task_id, job_id, task_name, description, "
                                         "datapage_id, step, source_type, throttle_wait_msecs FROM tasks "
                                         "WHERE job_id = ? ORDER BY step, rowid")));
    procs.push_back(query("usp_GetDocSources", {taskId},
                          QStringLiteral("SELECT doc_location_id AS DocSrcId, doc_location_id, task_id, "
                                         "source_type, source, conn_str, db_name FROM task_doc_locations "
                                         "WHERE task_id = ? ORDER BY rowid")));
    procs.push_back(query("usp_GetDocSource", {{QStringLiteral("@doc_location_id"), ParamType::Text}},
                          QStringLiteral("SELECT doc_location_id, task_id, source_type, source, conn_str, db_name "
                                         "FROM task_doc_locations WHERE doc_location_id = ?")));
    procs.push_back(command("usp_DelAllDocSources", {taskId},
                            QStringLiteral("DELETE FROM task_doc_locations WHERE task_id = ?")));
    // Downloaded: extraction not done yet, a local copy named, and the copy
    // either completed or the source read in place.
    procs.push_back(query("usp_GetDownLoadedDocs", runParams(),
                          QStringLiteral("SELECT ") + docColumns + QStringLiteral(" FROM task_instance_docs")
                              + runFilter
                              + QStringLiteral(" AND (doc_completion_time IS NULL "
                                               "OR doc_completion_time = '1899-12-30 00:00:00') "
                                               "AND temp_uri IS NOT NULL AND temp_uri <> '' "
                                               "AND (copy_completion_code IN ")
                              + downloaded + QStringLiteral(" OR temp_uri = uri) ORDER BY rowid")));
    // Still to download: no successful copy yet and attempts left.
    procs.push_back(query("usp_GetNonDownLoadedDocs", runParams(),
                          QStringLiteral("SELECT ") + docColumns + QStringLiteral(" FROM task_instance_docs")
                              + runFilter
                              + QStringLiteral(" AND (copy_completion_code IS NULL OR copy_completion_code NOT IN ")
                              + downloaded
                              + QStringLiteral(") AND COALESCE(copy_try_count, 0) < %1 ORDER BY rowid")
                                    .arg(kMaxCopyTries)));
    // Counts the run's documents whatever their state. COUNT without GROUP BY returns one row,
    // holding 0 when the run has none.
    procs.push_back(query("usp_GetTotalDocCount", runParams(),
                          QStringLiteral("SELECT COUNT(*) AS TotalDocCount FROM task_instance_docs") + runFilter));

    // Built by hand because the argument is changed before it is bound, which query() does not do.
    Procedure mime;
    mime.name = QStringLiteral("usp_GetFileExtFromMime");
    mime.params = {{QStringLiteral("@mime_type"), ParamType::Text}};
    // A Content-Type value may carry parameters ("text/html; charset=utf-8").
    mime.body = [](Connection& conn, const Args& args, CursorMode mode) {
        const Variant& v = args.at(0);
        // Keeps the text before the first semicolon, here "text/html". Null becomes an empty text,
        // and letter case is left as it came.
        const QString type = v.isNull() ? QString() : v.toString().section(u';', 0, 0).trimmed();
        return conn.execute(QStringLiteral("SELECT file_ext FROM mime_types WHERE mime_type = ?"), {Variant(type)},
                            mode);
    };
    procs.push_back(std::move(mime));

    // The LEFT JOIN keeps a task instance whose row in tasks no longer exists; its task_name is
    // then Null.
    procs.push_back(query("usp_Progress_GetTaskStatusesForJobInstance", jobRunParams(),
                          QStringLiteral("SELECT ti.task_id, t.task_name, ti.task_start_time, "
                                         "ti.task_completion_time, ti.completion_code FROM task_instances ti "
                                         "LEFT JOIN tasks t ON t.task_id = ti.task_id "
                                         "WHERE ti.job_id = ? AND ti.job_start_time = ? "
                                         "ORDER BY t.step, ti.rowid")));
    procs.push_back(query("usp_Progress_GetDocStatusesForJobInstance", jobRunParams(),
                          QStringLiteral("SELECT task_id, doc_id, uri, copy_completion_code, copy_try_count, "
                                         "doc_start_time, doc_completion_time, extraction_completion_code "
                                         "FROM task_instance_docs WHERE job_id = ? AND job_start_time = ? "
                                         "ORDER BY rowid")));
    // The run is filtered on the document row, reached through doc_id. A document without result
    // rows does not appear.
    procs.push_back(query("usp_Progress_GetEntityStatusesForJobInstance", jobRunParams(),
                          QStringLiteral("SELECT r.doc_id, r.entity_id, r.ent_occur_count, r.ent_extract_count, "
                                         "r.success_code, r.error_count FROM task_inst_doc_results_by_ent r "
                                         "INNER JOIN task_instance_docs d ON d.doc_id = r.doc_id "
                                         "WHERE d.job_id = ? AND d.job_start_time = ? "
                                         "ORDER BY d.rowid, r.rowid")));

    procs.push_back(query("usp_CustCol_Get", {customColId},
                          QStringLiteral("SELECT custom_col_id, group_name, display_name, description, "
                                         "column_length, column_name, datatype_id, default_value, "
                                         "class_member_name FROM custom_cols WHERE custom_col_id = ?")));
    procs.push_back(query("usp_CustCol_GetColsForEnt", {entId},
                          QStringLiteral("SELECT custom_col_id FROM ent_custom_cols WHERE ent_id = ? "
                                         "ORDER BY rowid")));
    // default_order is both flag and sort key: Null there means the column is not a default.
    procs.push_back(query("usp_CustCol_GetDefaults", {},
                          QStringLiteral("SELECT custom_col_id FROM custom_cols "
                                         "WHERE default_order IS NOT NULL ORDER BY default_order")));
    procs.push_back(command("usp_CustCol_InsForEnt", {entId, customColId},
                            QStringLiteral("INSERT INTO ent_custom_cols (ent_id, custom_col_id) VALUES (?, ?)")));
    // The statement removes the links of the entity and leaves the column definitions in
    // custom_cols alone.
    procs.push_back(command("usp_CustCol_DelAllForEnt", {entId},
                            QStringLiteral("DELETE FROM ent_custom_cols WHERE ent_id = ?")));

    procs.push_back(successCode("usp_Meta_GetJobSuccessCode", "job"));
    procs.push_back(successCode("usp_Meta_GetTaskSuccessCode", "task"));
    procs.push_back(successCode("usp_Meta_GetDocSuccessCode", "doc"));
    procs.push_back(successCode("usp_Meta_GetEntitySuccessCode", "entity"));
    return procs;
}

}  // namespace

void registerAll()
{
    // The temporary list lives until the loop ends, so its entries can be moved out.
    for (Procedure& p : all())
        db::ProcedureRegistry::instance().add(std::move(p));
}

// Needs neither a connection nor an earlier registerAll(), as the names come from the definitions
// and not from the registry.
QStringList names()
{
    QStringList list;
    for (const Procedure& p : all())
        list << p.name;
    return list;
}

}  // namespace RulesProcedures
