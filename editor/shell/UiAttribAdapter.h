// IUiAttrib over the editor's design-time field: each member forwards (the
// filter parameter to the wrapped run-time field). GUI thread only.
#pragma once

#include <memory>

#include "editor/shell/IUiAttrib.h"

class UI_Attrib;

class UiAttribAdapter : public IUiAttrib {
public:
    // Being explicit, it stops a shared_ptr<UI_Attrib> from turning into an adapter unnoticed. The
    // pointer must not be null, since the forwarding methods use it unchecked.
    explicit UiAttribAdapter(std::shared_ptr<UI_Attrib> attrib);
    // Null for a null field.
    static std::shared_ptr<IUiAttrib> wrap(std::shared_ptr<UI_Attrib> attrib);
    // Gives back the wrapped field itself, shared and not copied. Two wrap calls on one field make
    // two adapters, so compare object() results, not adapter pointers, to learn whether both stand
    // for the same field.
    std::shared_ptr<UI_Attrib> object() const { return a_; }

    QString DisplayName() override;
    void setDisplayName(const QString& v) override;
    QString AttributeText() override;
    void setAttributeText(const QString& v) override;
    QString ColumnName() override;
    void setColumnName(const QString& v) override;
    QString ColumnType() override;
    void setColumnType(const QString& v) override;
    qint32 ColumnSize() override;
    void setColumnSize(qint32 v) override;
    qint16 Step() override;
    void setStep(qint16 v) override;
    bool IsPK() override;
    void setIsPK(bool v) override;
    bool IsOptional() override;
    void setIsOptional(bool v) override;
    bool EnableManualEdit() override;
    void setEnableManualEdit(bool v) override;
    QString StartTag() override;
    void setStartTag(const QString& v) override;
    QString EndTag() override;
    void setEndTag(const QString& v) override;
    qint32 StartTagMinLength() override;
    void setStartTagMinLength(qint32 v) override;
    qint32 EndTagMinLength() override;
    void setEndTagMinLength(qint32 v) override;
    QString ColumnTypeParameter() override;
    void setColumnTypeParameter(const QString& v) override;
    // Take the marks before a change and hand the same value to restoreDirtyMarks afterwards to
    // put both objects' marks back as they were.
    DirtyMarks dirtyMarks() override;
    void restoreDirtyMarks(const DirtyMarks& marks) override;
    bool CalcTags(QString& srcHtml) override;
    void Delete() override;
    std::shared_ptr<IUiEntity> UIEntity() override;

private:
    // Shared ownership: the field lives at least as long as this adapter, even when its other
    // holders let go.
    std::shared_ptr<UI_Attrib> a_;
};
