// The members of a design-time field that the property windows and the
// wizard pane use: its properties, the filter parameter of the run-time
// field, tag calculation, deletion and its dataset. The editor hands out
// UiAttribAdapter; window tests use recording fakes. GUI thread only.
#pragma once

#include <QString>
#include <memory>

class IUiEntity;

class IUiAttrib {
public:
    virtual ~IUiAttrib() = default;

    // What the Tags page and the Selection Pane say of a field whose start
    // tag the inference left empty.
    static QString noStartTagText() { return QStringLiteral("no start tag was found; set one on Tags (Manual)"); }

    virtual QString DisplayName() = 0;
    virtual void setDisplayName(const QString& v) = 0;
    virtual QString AttributeText() = 0;
    virtual void setAttributeText(const QString& v) = 0;
    virtual QString ColumnName() = 0;
    virtual void setColumnName(const QString& v) = 0;
    virtual QString ColumnType() = 0;
    virtual void setColumnType(const QString& v) = 0;
    virtual qint32 ColumnSize() = 0;
    virtual void setColumnSize(qint32 v) = 0;
    virtual qint16 Step() = 0;
    virtual void setStep(qint16 v) = 0;
    virtual bool IsPK() = 0;
    virtual void setIsPK(bool v) = 0;
    virtual bool IsOptional() = 0;
    virtual void setIsOptional(bool v) = 0;
    virtual bool EnableManualEdit() = 0;
    virtual void setEnableManualEdit(bool v) = 0;
    virtual QString StartTag() = 0;
    virtual void setStartTag(const QString& v) = 0;
    virtual QString EndTag() = 0;
    virtual void setEndTag(const QString& v) = 0;
    virtual qint32 StartTagMinLength() = 0;
    virtual void setStartTagMinLength(qint32 v) = 0;
    virtual qint32 EndTagMinLength() = 0;
    virtual void setEndTagMinLength(qint32 v) = 0;
    // The run-time field's ColumnTypeParameter.
    virtual QString ColumnTypeParameter() = 0;
    virtual void setColumnTypeParameter(const QString& v) = 0;
    // The marks of unsaved change of the field and of its run-time field.
    // Taken before an edit that may be rolled back and put back after it: a
    // field set back to its values is as unchanged as it was.
    struct DirtyMarks {
        bool field = false;
        bool runtime = false;
    };
    virtual DirtyMarks dirtyMarks() = 0;
    virtual void restoreDirtyMarks(const DirtyMarks& marks) = 0;
    // Recalculates StartTag and EndTag; may lower the minimum lengths.
    virtual bool CalcTags(QString& srcHtml) = 0;
    virtual void Delete() = 0;
    virtual std::shared_ptr<IUiEntity> UIEntity() = 0;
};
