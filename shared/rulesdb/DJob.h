// Data access for packages: the `jobs` rows, the runs of a package
// (`job_instances`), the guarded deletes of a package and of its tasks, and
// the package listings (flat and hierarchical) that the console reads. The
// package model creates one object per operation; the object holds the rules
// connection string and its query runner, both fixed at creation. One thread.
#pragma once

#include <QString>

#include "platform/data/Recordset.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/Variant.h"
#include "shared/rulesdb/CDisconnRS.h"

class DJob {
public:
    GM_EXPORT DJob();

    // Writes one package run keyed by JobId and StartTime (to the second). A
    // completion value holding the number 1 or empty-like is "not given": it
    // keeps the stored value, or is Null on a new row. Null is a value.
    void SaveInstance(const QString& JobId, const Date& StartTime, const Variant& CompleteTime,
                      const Variant& CompleteCode);
    // Gives every open run (of JobId, or of all packages when JobId is "")
    // the current time as completion time; finished runs and codes stay.
    GM_EXPORT void CloseInstances(const QString& JobId = QString());
    // Inserts the run row (JobId, StartTime to the second) with no completion
    // time and no code, unless that run exists; True when this call made it.
    // One statement, so of two callers only one wins.
    bool ClaimInstance(const QString& JobId, const Date& StartTime);
    // Deletes the package row only; refused while the package has an open
    // run. A JobId without a row changes nothing.
    void Delete(const QString& JobId);
    // JobId, JobName, Description, DateCreated, DateModified.
    db::Recordset Selectx(const QString& JobId, bool ReadOnly);
    // Inserts or replaces every column; returns the stored job_id.
    QString Save(const QString& JobId, const Date& DateCreated, const Date& DateModified, const QString& JobName,
                 const QString& Description);
    // A row per open run of the package.
    db::Recordset GetRunningInstances(const QString& JobId);
    // The package's tasks in step order, id in TaskId.
    db::Recordset GetTasks(const QString& JobId, bool ReadOnly);
    // Deletes every task row of the package (their document sources stay);
    // refused while the package has an open run. All or nothing.
    void DeleteAllTasks(const QString& JobId);

    // job_id, Name (the whole job_name), Description, Create Date,
    // date_modified, in job_name order.
    GM_EXPORT db::Recordset GetAllJobs();
    // The hierarchies read the option "ShapeCnStr" and run on that connection
    // string; a missing or wrong option fails with the data layer's error.
    // Categories (ascending, without letter case) > packages (job_name order)
    // in chapter "Chapter1".
    GM_EXPORT db::Recordset GetPkgCategoryHierarchy();
    // Packages (job_name order) > their tasks (step order) in "Chapter1".
    GM_EXPORT db::Recordset GetJobTaskHierarchy();
    // Task statuses of the run > document statuses in "Chapter1" > dataset
    // statuses of each document in "rsEntDetail".
    GM_EXPORT db::Recordset GetJobProgress(const QString& JobId, const Date& JobStartTime);
    // Categories > packages in "Chapter1" > graded runs, newest first, in
    // "rsJob". Runs without a known grade are left out.
    GM_EXPORT db::Recordset GetJobInstanceHierarchy();

    QString RulesDBConnStr() const;
    void setRulesDBConnStr(const QString& vData);

private:
    QString rulesDBConnStr_;
    CDisconnRS runner_;  // its connection string is rulesDBConnStr_
};
