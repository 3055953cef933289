/*
 * Turns a task's document source into queued document rows. UriList chooses by source type between
 * listing a path and running a query, and both give a recordset whose first column holds the
 * addresses. BuildDocTableFromURIList walks that recordset and writes a row per address through
 * QueueKeys, while BuildDocTableFromURIListObject does the same for the unsaved items of a list
 * made elsewhere. Save and both queuing methods need a living owner task, so setTask must come
 * before them; listing and loading work without one.
 */
#include "shared/jobs/DocSource.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <functional>

#include "errors/ExceptionHandler.h"
#include "platform/data/Connection.h"
#include "platform/runtime/Dictionary.h"
#include "platform/runtime/Failure.h"
#include "shared/jobs/Job.h"
#include "shared/jobs/JobErrors.h"
#include "shared/jobs/JobYield.h"
#include "shared/jobs/Task.h"
#include "shared/rulesdb/CCrypto.h"
#include "shared/rulesdb/CDisconnRS.h"
#include "shared/rulesdb/D_Doc.h"
#include "shared/rulesdb/DDocSource.h"
#include "shared/rulesdb/Database.h"
#include "shared/rulesdb/RulesTransaction.h"
#include "shared/text/CGUIDGen.h"
#include "shared/text/DictionaryUtils.h"
#include "shared/uri/UriList.h"
#include "shared/uri/UriListItem.h"

namespace {

// Means "no override, use source_". An empty string can't serve for this, because it is accepted
// as an override of its own.
const QString kNotSpecified = QStringLiteral(":::Not_Specified:::");

// What every document queued for the owning task's run carries: the task's
// id, its job's id and the job's start time. Raises 91 without a task.
struct QueueKeys {
    QString taskId;
    QString jobId;
    Date start;

    // The values are copied once, so all rows of one queuing pass carry the same job and start
    // time, and the task need not be looked up again for each row. The task must already belong to
    // a job.
    explicit QueueKeys(const std::weak_ptr<Task>& owner)
    {
        auto task = owner.lock();
        if (!task)
            raiseRuntime(91);
        taskId = task->TaskId();
        auto job = task->Job();
        jobId = job->JobId();
        start = job->StartTime();
    }

    // A queued row starts with its ids, the start time and the address; the remaining text, dates
    // and numbers are empty or zero.
    void queue(D_Doc& docs, const QString& docId, const QString& url) const
    {
        docs.SaveDocument(docId, taskId, jobId, start, url, QString(), QStringLiteral("Queued"), Date(), Date(), 0, 0);
    }
};

// Names without letter case first, then ordinally, so "B.htm" comes before
// "b.htm" and the order does not depend on the file system.
bool nameLess(const QFileInfo& a, const QFileInfo& b)
{
    const int c = QString::compare(a.fileName(), b.fileName(), Qt::CaseInsensitive);
    if (c != 0)
        return c < 0;
    // Decides between names that differ only in case. std::sort does not keep the order of equal
    // elements, so without this step their order could vary.
    return a.fileName() < b.fileName();
}

// Depth-first: a folder's own files, then each subfolder's listing. Links to
// folders are never entered (that ends link loops); dangling links, FIFOs,
// sockets and devices are skipped (a FIFO would block the copy for ever).
void listFolder(const QString& folder, bool subFolders, QStringList& out, bool top)
{
    QDir dir(folder);
    // Only the folder the caller asked for raises an error. An unreadable subfolder is logged and
    // left out, so the rest of the tree is still listed.
    if (!dir.isReadable()) {
        if (top)
            raiseRuntime(76);  // "Path not found"
        DictionaryUtils::Trace(QStringLiteral("Skipped an unreadable folder: ") + folder, QStringLiteral("Task"));
        return;
    }
    // Hidden and system entries are requested so that hidden documents are found; the special
    // files this brings along are filtered out below. The directory's own sorting is off because
    // nameLess sets the order.
    QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(entries.begin(), entries.end(), nameLess);
    // Subfolders wait here until the folder's own files are out. With a.htm, a folder b holding
    // c.htm, and d.htm, the result is a.htm, d.htm, b/c.htm.
    QFileInfoList folders;
    for (const QFileInfo& entry : entries) {
        // exists() and isDir() follow the link to its target. A link to an existing file passes
        // and is listed under the link's own path, not the target's.
        if (entry.isSymLink()) {
            if (!entry.exists() || entry.isDir())
                continue;  // dangling, or a link to a folder
        }
        if (entry.isDir()) {
            folders << entry;
            continue;
        }
        if (!entry.isFile())
            continue;  // FIFO, socket, device
        jobs::yieldOnce();
        out << entry.absoluteFilePath();
    }
    if (!subFolders)
        return;
    for (const QFileInfo& sub : folders) {
        jobs::yieldOnce();
        // Passing false for top makes an unreadable subfolder a logged skip instead of an error
        // that would end the whole listing.
        listFolder(sub.absoluteFilePath(), true, out, false);
    }
}

// Builds the recordset in memory, keeping the order and any duplicates. The cursor ends on the
// last row added, so a reader has to move to the first row before looping.
db::Recordset addressList(const QStringList& addresses)
{
    db::Recordset rs;
    rs.appendField(QStringLiteral("URI"), db::FieldType::VarChar, 6000);
    rs.open();
    for (const QString& a : addresses) {
        rs.addNew();
        rs.setValue(QStringLiteral("URI"), Variant(a));
        rs.update();
    }
    return rs;
}

}  // namespace

