/*
 * Builds a document's metadata lazily from the fields it holds and hands out the same object on
 * every read.
 */
#include "tests/support/FakeDoc.h"

#include "shared/metabase/MetaDoc.h"

FakeDoc::FakeDoc(Fields fields) : fields_(std::move(fields)) {}

QString FakeDoc::SourceUri() const { return fields_.sourceUri; }

std::shared_ptr<MetaDoc> FakeDoc::Metadata()
{
    // Setters called after this first read change fields_ but no longer reach the MetaDoc.
    if (!metadata_) {
        metadata_ = std::make_shared<MetaDoc>();
        metadata_->setSourceUri(fields_.sourceUri);
        metadata_->setLocalPath(fields_.localPath);
        metadata_->setDocId(fields_.docId);
        metadata_->setDownloadComplete(fields_.downloadComplete);
        if (fields_.hasDatapage) {
            metadata_->setDatapageId(fields_.datapageId);
            metadata_->setDatapageName(fields_.datapageName);
        }
        ++made_;
    }
    return metadata_;
}
