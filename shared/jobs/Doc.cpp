#include "shared/jobs/Doc.h"

#include "errors/ExceptionHandler.h"
#include "platform/runtime/Failure.h"
#include "shared/design/IDocPlugin.h"
#include "shared/jobs/Task.h"
#include "shared/metabase/MetaDoc.h"
#include "shared/model/DataPage.h"

Doc::Doc() = default;
Doc::~Doc() = default;

std::shared_ptr<MetaDoc> Doc::Metadata()
{
    GM_TRY {
        if (metadata_)
            return metadata_;
        // Attached before it is filled: a failure below leaves it attached.
        metadata_ = std::make_shared<MetaDoc>();
        metadata_->setSourceUri(sourceUri_);
        metadata_->setLocalPath(localPath_);
        metadata_->setDocId(docId_);
        metadata_->setDownloadComplete(copyCompleteTime_);
        if (auto task = task_.lock()) {
            if (auto page = task->DataPage()) {
                metadata_->setDatapageId(page->Id());
                metadata_->setDatapageName(page->DisplayName());
            }
        }
        return metadata_;
    }
    GM_CATCH("Doc.Metadata")
}

QString Doc::GetSrcText(IDocPlugin& DocPlugin)
{
    GM_TRY {
        auto task = task_.lock();
        if (!task)
            raiseRuntime(91);
        DocPlugin.CleanseDocument(localPath_, task->DocCleanseMethod(), task->DocCleanseParams());
        task = task_.lock();
        if (!task)
            raiseRuntime(91);
        DocPlugin.CleanseDocument(localPath_, task->DocCleanseMethod2(), task->DocCleanseParams2());
        DocPlugin.OpenDocument(localPath_);
        return DocPlugin.GetSource();
    }
    GM_CATCH("Doc.GetSrcText(DocPlugin)")
}
