#include "impexp/UiDataPageFactory.h"

#include "shared/design/UI_DataPage.h"

namespace {

// Forwards to one UI_DataPage; its Load and Save raise the design-time
// model's own errors (unknown or duplicated datapage ids among them).
class UiDataPageAdapter final : public IUiDataPage {
public:
    UiDataPageAdapter() : page_(UI_DataPage::create()) {}

    void Load(const QString& DatapageId) override { page_->Load(DatapageId); }
    QString DatapageId() const override { return page_->DatapageId(); }
    QString TemplateFileName() const override { return page_->TemplateFileName(); }
    QString TemplatePath() const override { return page_->TemplatePath(); }
    void setTemplateFileName(const QString& name) override { page_->setTemplateFileName(name); }
    void setTemplatePath(const QString& path) override { page_->setTemplatePath(path); }
    void Save() override { page_->Save(); }

private:
    std::shared_ptr<UI_DataPage> page_;
};

}  // namespace

std::unique_ptr<IUiDataPage> UiDataPageFactory::create()
{
    return std::make_unique<UiDataPageAdapter>();
}
