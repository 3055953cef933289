/*
 * Keeps a task's documents in a keyed collection: a new entry is built here from its parts, and a
 * lookup or removal takes one Variant that may hold a position or a key.
 */
#include "shared/jobs/Docs.h"

#include "errors/ExceptionHandler.h"
#include "shared/jobs/Doc.h"

Docs::Docs() = default;
Docs::~Docs() = default;

// The Doc is filled before it goes into the collection, so a failure on the way leaves no
// half-filled entry in items_.
std::shared_ptr<Doc> Docs::Add(const std::shared_ptr<Task>& TaskInstance, const QString& LocalPath,
                               const QString& SourceUri, const Date& CopyCompleteTime, const QString& DocId,
                               const QString& sKey)
{
    GM_TRY {
        auto doc = std::make_shared<Doc>();
        doc->setTaskInstance(TaskInstance);
        doc->setCopyCompleteTime(CopyCompleteTime);
        doc->setDocId(DocId);
        doc->setLocalPath(LocalPath);
        doc->setSourceUri(SourceUri);
        items_.add(doc, sKey);
        return doc;
    }
    GM_CATCH("Docs.Add(TaskInstance,LocalPath,SourceUri,CopyCompleteTime,DocId,sKey)", LocalPath, SourceUri,
             CopyCompleteTime, DocId, sKey)
}

std::shared_ptr<Doc> Docs::Item(const Variant& vntIndexKey) const
{
    GM_TRY {
        return items_.item(vntIndexKey);
    }
    GM_CATCH("Docs.Item(vntIndexKey)", vntIndexKey)
}

qint32 Docs::Count() const
{
    return qint32(items_.count());
}

void Docs::Remove(const Variant& vntIndexKey)
{
    GM_TRY {
        items_.remove(vntIndexKey);
    }
    GM_CATCH("Docs.Remove(vntIndexKey)", vntIndexKey)
}

std::vector<std::shared_ptr<Doc>> Docs::members() const
{
    // Copies the pointers, not the documents: a caller can go on looping while entries are added
    // or removed.
    return std::vector<std::shared_ptr<Doc>>(items_.begin(), items_.end());
}
