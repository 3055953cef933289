// The run-time datapage: its identity and properties, its row in the rules
// database, its two dataset collections (all datasets, root datasets; loaded
// independently, each with objects of its own), and its links to the task
// that runs it and the document being extracted. Held by std::shared_ptr
// (create()); the task owns its datapage, so the task link is weak. One thread.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "platform/runtime/Date.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"
#include "platform/runtime/Variant.h"
#include "platform/data/Recordset.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/TextSlice.h"
#include "shared/jobs/Fwd.h"
#include "shared/model/EntityActionSink.h"
#include "shared/model/TokenTypeEnum.h"

class Entities;
class Entity;
class IDoc;

class ExtractionRun;

class GM_EXPORT DataPage : public QObject,
                           public IObject,
                           public EntityActionSink,
                           public std::enable_shared_from_this<DataPage> {
    Q_OBJECT
public:
    QString typeName() const override;
    static std::shared_ptr<DataPage> create();
    ~DataPage() override;

    // Makes the output database and the tables of the stored root datasets;
    // returns the override database's connection string, or "" without one.
    QString CreateDB(bool UseTmpTbls, const QString& OverrideConnStr = QString(),
                     const QString& OverrideDBName = QString(), const QString& UniqueTblPrefix = QString());
    void Validate();
    // Runs the root datasets over the document text: the dataset whose
    // initialization string comes first cuts the next row, until none occurs.
    // SrcHTML keeps what no row consumed. StaticColumns is accepted and
    // ignored. The result is always null.
    db::Recordset Extract(QString& SrcHTML, bool UseTmpTbls, const db::Recordset& StaticColumns = db::Recordset(),
                          const Variant& OverrideDBConnStr = Variant(), const Variant& UniqueTblPrefix = Variant());
    // Ends the extraction under way at its next step, as when the program
    // closes: the rows of this document not yet committed are dropped (what
    // earlier documents wrote stays) and no completion is signalled. Does
    // nothing while no extraction runs.
    void Stop();
    bool IsExtracting() const { return extracting_; }
    // While on, the extractions that follow share what they open (their
    // stores' connections, the rules-catalog test and the tables' column
    // lists; ExtractionRun), as a run over many documents does; each
    // document still commits its own rows. Turning it off lets them go.
    void keepStoresOpen(bool keep);
    // Errors the last run swallowed after its first row; reset when Extract starts.
    qint32 RunErrorCount() const { return runErrorCount_; }
    const Failure& FirstRunError() const { return firstRunError_; }
    // Rows of the last run that are not in their stores: refused by a store,
    // or undone when a store could not commit them (its file not written).
    qint64 RowsNotStored() const { return rowsNotStored_; }
    // "<n> rows were not stored. " ("1 row was not stored. "), as the run's
    // end status starts when any was not; "" for none.
    static QString rowsNotStoredSaid(qint64 n);
    // What the last run's rows lacked, in sentences: untagged fields, end
    // tags not found (per field, with the rows), rows not written because
    // none of their fields was found, values cut per column with the size
    // kept and why. "" when nothing; also said in the run's end status.
    QString RunFindings() const { return runFindings_; }
    // Values of the last run a workbook write added as text under the
    // user's column of numbers or of dates (written by its end).
    qint64 ValuesAddedAsText() const { return valuesAddedAsText_; }
    // The last run failed because a store whose connection the server
    // dropped could not be opened again (tried once more after the drop): the
    // document is lost to the store's absence, which a run over many
    // documents outlives.
    bool StoreLost() const { return storeLost_; }
    std::shared_ptr<::Entities> Entities();
    void setEntities(const std::shared_ptr<::Entities>& vData);
    bool Unload() { return false; }
    bool Save();
    bool Load(const QString& Id);
    std::shared_ptr<::Entities> RootEntities();
    Variant Description() const { return description_; }
    void setDescription(const Variant& vData);
    QString DisplayName() const { return displayName_; }
    void setDisplayName(const QString& vData);
    QString DBName() const { return dbName_; }
    void setDBName(const QString& vData);
    Date DateCreated() const { return dateCreated_; }
    Date DateModified() const { return dateModified_; }
    QString Id() const { return id_; }
    bool IsDirty() const { return isDirty_; }
    std::shared_ptr<::Task> Task() const { return task_.lock(); }
    void setTask(const std::shared_ptr<::Task>& vData) { task_ = vData; }
    std::shared_ptr<IDoc> Doc() const { return doc_; }
    void setDoc(const std::shared_ptr<IDoc>& vData) { doc_ = vData; }
    QString DocType() const { return docType_; }
    void setDocType(const QString& vData);

    // Library-internal.
    void SetRootEntitiesFromDB();
    void DropDB(const QString& DBConnStr, const QString& OverrideDBName = QString());
    void DeleteExistingTableData();
    void setId(const QString& vData);

signals:
    void OnProgressChange(qint32 ChangeAmount, qint32 ProgressMax);
    void OnStatusChange(const QString& CurrentStatus, bool& flgCancel);
    void OnExtractionComplete();
    void OnExtractionBegin();
    void OnParserAction(const QString& EntityName, const QString& AttribName, TokenTypeEnum TokenType,
                        qint32 StartIndex, const QString& TokenValue, const TextSlice& SourceText,
                        const QString& message);

private:
    DataPage();
    void entityParserAction(const QString& EntityName, const QString& AttribName, TokenTypeEnum TokenType,
                            qint32 StartIndex, const QString& TokenValue, const TextSlice& SourceText,
                            const QString& message) override;
    void run(TextSlice& text, bool UseTmpTbls, const QString& overrideConnStr, const QString& prefix);
    std::shared_ptr<::Entities> loadCollection(bool roots);

    QString id_;
    QString displayName_;
    Variant description_;
    std::shared_ptr<::Entities> rootEntities_;
    std::shared_ptr<::Entities> entities_;
    QString dbName_;
    Date dateCreated_;
    Date dateModified_;
    bool isDirty_ = false;
    std::weak_ptr<::Task> task_;  // the task owns its datapage
    std::shared_ptr<IDoc> doc_;
    QString docType_;
    std::shared_ptr<::Entities> tmpTableRoots_;
    std::shared_ptr<Entity> currentlyExtractingEnt_;  // only while a run extracts
    bool extracting_ = false;
    bool stopRequested_ = false;  // only while a run extracts
    std::unique_ptr<ExtractionRun> keptRun_;  // keepStoresOpen(true)
    qint32 runErrorCount_ = 0;
    qint64 rowsNotStored_ = 0;
    QString runFindings_;
    qint64 valuesAddedAsText_ = 0;
    bool storeLost_ = false;
    Failure firstRunError_;  // the roots of the last CreateDB with temporary tables
};
