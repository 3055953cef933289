// The ordered design-time fields of one design-time dataset (1-based
// positions, optional unique keys compared without case). Places new fields
// by position and makes column names unique within the dataset. Held by
// std::shared_ptr; the owner link is weak (the dataset holds the collection).
// One thread.
#pragma once

#include <QHash>
#include <QString>
#include <memory>

#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"
#include "platform/runtime/KeyedCollection.h"
#include "platform/runtime/Variant.h"

class UI_Attrib;
class UI_Entity;

class GM_EXPORT UI_Attributes : public IObject {
public:
    using Members = KeyedCollection<std::shared_ptr<UI_Attrib>>;

    UI_Attributes();
    ~UI_Attributes() override;
    QString typeName() const override;

    // Places the field: appended to an empty collection; index 1 or less
    // first; 1 < index < Count at position index; otherwise last. Binds it to
    // the collection's dataset; with IsNew also adds its run-time field to
    // the run-time dataset's fields.
    std::shared_ptr<UI_Attrib> Add(const std::shared_ptr<UI_Attrib>& UI_Attrib, const QString& sKey = QString(),
                                   qint32 index = 1, bool IsNew = false);
    // ColName, else ColName followed by the smallest free number from 2.
    QString TestColName(const QString& ColName);
    std::shared_ptr<UI_Attrib> Item(const Variant& vntIndexKey) const;
    qint32 Count() const { return qint32(members_.count()); }
    // By position or key, else the first field whose Id equals the text;
    // never raises.
    void Remove(const Variant& vntIndexKey);
    Members::const_iterator begin() const { return members_.begin(); }
    Members::const_iterator end() const { return members_.end(); }
    std::shared_ptr<UI_Entity> UIEntity() const { return entity_.lock(); }

    // Library-internal.
    void setUIEntity(const std::shared_ptr<UI_Entity>& vData) { entity_ = vData; }
    // Keys a member under its new key where newKeyOf maps its old one.
    void rekey(const QHash<QString, QString>& newKeyOf) { members_.rekey(newKeyOf); }

private:
    Members members_;
    std::weak_ptr<UI_Entity> entity_;  // the owner holds the collection
};
