// Data access for the documents of a task run (`task_instance_docs`): the
// package run queues them, the crawler and the run statistics update them.
// An update keeps every stored column whose argument is empty, so callers
// pass only what they know. The object holds the rules connection string and
// its query runner, both fixed at creation. One thread.
#pragma once

#include <QString>

#include "platform/data/Recordset.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Export.h"
#include "shared/rulesdb/CDisconnRS.h"

class D_Doc {
public:
    GM_EXPORT D_Doc();

    // Inserts the document with every argument as given ("", the zero
    // date-time and 0 included), or updates it, where an empty argument
    // ("", zero date-time, 0) keeps a stored value that is not Null. The run
    // (TaskId, JobId, JobStartTime) must exist. copy_completion_time is never
    // written here.
    void SaveDocument(const QString& DocId, const QString& TaskId, const QString& JobId, const Date& JobStartTime,
                      const QString& URI, const QString& TempURI, const QString& CopyCompleteCode,
                      const Date& DocStartTime, const Date& DocCompletionTime, qint16 CopyTryCount,
                      qint16 SuccessCode);
    // The document's row, read-only; empty when there is none.
    GM_EXPORT db::Recordset GetDoc(const QString& DocId);

private:
    QString rulesDBConnStr_;
    CDisconnRS runner_;  // its connection string is rulesDBConnStr_
};
