// Data access for the tasks of a package: the `tasks` rows, the runs of a
// task (`task_instances`), a task's document sources and the documents of a
// task run that are ready for extraction. Library-internal; the package model
// creates one object per operation. The object holds the rules connection
// string and its query runner, both fixed at creation. One thread.
#pragma once

#include <QString>

#include "platform/data/Recordset.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Variant.h"
#include "shared/rulesdb/CDisconnRS.h"

class DTask {
public:
    DTask();

    // The run's documents that are downloaded (or read in place) and not yet
    // extracted, editable.
    db::Recordset GetDownloadedDocs(const QString& JobId, const QString& TaskId, const Date& JobStartTime);
    // The task's document sources, id in DocSrcId.
    db::Recordset GetDocSources(const QString& TaskId);
    // Writes one task run keyed by TaskId, JobId and JobStartTime (to the
    // second). An empty-like completion time or code is stored as Null, on an
    // existing row too. ThrottleWaitMSecs is not stored.
    void SaveInstance(const QString& TaskId, const QString& JobId, const Date& JobStartTime,
                      const Date& TaskStartTime, const Variant& CompleteTime, const Variant& CompleteCode,
                      qint32 ThrottleWaitMSecs);
    // Closes the run's task rows that have no completion time yet with the
    // given time and code; finished rows and other runs stay.
    void CloseOpenInstances(const QString& JobId, const Date& JobStartTime, const Date& CompleteTime,
                            qint16 CompleteCode);
    // Deletes the task row only; a TaskId without a row raises the data
    // layer's "no current record" error.
    void Delete(const QString& TaskId);
    // TaskId, JobId, TaskName, Description, DatapageId, Step, DisplaySrcType,
    // ThrottleWaitMSecs.
    db::Recordset Selectx(const QString& TaskId, bool ReadOnly);
    // Inserts or replaces every column; a DatapageId holding the number 1 or
    // empty-like is stored as Null. Returns the stored task_id.
    QString Save(const QString& TaskId, const QString& JobId, const QString& TaskName, const QString& Description,
                 qint32 Step, qint32 DisplaySrcType, qint32 ThrottleWaitMSecs, const Variant& DatapageId);

    QString RulesDBConnStr() const;
    void setRulesDBConnStr(const QString& vData);

private:
    QString rulesDBConnStr_;
    CDisconnRS runner_;  // its connection string is rulesDBConnStr_
};
