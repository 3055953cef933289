/*
 * Counts what happened to one dataset in one document and turns the counts into percentages,
 * averages and a success code. The dataset's run feeds the counters; nothing derived is stored, so
 * each read reflects the counters at that moment. SaveToMetabase gathers the derived figures into
 * one row under the parent document's id. GetMetaFieldValues uses the same counters, plus the
 * chain from document to task run to package run, to fill the extra columns of an output row.
 * Because the document is referenced weakly, it must still be alive when either method needs it.
 */
#include "shared/metabase/MetaEntity.h"

#include "errors/ExceptionHandler.h"
#include "platform/runtime/CheckedMath.h"
#include "shared/uri/AddressSecrets.h"
#include "platform/runtime/Variant.h"
#include "shared/metabase/D_Metabase.h"
#include "shared/metabase/MetaDoc.h"
#include "shared/metabase/MetaField.h"
#include "shared/metabase/MetaFields.h"
#include "shared/metabase/MetaJob.h"
#include "shared/metabase/MetaTask.h"

#include <algorithm>
#include <limits>

bool MetaEntity::SaveToMetabase()
{
    GM_TRY
    {
        const std::shared_ptr<::MetaDoc> doc = metaDoc_.lock();
        if (!doc)
            raiseRuntime(91);
        // The lookup runs before the write: without a code nothing is written.
        const qint16 code = SuccessCodeId();
        D_Metabase dao;
        return dao.SaveMetaEnt(doc->DocId(), entityId_, occurCount_, extractCount_, AvgSuccessCoefficient(), code,
                               totalErrorCount_, AvgErrorsPerExtraction());
    }
    GM_CATCH("MetaEntity.SaveToMetabase")
}

// With 3 rows from 4 occurrences this gives 75. The result selects the success code, so a change
// to the rounding or the cap can move a dataset to another code.
float MetaEntity::ExtractionPct() const
{
    // Avoids 0/0, which would give NaN; a dataset that was not found at all counts as fully
    // extracted.
    if (occurCount_ == 0)
        return 100.0f;
    // Division first, in double; only the result is rounded to float.
    const double pct = double(extractCount_) / double(occurCount_) * 100.0;
    // More rows than occurrences are possible: 5 rows from 4 occurrences give 125, which is
    // reported as 100.
    if (pct > 100.0)
        return 100.0f;
    return float(pct);
}

std::shared_ptr<::MetaDoc> MetaEntity::MetaDoc() const { return metaDoc_.lock(); }

// Only a weak reference is kept, so setting the document does not prolong its life, and a null
// pointer detaches the member.
void MetaEntity::setMetaDoc(const std::shared_ptr<::MetaDoc>& vData) { metaDoc_ = vData; }

qint32 MetaEntity::TotalErrorCount() const { return totalErrorCount_; }

float MetaEntity::AvgErrorsPerExtraction() const
{
    if (occurCount_ == 0)
        return 0.0f;
    // The divisor is the occurrence count, not the rows written: 3 errors over 12 occurrences give
    // 0.25.
    return float(totalErrorCount_) / float(occurCount_);
}

qint32 MetaEntity::OccurCount() const { return occurCount_; }
qint32 MetaEntity::ExtractCount() const { return extractCount_; }

QString MetaEntity::SuccessCode() const
{
    GM_TRY
    {
        D_Metabase dao;
        return dao.GetEntitySuccessCode(ExtractionPct()).value(QStringLiteral("display_name")).toString();
    }
    GM_CATCH("MetaEntity.SuccessCode")
}

// Runs the same lookup as SuccessCode and reads the id column instead of the name, so each of the
// two calls costs a query of its own.
qint16 MetaEntity::SuccessCodeId() const
{
    GM_TRY
    {
        D_Metabase dao;
        return dao.GetEntitySuccessCode(ExtractionPct()).value(QStringLiteral("entity_success_code_id")).toInt16();
    }
    GM_CATCH("MetaEntity.SuccessCodeId")
}

float MetaEntity::AvgSuccessCoefficient() const
{
    // No rows means no mean to form; the test keeps the division below from running with a zero
    // divisor.
    if (extractCount_ == 0)
        return 0.0f;
    return float(double(successCoeffSum_) / double(extractCount_));
}

QString MetaEntity::EntityId() const { return entityId_; }

