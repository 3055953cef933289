// How the import/export library reaches the design-time datapage object
// without linking the editor: a factory installed by whoever owns that
// class. With none installed, the facade raises 91 when it needs one.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Export.h"

class GM_EXPORT IUiDataPage {
public:
    virtual ~IUiDataPage();
    // Raises the design-time model's errors for an unknown id.
    virtual void Load(const QString& DatapageId) = 0;
    virtual QString DatapageId() const = 0;
    virtual QString TemplateFileName() const = 0;
    virtual QString TemplatePath() const = 0;
    virtual void setTemplateFileName(const QString& name) = 0;
    virtual void setTemplatePath(const QString& path) = 0;
    // Rewrites the datapages and ui_datapages rows of the loaded datapage.
    virtual void Save() = 0;
};

class GM_EXPORT IUiDataPageFactory {
public:
    virtual ~IUiDataPageFactory();
    virtual std::unique_ptr<IUiDataPage> create() = 0;
};
