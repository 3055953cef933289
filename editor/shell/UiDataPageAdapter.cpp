/*
 * Presents a design-time UI_DataPage through IUiDataPage by passing calls to the shared d_. The id
 * and the two dates can only be read here, while the other properties have a setter too.
 */
#include "editor/shell/UiDataPageAdapter.h"

#include "shared/design/UI_DataPage.h"

// dpage must not be null: the methods below dereference d_ unchecked, and only wrap tests for it.
UiDataPageAdapter::UiDataPageAdapter(std::shared_ptr<UI_DataPage> dpage) : d_(std::move(dpage)) {}

std::shared_ptr<IUiDataPage> UiDataPageAdapter::wrap(std::shared_ptr<UI_DataPage> dpage)
{
    return dpage ? std::make_shared<UiDataPageAdapter>(std::move(dpage)) : nullptr;
}

QString UiDataPageAdapter::DisplayName() { return d_->DisplayName(); }
void UiDataPageAdapter::setDisplayName(const QString& v) { d_->setDisplayName(v); }
QString UiDataPageAdapter::Description() { return d_->Description(); }
void UiDataPageAdapter::setDescription(const QString& v) { d_->setDescription(v); }
QString UiDataPageAdapter::TemplateURL() { return d_->TemplateURL(); }
void UiDataPageAdapter::setTemplateURL(const QString& v) { d_->setTemplateURL(v); }
QString UiDataPageAdapter::DBName() { return d_->DBName(); }
void UiDataPageAdapter::setDBName(const QString& v) { d_->setDBName(v); }
bool UiDataPageAdapter::CalcObjNames() { return d_->CalcObjNames(); }
void UiDataPageAdapter::setCalcObjNames(bool v) { d_->setCalcObjNames(v); }
QString UiDataPageAdapter::DatapageId() { return d_->DatapageId(); }
// The conversion is made on each read, so the caller gets a plain QDateTime value that does not
// follow later changes of the datapage.
QDateTime UiDataPageAdapter::DateCreated() { return d_->DateCreated().toDateTime(); }
QDateTime UiDataPageAdapter::DateModified() { return d_->DateModified().toDateTime(); }
