// A recording IUiEntity for window tests: plain public values and a real
// MetaFields selection; every write is logged as "<member>=<value>" in
// writes (and in *log when set). Hooks stand in for the measurements.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>

#include "editor/shell/IUiEntity.h"
#include "shared/metabase/MetaFields.h"

// Serves a dataset's values from public fields and logs each setter's write after storing it. The
// two measuring calls ignore their argument, run their hook and then return a prepared answer.
// Only CalcInitStr also changes the entity, while an estimate leaves neither a changed field nor a
// log line of its own.
class FakeUiEntity : public IUiEntity {
public:
    QString entityName = QStringLiteral("Dataset1");
    QString description;
    QString tableName;
    QString initString;
    QString dbConnStr;
    qint32 occurCount = 0;
    bool autoCalcColumnSize = true;
    qint32 startPosition = 0;
    MetaFields metaFields;
    std::shared_ptr<IUiDataPage> dataPage;
    QVector<qint32> estimate;         // EstimateOccurCount's answer
    QString initStrAnswer;            // CalcInitStr's answer
    std::function<void()> onEstimate;  // runs inside EstimateOccurCount (may throw)
    std::function<void()> onCalcInitStr;
    QStringList writes;
    // Not owned; it must stay valid while set. A list shared with other fakes shows how their
    // writes interleave.
    QStringList* log = nullptr;

    QString EntityName() override { return entityName; }
    void setEntityName(const QString& v) override { entityName = v; record("EntityName", v); }
    QString Description() override { return description; }
    void setDescription(const QString& v) override { description = v; record("Description", v); }
    QString TableName() override { return tableName; }
    void setTableName(const QString& v) override { tableName = v; record("TableName", v); }
    QString InitString() override { return initString; }
    void setInitString(const QString& v) override { initString = v; record("InitString", v); }
    QString DBConnStr() override { return dbConnStr; }
    void setDBConnStr(const QString& v) override { dbConnStr = v; record("DBConnStr", v); }
    qint32 OccurCount() override { return occurCount; }
    void setOccurCount(qint32 v) override { occurCount = v; record("OccurCount", QString::number(v)); }
    bool AutoCalcColumnSize() override { return autoCalcColumnSize; }
    void setAutoCalcColumnSize(bool v) override { autoCalcColumnSize = v; record("AutoCalcColumnSize", v ? "True" : "False"); }
    // Hands out the member itself, so changes the caller makes to the selection last, but they do
    // not appear in writes.
    MetaFields& SelectedMetaFields() override { return metaFields; }
    std::shared_ptr<IUiDataPage> DataPage() override { return dataPage; }
    qint32 startPos() override { return startPosition; }
    void setstartPos(qint32 v) override { startPosition = v; record("startPos", QString::number(v)); }
    QVector<qint32> EstimateOccurCount(const QString&) override
    {
        // Runs before the answer is read, so it can fill estimate for this very call; if it
        // throws, the caller gets no answer.
        if (onEstimate)
            onEstimate();
        return estimate;
    }
    QString CalcInitStr(const QString&) override
    {
        // A throw here leaves initString as it was and nothing logged.
        if (onCalcInitStr)
            onCalcInitStr();
        // Stored directly and not through setInitString, so the log shows one "CalcInitStr=" line
        // and no "InitString=" line.
        initString = initStrAnswer;
        record("CalcInitStr", initStrAnswer);
        return initStrAnswer;
    }

private:
    void record(const char* member, const QString& v)
    {
        // Both places are filled at once, so percent signs in a value are not taken for places.
        // setOccurCount(5) gives "OccurCount=5".
        const QString line = QStringLiteral("%1=%2").arg(QLatin1String(member), v);
        writes << line;
        if (log)
            *log << line;
    }
};
