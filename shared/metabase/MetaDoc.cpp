/*
 * Holds the statistics of one document and saves them with a success code derived from its
 * entities. The entities' extraction percentages are averaged, and a D_Metabase lookup grades the
 * mean into a text or an id. Nothing in that chain is cached, so a result reflects the entities at
 * the moment of the call; set the ids, times and entity figures before saving.
 */
#include "shared/metabase/MetaDoc.h"

#include "errors/ExceptionHandler.h"
#include "platform/runtime/CheckedMath.h"
#include "shared/metabase/D_Metabase.h"
#include "shared/metabase/MetaEntities.h"
#include "shared/metabase/MetaEntity.h"
#include "shared/metabase/MetaTask.h"
#include "shared/rulesdb/D_Doc.h"

MetaDoc::~MetaDoc() = default;

// The code is worked out just before the write, so a document without entities is stored with the
// grade for 0 percent. The datapage fields and the download time are not passed on here.
bool MetaDoc::SaveToMetabase()
{
    GM_TRY
    {
        D_Doc dao;
        // Empty arguments keep what the download step stored in the row.
        const qint16 code = SuccessCodeId();
        dao.SaveDocument(docId_, QString(), QString(), Date(), sourceUri_, localPath_, QString(), extractionStart_,
                         extractionComplete_, 0, code);
        return true;
    }
    GM_CATCH("MetaDoc.SaveToMetabase")
}

// Each entity weighs the same, whatever its size: 80, 100 and 45 give 225 / 3 = 75. Items are
// numbered from 1, and the early return avoids a division by zero.
float MetaDoc::AvgExtractionPct()
{
    GM_TRY
    {
        const std::shared_ptr<::MetaEntities> entities = MetaEntities();
        const qint32 n = entities->Count();
        if (n == 0)
            return 0.0f;
        float sum = 0.0f;
        for (qint32 i = 1; i <= n; ++i)
            sum += entities->Item(Variant(i))->ExtractionPct();
        return float(double(sum) / double(n));
    }
    GM_CATCH("MetaDoc.AvgExtractionPct")
}

// Entities added through the returned pointer count in the next average. After setMetaEntities
// with null, the next read starts a new, empty collection.
std::shared_ptr<::MetaEntities> MetaDoc::MetaEntities()
{
    if (!metaEntities_)
        metaEntities_ = std::make_shared<::MetaEntities>();
    return metaEntities_;
}

// The returned pointer keeps the task run alive while the caller holds it; test it for null before
// use.
std::shared_ptr<::MetaTask> MetaDoc::MetaTask() const { return metaTask_.lock(); }

float MetaDoc::AvgSuccessCoefficient() const { return 0.0f; }

void MetaDoc::IncrementCleanseErrorCount()
{
    GM_TRY { rt::checkedIncrement(cleanseErrorCount_); }
    GM_CATCH("MetaDoc.IncrementCleanseErrorCount")
}

QString MetaDoc::SuccessCode()
{
    GM_TRY
    {
        D_Metabase dao;
        return dao.GetDocSuccessCode(AvgExtractionPct()).value(QStringLiteral("display_name")).toString();
    }
    GM_CATCH("MetaDoc.SuccessCode")
}

// Averages and looks up again, independently of SuccessCode, so text and id can disagree if the
// entities change between the two calls.
qint16 MetaDoc::SuccessCodeId()
{
    GM_TRY
    {
        D_Metabase dao;
        return dao.GetDocSuccessCode(AvgExtractionPct()).value(QStringLiteral("doc_success_code_id")).toInt16();
    }
    GM_CATCH("MetaDoc.SuccessCodeId")
}

QString MetaDoc::DatapageId() const { return datapageId_; }
QString MetaDoc::DatapageName() const { return datapageName_; }
QString MetaDoc::DocId() const { return docId_; }
QString MetaDoc::LocalPath() const { return localPath_; }
Date MetaDoc::ExtractionComplete() const { return extractionComplete_; }
Date MetaDoc::ExtractionStart() const { return extractionStart_; }
Date MetaDoc::DownloadComplete() const { return downloadComplete_; }
QString MetaDoc::SourceUri() const { return sourceUri_; }

void MetaDoc::setSourceUri(const QString& vData) { sourceUri_ = vData; }
void MetaDoc::setMetaEntities(const std::shared_ptr<::MetaEntities>& vData) { metaEntities_ = vData; }
// Kept as a weak pointer because a strong one would form a cycle with the task run, and neither
// object would be freed.
void MetaDoc::setMetaTask(const std::shared_ptr<::MetaTask>& vData) { metaTask_ = vData; }
void MetaDoc::setDatapageId(const QString& vData) { datapageId_ = vData; }
void MetaDoc::setDatapageName(const QString& vData) { datapageName_ = vData; }
void MetaDoc::setDocId(const QString& vData) { docId_ = vData; }
void MetaDoc::setLocalPath(const QString& vData) { localPath_ = vData; }
// Fractions are cut off, not rounded: 10:15:30.9 is kept as 10:15:30. An extraction shorter than a
// second can therefore show the same start and end.
void MetaDoc::setExtractionComplete(const Date& vData) { extractionComplete_ = vData.truncatedToSeconds(); }
void MetaDoc::setExtractionStart(const Date& vData) { extractionStart_ = vData.truncatedToSeconds(); }
void MetaDoc::setDownloadComplete(const Date& vData) { downloadComplete_ = vData.truncatedToSeconds(); }
