// The design-time view of one field: the run-time field it wraps (tags, step,
// column) and what was measured when the user marked it on the sample page
// (browser selection in words, position, length and text in the normalised
// source, offset in the Selection Pane, minimum tag lengths), with its row in
// `ui_attributes`. Held by std::shared_ptr (create()). The dataset link is
// weak when the owning collection set it and strong when the field loaded its
// dataset itself; an expired link counts as none. One thread.
#pragma once

#include <QString>
#include <memory>

#include "platform/reflect/IReflectable.h"
#include "platform/runtime/Export.h"
#include "shared/text/ISerializable.h"

class Attrib;
class UI_Entity;

class GM_EXPORT UI_Attrib : public IReflectable, public ISerializable, public std::enable_shared_from_this<UI_Attrib> {
public:
    static std::shared_ptr<UI_Attrib> create();
    ~UI_Attrib() override;
    QString typeName() const override;
    const TypeInfo& typeInfo() const override;

    std::shared_ptr<::Attrib> Attrib();
    void setAttrib(const std::shared_ptr<::Attrib>& vData);
    // Infers the start and end tag from the sample position; may lower the
    // minimum tag lengths to the room the neighbours leave.
    bool CalcTags(const QString& SrcHTML);
    void Delete();
    QString Extract(QString& SrcHTML);
    // Writes nothing and returns false while a tag is empty; the field then
    // stays dirty.
    bool Save();
    bool Unload() { return false; }
    bool Load(const QString& Id);

    QString AttributeText() const { return attributeText_; }
    void setAttributeText(const QString& vData);
    qint32 SubSelAttribStart() const { return subSelAttribStart_; }
    void setSubSelAttribStart(qint32 vData);
    qint32 AttributeLength() const { return attributeLength_; }
    void setAttributeLength(qint32 vData);
    qint32 Attributestart() const { return attributeStart_; }
    void setAttributestart(qint32 vData);
    qint32 SelectionLength() const { return selectionLength_; }
    void setSelectionLength(qint32 vData);
    qint32 SelectionStart() const { return selectionStart_; }
    void setSelectionStart(qint32 vData);
    QString DisplayName() const { return displayName_; }
    void setDisplayName(const QString& vData);
    QString Description() const { return description_; }
    void setDescription(const QString& vData);
    qint32 StartTagMinLength() const { return startTagMinLength_; }
    void setStartTagMinLength(qint32 vData);
    qint32 EndTagMinLength() const { return endTagMinLength_; }
    void setEndTagMinLength(qint32 vData);
    bool EnableManualEdit() const { return enableManualEdit_; }
    void setEnableManualEdit(bool vData);

    // Forwarded to the run-time field.
    QString ColumnType();
    void setColumnType(const QString& vData);
    qint32 ColumnSize();
    void setColumnSize(qint32 vData);
    bool IsPK();
    void setIsPK(bool vData);
    qint16 Step();
    void setStep(qint16 vData);
    QString EntityId();
    QString StartTag();
    void setStartTag(const QString& vData);
    QString EndTag();
    void setEndTag(const QString& vData);
    QString ColumnName();
    void setColumnName(const QString& vData);
    bool IsOptional();
    void setIsOptional(bool vData);
    QString Id();

    // The owning dataset; loaded (and then held strongly) on first use when
    // no collection set it.
    std::shared_ptr<UI_Entity> UIEntity();
    bool IsDirty() const { return isDirty_; }

    QString Serialize(const QString& ignoreList = QString()) override;
    void Deserialize(const QString& xml) override;

    // Library-internal.
    void setEntityId(const QString& vData);
    void setId(const QString& vData);
    // The owner's link: held weakly.
    void setUIEntity(const std::shared_ptr<UI_Entity>& vData);
    std::shared_ptr<UI_Entity> linkedUIEntity() const;
    // Restores the dirty flag after a rolled-back change.
    void restoreDirty(bool dirty) { isDirty_ = dirty; }

private:
    UI_Attrib();

    std::shared_ptr<::Attrib> attrib_;
    std::weak_ptr<UI_Entity> entityLink_;   // set by the owning collection
    std::shared_ptr<UI_Entity> ownEntity_;  // loaded by UIEntity() when no link was held
    QString displayName_;
    QString description_;                   // memory only; never stored
    qint32 selectionStart_ = 0;             // browser words from the stream start
    qint32 selectionLength_ = 0;
    qint32 attributeStart_ = 0;             // 1-based in the normalised source
    qint32 attributeLength_ = 0;
    qint32 subSelAttribStart_ = 0;          // 0-based in the Selection Pane's text
    QString attributeText_;
    qint32 endTagMinLength_ = 2;
    qint32 startTagMinLength_ = 3;
    bool enableManualEdit_ = false;
    bool isDirty_ = true;
};
