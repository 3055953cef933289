// Where the documents of a task come from: a path (an address, a file or a
// folder) or an SQL query whose first column lists addresses. Queuing turns
// the source into queued document rows of the task's current run. Stored in
// task_doc_locations with the connection string enciphered. The task link is
// weak (the task owns its sources). One thread.
#pragma once

#include <QString>
#include <memory>

#include "platform/data/Recordset.h"
#include "platform/runtime/Export.h"
#include "shared/uri/IUriListDocSource.h"

class GM_EXPORT DocSource : public IUriListDocSource {
public:
    enum SrcType : qint32 { path = 0, SQL = 1 };

    DocSource();
    ~DocSource() override;

    void Delete() {}
    void Save();
    void Load(const QString& DocSrcId);
    QString ParseSource() { return QString(); }
    // The address list: one "URI" row per address for a path source, the
    // query's rows for an SQL source.
    db::Recordset UriList();

    bool IncludeSubFolders() const { return includeSubFolders_; }
    void setIncludeSubFolders(bool v) { includeSubFolders_ = v; }
    std::shared_ptr<::Task> Task() const { return task_.lock(); }
    QString Source() const { return source_; }
    void setSource(const QString& v) { source_ = v; }
    QString DBName() const { return dbName_; }
    void setDBName(const QString& v) { dbName_ = v; }
    QString ConnStr() const { return connStr_; }
    void setConnStr(const QString& v) { connStr_ = v; }
    // ConnStr with DBName as its default database when one is given.
    QString DatabaseConnStr() const;
    qint32 SourceType() const { return sourceType_; }
    void setSourceType(qint32 v) { sourceType_ = v; }
    QString DocSrcId() const { return docSrcId_; }
    void setDocSrcId(const QString& v) { docSrcId_ = v; }

    // Library-internal.
    void setTask(std::shared_ptr<::Task> task) override { task_ = task; }
    void BuildDocTableFromURIList();
    void BuildDocTableFromURIListObject(::UriList& UriListObj) override;
    db::Recordset GetURIListFromSQL();
    db::Recordset GetURIListFromFilePath(const QString& prmPathOverride);

private:
    std::weak_ptr<::Task> task_;
    qint32 sourceType_ = path;
    QString connStr_;
    QString dbName_;
    QString source_;
    QString docSrcId_;
    bool includeSubFolders_ = false;
};
