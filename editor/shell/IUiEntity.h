// The members of a design-time dataset that the property windows and the
// wizard pane use: its properties, its selected metadata columns, its
// datapage, and the start-position measurements (row-count estimate and
// initialization string). The editor hands out UiEntityAdapter; window tests
// use recording fakes. GUI thread only.
#pragma once

#include <QString>
#include <QVector>
#include <memory>

class IUiDataPage;
class MetaFields;

class IUiEntity {
public:
    virtual ~IUiEntity() = default;

    virtual QString EntityName() = 0;
    virtual void setEntityName(const QString& v) = 0;
    virtual QString Description() = 0;
    virtual void setDescription(const QString& v) = 0;
    virtual QString TableName() = 0;
    virtual void setTableName(const QString& v) = 0;
    virtual QString InitString() = 0;
    virtual void setInitString(const QString& v) = 0;
    virtual QString DBConnStr() = 0;
    virtual void setDBConnStr(const QString& v) = 0;
    virtual qint32 OccurCount() = 0;
    virtual void setOccurCount(qint32 v) = 0;
    virtual bool AutoCalcColumnSize() = 0;
    virtual void setAutoCalcColumnSize(bool v) = 0;
    // The selection itself: changing it changes the dataset's selection.
    virtual MetaFields& SelectedMetaFields() = 0;
    virtual std::shared_ptr<IUiDataPage> DataPage() = 0;
    virtual qint32 startPos() = 0;
    virtual void setstartPos(qint32 v) = 0;
    // Candidate row counts at indexes 1.. (index 0 unused); empty when none.
    // Lets pending events run.
    virtual QVector<qint32> EstimateOccurCount(const QString& srcText) = 0;
    // Also stores the result as the dataset's InitString.
    virtual QString CalcInitStr(const QString& srcHtml) = 0;
};
