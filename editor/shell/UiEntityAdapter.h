// IUiEntity over the editor's design-time dataset: each member forwards.
// GUI thread only.
#pragma once

#include <memory>

#include "editor/shell/IUiEntity.h"

class UI_Entity;

class UiEntityAdapter : public IUiEntity {
public:
    // Being explicit, it avoids silent conversion from a shared_ptr. The dataset must exist
    // already; wrap is the way in for one that may be null.
    explicit UiEntityAdapter(std::shared_ptr<UI_Entity> ent);
    // Null for a null dataset.
    static std::shared_ptr<IUiEntity> wrap(std::shared_ptr<UI_Entity> ent);
    // Leads from the adapter back to the design object. Compare these pointers to identify a
    // dataset, since each wrap makes a separate adapter.
    std::shared_ptr<UI_Entity> object() const { return e_; }

    QString EntityName() override;
    void setEntityName(const QString& v) override;
    QString Description() override;
    void setDescription(const QString& v) override;
    QString TableName() override;
    void setTableName(const QString& v) override;
    QString InitString() override;
    void setInitString(const QString& v) override;
    QString DBConnStr() override;
    void setDBConnStr(const QString& v) override;
    qint32 OccurCount() override;
    void setOccurCount(qint32 v) override;
    bool AutoCalcColumnSize() override;
    void setAutoCalcColumnSize(bool v) override;
    // A reference into the dataset's data; hold the dataset, or this adapter, for as long as it is
    // used.
    MetaFields& SelectedMetaFields() override;
    std::shared_ptr<IUiDataPage> DataPage() override;
    qint32 startPos() override;
    void setstartPos(qint32 v) override;
    QVector<qint32> EstimateOccurCount(const QString& srcText) override;
    QString CalcInitStr(const QString& srcHtml) override;

private:
    // Shared with the dataset's other holders, and not replaced by any of the forwarding methods.
    std::shared_ptr<UI_Entity> e_;
};
