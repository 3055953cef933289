// IUiDataPage over the editor's design-time datapage: each member forwards.
// GUI thread only.
#pragma once

#include <memory>

#include "editor/shell/IUiDataPage.h"

class UI_DataPage;

class UiDataPageAdapter : public IUiDataPage {
public:
    // Being explicit, it keeps a bare shared_ptr from becoming an adapter by itself. Use wrap
    // where the datapage may be null.
    explicit UiDataPageAdapter(std::shared_ptr<UI_DataPage> dpage);
    // Null for a null datapage.
    static std::shared_ptr<IUiDataPage> wrap(std::shared_ptr<UI_DataPage> dpage);
    // The same shared object the adapter forwards to, so changes made through it show in the
    // adapter's getters at once.
    std::shared_ptr<UI_DataPage> object() const { return d_; }

    QString DisplayName() override;
    void setDisplayName(const QString& v) override;
    QString Description() override;
    void setDescription(const QString& v) override;
    QString TemplateURL() override;
    void setTemplateURL(const QString& v) override;
    QString DBName() override;
    void setDBName(const QString& v) override;
    bool CalcObjNames() override;
    void setCalcObjNames(bool v) override;
    QString DatapageId() override;
    QDateTime DateCreated() override;
    QDateTime DateModified() override;

private:
    // Keeps the datapage alive while the adapter exists. The forwarding methods rely on it being
    // non-null.
    std::shared_ptr<UI_DataPage> d_;
};
