// The design-time view of one dataset: the run-time dataset it wraps and what
// was measured when the user marked it (first row's start and end in the
// normalised source, row count, browser selection in words, sub-selection in
// the Selection Pane, automatic column sizes), with its row in `ui_entities`;
// and the measurements that turn those marks into extraction settings
// (initialization string, candidate row counts, field order, column sizes,
// table name). Held by std::shared_ptr (create()); the datapage link is weak
// when a collection set it and strong when the dataset loaded its datapage
// itself. One thread; EstimateOccurCount lets pending events run.
#pragma once

#include <QObject>
#include <QString>
#include <QVector>
#include <memory>

#include "platform/data/Recordset.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"
#include "platform/runtime/Variant.h"

class Entity;
class MetaFields;
class UI_Attributes;
class UI_DataPage;
class UI_Entities;

class GM_EXPORT UI_Entity : public QObject, public IObject, public std::enable_shared_from_this<UI_Entity> {
    Q_OBJECT
public:
    static std::shared_ptr<UI_Entity> create();
    ~UI_Entity() override;
    QString typeName() const override;

    db::Recordset Extract(QString& SrcHTML, bool UseTmpTbls, const Variant& OverrideConnStr = Variant());
    // Orders the fields by sample position and numbers their steps; all or nothing.
    void CalcAttributeOrder();
    void CalcColSizes();
    bool IsParentOnPage() const { return false; }
    bool DisownChild(const std::shared_ptr<::Entity>&) { return false; }
    bool AdoptChild(const std::shared_ptr<::Entity>&) { return false; }
    // The shortest text at startPos that occurs exactly OccurCount times;
    // stored as the run-time dataset's InitString.
    QString CalcInitStr(const QString& SrcHTML);
    // Candidate row counts at indexes 1.. (index 0 holds 0); empty when none.
    QVector<qint32> EstimateOccurCount(const QString& SrcText);
    bool Unload() { return false; }
    bool Save();
    void Delete();
    bool Load(const QString& Id);

    qint32 OccurCount() const { return occurCount_; }
    void setOccurCount(qint32 vData);
    bool AutoCalcColumnSize() const { return autoCalcColumnSize_; }
    void setAutoCalcColumnSize(bool vData);
    db::Recordset CustomColumns();
    std::shared_ptr<::Entity> Entity();
    qint32 EndPos() const { return endPos_; }
    void setEndPos(qint32 vData);
    qint32 startPos() const { return startPos_; }
    void setstartPos(qint32 vData);
    qint32 SelStart() const { return selStart_; }
    void setSelStart(qint32 vData);
    qint32 SelLength() const { return selLength_; }
    void setSelLength(qint32 vData);
    qint32 SubSelStart() const { return subSelStart_; }
    void setSubSelStart(qint32 vData);
    qint32 SubSelLength() const { return subSelLength_; }
    void setSubSelLength(qint32 vData);
    // A new, empty collection on every read.
    std::shared_ptr<UI_Entities> ChildrenOnPage();
    // Loaded on first read, then kept.
    std::shared_ptr<UI_Attributes> Attributes();
    std::shared_ptr<::Entity> ParentEntity() const { return nullptr; }
    std::shared_ptr<MetaFields> SelectedMetaFields();

    // Forwarded to the run-time dataset.
    bool IsPKSurrogate();
    void setIsPKSurrogate(bool vData);
    qint16 OnPageOrder();
    void setOnPageOrder(qint16 vData);
    QString InitString();
    void setInitString(const QString& vData);
    QString PKColumn();
    void setPKColumn(const QString& vData);
    QString TableName();
    void setTableName(const QString& vData);
    QString EntityName();
    void setEntityName(const QString& vData);
    QString Description();
    void setDescription(const QString& vData);
    QString DBConnStr();
    void setDBConnStr(const QString& vData);
    // Loaded (and then held strongly) on first read when no collection set it.
    std::shared_ptr<UI_DataPage> DataPage();
    QString Id();
    bool IsDirty() const { return isDirty_; }

    // Library-internal.
    bool CreateTable(bool UseTmpTbls, const QString& OverrideConnStr = QString(),
                     const QString& OverrideDBName = QString());
    void CalculateTableName();
    void setAttributes(const std::shared_ptr<UI_Attributes>& col);
    QString ParentEntityID();
    void setParentEntityID(const QString& vData);
    QString DatapageId();
    void setDatapageId(const QString& vData);
    // The owner's link: held weakly; IsDirty unchanged.
    void setDataPage(const std::shared_ptr<UI_DataPage>& DPage);
    std::shared_ptr<UI_DataPage> linkedDataPage() const;
    void setId(const QString& vData);
    // The field collection if loaded; never loads.
    std::shared_ptr<UI_Attributes> loadedAttributes() const { return attributes_; }
    // Restores the dirty flag after a rolled-back change.
    void restoreDirty(bool dirty) { isDirty_ = dirty; }

signals:
    void OnOccurCtEstBegin();
    void OnOccurCtEstComplete();
    void OnOccurCtEstProgressChange(qint32 ProgressAmount, qint32 ProgressMax);

private:
    UI_Entity();

    std::shared_ptr<::Entity> entity_;
    std::weak_ptr<UI_DataPage> dataPageLink_;    // set by the owning collection
    std::shared_ptr<UI_DataPage> ownDataPage_;   // loaded by DataPage() when no link was held
    std::shared_ptr<UI_Attributes> attributes_;  // null until first read
    qint32 startPos_ = 0;                        // 1-based in the normalised source; 0: not set
    qint32 endPos_ = 0;
    qint32 occurCount_ = 0;
    qint32 selStart_ = 0;                        // browser words
    qint32 selLength_ = 0;
    qint32 subSelStart_ = 0;                     // Selection Pane offsets
    qint32 subSelLength_ = 0;
    bool autoCalcColumnSize_ = true;
    bool isDirty_ = true;
};
