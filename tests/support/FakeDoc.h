// A document for tests of the extraction engine and the run statistics: it
// answers the address it was made with and makes its MetaDoc on the first
// Metadata() read, filled as a task run's document fills it; also a
// substitute document of the design time. Held by
// std::shared_ptr; one thread.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Date.h"
#include "shared/design/IEditableDoc.h"

class FakeDoc : public IEditableDoc {
public:
    struct Fields {
        // Every member has an initializer, so tests may name only the
        // leading ones ("FakeDoc::Fields{uri}").
        QString sourceUri{};
        QString localPath{};
        QString docId{};
        Date downloadComplete{};  // the document's copy-complete time
        // Given when the document's task has a datapage.
        bool hasDatapage = false;
        QString datapageId{};
        QString datapageName{};
    };

    explicit FakeDoc(Fields fields);

    QString SourceUri() const override;
    std::shared_ptr<MetaDoc> Metadata() override;

    // The substitute-document setters write the fields the document was made
    // with, so a Metadata() made after them carries them.
    void setCopyCompleteTime(const Date& when) override { fields_.downloadComplete = when; }
    void setLocalPath(const QString& path) override { fields_.localPath = path; }
    void setSourceUri(const QString& uri) override { fields_.sourceUri = uri; }
    void setDocId(const QString& id) override { fields_.docId = id; }
    QString DocId() const override { return fields_.docId; }
    const Fields& fields() const { return fields_; }

    // How many MetaDoc objects this document has made (0 or 1).
    int metadataMade() const { return made_; }

private:
    Fields fields_;
    std::shared_ptr<MetaDoc> metadata_;  // null until the first read
    int made_ = 0;
};
