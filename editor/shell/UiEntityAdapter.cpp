/*
 * Presents a design-time UI_Entity through IUiEntity. Property access and the two calculations on
 * source text go straight to the shared e_, so no state is kept here that could differ from it.
 * DataPage is the step up from a dataset to its datapage, and it hands out another adapter, not
 * the design object.
 */
#include "editor/shell/UiEntityAdapter.h"

#include "editor/shell/UiDataPageAdapter.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entity.h"
#include "shared/metabase/MetaFields.h"

// ent must not be null, as the methods below dereference e_ unchecked; wrap makes that test.
UiEntityAdapter::UiEntityAdapter(std::shared_ptr<UI_Entity> ent) : e_(std::move(ent)) {}

std::shared_ptr<IUiEntity> UiEntityAdapter::wrap(std::shared_ptr<UI_Entity> ent)
{
    return ent ? std::make_shared<UiEntityAdapter>(std::move(ent)) : nullptr;
}

QString UiEntityAdapter::EntityName() { return e_->EntityName(); }
void UiEntityAdapter::setEntityName(const QString& v) { e_->setEntityName(v); }
QString UiEntityAdapter::Description() { return e_->Description(); }
void UiEntityAdapter::setDescription(const QString& v) { e_->setDescription(v); }
QString UiEntityAdapter::TableName() { return e_->TableName(); }
void UiEntityAdapter::setTableName(const QString& v) { e_->setTableName(v); }
QString UiEntityAdapter::InitString() { return e_->InitString(); }
void UiEntityAdapter::setInitString(const QString& v) { e_->setInitString(v); }
QString UiEntityAdapter::DBConnStr() { return e_->DBConnStr(); }
void UiEntityAdapter::setDBConnStr(const QString& v) { e_->setDBConnStr(v); }
qint32 UiEntityAdapter::OccurCount() { return e_->OccurCount(); }
void UiEntityAdapter::setOccurCount(qint32 v) { e_->setOccurCount(v); }
bool UiEntityAdapter::AutoCalcColumnSize() { return e_->AutoCalcColumnSize(); }
void UiEntityAdapter::setAutoCalcColumnSize(bool v) { e_->setAutoCalcColumnSize(v); }
// The interface returns a reference, so the pointer from e_ must not be null here. The caller gets
// the dataset's own object, not a copy: edits act on it directly, and the reference does not keep
// it alive.
MetaFields& UiEntityAdapter::SelectedMetaFields() { return *e_->SelectedMetaFields(); }
// Makes a new adapter on each call, or null when the dataset has no datapage, so check the result
// before use.
std::shared_ptr<IUiDataPage> UiEntityAdapter::DataPage() { return UiDataPageAdapter::wrap(e_->DataPage()); }
qint32 UiEntityAdapter::startPos() { return e_->startPos(); }
void UiEntityAdapter::setstartPos(qint32 v) { e_->setstartPos(v); }
QVector<qint32> UiEntityAdapter::EstimateOccurCount(const QString& srcText) { return e_->EstimateOccurCount(srcText); }
QString UiEntityAdapter::CalcInitStr(const QString& srcHtml) { return e_->CalcInitStr(srcHtml); }