DocSource::DocSource() = default;
DocSource::~DocSource() = default;

// A source without an id gets a new one here and keeps it, so a later Save uses the same id. The
// id is set before the task is checked and therefore stays even when the missing task raises 91.
void DocSource::Save()
{
    GM_TRY {
        QString stored;
        if (!connStr_.isEmpty()) {
            try {
                stored = CCrypto().EncryptText(connStr_);
            } catch (const Failure&) {
                stored.clear();
            }
            if (stored.isEmpty())
                stored = connStr_;
        }
        if (docSrcId_.isEmpty())
            docSrcId_ = CGUIDGen().NewGUID();
        auto task = task_.lock();
        if (!task)
            raiseRuntime(91);
        DDocSource().Save(docSrcId_, dbName_, stored, task->TaskId(), source_, sourceType_);
    }
    GM_CATCH("DocSource.Save")
}

// Exactly one row must match; none and several raise different errors before any field changes. A
// null column leaves its field as it was, so loading into a used object can keep earlier values.
// The task link and the subfolder setting are not touched.
void DocSource::Load(const QString& DocSrcId)
{
    GM_TRY {
        db::Recordset rs = DDocSource().Selectx(DocSrcId, true);
        if (rs.recordCount() == 0)
            throw Failure(jobs::err::kDocSourceNotFound, QStringLiteral("DocSource.Load"),
                          QStringLiteral("The specified Document Source Id does not exist."));
        if (rs.recordCount() > 1)
            throw Failure(jobs::err::kDocSourceDuplicate, QStringLiteral("DocSource.Load"),
                          QStringLiteral("Data consistency error within the database.  There is more than one "
                                         "Document Source with that ID."));
        rs.moveFirst();
        Variant v;
        if (!(v = rs.value(QStringLiteral("doc_location_id"))).isNull())
            docSrcId_ = v.toString();
        if (!(v = rs.value(QStringLiteral("source_type"))).isNull())
            sourceType_ = v.toInt32();
        if (!(v = rs.value(QStringLiteral("source"))).isNull())
            source_ = v.toString();
        if (!(v = rs.value(QStringLiteral("db_name"))).isNull())
            dbName_ = v.toString();
        v = rs.value(QStringLiteral("conn_str"));
        if (v.isNull() || v.toString().isEmpty()) {
            // Unlike the other columns, a null or empty connection string clears the field, so one
            // from an earlier load can't remain.
            connStr_.clear();
        } else {
            const QString clear = CCrypto().DecryptText(v.toString());
            connStr_ = clear.isEmpty() ? v.toString() : clear;
        }
    }
    GM_CATCH("DocSource.Load(DocSrcId)", DocSrcId)
}

// The source type is a plain number that setSourceType takes unchecked; a value other than path or
// SQL ends here with error 5.
db::Recordset DocSource::UriList()
{
    GM_TRY {
        if (sourceType_ == path)
            return GetURIListFromFilePath(kNotSpecified);
        if (sourceType_ == SQL)
            return GetURIListFromSQL();
        raiseRuntime(5);
    }
    GM_CATCH("DocSource.URIList")
}

