// The members of a design-time datapage that the property windows and the
// wizard pane read and write. The editor hands out UiDataPageAdapter over
// the real datapage; window tests use recording fakes. GUI thread only.
#pragma once

#include <QDateTime>
#include <QString>

class IUiDataPage {
public:
    virtual ~IUiDataPage() = default;

    virtual QString DisplayName() = 0;
    virtual void setDisplayName(const QString& v) = 0;
    virtual QString Description() = 0;
    virtual void setDescription(const QString& v) = 0;
    virtual QString TemplateURL() = 0;
    virtual void setTemplateURL(const QString& v) = 0;
    virtual QString DBName() = 0;
    virtual void setDBName(const QString& v) = 0;
    virtual bool CalcObjNames() = 0;
    virtual void setCalcObjNames(bool v) = 0;
    virtual QString DatapageId() = 0;
    virtual QDateTime DateCreated() = 0;
    virtual QDateTime DateModified() = 0;
};