std::shared_ptr<MetaFields> MetaEntity::GetMetaFieldValues(const std::shared_ptr<MetaFields>& MetaFlds)
{
    // Each link is followed only if the one before it exists. Without a document, the task run and
    // the package run are missing too, and their keys fall back to the default values.
    GM_TRY
    {
        if (!MetaFlds)
            raiseRuntime(91);
        // The three conditions hold for the whole call; the values are read
        // anew for every member.
        const std::shared_ptr<::MetaDoc> doc = metaDoc_.lock();
        const std::shared_ptr<MetaTask> task = doc ? doc->MetaTask() : nullptr;
        const std::shared_ptr<MetaJob> job = task ? task->MetaJob() : nullptr;
        const bool hasDoc = bool(doc);
        const bool hasTask = bool(task);
        const bool hasJob = bool(job);

        const qint32 n = MetaFlds->Count();
        for (qint32 i = 1; i <= n; ++i) {
            const std::shared_ptr<MetaField> f = MetaFlds->Item(Variant(i));
            // A key that matches none of the branches below leaves the field's Value as it was.
            const QString key = f->MetadataClassMember();
            // The run value is passed as a callable and called only when its condition holds.
            // Passing the value itself would dereference doc, task or job before the test, even
            // when they are null. Otherwise the column definition's default text is bound.
            auto bind = [&f](bool condition, const auto& runValue) {
                if (condition)
                    f->setValue(Variant(runValue()));
                else
                    f->setValue(Variant(f->DefaultValue()));
            };
            // Keys are compared exactly, letter case included.
            if (key == u"MetaJob.JobId")
                bind(hasJob, [&] { return job->JobId(); });
            else if (key == u"MetaJob.JobStartTime")
                bind(hasJob, [&] { return job->JobStartTime(); });
            else if (key == u"MetaJob.JobName")
                bind(hasJob, [&] { return job->JobName(); });
            else if (key == u"MetaTask.TaskId")
                bind(hasTask, [&] { return task->TaskId(); });
            else if (key == u"MetaDoc.DataPageName")
                bind(hasDoc, [&] { return doc->DatapageName(); });
            else if (key == u"MetaDoc.DataPageId")
                bind(hasDoc, [&] { return doc->DatapageId(); });
            else if (key == u"MetaEntity.EntityId")
                bind(true, [&] { return entityId_; });
            else if (key == u"MetaEntity.OccurCount")
                bind(true, [&] { return occurCount_; });
            else if (key == u"MetaDoc.DocId")
                bind(hasDoc, [&] { return doc->DocId(); });
            else if (key == u"MetaDoc.LocalPath")
                // A document read in place has its address for a path.
                bind(hasDoc, [&] {
                    // Only a path equal to the source address can carry a password, so a separate
                    // local path is bound unchanged.
                    return doc->LocalPath() == doc->SourceUri() ? AddressSecrets::withoutPassword(doc->LocalPath())
                                                                : doc->LocalPath();
                });
            else if (key == u"MetaDoc.SourceUri")
                // What a run stores keeps the user name, never the password.
                bind(hasDoc, [&] { return AddressSecrets::withoutPassword(doc->SourceUri()); });
            else if (key == u"MetaDoc.DownloadComplete")
                bind(hasDoc, [&] { return doc->DownloadComplete(); });
            else if (key == u"MetaDoc.ExtractionStart")
                bind(hasDoc, [&] { return doc->ExtractionStart(); });
        }
        return MetaFlds;
    }
    GM_CATCH("MetaEntity.GetMetaFieldValues(MetaFlds)",
             MetaFlds ? Variant(QStringLiteral("{MetaFields}")) : Variant::nothing())
}

void MetaEntity::IncrementExtractCount()
{
    GM_TRY { rt::checkedIncrement(extractCount_); }
    GM_CATCH("MetaEntity.IncrementExtractCount")
}

void MetaEntity::IncrementErrorCount()
{
    GM_TRY { rt::checkedIncrement(totalErrorCount_); }
    GM_CATCH("MetaEntity.IncrementErrorCount")
}

// Moves rows from written to failed. With 10 rows written and 2 errors, taking back 3 leaves 7
// rows and 5 errors.
void MetaEntity::TakeBackRows(qint32 rows)
{
    // A negative request becomes 0 and one above the rows written takes back just those. The upper
    // bound must not be below 0 for std::clamp; extractCount_ meets this because it starts at 0,
    // is otherwise only incremented, and is never lowered by more than it holds.
    const qint32 n = std::clamp(rows, 0, extractCount_);
    extractCount_ -= n;
    // The sum is formed in 64 bits and stops at 2147483647, so this path neither wraps nor raises,
    // unlike IncrementErrorCount.
    totalErrorCount_ = qint32(std::min<qint64>(qint64(totalErrorCount_) + n, std::numeric_limits<qint32>::max()));
}

// The mean divides this sum by extractCount_, so one call belongs with each IncrementExtractCount.
// Coefficients 0.5 and 1.0 over 2 rows give 0.75.
void MetaEntity::IncrementSuccessCoeffSum(float SuccessCoefficient)
{
    GM_TRY { successCoeffSum_ += SuccessCoefficient; }
    GM_CATCH("MetaEntity.IncrementSuccessCoeffSum(SuccessCoefficient)", SuccessCoefficient)
}

// Replaces the count instead of adding to it, so the caller passes the total for the document.
void MetaEntity::setOccurCount(qint32 vData) { occurCount_ = vData; }

void MetaEntity::setEntityId(const QString& vData) { entityId_ = vData; }