// An existing folder gives its listing and an existing file its absolute path. Whatever else was
// given, such as a web address or a path that doesn't exist, becomes a single row exactly as
// written, so a missing file is not reported here.
db::Recordset DocSource::GetURIListFromFilePath(const QString& prmPathOverride)
{
    GM_TRY {
        const QString p = prmPathOverride == kNotSpecified ? source_ : prmPathOverride;
        QStringList out;
        const QFileInfo info(p);
        if (!p.isEmpty() && info.isDir()) {
            // The last argument marks this as the top folder: if it can't be read, error 76 is
            // raised instead of returning an empty list.
            listFolder(info.absoluteFilePath(), includeSubFolders_, out, true);
        } else if (!p.isEmpty() && info.exists() && info.isFile()) {
            out << info.absoluteFilePath();
        } else {
            out << p;
        }
        return addressList(out);
    }
    GM_CATCH("DocSource.GetURIListFromFilePath(prmPathOverride)", prmPathOverride)
}

QString DocSource::DatabaseConnStr() const
{
    return dbName_.isEmpty() ? connStr_ : Database().ChangeDefaultDB(connStr_, dbName_);
}

// The checks run in a fixed order: empty connection string, failed connection, empty statement. A
// source with both a bad connection and no statement therefore reports the connection. The
// connection opened here only proves that the database can be reached; the query runs through
// CDisconnRS with the same string.
db::Recordset DocSource::GetURIListFromSQL()
{
    GM_TRY {
        if (connStr_.isEmpty())
            throw Failure(jobs::err::kDocSourceNoConnStr, QStringLiteral("DocSource.GetURIListFromSQL"),
                          QStringLiteral("Connection String empty.  Please enter a valid connection string."));
        const QString cnStr = DatabaseConnStr();
        // Opened through the resolver, so stores this system cannot reach
        // fail with the data layer's clear errors.
        db::Connection conn;
        conn.open(cnStr);
        if (source_.isEmpty())
            throw Failure(jobs::err::kDocSourceNoSql, QStringLiteral("DocSource.GetURIListFromSQL"),
                          QStringLiteral("No SQL statement was specified.  Please specify as valid SQL Select "
                                         "Statement."));
        CDisconnRS runner;
        runner.setRulesDBConnStr(cnStr);
        return runner.RunQuery(source_, true);
    }
    GM_CATCH("DocSource.GetURIListFromSQL")
}

// The keys are read first, so a missing task raises 91 before a folder is walked or a query is
// run.
void DocSource::BuildDocTableFromURIList()
{
    GM_TRY {
        const QueueKeys keys(task_);
        db::Recordset rs = UriList();
        D_Doc docs;
        CGUIDGen guids;
        // One commit for the whole list; rows queued before a failure stay.
        RulesTransaction transaction(RulesTransaction::Mode::CommitOnExit);
        // A path list stands on its last row; every list is read from its first.
        if (rs.recordCount() > 0 && !rs.bof() && !rs.eof())
            rs.moveFirst();
        while (!rs.eof()) {
            jobs::yieldOnce();
            const QString docId = guids.NewGUID();
            // Read by position, so the column of an SQL source may have any name and further
            // columns are ignored. Rows with a null or empty address are passed over; the id drawn
            // for them is simply not used.
            const Variant v = rs.value(qint32(0));
            if (!v.isNull() && !v.isEmptyLike())
                keys.queue(docs, docId, v.toString());
            rs.moveNext();
        }
    }
    GM_CATCH("DocSource.BuildDocTableFromURIList")
}

// Queues the entries of the list's unsaved dictionary in index order, from 0. The dictionary is
// only read, so the entries are not removed or marked as saved here.
void DocSource::BuildDocTableFromURIListObject(::UriList& UriListObj)
{
    GM_TRY {
        const QueueKeys keys(task_);
        const Dictionary& unsaved = UriListObj.RawUnsavedDictionary();
        D_Doc docs;
        CGUIDGen guids;
        RulesTransaction transaction(RulesTransaction::Mode::CommitOnExit);
        for (qsizetype i = 0; i < unsaved.count(); ++i) {
            const QString docId = guids.NewGUID();
            // The cast gives null for an object of another class, which raises 13. Rows queued
            // before that entry stay, because the transaction commits on exit.
            const auto item = std::dynamic_pointer_cast<UriListItem>(unsaved.itemAt(i).toObject());
            if (!item)
                raiseRuntime(13);
            const QString url = item->externalUrl();
            jobs::yieldOnce();
            keys.queue(docs, docId, url);
        }
    }
    GM_CATCH("DocSource.BuildDocTableFromURIListObject(ByRef UriListObj As URIList)")
}
