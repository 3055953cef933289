// What the extraction engine reads of the document it extracts: its address
// and its run statistics. The document of a task run implements it; tests use
// tests/support/FakeDoc. Held by std::shared_ptr; one thread.
#pragma once

#include <QString>
#include <memory>

class MetaDoc;

class IDoc {
public:
    virtual ~IDoc() = default;

    // The address the document was queued with.
    virtual QString SourceUri() const = 0;
    // The document's statistics, made on the first read; later reads return
    // the same object.
    virtual std::shared_ptr<MetaDoc> Metadata() = 0;
};
