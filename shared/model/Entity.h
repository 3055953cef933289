// A dataset: one kind of record that repeats on a page, bound to one table of
// an output store. Holds its values, its row in the rules database (the output
// connection string stored enciphered), its fields, child datasets, run
// statistics and selected metadata columns. Held by std::shared_ptr
// (create()); the datapage link is weak when a collection set it and strong
// when the dataset loaded its datapage itself. One thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringView>
#include <memory>

#include <functional>

#include "platform/data/Recordset.h"
#include "platform/runtime/TextSlice.h"
#include "shared/model/ParserActionSink.h"
#include "shared/model/SkipItem.h"
#include "shared/model/TagSearcher.h"
#include "shared/model/TokenTypeEnum.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"

class Attrib;
class Attributes;
class DataPage;
class Entities;
class EntityActionSink;
class ExtractionRun;
class MetaEntity;
class MetaFields;
class Tbl;

class GM_EXPORT Entity : public QObject,
                         public IObject,
                         public ParserActionSink,
                         public std::enable_shared_from_this<Entity> {
    Q_OBJECT
public:
    QString typeName() const override;
    // A new dataset with a new id and the default metadata columns selected
    // (read from the rules database); IsDirty is True.
    static std::shared_ptr<Entity> create();
    ~Entity() override;

    // Cuts one row from the first occurrence of InitString, writes it to the
    // output table and leaves in SrcHTML the text that follows what the row
    // consumed. The result is always null; the row written is Extraction().
    db::Recordset Extract(QString& SrcHTML, bool UseTmpTbls, const QString& OverrideConnStr = QString(),
                          const QString& UniqueTblPrefix = QString());
    // The same on a slice of the document, for runs and per-row callers: the
    // page is never copied. run holds the connections and the error tally
    // (null: a run of its own, committed at the end); relay receives the
    // dataset's parser actions besides the OnParserAction signal.
    void Extract(TextSlice& SrcHTML, bool UseTmpTbls, const QString& OverrideConnStr, const QString& UniqueTblPrefix,
                 ExtractionRun* run, EntityActionSink* relay = nullptr);
    // Checks that the dataset can run, then makes its table; raises the first
    // failed check.
    void Validate();
    // Makes the output database, this dataset's table and its children's.
    bool CreateTable(bool UseTmpTbls, const QString& OverrideConnStr = QString(),
                     const QString& OverrideDBName = QString(), const QString& UniqueTblPrefix = QString());
    void Delete();
    bool Transform() { return true; }
    bool DisownChild(const std::shared_ptr<Entity>&) { return false; }
    bool AdoptChild(const std::shared_ptr<Entity>&) { return false; }
    bool Unload() { return false; }
    bool Save();
    bool Load(const QString& Id);
    bool IsParentOnPage() const { return false; }
    db::Recordset CustomColumns();
    std::shared_ptr<MetaEntity> Metadata();
    std::shared_ptr<Entities> AllChildren();
    std::shared_ptr<Entities> ChildrenOnPage();
    std::shared_ptr<::Attributes> Attributes();
    db::Recordset Extraction() const;
    QString DataProviderName() const;
    std::shared_ptr<Attrib> PKAttribute();
    bool IsPKSurrogate() const { return isPKSurrogate_; }
    void setIsPKSurrogate(bool vData);
    qint16 OnPageOrder() const { return onPageOrder_; }
    void setOnPageOrder(qint16 vData);
    QString EntityName() const { return entityName_; }
    void setEntityName(const QString& vData);
    QString Description() const { return description_; }
    void setDescription(const QString& vData);
    std::shared_ptr<Entity> ParentEntity() const { return parent_.lock(); }
    void setParentEntity(const std::shared_ptr<Entity>& vData);
    QString InitString() const { return initString_; }
    void setInitString(const QString& vData);
    QString PKColumn() const { return pkColumn_; }
    void setPKColumn(const QString& vData);
    QString TableName() const { return tableName_; }
    void setTableName(const QString& vData);
    QString DBConnStr() const { return dbConnStr_; }
    void setDBConnStr(const QString& vData);
    // The datapage link; when none is held, the dataset makes one (loaded by
    // DatapageId when set) and keeps it alive itself.
    std::shared_ptr<::DataPage> DataPage();
    std::shared_ptr<MetaFields> SelectedMetaFields() const { return selectedMetaFields_; }
    QString Id() const { return id_; }
    bool IsDirty() const { return isDirty_; }

    // Library-internal.
    void setId(const QString& vData) { id_ = vData; }
    QString DatapageId() const { return datapageId_; }
    void setDatapageId(const QString& vData) { datapageId_ = vData; }
    QString ParentEntityID() const { return parentEntityId_; }
    void setParentEntityID(const QString& vData);
    // The link set by the owning collection: held weakly.
    void setDataPage(const std::shared_ptr<::DataPage>& DPage);
    std::shared_ptr<::DataPage> linkedDataPage() const;
    void setAttributes(const std::shared_ptr<::Attributes>& col) { attributes_ = col; }
    void setMetadata(const std::shared_ptr<MetaEntity>& vData) { metadata_ = vData; }
    void setExtraction(const db::Recordset& vData);
    void setSelectedMetaFields(const std::shared_ptr<MetaFields>& vData);
    void CalcAttributeOrder() {}
    // Empties the dataset's table in its stored store; raises nothing from the table side.
    void DeleteExistingTableData();
    // False for "", the TableName, or any field's ColumnName (exact compares).
    bool IsColNameUnique(const QString& ColumnName);
    // Occurrences of InitString in Text, overlapping ones included, found by
    // the same case-insensitive search that cuts the rows.
    qint32 GetOccurCount(QStringView Text) const;
    // Where InitString next occurs in text at or after from: instrText's
    // answer, through a searcher prepared once per InitString.
    qsizetype findInitString(QStringView text, qsizetype from = 0) const;

    // Skip maps. The search tries every map of up to this many optional
    // fields (2^16 trial rows at most); with more, the base map is used
    // without trials, since 2^17 trials per row would stall the run.
    static constexpr int kMaxSearchedOptionalFields = 16;
    // The map with the lowest score: the first score is kept, only a strictly
    // lower one replaces it, the search stops at 0, a failure gives the base map.
    static SkipMap chooseSkipMap(const SkipMap& base, const std::function<float(const SkipMap&)>& score);
    static float CalcSuccessCoefficient(qint32 ErrCount, qint32 MinFailedStep, qint32 fieldCount);
    static qint64 Summatorial(qint64 Num, qint64 Times);
    static SkipMap GetSkipMap(qint64 BitMap, const SkipMap& BaseSkipMap);
    static bool IsSkipStep(qint32 StepNum, const SkipMap& map);
    SkipMap GetBaseSkipMap();
    // A trial extraction of the fields on a copy of the row (values filtered
    // and left in the fields; no actions relayed).
    float ScoreSkipMap(const SkipMap& map, const TextSlice& row);
    // The map chooseSkipMap would take over ScoreSkipMap's trials of the
    // row; the trials replayed from each field's cuts (searchSkipMaps)
    // unless a field has listeners, which see every trial as it runs.
    SkipMap FindBestSkipMap(const TextSlice& text);
    // For tests, on this thread: how many maps the search walks one by one
    // before it scores the rest from the shared cuts (64).
    static void setMapsWalkedFirst(qint64 count);
    // The text from the first occurrence of InitString to the next one (the
    // whole text with fewer than two).
    TextSlice GetCurrentEntText(const TextSlice& SrcText) const;

signals:
    void OnParserAction(const QString& EntityName, const QString& AttribName, TokenTypeEnum TokenType,
                        qint32 StartIndex, const QString& TokenValue, const TextSlice& SourceText,
                        const QString& message);

private:
    Entity();
    SkipMap searchSkipMaps(const SkipMap& base, const TextSlice& row);
    void fieldParserAction(const QString& AttribName, TokenTypeEnum TokenType, qint32 StartIndex,
                           const QString& TokenValue, const TextSlice& SourceText, const QString& message) override;
    void raiseAction(const QString& AttribName, TokenTypeEnum TokenType, qint32 StartIndex, const QString& TokenValue,
                     const TextSlice& SourceText, const QString& message);
    void extractRow(TextSlice& SrcHTML, bool UseTmpTbls, const QString& OverrideConnStr,
                    const QString& UniqueTblPrefix, ExtractionRun& run);
    void loadDefaultMetaFields();
    void loadSelectedMetaFields();
    std::shared_ptr<Entities> loadChildren(const db::Recordset& rows);

    QString id_;
    QString datapageId_;
    QString entityName_;
    QString description_;
    QString dbConnStr_;  // in clear; enciphered only in the stored row
    QString tableName_;
    QString pkColumn_;
    QString initString_;
    QString parentEntityId_;  // "" for none
    qint16 onPageOrder_ = 0;
    bool isPKSurrogate_ = false;
    bool isDirty_ = false;

    std::weak_ptr<::DataPage> dataPageLink_;   // set by the owning collection
    std::shared_ptr<::DataPage> ownDataPage_;  // made by DataPage() when no link was held
    std::weak_ptr<Entity> parent_;             // only as set; never loaded
    std::shared_ptr<::Attributes> attributes_;
    std::shared_ptr<Entities> allChildren_;
    std::shared_ptr<Entities> childrenOnPage_;
    mutable db::Recordset extraction_;
    // The last row written, kept as it was inserted until Extraction() asks
    // for it as a recordset: most runs never do, and rows come by thousands.
    mutable std::vector<QString> lastRowNames_;
    mutable std::vector<Variant> lastRowValues_;
    mutable bool lastRowPending_ = false;
    std::shared_ptr<MetaEntity> metadata_;
    std::shared_ptr<MetaFields> selectedMetaFields_;
    std::shared_ptr<Tbl> tbl_;
    EntityActionSink* relay_ = nullptr;  // the run's relay while Extract runs
    bool extracting_ = false;  // the table object of the last CreateTable with temporary tables
    mutable TagSearcher initSearch_;  // rebuilt when InitString changes
    // The last answer of GetCurrentEntText: the skip-map search and the row
    // cut ask for the same row.
    struct RowCut {
        const QChar* buffer = nullptr;
        qsizetype begin = -1;
        qsizetype length = -1;
        QString initString;
        TextSlice row;
    };
    mutable RowCut lastRow_;  // kept only while a row runs (it holds the page)
    bool rowRunning_ = false;
};
