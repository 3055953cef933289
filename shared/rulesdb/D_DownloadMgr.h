// Lookups of the download side of a run: which documents of a task run still
// need downloading (an editable result the download manager writes back
// through), how many documents a run has, pointing a run's documents back at
// their sources so they are read in place, and which file extension a
// downloaded file gets. The object holds the rules connection string and its
// query runner, both fixed at creation. One thread.
#pragma once

#include <QString>

#include "platform/data/Recordset.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Export.h"
#include "shared/rulesdb/CDisconnRS.h"
#include "shared/text/ResourceType.h"

class D_DownloadMgr {
public:
    GM_EXPORT D_DownloadMgr();

    // The extension to save a file under whose address ends in InputFileExt; "" when none.
    QString GetSaveAsFileExt(const QString& InputFileExt);
    // The extension for a Content-Type value (parameters allowed); "" when none.
    QString GetFileExtFromMimeType(const QString& MimeType);
    // The default extension of a resource type; "" when no extension has the
    // flag. email and values outside the enumeration raise 5.
    QString GetDefaultFileExt(ResourceType ResType);
    // The run's documents still to download, in queue order, editable: the
    // caller writes temp_uri, copy_completion_code, copy_completion_time and
    // copy_try_count back row by row. Empty once every document is downloaded
    // or has used up its attempts.
    db::Recordset GetNonDownloadedFiles(const QString& JobId, const QString& TaskId, const Date& JobStartTime);
    // Points every document of the run that is not downloaded successfully
    // and has fewer than 10 attempts back at its source address.
    void SetCachePathToSrcPath(const QString& JobId, const QString& TaskId, const Date& JobStartTime);
    // A document of the run that could not be read fails its row for good:
    // the reason as its completion code (cut to the column), its tries
    // used up and no document to read, so no later round or run reads it.
    void SetDocUnreadable(const QString& JobId, const QString& TaskId, const Date& JobStartTime,
                          const QString& DocId, const QString& reason);
    // The number of documents of the run.
    qint32 GetTotalDocCount(const QString& JobId, const QString& TaskId, const Date& JobStartTime);

private:
    QString rulesDBConnStr_;
    CDisconnRS runner_;  // its connection string is rulesDBConnStr_
};
