// A document that the design time can fill for a test run: the run-time
// document's reads plus the setters the substitute document needs. The job
// packages' document implements it; tests use tests/support/FakeDoc. Held by
// std::shared_ptr; one thread.
#pragma once

#include <QString>

#include "platform/runtime/Date.h"
#include "platform/runtime/Export.h"
#include "shared/metabase/IDoc.h"

class GM_EXPORT IEditableDoc : public IDoc {
public:
    ~IEditableDoc() override;

    virtual void setCopyCompleteTime(const Date& when) = 0;
    virtual void setLocalPath(const QString& path) = 0;
    virtual void setSourceUri(const QString& uri) = 0;
    virtual void setDocId(const QString& id) = 0;
    virtual QString DocId() const = 0;
};
