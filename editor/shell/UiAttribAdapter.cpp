/*
 * Presents a design-time UI_Attrib to code that knows only IUiAttrib. Callers enter through wrap,
 * and their calls then go to the shared a_; no property is copied here, so a read gives the
 * field's state at that moment. Two objects stand behind the adapter: the filter parameter and one
 * of the two dirty marks belong to the run-time field reached through Attrib(). UIEntity leads on
 * to the dataset, wrapped in the same way.
 */
#include "editor/shell/UiAttribAdapter.h"

#include "editor/shell/UiEntityAdapter.h"
#include "shared/design/UI_Attrib.h"
#include "shared/design/UI_Entity.h"
#include "shared/model/Attrib.h"

// There is no null check here and the methods below dereference a_ at once, so attrib must not be
// null; wrap tests for that first.
UiAttribAdapter::UiAttribAdapter(std::shared_ptr<UI_Attrib> attrib) : a_(std::move(attrib)) {}

std::shared_ptr<IUiAttrib> UiAttribAdapter::wrap(std::shared_ptr<UI_Attrib> attrib)
{
    return attrib ? std::make_shared<UiAttribAdapter>(std::move(attrib)) : nullptr;
}

QString UiAttribAdapter::DisplayName() { return a_->DisplayName(); }
void UiAttribAdapter::setDisplayName(const QString& v) { a_->setDisplayName(v); }
QString UiAttribAdapter::AttributeText() { return a_->AttributeText(); }
void UiAttribAdapter::setAttributeText(const QString& v) { a_->setAttributeText(v); }
QString UiAttribAdapter::ColumnName() { return a_->ColumnName(); }
void UiAttribAdapter::setColumnName(const QString& v) { a_->setColumnName(v); }
QString UiAttribAdapter::ColumnType() { return a_->ColumnType(); }
void UiAttribAdapter::setColumnType(const QString& v) { a_->setColumnType(v); }
qint32 UiAttribAdapter::ColumnSize() { return a_->ColumnSize(); }
void UiAttribAdapter::setColumnSize(qint32 v) { a_->setColumnSize(v); }
qint16 UiAttribAdapter::Step() { return a_->Step(); }
void UiAttribAdapter::setStep(qint16 v) { a_->setStep(v); }
bool UiAttribAdapter::IsPK() { return a_->IsPK(); }
void UiAttribAdapter::setIsPK(bool v) { a_->setIsPK(v); }
bool UiAttribAdapter::IsOptional() { return a_->IsOptional(); }
void UiAttribAdapter::setIsOptional(bool v) { a_->setIsOptional(v); }
bool UiAttribAdapter::EnableManualEdit() { return a_->EnableManualEdit(); }
void UiAttribAdapter::setEnableManualEdit(bool v) { a_->setEnableManualEdit(v); }
QString UiAttribAdapter::StartTag() { return a_->StartTag(); }
void UiAttribAdapter::setStartTag(const QString& v) { a_->setStartTag(v); }
QString UiAttribAdapter::EndTag() { return a_->EndTag(); }
void UiAttribAdapter::setEndTag(const QString& v) { a_->setEndTag(v); }
qint32 UiAttribAdapter::StartTagMinLength() { return a_->StartTagMinLength(); }
void UiAttribAdapter::setStartTagMinLength(qint32 v) { a_->setStartTagMinLength(v); }
qint32 UiAttribAdapter::EndTagMinLength() { return a_->EndTagMinLength(); }
void UiAttribAdapter::setEndTagMinLength(qint32 v) { a_->setEndTagMinLength(v); }
QString UiAttribAdapter::ColumnTypeParameter() { return a_->Attrib()->ColumnTypeParameter(); }
void UiAttribAdapter::setColumnTypeParameter(const QString& v) { a_->Attrib()->setColumnTypeParameter(v); }
// The design-time field's mark comes first and the run-time field's second, matching the field and
// runtime members that restoreDirtyMarks reads. With {true, false}, a later restore passes true to
// a_ and false to a_->Attrib().
IUiAttrib::DirtyMarks UiAttribAdapter::dirtyMarks() { return {a_->IsDirty(), a_->Attrib()->IsDirty()}; }

// Both marks go back together, because the setters above write to two objects:
// setColumnTypeParameter to the run-time field, the others to a_.
void UiAttribAdapter::restoreDirtyMarks(const DirtyMarks& marks)
{
    a_->restoreDirty(marks.field);
    a_->Attrib()->restoreDirty(marks.runtime);
}

// srcHtml is the caller's own string, passed on by reference, so a change made to it by the
// field's CalcTags is seen by the caller.
bool UiAttribAdapter::CalcTags(QString& srcHtml) { return a_->CalcTags(srcHtml); }
// a_ is kept after the call, so the object itself stays alive while this adapter does.
void UiAttribAdapter::Delete() { a_->Delete(); }
// Each call makes a new adapter, or gives null when the field has no dataset, so two results for
// one dataset are different pointers.
std::shared_ptr<IUiEntity> UiAttribAdapter::UIEntity() { return UiEntityAdapter::wrap(a_->UIEntity()); }
