// The run statistics of one dataset in one document: occurrences found, rows
// written, field errors counted. Grades its extraction percentage into a
// success code, saves its row of task_inst_doc_results_by_ent and binds the
// metadata-column values of the row being written. Held by std::shared_ptr by
// its dataset and its document's MetaEntities; the back reference to the
// document is weak. One thread.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Export.h"

class MetaDoc;
class MetaFields;

class GM_EXPORT MetaEntity {
public:
    MetaEntity() = default;

    // Writes the dataset's row for its document; 91 without a document.
    bool SaveToMetabase();
    // Share of occurrences that became rows, capped at 100; 100 with no occurrences.
    float ExtractionPct() const;
    // The parent document; null when never set or no longer alive.
    std::shared_ptr<::MetaDoc> MetaDoc() const;
    void setMetaDoc(const std::shared_ptr<::MetaDoc>& vData);
    qint32 TotalErrorCount() const;
    float AvgErrorsPerExtraction() const;
    qint32 OccurCount() const;
    qint32 ExtractCount() const;
    // Each read computes the percentage and runs one lookup.
    QString SuccessCode() const;
    qint16 SuccessCodeId() const;
    float AvgSuccessCoefficient() const;
    QString EntityId() const;

    // Library-internal members.
    // Binds every member's Value for the row about to be written; returns MetaFlds.
    std::shared_ptr<MetaFields> GetMetaFieldValues(const std::shared_ptr<MetaFields>& MetaFlds);
    // Both raise 6 at the largest 32-bit value and leave the counter unchanged.
    void IncrementExtractCount();
    void IncrementErrorCount();
    // Rows counted written whose store then undid them (their transaction
    // could not commit): they leave the rows written and count as errors.
    void TakeBackRows(qint32 rows);
    void IncrementSuccessCoeffSum(float SuccessCoefficient);
    void setOccurCount(qint32 vData);
    void setEntityId(const QString& vData);

private:
    friend struct MetaEntityCounterAccess;  // tests: puts a counter at its limit

    QString entityId_;
    float successCoeffSum_ = 0.0f;
    qint32 extractCount_ = 0;
    qint32 occurCount_ = 0;
    std::weak_ptr<::MetaDoc> metaDoc_;  // the document holds this object, not the reverse
    qint32 totalErrorCount_ = 0;
};
